// The settings window: its controls, showing and moving.
#include "settingswindow/USetting.h"

#include "dm/TComSettings.h"
#include "platform/UiFonts.h"
#include "ui/CalmStyle.h"
#include "ui/ClickArea.h"
#include "ui/CorviImgButton.h"
#include "ui/RadioGroup.h"
#include "ui/TitleBand.h"
#include "ui/UiArt.h"
#include "update/NotifierUpdate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QWindow>

namespace {
// Builds the settings dialog and handles its showing, painting and dragging. The constructor
// creates the controls panel by panel at fixed pixel positions and connects their signals to the
// handlers; the saved choices are not read yet. They arrive on the first show, when showEvent
// centres the window, runs FormShow to load the controls and then starts the version check. The
// helpers at the top each make one kind of control with the common fonts and colours, owned by the
// parent passed in. The positions are worked out for the size fixed here, so a change of width or
// height means moving panels too.
constexpr int kWidth = 769;
constexpr int kHeight = 574;
constexpr int kRowHeight = 30;

// The one placeholder is the focus border, which takes the accent colour as text. The disabled
// colours matter here because the serial boxes are switched off for a printer that is not on a
// serial port.
QString comboStyle() {
    return QStringLiteral("QComboBox { border: 1px solid #C9CED6; border-radius: 6px;"
                          " background: white; color: #22252A; padding: 0 8px; }"
                          "QComboBox:disabled { background: #F5F6F8; color: #B0B5BD;"
                          " border-color: #E3E6EA; }"
                          "QComboBox:focus { border: 2px solid %1; }"
                          "QComboBox QAbstractItemView { selection-background-color: #FBE4DC;"
                          " selection-color: #22252A; }")
        .arg(UiArt::Accent().name());
}

QLabel* label(QWidget* parent, const QString& text, const QRect& at, const QFont& font,
              const QColor& color = UiArt::Ink()) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    l->setGeometry(at);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

// The rule is tied to the object name because QLabel is itself a QFrame: a plain QFrame rule would
// draw the border around the labels inside the panel as well. The name passed in therefore has to
// be usable in a style sheet selector.
QFrame* panel(QWidget* parent, const QString& name, const QRect& at, const QString& heading,
              bool inlineHeading) {
    auto* f = new QFrame(parent);
    f->setObjectName(name);
    f->setGeometry(at);
    f->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 1px solid #DFE2E7;"
                                    " border-radius: 8px; }")
                         .arg(name));
    // An inline heading takes the full panel height, so it is centred beside the controls of a low
    // panel; otherwise it sits in a 24 pixel strip at the top. An empty heading adds no label.
    if (!heading.isEmpty())
        label(f, heading, inlineHeading ? QRect(16, 0, 90, at.height()) : QRect(16, 10, 200, 24),
              UiFonts::Malgun(15, true));
    return f;
}

QComboBox* combo(QWidget* parent, const QStringList& items, const QRect& at, bool editable) {
    auto* c = new QComboBox(parent);
    c->setFont(UiFonts::Malgun(14));
    c->setEditable(editable);
    // A box that is not editable has no line edit, so the pointer would be null there.
    if (editable)
        c->lineEdit()->setFont(UiFonts::Malgun(14));
    c->addItems(items);
    c->setGeometry(at);
    c->setStyleSheet(comboStyle());
    c->setMaxVisibleItems(12);
    return c;
}

