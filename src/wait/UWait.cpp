// The waiting-orders widget: its look, placing, moving and the two ways out of it.
#include "wait/UWait.h"

#include "api/Urls.h"
#include "api/fun.h"
#include "platform/IMessageBox.h"
#include "platform/OrderBrowserLink.h"
#include "platform/Paths.h"
#include "platform/RunningProgram.h"
#include "platform/SecretHandOver.h"
#include "platform/UiFonts.h"
#include "settings/IniFile.h"
#include "settingswindow/USetting.h"
#include "support/uDebugWin.h"
#include "ui/ClickArea.h"
#include "ui/UiArt.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>

namespace {
const QString Section = QStringLiteral("TFm_Wait");
// A system move ends in the window manager; the last move event is taken as its end.
constexpr int kMoveSettleMs = 300;

// Values from the sign-in answer go into the address as data only: no "&" or "#" of theirs
// can add or change a parameter. Letters, digits and "-._~" pass unchanged.
QString queryValue(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}
} // namespace

Tfm_wait::Tfm_wait(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Tfm_wait"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("브리반타"));
    setFixedSize(kWidth, kHeight);

    bg = new QLabel(this);
    bg->setGeometry(0, 0, kWidth, kHeight);
    bg->setPixmap(UiArt::WaitBackground(QSize(kWidth, kHeight)));

    img_logo = new QWidget(this);
    img_logo->setGeometry(0, 0, 90, 45);
    Image1 = new QWidget(this);
    Image1->setGeometry(0, 112, 90, 40);
    for (QWidget* w : {img_logo, Image1}) {
        w->setCursor(Qt::SizeAllCursor);
        w->installEventFilter(this);
    }

    btn_exit = new TClickArea(this);
    btn_exit->setGeometry(86, 0, 43, 45);
    connect(btn_exit, &TClickArea::clicked, this, &Tfm_wait::btn_exitClick);

    lb_cnt = new QLabel(QStringLiteral("0"), this);
    lb_cnt->setGeometry(8, 60, 108, 46);
    lb_cnt->setAlignment(Qt::AlignCenter);
    lb_cnt->setFont(UiFonts::GulimChe(45, true));
    QPalette pal = lb_cnt->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    lb_cnt->setPalette(pal);
    lb_cnt->setAttribute(Qt::WA_TranslucentBackground);
    lb_cnt->setCursor(Qt::PointingHandCursor);
    lb_cnt->installEventFilter(this);

    // The printer's state: a band of its own inside the count's pane, bold as the count, in
    // colours that read at a glance (white on red for a printer that holds the receipts).
    lb_printer = new QLabel(this);
    lb_printer->setGeometry(10, 90, kWidth - 20, 18);
    lb_printer->setAlignment(Qt::AlignCenter);
    lb_printer->setFont(UiFonts::Malgun(13, true));
    lb_printer->setAutoFillBackground(true);
    lb_printer->hide();

    img_setting = new TClickArea(this);
    img_setting->setGeometry(88, 112, 42, 40);
    connect(img_setting, &TClickArea::clicked, this, &Tfm_wait::img_settingClick);

    FMoveSettled = new QTimer(this);
    FMoveSettled->setSingleShot(true);
    FMoveSettled->setInterval(kMoveSettleMs);
    connect(FMoveSettled, &QTimer::timeout, this, [this] {
        FDrag.EndSystemMove();
        StorePosition();
    });
    FormCreate();
}

void Tfm_wait::FormCreate() {
    // The position store is config.ini of the data folder, opened for each read and write.
}

void Tfm_wait::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!FPlaced) {
        FPlaced = true;
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
        // Where no window manager activates the widget, its place is still restored.
        FormActivate();
    }
    FormShow();
}

void Tfm_wait::FormShow() {
    lb_cnt->setText(GetTotalCnt(SInfo));
}

bool Tfm_wait::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QWidget::event(event);
}

void Tfm_wait::FormActivate() {
    // A move under way is about to be stored: the old place must not pull the window back.
    if (FDrag.Dragging() || FDrag.SystemMove())
        return;
    setFixedSize(kWidth, kHeight);
    try {
        const IniFile ini(Paths::ConfigIni());
        const int top = ini.ReadInteger(Section, QStringLiteral("Top"), 0);
        const int left = ini.ReadInteger(Section, QStringLiteral("Left"), 0);
        // 0 stands for no value: that coordinate stays as it is.
        QPoint at = pos();
        if (top != 0)
            at.setY(top);
        if (left != 0)
            at.setX(left);
        // A place off every screen (another monitor unplugged, a hand-edited file) would hide
        // the only way into the settings: it is brought onto the nearest screen and kept.
        QList<QRect> screens;
        for (const QScreen* screen : QGuiApplication::screens())
            screens << screen->availableGeometry();
        const QPoint onScreen = PlaceOnScreen(QRect(at, size()), screens).topLeft();
        const bool recovered = onScreen != at;
        at = onScreen;
        if (at != pos())
            move(at);
        if (recovered) {
            TDebugWindow::Add(QStringLiteral("FormActivate : the stored place lies off every "
                                             "screen; moved to %1, %2")
                                  .arg(at.x())
                                  .arg(at.y()));
            StorePosition();
        }
    } catch (const std::exception& e) {
        TDebugWindow::Add(QStringLiteral("FormActivate err : ") + QString::fromUtf8(e.what()));
    }
}

