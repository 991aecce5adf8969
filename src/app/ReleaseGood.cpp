/*
 * Connects the trial of a new version to the running program. Watch hands a ReleaseGoodWatch three
 * probes to ask about the shop and the windows; when its runOut signal comes, handOver starts
 * Relvane and closes the notifier. CleanEnd belongs after the event loop, while the controller
 * that owns the watch still exists.
 */
#include "app/ReleaseGood.h"

#include "app/UFake.h"
#include "dm/TScWSClient.h"
#include "dm/Udm.h"
#include "platform/Paths.h"
#include "settings/SettingsStore.h"
#include "signin/ULogin.h"
#include "support/uDebugWin.h"
#include "update/ReleaseGoodWatch.h"
#include "update/ReleaseTrial.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>

namespace {
// Becomes null by itself when the parent deletes the watch, so CleanEnd cannot reach a deleted
// object.
QPointer<ReleaseGoodWatch> watch;

// All three are needed: AutoLogin with an empty LoginSmsPw counts as no stored sign-in.
bool storedSignIn() {
    const TShop shop = SettingsStore::ReadShop(false);
    return shop.AutoLogin && !shop.LoginPhone.isEmpty() && !shop.LoginSmsPw.isEmpty();
}

bool signInShown() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<Tfm_login*>(w) && w->isVisible())
            return true;
    return false;
}

// Relvane, beside the notifier's folder, settles the trial once this copy has ended.
void handOver() {
    // With AppDir /opt/shop/notifier this gives /opt/shop/Relvane.
    const QString relvane = QFileInfo(Paths::AppDir()).dir().filePath(QStringLiteral("Relvane"));
    TDebugWindow::Add(QStringLiteral("Trial : not good in time, ") + relvane +
                      QStringLiteral(" puts the previous set back"));
    QProcess::startDetached(
        relvane, {QStringLiteral("BrivantaOrder"), QFileInfo(Paths::AppFile()).fileName()});
    if (fm_orderFake)
        fm_orderFake->SendForm_Close();
    else
        QCoreApplication::exit(0);
}
} // namespace

namespace ReleaseGood {
ReleaseGoodWatch* Watch(QObject* parent) {
    ReleaseGoodWatch::Probe probe;
    // Read once: the trial weighs what the shop had when this version started.
    const bool stored = storedSignIn();
    probe.storedSignIn = [stored] { return stored; };
    probe.socketOpen = [] { return dm && dm->ScWSClient && dm->ScWSClient->State() == sOpen; };
    probe.signInShown = &signInShown;
    watch = new ReleaseGoodWatch(Paths::DataDir(), Paths::AppFile(), probe, parent);
    // Queued, so handOver runs from the event loop and not inside the watch's own emit.
    QObject::connect(watch, &ReleaseGoodWatch::runOut, watch, &handOver, Qt::QueuedConnection);
    return watch;
}

void CleanEnd() {
    if (watch)
        watch->Finish();
    // Works from the two paths alone, so it runs even when no watch exists.
    ReleaseTrial(Paths::DataDir(), Paths::AppFile()).CleanEnd();
}
} // namespace ReleaseGood