QCheckBox* tick(QWidget* parent, const QString& text, const QRect& at) {
    auto* b = new QCheckBox(text, parent);
    b->setFont(UiFonts::Malgun(14));
    b->setGeometry(at);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

TRadioGroup* radios(QWidget* parent, const QStringList& items, const QRect& at) {
    auto* g = new TRadioGroup(items, parent);
    // On each button: a style set on a control later re-resolves inherited fonts.
    for (int i = 0; i < g->Count(); ++i)
        g->Button(i)->setFont(UiFonts::Malgun(14));
    g->setGeometry(at);
    return g;
}

TCorviImgButtom* action(QWidget* parent, const QString& caption, const QRect& at) {
    // The size of the rectangle goes only into the pictures; the button itself is just moved to
    // the top left corner.
    const TButtonLooks looks = UiArt::ActionLooks(at.size(), false);
    auto* b = new TCorviImgButtom(parent);
    b->SetAutoSize(true);
    b->SetOverImage(looks.over);
    b->SetDownImage(looks.down);
    b->SetDisableImage(looks.disabled);
    b->SetFont(UiFonts::Malgun(14, true));
    b->SetCaptionColor(UiArt::Ink());
    b->SetCaption(caption);
    b->SetNormalImage(looks.normal);
    b->move(at.topLeft());
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Eight entries, where index 0 is no sound and index n is sound n. That index is what gets saved
// and what the preview asks for, so a change in length must go together with the limit of 8 in
// LoadFromFile.
QStringList soundChoices() {
    QStringList items{QStringLiteral("없음")};
    for (int i = 1; i <= 7; ++i)
        items << QStringLiteral("알림음 %1").arg(i);
    return items;
}
} // namespace

Tfm_setting::Tfm_setting(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Tfm_setting"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("브리반타 설정"));
    setModal(true);
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, UiArt::Ink());
    setPalette(pal);
    FStyle = new TCalmStyle();
    buildComponents();
    // Applied after buildComponents, when the controls exist.
    FStyle->ApplyTo(this);
}

// FUpdate is null if the window was never shown. Only direct children are deleted by hand, because
// each takes its own children with it; a recursive list would hold pointers that are already
// freed.
Tfm_setting::~Tfm_setting() {
    if (FUpdate)
        FUpdate->CancelUpdate();
    // The controls go first: they use the style until they are gone.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    // Created without a parent, so nothing else deletes it.
    delete FStyle;
}

void Tfm_setting::buildComponents() {
    const TitleBand::Parts top = TitleBand::Build(this, kWidth, QPoint(kWidth - 44, 18));
    img_top = top.band;
    img_logo = top.logo;
    btn_exit = top.closeArea;
    img_exit = top.closeMark;
    QLabel* title = label(img_top, QStringLiteral("설정"),
                          QRect(img_logo->x() + img_logo->width() + 14, 0, 80, TitleBand::kHeight),
                          UiFonts::Malgun(17), QColor(0xC9, 0xCC, 0xD1));
    // The window has no system title bar, so these three pass their events to eventFilter and the
    // window can be dragged by the band, the logo or the caption. The close controls are left out.
    for (QWidget* w : {img_top, static_cast<QWidget*>(img_logo), static_cast<QWidget*>(title)})
        w->installEventFilter(this);

    connect(btn_exit, &TClickArea::clicked, this, &Tfm_setting::btn_exitClick);
    connect(img_exit, &TClickArea::clicked, this, &Tfm_setting::btn_exitClick);

    Panel1 =
        panel(this, QStringLiteral("Panel1"), QRect(26, 77, 349, 57), QStringLiteral("계정"), true);
    lb_phone = label(Panel1, QString(), QRect(76, 0, 160, 57), UiFonts::Malgun(16, true));
    // The x position is 349 - 14 - 96 = 239, so the button ends at 335, 14 pixels short of the
    // panel's right edge.
    btn_logout = action(Panel1, QStringLiteral("로그아웃"), QRect(349 - 14 - 96, 12, 96, 34));
    connect(btn_logout, &TCorviImgButtom::clicked, this, &Tfm_setting::btn_logoutClick);

    buildPrinterPanel();
    buildPrintPanel();
    buildRightPanels();
    buildSoundPanel();

    // The panel stays hidden until showVersion has a text for it, and the bar until a download
    // begins. The panel ends at y 548 and the bar starts at 553, so both fit when shown together.
    Panel4 = panel(this, QStringLiteral("Panel4"), QRect(389, 510, 349, 38), QString(), false);
    lb_version = label(Panel4, QString(), QRect(16, 0, 317, 38), UiFonts::Malgun(14));
    lb_version->hide();
    Panel4->hide();
    ProgressBar = new QProgressBar(this);
    ProgressBar->setGeometry(389, 553, 348, 12);
    ProgressBar->setTextVisible(false);
    ProgressBar->hide();

    // Among siblings the last one raised lies on top, so the mark is raised after its click area.
    btn_exit->raise();
    img_exit->raise();
}

