// The keypad and the phone box's formatting.
#include "signin/ULogin.h"

#include "platform/UiFonts.h"
#include "support/Velbrook_Lib.h"
#include "ui/CorviImgButton.h"
#include "ui/UiArt.h"

#include <QLineEdit>

namespace {
// Builds the touch keypad and turns its taps into edits of the phone and code boxes. buildKeypad
// must run before wireKeypad, which connects the buttons it stored. A digit goes to the box that
// KeypadTarget returns, and each change of the phone box comes back through edit_phoneChange,
// which formats it. A complete phone number moves the focus to the code box, so the next digit
// lands there.
constexpr int kGridLeft = 426;
constexpr int kGridTop = 57;
constexpr int kCellHeight = 107;
// Three columns filling the 298 pixels right of the grid's left edge.
constexpr int kColumnLeft[] = {0, 99, 198};
// The last column is a pixel wider so that 426 + 198 + 100 reaches the window's full width of 724;
// each left edge must equal the widths before it.
constexpr int kColumnWidth[] = {99, 99, 100};
} // namespace

void Tfm_login::buildKeypad() {
    auto key = [this](int row, int column, const QString& caption, const TButtonLooks& looks) {
        auto* b = new TCorviImgButtom(this);
        b->setGeometry(kGridLeft + kColumnLeft[column], kGridTop + row * kCellHeight,
                       kColumnWidth[column], kCellHeight);
        b->SetOverImage(looks.over);
        b->SetDownImage(looks.down);
        b->SetDisableImage(looks.disabled);
        b->SetFont(caption.size() == 1 ? UiFonts::Malgun(32, true) : UiFonts::Malgun(18, true));
        b->SetCaptionColor(UiArt::Ink());
        b->SetCaption(caption);
        b->SetNormalImage(looks.normal);
        return b;
    };
    TButtonLooks looks[3];
    for (int c = 0; c < 3; ++c)
        looks[c] = UiArt::KeyLooks(QSize(kColumnWidth[c], kCellHeight));

    // Listed in digit order, since the loop takes caption and cell from the index: i = 5 gives
    // digit 6 in row 1, column 2.
    TCorviImgButtom** digits[] = {&btn_key1, &btn_key2, &btn_key,  &btn_key4, &btn_key5,
                                  &btn_key6, &btn_key7, &btn_key8, &btn_key9};
    for (int i = 0; i < 9; ++i) {
        const QString digit = QString::number(i + 1);
        *digits[i] = key(i / 3, i % 3, digit, looks[i % 3]);
        (*digits[i])->Hint = digit;
    }
    btn_key_clear = key(3, 0, QStringLiteral("초기화"), looks[0]);
    btn_key0 = key(3, 1, QStringLiteral("0"), looks[1]);
    // Hint is the text btn_key_number_Click types, so it has to match the caption.
    btn_key0->Hint = QStringLiteral("0");
    btn_key_back = key(3, 2, QString(), UiArt::BackKeyLooks(QSize(kColumnWidth[2], kCellHeight)));
    btn_key_back->Hint = QStringLiteral("지우기");
}

void Tfm_login::wireKeypad() {
    for (TCorviImgButtom* b : DigitKeys()) {
        connect(b, &TCorviImgButtom::clicked, this, &Tfm_login::btn_key_number_Click);
        // A quick second tap reported as a double click types its digit too.
        connect(b, &TCorviImgButtom::doubleClicked, this, &Tfm_login::btn_key_number_Click);
    }
    for (auto signal : {&TCorviImgButtom::clicked, &TCorviImgButtom::doubleClicked}) {
        connect(btn_key_clear, signal, this, &Tfm_login::btn_key_clearClick);
        connect(btn_key_back, signal, this, &Tfm_login::btn_key_backClick);
    }
    QList<TCorviImgButtom*> all = DigitKeys();
    all << btn_key_clear << btn_key_back;
    for (TCorviImgButtom* b : all) {
        connect(b, &TCorviImgButtom::mouseDown, this, &Tfm_login::btn_key_number_MouseDown);
        connect(b, &TCorviImgButtom::mouseUp, this, &Tfm_login::btn_key_number_MouseUp);
    }
}

QList<TCorviImgButtom*> Tfm_login::DigitKeys() const {
    return {btn_key1, btn_key2, btn_key,  btn_key4, btn_key5,
            btn_key6, btn_key7, btn_key8, btn_key9, btn_key0};
}

QLineEdit* Tfm_login::KeypadTarget() const {
    // The keys take no focus, so the box last focused in this window keeps it.
    return focusWidget() == edit_smspw ? edit_smspw : edit_phone;
}

void Tfm_login::appendDigit(QLineEdit* box, const QString& digit) {
    // A full box ignores the digit: a fifth one for the four-character code changes nothing.
    if (box->text().size() < box->maxLength())
        box->setText(box->text() + digit);
    box->setCursorPosition(box->text().size());
}

void Tfm_login::btn_key_number_Click(TCorviImgButtom* Sender) {
    appendDigit(KeypadTarget(), Sender->Hint);
}

void Tfm_login::btn_key_number_MouseDown(TCorviImgButtom* Sender, Qt::MouseButton) {
    Sender->SetDown(true);
}

void Tfm_login::btn_key_number_MouseUp(TCorviImgButtom* Sender, Qt::MouseButton) {
    Sender->SetDown(false);
}

void Tfm_login::btn_key_clearClick() {
    edit_phone->setText(QStringLiteral("010-"));
    edit_smspw->clear();
    edit_phone->setFocus();
    edit_phone->setCursorPosition(edit_phone->text().size());
}

void Tfm_login::btn_key_backClick() {
    QLineEdit* box = KeypadTarget();
    QString text = box->text();
    if (!text.isEmpty()) {
        text.chop(1);
        // Takes the dash along with its digit: 010-1234-5 becomes 010-1234- and then 010-1234.
        if (text.endsWith(QLatin1Char('-')))
            text.chop(1);
        box->setText(text);
    }
    box->setCursorPosition(box->text().size());
}

void Tfm_login::edit_phoneChange() {
    // The setText below emits textChanged and calls this method again; the flag ends that inner
    // run at once.
    if (FFormatting)
        return;
    FFormatting = true;
    const QString formatted = Velbrook_Lib::FormatPhone(edit_phone->text());
    if (formatted != edit_phone->text())
        edit_phone->setText(formatted);
    edit_phone->setCursorPosition(edit_phone->text().size());
    FFormatting = false;
    // Measured after formatting: 010-1234-5678 has 13 characters. A shorter number, which
    // btn_loginClick accepts from ten digits on, leaves the focus alone.
    if (edit_phone->text().size() == kPhoneMax)
        edit_smspw->setFocus();
}
