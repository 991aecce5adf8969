// The version label and the update it starts.
#include "settingswindow/USetting.h"

#include "update/NotifierUpdate.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>

namespace {
// A left click on the label.
class LabelClick : public QObject {
public:
    // Parented to the label, so the bare new in StartVersionCheck needs no delete and the filter
    // cannot outlive the label it watches.
    LabelClick(QLabel* label, std::function<void()> onClick)
        : QObject(label), onClick(std::move(onClick)) {
        label->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            onClick();
        return false;
    }

private:
    std::function<void()> onClick;
};
} // namespace

// The notifier and its connections are made on the first call and reused by later ones. Connecting
// again each time would run every slot several times per signal.
void Tfm_setting::StartVersionCheck() {
    if (!FUpdate) {
        FUpdate = new NotifierUpdate(this);
        new LabelClick(lb_version, [this] { lb_versionClick(); });
        connect(FUpdate, &NotifierUpdate::checkFinished, this, &Tfm_setting::showVersion);
        connect(FUpdate, &NotifierUpdate::labelChanged, this, &Tfm_setting::showVersion);
        // Override cursors stack, so each busyChanged(true) needs exactly one matching false; an
        // unmatched true would leave the wait cursor over the whole program.
        connect(FUpdate, &NotifierUpdate::busyChanged, this, [](bool busy) {
            if (busy)
                QApplication::setOverrideCursor(Qt::WaitCursor);
            else
                QApplication::restoreOverrideCursor();
        });
        // A maximum of 5000000 bytes gives the range 0 to 4882. The lower bound of 1 covers sizes
        // under 1024, since a range of 0 to 0 would turn the bar into an endless busy indicator.
        connect(FUpdate, &NotifierUpdate::downloadBegin, this, [this](qint64 maximum) {
            // Kilobytes, so that a large installer stays within the bar's int range.
            ProgressBar->setRange(0, int(qMax<qint64>(1, maximum / 1024)));
            ProgressBar->setValue(0);
            ProgressBar->show();
        });
        connect(FUpdate, &NotifierUpdate::downloadProgress, this,
                [this](qint64 position) { ProgressBar->setValue(int(position / 1024)); });
        connect(FUpdate, &NotifierUpdate::downloadEnd, this, [this] {
            ProgressBar->setValue(ProgressBar->maximum());
            ProgressBar->hide();
        });
    }
    // Cleared first, so the previous result does not stand while the new check runs.
    lb_version->clear();
    FUpdate->StartCheck();
}

// Reads the notifier's current state instead of signal arguments, so one slot serves both
// checkFinished and labelChanged. FUpdate must already be set.
void Tfm_setting::showVersion() {
    const bool needed = FUpdate->isClickable();
    lb_version->setText(FUpdate->labelText());
    lb_version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont bold = lb_version->font();
    bold.setBold(true);
    lb_version->setFont(bold);
    lb_version->setStyleSheet(needed ? QStringLiteral("color: #D33A2C;")
                                     : QStringLiteral("color: #22252A;"));
    lb_version->setCursor(needed ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // With no text, the panel is hidden along with the label.
    const bool shown = !lb_version->text().isEmpty();
    lb_version->setVisible(shown);
    Panel4->setVisible(shown);
}

void Tfm_setting::lb_versionClick() {
    if (FUpdate)
        FUpdate->StartUpdate();
}