void Tfm_setting::buildPrinterPanel() {
    Panel2 = panel(this, QStringLiteral("Panel2"), QRect(26, 140, 349, 181),
                   QStringLiteral("프린터"), false);
    const QFont font = UiFonts::Malgun(14);
    label(Panel2, QStringLiteral("Port"), QRect(16, 44, 80, kRowHeight), font);
    // Starts empty; FillPrinters adds the names. It is editable so that a name missing from the
    // list can still be typed.
    cb_printer = combo(Panel2, {}, QRect(100, 44, 233, kRowHeight), true);
    label(Panel2, QStringLiteral("BaudRate"), QRect(16, 84, 80, kRowHeight), font);
    ComCombo_BaudRate =
        combo(Panel2, QStringList{QStringLiteral("Custom")} + TComSettings::BaudRates(),
              QRect(100, 84, 110, kRowHeight), false);
    // Stands only until LoadPorts clears it and picks the stored rate for a serial printer.
    ComCombo_BaudRate->setCurrentText(QStringLiteral("9600"));
    btn_testPrint = action(Panel2, QStringLiteral("테스트 출력"), QRect(220, 82, 113, 34));
    cb_comVPort =
        tick(Panel2, QStringLiteral(" 가상 프린터 포트"), QRect(14, 132, 170, kRowHeight));
    ComComboV_Port = combo(Panel2, {}, QRect(190, 132, 143, kRowHeight), true);

    // A chosen entry, or a typed name once the typing is done, is the new choice.
    connect(cb_printer, &QComboBox::activated, this, &Tfm_setting::cb_printerChange);
    connect(cb_printer->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        // editingFinished also comes when the box merely loses focus. cb_printerChange records the
        // name it handled, so an unchanged name does not set and store the port again.
        if (cb_printer->currentText() != save_printerName)
            cb_printerChange();
    });
    // activated is sent only for the user's own choice, so filling the boxes while loading does
    // not run these handlers.
    connect(ComCombo_BaudRate, &QComboBox::activated, this, &Tfm_setting::ComCombo_BaudRateChange);
    connect(ComComboV_Port, &QComboBox::activated, this, &Tfm_setting::ComComboV_PortChange);
    // Needs no comparison here, because the handler itself returns on an empty or unchanged name.
    connect(ComComboV_Port->lineEdit(), &QLineEdit::editingFinished, this,
            &Tfm_setting::ComComboV_PortChange);
    // clicked, unlike toggled, is not sent by setChecked, which loading and saving both call.
    connect(cb_comVPort, &QCheckBox::clicked, this, &Tfm_setting::cb_comVPortClick);
    connect(btn_testPrint, &TCorviImgButtom::clicked, this, &Tfm_setting::btn_testPrintClick);
}

