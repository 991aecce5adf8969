// The sign-in window: its controls, showing, closing and moving.
#include "signin/ULogin.h"

#include "api/fun.h"
#include "platform/IClock.h"
#include "platform/IMessageBox.h"
#include "platform/UiFonts.h"
#include "ui/ClickArea.h"
#include "ui/CorviImgButton.h"
#include "ui/TitleBand.h"
#include "ui/UiArt.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {
// Builds the sign-in window at fixed pixel positions and drives it from showing to closing. The
// constructor makes the controls first, then the keypad, then the keypad's connections. showEvent
// leads to FormShow, which loads the stored shop into the controls and may start a timer that
// signs in without a click. The down states of the account and tick pictures hold the user's
// choices and are read again when a request is sent. One event filter serves both the input boxes
// and the title area that drags the window.
constexpr int kWidth = 724;
constexpr int kHeight = 487;

QString editStyle() {
    return QStringLiteral("QLineEdit { border: 1px solid #C9CED6; border-radius: 6px;"
                          " background: white; color: #22252A; padding: 0 8px; }"
                          "QLineEdit:focus { border: 2px solid %1; }")
        .arg(UiArt::Accent().name());
}

QLabel* label(QWidget* parent, const QString& text, const QFont& font, const QColor& color) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    l->adjustSize();
    return l;
}

// The title picture: what the window is for, in two lines.
QPixmap titlePicture(QSize size) {
    const qreal dpr = qGuiApp->devicePixelRatio();
    // The pixels are scaled by the screen's ratio while drawing stays in logical units: at a ratio
    // of 2 the 369 x 54 label gets a 738 x 108 picture, sharp instead of stretched.
    QPixmap pm(size * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(UiFonts::Malgun(22, true));
    p.setPen(UiArt::Ink());
    p.drawText(QRect(0, 0, size.width(), 30), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("휴대폰 인증 로그인"));
    p.setFont(UiFonts::Malgun(14));
    p.setPen(UiArt::SoftInk());
    p.drawText(QRect(0, 32, size.width(), 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("가게에 등록된 휴대폰 번호로 인증번호를 받으세요."));
    return pm;
}

// Digits only from the keyboard; editing, moving and shortcut keys pass.
bool refusedKey(const QKeyEvent* key) {
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = key->text();
    // Arrow keys carry no text and Backspace or Enter a control character, so they pass; a typed
    // letter or dash reaches the loop and is refused.
    if (text.isEmpty() || !text.at(0).isPrint())
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return true;
    return false;
}
} // namespace

Tfm_login::Tfm_login(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Tfm_login"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("브리반타"));
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::PlaceholderText, UiArt::SoftInk());
    setPalette(pal);
    buildComponents();
    buildKeypad();
    wireKeypad();
}

