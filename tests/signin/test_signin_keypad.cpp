// The sign-in window's boxes and keypad, with the keyboard and with the mouse.
#include "SignInTest.h"

#include "platform/IClock.h"
#include "ui/CorviImgButton.h"

#include <QLineEdit>
#include <QTest>
#include <QTimer>

namespace {
// DigitKeys holds 1 to 9 and then 0, so 7 is at index 6 and 0 at index 9. Pass digits only: a
// letter has the digit value -1 and would give index -2.
TCorviImgButtom* keyFor(Tfm_login* f, QChar digit) {
    return f->DigitKeys().at(digit == QLatin1Char('0') ? 9 : digit.digitValue() - 1);
}

// The phone box after each of the eleven digits. A dash appears only together with the digit
// behind it, ten digits group as 3-3-4, and the eleventh regroups them as 3-4-4.
const QStringList kSteps = {"0",           "01",           "010",          "010-1",
                            "010-12",      "010-123",      "010-123-4",    "010-123-45",
                            "010-123-456", "010-123-4567", "010-1234-5678"};
} // namespace

TEST_F(SignInTest, ShowsTheWindowAndItsControls) {
    open("");
    EXPECT_EQ(form->size(), QSize(724, 487));
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(form->windowTitle(), "브리반타");
    EXPECT_EQ(form->img_top->geometry(), QRect(0, 0, 724, 57));
    EXPECT_EQ(form->img_top->palette().color(QPalette::Window), QColor(51, 51, 51));
    EXPECT_EQ(form->edit_phone->geometry(), QRect(40, 207, 339, 40));
    EXPECT_EQ(form->edit_smspw->geometry(), QRect(162, 277, 217, 32));
    EXPECT_EQ(form->btn_login->geometry(), QRect(26, 396, 369, 61));
    EXPECT_EQ(form->btn_key1->pos(), QPoint(426, 57));
    // Qt's bottomRight is the last pixel inside, so x 723 means the key touches the right edge of
    // the 724 wide window.
    EXPECT_EQ(form->btn_key_back->geometry().bottomRight(), QPoint(723, 484));
    // No setting.ini: the owner, the phone box with its prefix and the focus, the box ticked.
    EXPECT_EQ(form->edit_phone->text(), "010-");
    EXPECT_EQ(form->focusWidget(), form->edit_phone);
    EXPECT_TRUE(form->IsAdminChosen());
    EXPECT_TRUE(form->img_autologin->Down() == false); // AutoLogin absent reads false
    EXPECT_FALSE(form->Timer_AutoLogin->isActive());
    EXPECT_EQ(form->edit_smspw->echoMode(), QLineEdit::Password);
    form->edit_smspw->setText("12");
    EXPECT_EQ(form->edit_smspw->displayText(), "●●");
    QStringList hints;
    // Also pins the order of the keys, on which keyFor's index depends.
    for (TCorviImgButtom* k : form->DigitKeys())
        hints << k->Hint;
    EXPECT_EQ(hints.join(""), "1234567890");
}

TEST_F(SignInTest, TypingAndTappingShowEveryStep) {
    for (const bool keypad : {false, true}) {
        SCOPED_TRACE(keypad ? "keypad" : "keyboard");
        open("");
        // A new window starts with "010-", which would otherwise stand before the typed digits.
        form->edit_phone->clear();
        QStringList seen;
        for (const QChar d : QStringLiteral("01012345678")) {
            if (keypad)
                tap(keyFor(form.get(), d));
            else
                QTest::keyClick(form->edit_phone, d.toLatin1());
            seen << form->edit_phone->text();
        }
        EXPECT_EQ(seen, kSteps);
        // Eleven digits and two dashes: the cursor has to stay at the end although the box
        // rewrites its text.
        EXPECT_EQ(form->edit_phone->cursorPosition(), 13);
        // The eleventh digit moves the focus on to the code box, so the next step must first set
        // it back; otherwise the extra 9 would land there.
        EXPECT_EQ(form->focusWidget(), form->edit_smspw);

        // A twelfth digit is refused, by the keyboard and by the keypad.
        form->edit_phone->setFocus();
        QTest::keyClick(form->edit_phone, '9');
        tap(form->btn_key9);
        EXPECT_EQ(form->edit_phone->text(), "010-1234-5678");
        EXPECT_EQ(form->edit_smspw->text(), "");
    }
}

TEST_F(SignInTest, KeyboardTakesDigitsOnly) {
    open("");
    // Of these characters only 1 and 2 get through; even a typed dash is dropped, as the box
    // places its own.
    QTest::keyClicks(form->edit_phone, "1a-\"\\ 2");
    EXPECT_EQ(form->edit_phone->text(), "010-12");
    form->edit_smspw->setFocus();
    QTest::keyClicks(form->edit_smspw, "x1\"2 3456");
    EXPECT_EQ(form->edit_smspw->text(), "1234"); // four at most
    QTest::keyClick(form->edit_smspw, Qt::Key_Backspace);
    EXPECT_EQ(form->edit_smspw->text(), "123");
}