void Tfm_setting::buildPrintPanel() {
    Panel3 = panel(this, QStringLiteral("Panel3"), QRect(26, 327, 349, 221),
                   QStringLiteral("출력 설정"), false);
    const QFont font = UiFonts::Malgun(14);
    label(Panel3, QStringLiteral("출력 장수"), QRect(16, 46, 80, kRowHeight), font);
    // The index is stored, not the number shown: a saved 1 means the entry "2".
    cb_printCnt = combo(Panel3, {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")},
                        QRect(100, 46, 90, kRowHeight), false);
    label(Panel3, QStringLiteral("출력 조건"), QRect(16, 92, 80, kRowHeight), font);
    radio_printType =
        radios(Panel3, {QStringLiteral(" 모든 주문서"), QStringLiteral(" 배달 주문서")},
               QRect(100, 92, 233, kRowHeight));
    label(Panel3, QStringLiteral("출력 시점"), QRect(16, 134, 80, kRowHeight), font);
    radio_printTime =
        radios(Panel3, {QStringLiteral(" 주문 접수 시"), QStringLiteral(" 처리 중 시")},
               QRect(100, 134, 233, kRowHeight));
    label(Panel3, QStringLiteral("원산지"), QRect(16, 176, 80, kRowHeight), font);
    // Index 0 shows the origin and 1 leaves it out; LoadFromFile falls back to 1.
    radio_printOrigin = radios(Panel3, {QStringLiteral(" 노출"), QStringLiteral(" 미노출")},
                               QRect(100, 176, 233, kRowHeight));
}

void Tfm_setting::buildRightPanels() {
    Panel13 = panel(this, QStringLiteral("Panel13"), QRect(389, 77, 349, 57),
                    QStringLiteral("주문 설정"), true);
    // Index 1, orders not accepted, corresponds to useStop in the shop's data; LoadShop and
    // SaveSettings both rely on this order.
    radio_orderState = radios(Panel13, {QStringLiteral(" 주문가능"), QStringLiteral(" 주문불가")},
                              QRect(110, 13, 225, kRowHeight));

    Panel11 = panel(this, QStringLiteral("Panel11"), QRect(389, 140, 349, 134),
                    QStringLiteral("기본 설정"), false);
    cb_autologin =
        tick(Panel11, QStringLiteral(" 프로그램 실행 시 자동 로그인"), QRect(14, 42, 320, 26));
    cb_icontop =
        tick(Panel11, QStringLiteral(" 대기 아이콘 항상 위에 노출"), QRect(14, 70, 320, 26));
    cb_autostart = tick(Panel11, QStringLiteral(" 로그인 시 자동실행"), QRect(14, 98, 320, 26));
}

void Tfm_setting::buildSoundPanel() {
    Panel12 = panel(this, QStringLiteral("Panel12"), QRect(389, 280, 349, 224),
                    QStringLiteral("알림음"), false);
    const QFont font = UiFonts::Malgun(14);
    const QPixmap speaker = UiArt::SpeakerMark(28, UiArt::Ink());
    // The last two parameters are references to pointers, so each call fills in the window's own
    // members.
    auto row = [&](const QString& name, int y, QComboBox*& list, TClickArea*& preview) {
        label(Panel12, name, QRect(16, y, 60, kRowHeight), font);
        list = combo(Panel12, soundChoices(), QRect(80, y, 200, kRowHeight), false);
        preview = new TClickArea(Panel12);
        // One pixel down centres the 28 pixel picture in the 30 pixel row.
        preview->setGeometry(294, y + 1, 28, 28);
        preview->SetPicture(speaker);
        preview->setToolTip(QStringLiteral("미리듣기"));
    };
    row(QStringLiteral("배달"), 46, cb_sound_d, img_sound_d);
    row(QStringLiteral("픽업"), 88, cb_sound_t, img_sound_t);
    row(QStringLiteral("매장"), 130, cb_sound_s, img_sound_s);
    label(Panel12, QStringLiteral("반복"), QRect(16, 176, 60, kRowHeight), font);
    // Index 2 is the endless repetition, which LoadFromFile also uses when no valid value is
    // stored.
    radio_repeat =
        radios(Panel12, {QStringLiteral(" 1회"), QStringLiteral(" 3회"), QStringLiteral(" 무제한")},
               QRect(80, 176, 255, kRowHeight));
    connect(img_sound_d, &TClickArea::clicked, this, &Tfm_setting::img_sound_dClick);
    connect(img_sound_t, &TClickArea::clicked, this, &Tfm_setting::img_sound_tClick);
    connect(img_sound_s, &TClickArea::clicked, this, &Tfm_setting::img_sound_sClick);
}

void Tfm_setting::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A show event can come again, for instance after the window was hidden. Loading a second time
    // would overwrite choices not yet saved.
    if (FShown)
        return;
    FShown = true;
    // Centre minus half the window gives the top left corner: on a free area of 1920 by 1040 at
    // the origin, (959, 519) - (384, 286) = (575, 233).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormShow();
    StartVersionCheck();
    raise();
    activateWindow();
}

void Tfm_setting::paintEvent(QPaintEvent*) {
    // A borderless window still needs an edge against a light desktop.
    QPainter p(this);
    p.setPen(UiArt::Line());
    // A one pixel pen draws the right and bottom edges one pixel beyond the rectangle's size, so
    // without the adjustment they would fall outside the window.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

bool Tfm_setting::eventFilter(QObject* watched, QEvent* event) {
    Q_UNUSED(watched);
    // True stops the event here once the drag has used it; other events go on to the widget.
    return FDrag.Handle(event) != TWindowDrag::NotTaken;
}
