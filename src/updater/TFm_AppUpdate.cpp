#include "updater/TFm_AppUpdate.h"

#include "support/uDebugWin.h"
#include "updater/TRelvane.h"

#include <QLabel>
#include <QProgressBar>

#include <climits>
#include <memory>

namespace {
// The calm style of the project's windows: a light surface, dark grey text, a soft blue bar.
const char* const kStyle = R"(
TFm_AppUpdate { background: #f6f7f9; }
QLabel { color: #33373d; }
QProgressBar { border: 1px solid #c9ced6; border-radius: 3px; background: #ffffff; }
QProgressBar::chunk { background: #6f9bd1; border-radius: 2px; }
)";
} // namespace

TFm_AppUpdate::TFm_AppUpdate(TRelvane* relvane, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    setWindowTitle(QStringLiteral("Velbrook Relvane"));
    setFixedSize(280, 84);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromLatin1(kStyle));
    QFont f = font();
    f.setFamilies({QStringLiteral("Malgun Gothic"), QStringLiteral("NanumGothic")});
    f.setPixelSize(12);
    setFont(f);

    Lb_Request = new QLabel(QStringLiteral("Request a new file..."), this);
    Lb_Request->move(24, 16);
    Lb_Request->adjustSize();
    ProgressBar = new QProgressBar(this);
    ProgressBar->setGeometry(24, 43, 233, 17);
    ProgressBar->setTextVisible(false);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);

    // Byte counts beyond the bar's int range are scaled to per mille.
    auto maximum = std::make_shared<qint64>(0);
    const auto scaled = [maximum](qint64 v) {
        return *maximum > INT_MAX ? int(v * 1000 / *maximum) : int(v);
    };
    connect(relvane, &TRelvane::workBegin, this, [this, maximum, scaled](qint64 expected) {
        *maximum = expected;
        ProgressBar->setRange(0, expected > 0 ? scaled(expected) : 0);
        ProgressBar->setValue(0);
    });
    connect(relvane, &TRelvane::work, this, [this, maximum, scaled](qint64 received) {
        if (*maximum > 0)
            ProgressBar->setValue(scaled(qMin(received, *maximum)));
    });
    connect(relvane, &TRelvane::workEnd, this, [this] {
        if (ProgressBar->maximum() == 0)
            ProgressBar->setRange(0, 1);
        ProgressBar->setValue(ProgressBar->maximum());
    });
    connect(relvane, &TRelvane::closeRequested, this, &QWidget::close);
}

void TFm_AppUpdate::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (activated)
        return;
    activated = true;
    TDebugWindow::Add(QStringLiteral("TFm_AppUpdate FormShow"));
}