TEST_F(SignInTest, BackAndClear) {
    open("");
    // Back removes a digit, not a character: "010-123-4" loses its dash along with the 4, and
    // eleven digits falling to ten regroup from 3-4-4 to 3-3-4. An empty box stays empty.
    const struct {
        const char* before;
        const char* after;
    } cases[] = {{"010-123-4", "010-123"},
                 {"010-123-4567", "010-123-456"},
                 {"010-1234-5678", "010-123-4567"},
                 {"010-1", "010"},
                 {"0", ""},
                 {"", ""}};
    for (const auto& c : cases) {
        form->edit_phone->setText(c.before);
        form->edit_phone->setFocus();
        tap(form->btn_key_back);
        EXPECT_EQ(form->edit_phone->text(), c.after) << c.before;
        EXPECT_EQ(form->edit_phone->cursorPosition(), form->edit_phone->text().size());
    }
    form->edit_smspw->setText("123");
    form->edit_smspw->setFocus();
    tap(form->btn_key_back);
    EXPECT_EQ(form->edit_smspw->text(), "12");
    // The last case left the phone box empty, and Back in the code box must not touch it.
    EXPECT_EQ(form->edit_phone->text(), "");

    form->edit_phone->setText("010-1234-5678");
    // The focus is put on the code box on purpose: Clear has to reset both boxes and bring the
    // focus back, whichever box was active.
    form->edit_smspw->setFocus();
    tap(form->btn_key_clear);
    EXPECT_EQ(form->edit_phone->text(), "010-");
    EXPECT_EQ(form->edit_smspw->text(), "");
    EXPECT_EQ(form->focusWidget(), form->edit_phone);
    EXPECT_EQ(form->edit_phone->cursorPosition(), 4);
}

TEST_F(SignInTest, KeypadWritesIntoTheFocusedBox) {
    open("");
    form->edit_smspw->setFocus();
    for (const QChar d : QStringLiteral("98765"))
        tap(keyFor(form.get(), d));
    EXPECT_EQ(form->edit_smspw->text(), "9876"); // four at most
    EXPECT_EQ(form->edit_phone->text(), "010-");
    // If a key took the focus, the next digit would no longer know its box.
    EXPECT_EQ(form->focusWidget(), form->edit_smspw); // the keys take no focus

    form->edit_phone->setFocus();
    tap(form->btn_key1);
    EXPECT_EQ(form->edit_phone->text(), "010-1");
    EXPECT_EQ(form->edit_smspw->text(), "9876");

    // Two fast taps through the window system: the second arrives as a double click and is a
    // digit as well.
    QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, {},
                       form->btn_key2->geometry().center());
    // The 1 tapped before, then one 2 for each of the two presses.
    EXPECT_EQ(form->edit_phone->text(), "010-122");
}