QRect Tfm_wait::PlaceOnScreen(const QRect& wanted, const QList<QRect>& screens) {
    if (screens.isEmpty())
        return wanted;
    for (const QRect& screen : screens)
        if (screen.intersects(wanted))
            return wanted;
    // The screen nearest to the window's centre, and the window wholly inside it.
    const auto distance = [&](const QRect& screen) {
        const QPoint c = wanted.center();
        const int dx = std::max({screen.left() - c.x(), 0, c.x() - screen.right()});
        const int dy = std::max({screen.top() - c.y(), 0, c.y() - screen.bottom()});
        return qint64(dx) * dx + qint64(dy) * dy;
    };
    const QRect nearest =
        *std::min_element(screens.begin(), screens.end(), [&](const QRect& a, const QRect& b) {
            return distance(a) < distance(b);
        });
    QRect placed = wanted;
    placed.moveLeft(std::clamp(wanted.left(), nearest.left(),
                               std::max(nearest.left(), nearest.right() - wanted.width() + 1)));
    placed.moveTop(std::clamp(wanted.top(), nearest.top(),
                              std::max(nearest.top(), nearest.bottom() - wanted.height() + 1)));
    return placed;
}

bool Tfm_wait::StorePosition() {
    IniFile ini(Paths::ConfigIni());
    const bool ok = ini.WriteInteger(Section, QStringLiteral("Top"), y()) &&
                    ini.WriteInteger(Section, QStringLiteral("Left"), x());
    if (!ok)
        TDebugWindow::Add(QStringLiteral("img_logoMouseDown err : ") + ini.lastError());
    return ok;
}

void Tfm_wait::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (FDrag.SystemMove())
        FMoveSettled->start();
}

bool Tfm_wait::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lb_cnt) {
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && lb_cnt->rect().contains(mouse->pos()))
                lb_cntClick();
        }
        return false;
    }
    // Any button drags, like the caption of a window.
    const TWindowDrag::Result drag = FDrag.Handle(event);
    // The new place is on disk before the release is handled.
    if (drag == TWindowDrag::Ended)
        StorePosition();
    return drag != TWindowDrag::NotTaken;
}

void Tfm_wait::btn_exitClick() {
    hide();
    if (FFormClose)
        FFormClose(this);
}

void Tfm_wait::closeEvent(QCloseEvent* event) {
    // Closing only hides: the shop stays signed in and orders keep coming.
    event->ignore();
    hide();
    if (FFormClose)
        FFormClose(this);
}

void Tfm_wait::ShowPrinterLine(const QString& text, bool alarm) {
    lb_printer->setText(text);
    QPalette pal = lb_printer->palette();
    pal.setColor(QPalette::Window, alarm ? QColor(0xC6, 0x28, 0x28) : QColor(0xFF, 0xB3, 0x00));
    pal.setColor(QPalette::WindowText, alarm ? QColor(Qt::white) : QColor(0x1A, 0x1A, 0x1A));
    lb_printer->setPalette(pal);
    lb_printer->setVisible(!text.isEmpty());
    // The count makes room for the line above it, both inside the pane.
    if (text.isEmpty()) {
        lb_cnt->setGeometry(8, 60, 108, 46);
        lb_cnt->setFont(UiFonts::GulimChe(45, true));
    } else {
        lb_cnt->setGeometry(8, 53, 108, 37);
        lb_cnt->setFont(UiFonts::GulimChe(34, true));
    }
}

bool Tfm_wait::StaysOnTop() const {
    return windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void Tfm_wait::SetStaysOnTop(bool on) {
    if (StaysOnTop() == on)
        return;
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, on);
    if (QWindow* window = windowHandle()) {
        // Told to the window directly: setWindowFlags would hide a shown widget.
        overrideWindowFlags(flags);
        window->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

void Tfm_wait::img_settingClick() {
    SetStaysOnTop(false);
    int result = QDialog::Rejected;
    const QPointer<Tfm_wait> self(this);
    {
        // A fresh window for each opening, gone when it closes.
        Tfm_setting form;
        result = form.exec();
    }
    if (!self)
        return;
    if (result == Tfm_setting::mrSignedOut) {
        hide();
        if (FLogout)
            FLogout(this);
        return;
    }
    if (FChangeSet)
        FChangeSet(this);
    SetStaysOnTop(true);
}

QString Tfm_wait::StoreLoginAddress() const {
    const QStringList values =
        SInfo.isAdmin
            ? QStringList{QStringLiteral("0"), queryValue(SInfo.ShopId), queryValue(SInfo.AuthCode)}
            : QStringList{QStringLiteral("1"), queryValue(SInfo.ShopIdSub),
                          queryValue(SInfo.AuthCodeSub)};
    return FormatUrl(GetStoreLoginUrl(), values);
}

QString Tfm_wait::OrderBrowserFile() {
    return Paths::DataDir() + QStringLiteral("/Ostrelux");
}

void Tfm_wait::lb_cntClick() {
    const QString browser = OrderBrowserFile();
    if (!QFileInfo::exists(browser)) {
        ShowMessage(QStringLiteral("관리자어드민 연결을 위해 프로그램을 재설치해주세요."));
        return;
    }
    // A running one keeps its address: it is only brought to the front.
    if (!RunningProgram::Find(browser).isEmpty()) {
        OrderBrowserLink::Raise();
        return;
    }
    // The address carries the access code: it is never traced, and goes in a file of this user
    // alone, not on the command line.
    QString error;
    if (!SecretHandOver::StartDetached(browser, QStringLiteral("--address-file"),
                                       StoreLoginAddress().toUtf8(), &error))
        TDebugWindow::Add(QStringLiteral("lb_cntClick err : ") + error);
}
