#include "app/ReleaseGood.h"

#include "dm/TScWSClient.h"
#include "dm/Udm.h"
#include "platform/Paths.h"
#include "signin/ULogin.h"
#include "update/ReleaseGoodWatch.h"
#include "update/ReleaseTrial.h"

#include <QApplication>

namespace ReleaseGood {
ReleaseGoodWatch* Watch(QObject* parent) {
    return new ReleaseGoodWatch(
        Paths::DataDir(), Paths::AppFile(),
        [] {
            if (dm && dm->ScWSClient && dm->ScWSClient->State() == sOpen)
                return true;
            // Shown by a shop that is not signed in; a failed sign-in hides nothing, so the
            // window on screen is one that opened without an error.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<Tfm_login*>(w) && w->isVisible())
                    return true;
            return false;
        },
        parent);
}

void CleanEnd() {
    ReleaseTrial(Paths::DataDir(), Paths::AppFile()).CleanEnd();
}
} // namespace ReleaseGood
