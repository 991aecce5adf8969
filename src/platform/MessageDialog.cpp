#include "platform/MessageDialog.h"

#include "platform/UiFonts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace {
constexpr int kTextPixels = 17;
// A short text keeps a box wide enough to read and press; a long one wraps at this width.
constexpr int kMinTextWidth = 300;
constexpr int kWrapWidth = 520;
// Beyond this many lines a text is not broken at its sentences.
constexpr int kMaxSentenceLines = 6;
constexpr int kLabelPad = 12;
constexpr int kOuterMargin = 16;
// Buttons of one size, large enough to press on a touch screen.
constexpr QSize kButtonSize(96, 40);
constexpr int kButtonGap = 8;
// Room the buttons and the frame take below and around the text.
constexpr int kChromeHeight = 120;

bool isMessageDialog(const QWidget* w) {
    return qobject_cast<const MessageDialog*>(w) != nullptr;
}

bool isOrdinaryWindow(const QWidget* w) {
    if (!w || !w->isWindow() || !w->isVisible() || isMessageDialog(w))
        return false;
    const Qt::WindowType type = w->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen;
}

// The window a box is about: the modal window (also one still opening, whose own opening
// raised the box), else the active one, else the window shown last.
QWidget* concernedWindow() {
    if (QWidget* modal = QApplication::activeModalWidget(); isOrdinaryWindow(modal))
        return modal;
    QWidget* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (isOrdinaryWindow(w) && w->isModal())
            return w;
    if (QWidget* active = QApplication::activeWindow(); isOrdinaryWindow(active))
        return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (isOrdinaryWindow(w))
            found = w;
    return found;
}

// Keeps the open boxes above every other window of the program. Without a window manager the
// stacking is whatever was raised last, and the windows raise themselves (the widget every few
// seconds, a window shown again); with one, a stay-on-top window shown after the box covers it.
// So a box is raised again whenever another window is shown or raised. It takes the keyboard
// only when it opens, or when the program has the keyboard already: a window raised while the
// shop works in another program (the widget's own raise every few seconds) leaves it there.
class FrontKeeper : public QObject {
public:
    static FrontKeeper& instance() {
        static FrontKeeper* keeper = new FrontKeeper(qApp);
        return *keeper;
    }

    void add(MessageDialog* box) {
        if (open.isEmpty())
            qApp->installEventFilter(this);
        open.append(box);
    }

    void remove(MessageDialog* box) {
        open.removeAll(box);
        open.removeAll(nullptr);
        if (open.isEmpty())
            qApp->removeEventFilter(this);
    }

    // activate: a box has just opened, and the front box takes the keyboard.
    void schedule(bool activate) {
        activateOpened = activateOpened || activate;
        QTimer::singleShot(0, this, [this] { bringForward(false); });
        late.start();
    }

    void bringForward(bool last) {
        MessageDialog* front = nullptr;
        for (const QPointer<MessageDialog>& box : std::as_const(open))
            if (box && box->isVisible()) {
                box->raise();
                front = box;
            }
        if (front && (activateOpened || QApplication::activeWindow()))
            front->activateWindow();
        if (last)
            activateOpened = false;
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if ((type == QEvent::Show || type == QEvent::ZOrderChange) && watched->isWidgetType() &&
            isOrdinaryWindow(static_cast<QWidget*>(watched)))
            schedule(false);
        return false;
    }

private:
    explicit FrontKeeper(QObject* parent) : QObject(parent) {
        // Again a moment later: a window manager maps and stacks a new window after Qt shows it.
        late.setSingleShot(true);
        late.setInterval(300);
        connect(&late, &QTimer::timeout, this, [this] { bringForward(true); });
    }

    QList<QPointer<MessageDialog>> open;
    QTimer late;
    // A box opened since the last late pass: it takes the keyboard even from another program.
    bool activateOpened = false;
};
} // namespace