TEST_F(SignInTest, KeysLookPressedWhileHeld) {
    open("");
    QList<TCorviImgButtom*> keys = form->DigitKeys();
    // The list is a copy, so adding the two other keys does not change the form's own.
    keys << form->btn_key_clear << form->btn_key_back;
    for (TCorviImgButtom* k : keys) {
        QTest::mousePress(k, Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_TRUE(k->Down());
        // The expected picture is drawn by a second button that has the pressed image as its
        // normal one, with the same font, colour and caption. This checks that the caption is
        // still painted on top while the key is held.
        EXPECT_EQ(k->Picture().toImage(), [&] {
            TCorviImgButtom probe;
            probe.SetNormalImage(k->DownImage());
            probe.SetFont(k->Font());
            probe.SetCaptionColor(k->CaptionColor());
            probe.SetCaption(k->Caption());
            return probe.Picture().toImage();
        }());
        QTest::mouseRelease(k, Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_FALSE(k->Down());
    }
}

TEST_F(SignInTest, PhoneBoxFormatsEveryChange) {
    open("");
    // setText goes round the key filter, so these cases reach the formatting itself. It regroups
    // the bare digits and cuts them at eleven: the last case has twelve and loses its 9.
    const struct {
        const char* in;
        const char* shown;
    } cases[] = {
        {"02-1234", "021234"},               // no mobile prefix: the dashes go
        {"010-555-12", "010-555-12"},        // eight digits: as typed
        {"01055512345", "010-5551-2345"},    // pasted whole
        {"0105551234", "010-555-1234"},      //
        {"010-1234-56789", "010-1234-5678"}, // longer than the box
    };
    for (const auto& c : cases) {
        form->edit_phone->setText(c.in);
        EXPECT_EQ(form->edit_phone->text(), c.shown) << c.in;
    }
    // Editing a complete number into one without the prefix drops its dashes too.
    form->edit_phone->setText("010-123-4");
    form->edit_phone->setFocus();
    // Deleting the first 0 leaves "10-123-4", which no longer starts with the prefix, so only the
    // digits 101234 remain.
    form->edit_phone->home(false);
    form->edit_phone->del();
    EXPECT_EQ(form->edit_phone->text(), "101234");
}

TEST_F(SignInTest, AccountChoiceIsExclusive) {
    open("");
    EXPECT_TRUE(form->IsAdminChosen());
    // Clicks go to the btn_ controls while the img_ ones show the state, so the test covers the
    // link between them.
    QTest::mouseClick(form->btn_subadmin, Qt::LeftButton);
    EXPECT_FALSE(form->img_admin->Down());
    EXPECT_TRUE(form->img_subadmin->Down());
    EXPECT_FALSE(form->IsAdminChosen());
    QTest::mouseClick(form->btn_admin, Qt::LeftButton);
    EXPECT_TRUE(form->IsAdminChosen());
    EXPECT_FALSE(form->img_subadmin->Down());
    // Unlike the account pair, this one is a toggle: a second click takes the tick away again.
    QTest::mouseClick(form->btn_autologin, Qt::LeftButton);
    EXPECT_TRUE(form->img_autologin->Down());
    QTest::mouseClick(form->btn_autologin, Qt::LeftButton);
    EXPECT_FALSE(form->img_autologin->Down());
}

TEST_F(SignInTest, ValidationStopsBeforeAnyRequest) {
    open("");
    // The phone is checked first, so "010-" with an empty code brings up only the phone message.
    // "010-123-456" fails with nine digits, and a code needs all four.
    const struct {
        const char* phone;
        const char* code;
        const char* message;
    } cases[] = {
        {"010-123-456", "1234", "핸드폰번호를 정확히 입력하세요."},
        {"010-", "", "핸드폰번호를 정확히 입력하세요."},
        {"010-1234-5678", "123", "인증번호를 정확히 입력하세요."},
        {"010-1234-5678", "", "인증번호를 정확히 입력하세요."},
    };
    for (const auto& c : cases) {
        boxes.texts.clear();
        form->edit_phone->setText(c.phone);
        form->edit_smspw->setText(c.code);
        QTest::mouseClick(form->btn_login, Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_EQ(boxes.texts, QStringList({c.message})) << c.phone << " " << c.code;
        EXPECT_EQ(form->edit_phone->text(), c.phone); // nothing changed
    }
    EXPECT_TRUE(requests("sms-check").isEmpty());
    EXPECT_EQ(okCalls, 0);
    // A refused attempt must leave the button usable for the next one.
    EXPECT_TRUE(form->btn_login->Enabled());
}

TEST_F(SignInTest, ExitAsksAndCloseDoesNot) {
    open("");
    boxes.setNextAnswer(IMessageBox::Cancel);
    QTest::mouseClick(form->img_exit, Qt::LeftButton);
    EXPECT_EQ(boxes.texts, QStringList({"프로그램을 종료하시겠습니까?"}));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(closeCalls, 0);
    boxes.setNextAnswer(IMessageBox::Ok);
    // The second exit control has to ask the same way; this time Ok closes the window and reports
    // it once.
    QTest::mouseClick(form->btn_exit, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(closeCalls, 1);

    // Shown again so that close() has a visible window to close. The counter runs on, hence 2.
    form->show();
    boxes.texts.clear();
    form->close();
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(closeCalls, 2);
}

TEST_F(SignInTest, DragAreasMoveTheWindow) {
    open("");
    // The offscreen platform has no system move, so the window follows the pointer itself.
    const QPoint start = form->pos();
    // The cast gives both elements the same type, which a braced list in a range-for needs.
    for (QWidget* area : {form->img_top, static_cast<QWidget*>(form->img_title)}) {
        const QPoint before = form->pos();
        QTest::mousePress(area, Qt::LeftButton, {}, QPoint(5, 5));
        // Built by hand to state that the left button is held during the move. From (5, 5) to (35,
        // 25) the pointer travels (30, 20), and the window must move by just that.
        QMouseEvent move(QEvent::MouseMove, QPointF(35, 25), area->mapToGlobal(QPointF(35, 25)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(area, &move);
        QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(35, 25));
        EXPECT_EQ(form->pos(), before + QPoint(30, 20));
    }
    // Guards against the second drag undoing the first: together they shift the window by (60,
    // 40).
    EXPECT_NE(form->pos(), start);
}