void Tfm_login::buildComponents() {
    const TitleBand::Parts top = TitleBand::Build(this, kWidth, QPoint(681, 19));
    img_top = top.band;
    img_logo = top.logo;
    btn_exit = top.closeArea;
    img_exit = top.closeMark;
    img_title = new QLabel(this);
    img_title->setGeometry(26, 70, 369, 54);
    img_title->setPixmap(titlePicture(img_title->size()));
    // Mouse events on these three reach eventFilter, which hands them to FDrag; with no system
    // frame this is how the window is moved.
    for (QWidget* w : {img_top, static_cast<QWidget*>(img_logo), static_cast<QWidget*>(img_title)})
        w->installEventFilter(this);

    connect(btn_exit, &TClickArea::clicked, this, &Tfm_login::btn_exitClick);
    connect(img_exit, &TClickArea::clicked, this, &Tfm_login::btn_exitClick);

    // The account kinds: one group, so choosing one releases the other.
    const TButtonLooks radio = UiArt::RadioLooks(30);
    // Group 1 ties the two account marks together; the automatic sign-in tick passes 0 to stay out
    // of that group, so choosing an account leaves it alone.
    auto mark = [&](const TButtonLooks& looks, int x, int y, int group) {
        auto* b = new TCorviImgButtom(this);
        b->SetAutoSize(true);
        b->SetGroupIndex(group);
        b->SetOverImage(looks.over);
        b->SetDownImage(looks.down);
        b->SetDisableImage(looks.disabled);
        b->SetNormalImage(looks.normal);
        b->move(x, y);
        return b;
    };
    const QFont choiceFont = UiFonts::Malgun(17, true);
    img_admin = mark(radio, 31, 145, 1);
    img_admin2 = label(this, QStringLiteral("대표 계정"), choiceFont, UiArt::Ink());
    img_admin2->move(67, 150);
    img_subadmin = mark(radio, 186, 145, 1);
    img_subadmin2 = label(this, QStringLiteral("서브 계정"), choiceFont, UiArt::Ink());
    img_subadmin2->move(224, 150);
    btn_admin = new TClickArea(this);
    btn_admin->setGeometry(22, 134, 121, 54);
    btn_subadmin = new TClickArea(this);
    btn_subadmin->setGeometry(180, 134, 127, 54);
    connect(btn_admin, &TClickArea::clicked, this, &Tfm_login::btn_adminClick);
    connect(btn_subadmin, &TClickArea::clicked, this, &Tfm_login::btn_subadminClick);
    img_admin->SetDown(true);

    edit_phone = new QLineEdit(QStringLiteral("010-"), this);
    edit_phone->setGeometry(40, 207, 339, 40);
    edit_phone->setFont(UiFonts::Malgun(24, true));
    edit_phone->setAlignment(Qt::AlignCenter);
    edit_phone->setMaxLength(kPhoneMax);
    edit_phone->setPlaceholderText(QStringLiteral("휴대폰 번호"));
    edit_phone->setStyleSheet(editStyle());
    // Connected only after the opening text is set, so 010- does not run edit_phoneChange while
    // edit_smspw is still null.
    connect(edit_phone, &QLineEdit::textChanged, this, &Tfm_login::edit_phoneChange);

    btn_sendsms = new TCorviImgButtom(this);
    const TButtonLooks send = UiArt::ActionLooks(QSize(126, 56), false);
    btn_sendsms->SetAutoSize(true);
    btn_sendsms->SetOverImage(send.over);
    btn_sendsms->SetDownImage(send.down);
    btn_sendsms->SetDisableImage(send.disabled);
    btn_sendsms->SetFont(UiFonts::Malgun(16, true));
    btn_sendsms->SetCaptionColor(UiArt::Ink());
    btn_sendsms->SetCaption(QStringLiteral("인증번호 받기"));
    btn_sendsms->SetNormalImage(send.normal);
    btn_sendsms->move(28, 265);
    connect(btn_sendsms, &TCorviImgButtom::clicked, this, &Tfm_login::btn_sendsmsClick);
    connect(btn_sendsms, &TCorviImgButtom::mouseDown, this,
            [](TCorviImgButtom* b, Qt::MouseButton) { b->SetDown(true); });
    connect(btn_sendsms, &TCorviImgButtom::mouseUp, this,
            [](TCorviImgButtom* b, Qt::MouseButton) { b->SetDown(false); });

    edit_smspw = new QLineEdit(this);
    edit_smspw->setGeometry(162, 277, 217, 32);
    edit_smspw->setFont(UiFonts::Malgun(17));
    edit_smspw->setAlignment(Qt::AlignCenter);
    edit_smspw->setMaxLength(kCodeMax);
    edit_smspw->setEchoMode(QLineEdit::Password);
    edit_smspw->setPlaceholderText(QStringLiteral("SMS 인증번호 (4자리)"));
    // U+25CF "●" for each character, whatever the style's own choice.
    edit_smspw->setStyleSheet(editStyle() +
                              QStringLiteral("QLineEdit { lineedit-password-character: 9679; }"));
    for (QLineEdit* e : {edit_phone, edit_smspw}) {
        // Input methods deliver text as their own events, not as key presses, and would get past
        // the digit check in eventFilter.
        e->setAttribute(Qt::WA_InputMethodEnabled, false);
        e->setInputMethodHints(Qt::ImhDigitsOnly);
        e->installEventFilter(this);
    }

    img_autologin = mark(UiArt::TickLooks(26), 31, 358, 0);
    img_autologin->SetDown(true);
    img_autologin2 = label(this, QStringLiteral("자동 로그인"), UiFonts::Malgun(16), UiArt::Ink());
    img_autologin2->setGeometry(64, 358, img_autologin2->width(), 26);
    img_autologin2->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    btn_autologin = new TClickArea(this);
    btn_autologin->setGeometry(26, 352, 127, 38);
    connect(btn_autologin, &TClickArea::clicked, this, &Tfm_login::btn_autologinClick);

    btn_login = new TCorviImgButtom(this);
    const TButtonLooks login = UiArt::ActionLooks(QSize(369, 61), true);
    btn_login->SetAutoSize(true);
    btn_login->SetOverImage(login.over);
    btn_login->SetDownImage(login.down);
    btn_login->SetDisableImage(login.disabled);
    btn_login->SetFont(UiFonts::Malgun(21, true));
    btn_login->SetCaptionColor(Qt::white);
    btn_login->SetCaption(QStringLiteral("로그인"));
    btn_login->SetNormalImage(login.normal);
    btn_login->move(26, 396);
    connect(btn_login, &TCorviImgButtom::clicked, this, &Tfm_login::btn_loginClick);

    Timer_AutoLogin = new QTimer(this);
    Timer_AutoLogin->setSingleShot(true);
    connect(Timer_AutoLogin, &QTimer::timeout, this, &Tfm_login::Timer_AutoLoginTimer);
    buildWaiting();

    // The click areas lie over their pictures; the close areas over the band.
    for (QWidget* w : {static_cast<QWidget*>(btn_admin), static_cast<QWidget*>(btn_subadmin),
                       static_cast<QWidget*>(btn_autologin), static_cast<QWidget*>(btn_exit),
                       static_cast<QWidget*>(img_exit)})
        w->raise();
}