MessageDialog::MessageDialog(const QString& caption, const QString& text, bool okCancel,
                             bool topMost, bool owned)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FLabel(new QLabel(this)), FOk(new QPushButton(QStringLiteral("확인"), this)),
      FConcerned(owned ? concernedWindow() : nullptr) {
    setWindowTitle(caption);
    setWindowFlag(Qt::WindowStaysOnTopHint, topMost);
    setModal(true);
    setObjectName(QStringLiteral("MessageBox"));
    setStyleSheet(QStringLiteral(
        // The border marks the box off a white window where no window manager frames it.
        "MessageDialog { background: white; border: 1px solid #9AA1AC; }"
        "QPushButton { border-radius: 6px; font-size: 16px;"
        " font-weight: bold; border: 1px solid #B9BFC8; background: white; color: #22252A; }"
        "QPushButton:default { background: #E25B34; border-color: #E25B34; color: white; }"
        "QPushButton:pressed { background: #E9ECF0; color: #22252A; }"));

    // Plain text: a refusal text comes from the service and is shown as it is, never as markup.
    FLabel->setTextFormat(Qt::PlainText);
    FLabel->setWordWrap(true);
    FLabel->setFont(UiFonts::Malgun(kTextPixels));
    FLabel->setContentsMargins(kLabelPad, kLabelPad, kLabelPad, kLabelPad);
    FLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette palette = FLabel->palette();
    palette.setColor(QPalette::WindowText, QColor(0x22, 0x25, 0x2A));
    FLabel->setPalette(palette);
    FLabel->setText(DisplayText(text));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kButtonGap);
    buttons->addStretch();
    FOk->setFixedSize(kButtonSize);
    buttons->addWidget(FOk);
    FOk->setDefault(true);
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
    if (okCancel) {
        FCancel = new QPushButton(QStringLiteral("취소"), this);
        FCancel->setFixedSize(kButtonSize);
        buttons->addWidget(FCancel);
        connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kOuterMargin, kOuterMargin, kOuterMargin, kOuterMargin);
    layout->setSpacing(kButtonGap);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(FLabel);
    layout->addLayout(buttons);
    fitText();
    FrontKeeper::instance().add(this);
}

MessageDialog::~MessageDialog() {
    FrontKeeper::instance().remove(this);
}

QString MessageDialog::DisplayText(const QString& text) {
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

QString MessageDialog::SentenceLines(const QString& text, const QFontMetrics& metrics, int width) {
    // A line too long for the box breaks between its sentences, not inside the last words of
    // one ("…다시 / 시도하세요."); a text of many sentences just wraps.
    static const QRegularExpression sentenceEnd(QStringLiteral("(?<=[.?!])\\s+"));
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (metrics.horizontalAdvance(line) <= width)
            lines << line;
        else
            lines << line.split(sentenceEnd, Qt::SkipEmptyParts);
    }
    return lines.size() <= kMaxSentenceLines ? lines.join(QLatin1Char('\n')) : text;
}

void MessageDialog::SetText(const QString& text) {
    FLabel->setText(DisplayText(text));
    fitText();
}

void MessageDialog::fitText() {
    const QScreen* screen = FConcerned ? FConcerned->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const int widest = std::max(kMinTextWidth, available.width() - 2 * (kOuterMargin + kLabelPad));
    const QFontMetrics metrics(FLabel->font());
    FLabel->setText(SentenceLines(FLabel->text(), metrics, std::min(kWrapWidth, widest)));
    int natural = 0;
    for (const QString& line : FLabel->text().split(QLatin1Char('\n')))
        natural = std::max(natural, metrics.horizontalAdvance(line));
    // The label lays its text out in fractions of a pixel: a line measured to fit exactly may
    // still wrap there without a character's room to spare.
    const int slack = metrics.averageCharWidth();
    int width = std::clamp(natural + slack, kMinTextWidth, std::min(kWrapWidth + slack, widest));
    QRect needed =
        metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, FLabel->text());
    // A text too tall for the screen at the wrap width gets a wider box instead.
    while (needed.height() > available.height() - kChromeHeight && width < widest) {
        width = std::min(widest, width + 200);
        needed =
            metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, FLabel->text());
    }
    FLabel->setFixedSize(std::max(width, needed.width()) + 2 * kLabelPad,
                         needed.height() + 2 * kLabelPad);
}

void MessageDialog::placeOverConcerned() {
    const QScreen* screen = FConcerned ? FConcerned->screen() : this->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QRect over =
        FConcerned && FConcerned->isVisible() ? FConcerned->frameGeometry() : available;
    QRect frame(QPoint(), size());
    frame.moveCenter(over.center());
    frame.moveLeft(std::clamp(frame.left(), available.left(),
                              std::max(available.left(), available.right() - frame.width())));
    frame.moveTop(std::clamp(frame.top(), available.top(),
                             std::max(available.top(), available.bottom() - frame.height())));
    move(frame.topLeft());
}

void MessageDialog::showEvent(QShowEvent* event) {
    placeOverConcerned();
    QDialog::showEvent(event);
    // The window manager keeps a box above the window it belongs to.
    if (FConcerned && FConcerned->windowHandle() && windowHandle())
        windowHandle()->setTransientParent(FConcerned->windowHandle());
    FOk->setFocus();
    FrontKeeper::instance().schedule(true);
}