void Tfm_login::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Centred on the first show only, so a window the user has dragged comes back where it was
    // left. On a free area of 1920 x 1040 the centre 959, 519 less 361, 243 puts the corner at
    // 598, 276.
    if (!FPlaced) {
        FPlaced = true;
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    FormShow();
    raise();
    activateWindow();
}

void Tfm_login::FormShow() {
    // An automatic sign-in left over from an earlier show must not fire while the fields are being
    // refilled.
    Timer_AutoLogin->stop();
    SInfo = GetShopInfo(false);
    if (SInfo.isAdmin)
        btn_adminClick();
    else
        btn_subadminClick();
    if (!SInfo.LoginPhone.isEmpty()) {
        // A full 13-character number already moves the focus through edit_phoneChange; the
        // setFocus after it covers shorter numbers and text that did not change.
        edit_phone->setText(SInfo.LoginPhone);
        edit_smspw->setFocus();
    } else {
        edit_phone->setFocus();
        edit_phone->setCursorPosition(edit_phone->text().size());
    }
    img_autologin->SetDown(SInfo.AutoLogin);
    // After a log-out the stored code is not filled in and no timer starts, or the user would be
    // signed straight back in. isLogout is not reset here, so it also holds for later shows until
    // its setter clears it.
    if (!img_autologin->Down() || isLogout) {
        edit_smspw->clear();
    } else {
        edit_smspw->setText(SInfo.LoginSmsPw);
        // During these 500 ms the tick can still be cleared; Timer_AutoLoginTimer looks at it
        // again before signing in.
        Timer_AutoLogin->start(IClock::instance()->timerInterval(kAutoLoginMs));
    }
}

void Tfm_login::btn_adminClick() {
    img_admin->SetDown(true);
}

void Tfm_login::btn_subadminClick() {
    img_subadmin->SetDown(true);
}

// Reads the picture itself, the one place the choice is kept. SendAuthSms and AuthSmsLogin pick
// between the owner and the sub-account address by it.
bool Tfm_login::IsAdminChosen() const {
    return img_admin->Down();
}

// Changes only the picture; the setting is stored when AuthSmsLogin next succeeds, not at the
// click.
void Tfm_login::btn_autologinClick() {
    img_autologin->SetDown(!img_autologin->Down());
}

void Tfm_login::Timer_AutoLoginTimer() {
    Timer_AutoLogin->stop();
    if (!img_autologin->Down())
        return;
    // Set around the call because btn_loginClick runs the whole exchange before returning.
    // AuthSmsLogin sees the flag and, when the service cannot be reached, waits and retries
    // instead of showing a message box.
    FAutomatic = true;
    btn_loginClick();
    FAutomatic = false;
}

// Hides the window rather than closing it, so closeEvent does not run as well and FFormClose is
// called once. closeEvent, reached for instance by Alt+F4, asks no question.
void Tfm_login::btn_exitClick() {
    if (!AskOkCancel(QStringLiteral("프로그램을 종료하시겠습니까?")))
        return;
    hide();
    if (FFormClose)
        FFormClose(this);
}

void Tfm_login::closeEvent(QCloseEvent* event) {
    event->accept();
    hide();
    if (FFormClose)
        FFormClose(this);
}

void Tfm_login::paintEvent(QPaintEvent*) {
    // A borderless window still needs an edge against a light desktop.
    QPainter p(this);
    p.setPen(UiArt::Line());
    // A one-pixel outline reaches one pixel past its rectangle's width and height, so the 724 x
    // 487 window draws 723 x 486 to keep the right and bottom edges visible.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

bool Tfm_login::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_phone || watched == edit_smspw) {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter is tried first in the code box, where it signs in and is swallowed; in the phone
        // box it falls to refusedKey, which lets it pass.
        if (watched == edit_smspw && edit_smspwKeyDown(key->key()))
            return true;
        return refusedKey(key);
    }
    return FDrag.Handle(event) != TWindowDrag::NotTaken;
}
