// Every text the program can show, in its box, offscreen: the whole text laid out inside the
// box's label, the box within the screen; and how the boxes wait, stay on top and are traced.
#include "api/fun.h"
#include "app/Program.h"
#include "app/UFake.h"
#include "common/Fakes.h"
#include "platform/MessageDialog.h"
#include "platform/Paths.h"
#include "platform/WidgetMessageBox.h"
#include "print/ReceiptPrint.h"
#include "signin/ULogin.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace {
struct Text {
    const char* where;
    QString text;
    bool question;
};

QList<Text> allTexts() {
    const QString longRefusal = QStringLiteral(
        "등록되지 않은 휴대폰 번호입니다. 가게 관리자 페이지의 계정 설정에서 휴대폰 번호를 "
        "확인하시고, 문제가 계속되면 고객센터로 문의하여 주십시오. ");
    return {
        {"sign-in", LoginFailedText(), false},
        {"sign-in", QStringLiteral("인증번호가 발송되었습니다."), false},
        {"sign-in", QStringLiteral("핸드폰번호를 정확히 입력하세요."), false},
        {"sign-in", QStringLiteral("인증번호를 정확히 입력하세요."), false},
        {"sign-in", QStringLiteral("인증번호가 올바르지 않습니다."), false},
        {"sign-in", QStringLiteral("등록되지 않은 휴대폰 번호입니다."), false},
        // A service's refusal may be long; it is shown as the service wrote it.
        {"sign-in", longRefusal.repeated(6), false},
        {"sign-in", Tfm_login::SignInNotStoredText() + QStringLiteral("\n") + Paths::SettingIni(),
         false},
        {"sign-in and tray", QStringLiteral("프로그램을 종료하시겠습니까?"), true},
        {"start",
         NoRuntimeFolderText() + QStringLiteral("\n") + QDir::homePath() +
             QStringLiteral("/.cache/Velbrook/runtime-host belongs to another user (uid "
                            "65534)"),
         false},
        {"sign-in cycle", Tfm_orderFake::SignInFailedText(), false},
        {"sign-in cycle and orders", ConnectionFailedText(), false},
        {"settings", QStringLiteral("로그아웃 하시겠습니까?"), true},
        {"settings and printer", PrinterConnectFailedMessage(), false},
        {"printer", PrintRetryQuestion(), true},
        {"widget", QStringLiteral("관리자어드민 연결을 위해 프로그램을 재설치해주세요."), false},
        {"update", QStringLiteral("지금 업데이트를 진행하시겠습니까?"), true},
        {"update", QStringLiteral("설치 오류입니다.\r\n잠시 후 다시 시도하세요."), false},
        {"helpers", QStringLiteral("Unkown Command php_server:") + QStringLiteral("x"), false},
    };
}

// The box on screen now, if any.
MessageDialog* openBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<MessageDialog*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

// Answers the box that the call made next opens, once it has stood a moment: answer looks at it
// and closes it. No box open by then is a failure, and the modal window that waits instead is
// closed, so that the call returns rather than holding the test until its time limit.
class AnswerNextBox {
public:
    explicit AnswerNextBox(std::function<void(MessageDialog*)> answer) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [this, answer = std::move(answer)] {
            MessageDialog* box = openBox();
            if (!box) {
                ADD_FAILURE() << "no message box is open";
                if (QWidget* modal = QApplication::activeModalWidget())
                    modal->close();
                return;
            }
            seen = true;
            answer(box);
        });
        timer.start(50);
    }
    bool seen = false;

private:
    QTimer timer;
};

// The program's own boxes in force while it lives, whatever the test's end.
struct ProgramBoxes : WidgetMessageBox {
    ProgramBoxes() { IMessageBox::setInstance(this); }
    ~ProgramBoxes() override { IMessageBox::setInstance(nullptr); }
};

QStringList traced;
void traceLine(const QString& line) {
    traced << line;
}
} // namespace

TEST(MessageBoxes, EveryTextFitsWhollyInItsBox) {
    // Each kind of line end is one line break; a doubled one leaves an empty line.
    EXPECT_EQ(MessageDialog::DisplayText(QStringLiteral("a\r\nb\rc\nd")),
              QStringLiteral("a\nb\nc\nd"));
    EXPECT_EQ(MessageDialog::DisplayText(QStringLiteral("a\r\rb\n\r\nc")),
              QStringLiteral("a\n\nb\n\nc"));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const Text& t : allTexts()) {
        SCOPED_TRACE(std::string(t.where) + ": " + t.text.toStdString());
        MessageDialog box(QStringLiteral("브리반타"), t.text, t.question, true);
        box.show();
        QCoreApplication::processEvents();
        QLabel* label = box.label();
        // The text's words, only the line breaks between its sentences added.
        EXPECT_EQ(label->text().simplified(), MessageDialog::DisplayText(t.text).simplified());
        const QRect room = label->contentsRect();
        // A sentence that fits on a line is never broken: "…다시 / 시도하세요." is one line.
        // (A text of many sentences, as a service may send, just wraps.)
        const QFontMetrics metrics(label->font());
        const QStringList sentences = t.text.split(
            QRegularExpression(QStringLiteral("(?<=[.?!])\\s+|[\\r\\n]+")), Qt::SkipEmptyParts);
        for (const QString& sentence : sentences) {
            if (sentences.size() > 6 || metrics.horizontalAdvance(sentence) > room.width())
                continue;
            bool whole = false;
            for (const QString& line : label->text().split(QLatin1Char('\n')))
                whole = whole || (line.contains(sentence) &&
                                  metrics.horizontalAdvance(line) <= room.width());
            EXPECT_TRUE(whole) << sentence.toStdString() << " in " << label->text().toStdString();
        }
        const QRect laidOut =
            QFontMetrics(label->font())
                .boundingRect(room, Qt::TextWordWrap | label->alignment(), label->text());
        EXPECT_LE(laidOut.width(), room.width());
        EXPECT_LE(laidOut.height(), room.height());
        EXPECT_TRUE(room.contains(laidOut)) << laidOut.width() << "x" << laidOut.height() << " in "
                                            << room.width() << "x" << room.height();
        EXPECT_TRUE(screen.contains(box.frameGeometry()));
        EXPECT_EQ(box.cancelButton() != nullptr, t.question);
        // Line ends of every kind break the line; a long text wraps instead of running on.
        if (t.text.contains(QLatin1Char('\r'))) {
            EXPECT_GE(laidOut.height(), 2 * QFontMetrics(label->font()).lineSpacing());
        }
        EXPECT_LE(box.width(), screen.width());
    }
}

TEST(MessageBoxes, NoticesStayQuestionsAndTheInstallationErrorWait) {
    ProgramBoxes boxes;

    // A notice: on top, and the program goes on at once.
    ShowMessage(PrinterConnectFailedMessage());
    MessageDialog* notice = openBox();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(notice->isModal());
    QTest::keyClick(notice, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(openBox());

    // A question waits for its answer, with the keyboard on OK; Escape is Cancel.
    const struct {
        Qt::Key key;
        bool answer;
    } keys[] = {{Qt::Key_Return, true}, {Qt::Key_Escape, false}};
    for (const auto& k : keys) {
        AnswerNextBox answer([&](MessageDialog* question) {
            EXPECT_TRUE(question->windowFlags() & Qt::WindowStaysOnTopHint);
            EXPECT_EQ(QApplication::focusWidget(), question->okButton());
            QTest::keyClick(question, k.key);
        });
        EXPECT_EQ(AskOkCancel(PrintRetryQuestion()), k.answer);
        EXPECT_TRUE(answer.seen);
    }

    // The installation error: in the ordinary band, and it waits for its OK.
    AnswerNextBox answer([](MessageDialog* box) {
        EXPECT_FALSE(box->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_FALSE(box->cancelButton());
        QTest::mouseClick(box->okButton(), Qt::LeftButton);
    });
    ShowAndWait(QStringLiteral("설치 오류입니다.\r\n잠시 후 다시 시도하세요."));
    EXPECT_TRUE(answer.seen);
    EXPECT_FALSE(openBox());
}

// The shop works in its POS program while a notice stands open: the widget, raising itself every
// few seconds, keeps the notice in front of it but leaves the keyboard where it is.
TEST(MessageBoxes, ARaiseWhileAnotherProgramHasTheKeyboardLeavesItThere) {
    QWidget widget;
    widget.show();
    MessageDialog notice(QStringLiteral("브리반타"), PrinterConnectFailedMessage(), false, true);
    notice.show();
    // Opening, the box takes the keyboard; the later pass after the opening goes by.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice.isActiveWindow(); }));
    QTest::qWait(400);
    // A window that is none of the program's widgets stands for the other program.
    QWindow other;
    other.show();
    other.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == &other; }));
    widget.raise();
    QTest::qWait(400);
    EXPECT_EQ(QGuiApplication::focusWindow(), &other);
    EXPECT_FALSE(notice.isActiveWindow());
}

TEST(MessageBoxes, EveryBoxIsTraced) {
    FakeMessageBox boxes;
    traced.clear();
    IMessageBox::setTrace(&traceLine);
    ShowMessage(QStringLiteral("a"));
    ShowNotice(PrinterConnectFailedMessage());
    ShowAndWait(QStringLiteral("c"));
    AskOkCancel(PrintRetryQuestion());
    IMessageBox::setTrace(nullptr);
    EXPECT_EQ(traced,
              QStringList({"MessageBox : a", "MessageBox : " + PrinterConnectFailedMessage(),
                           "MessageBox : c", "MessageBox : " + PrintRetryQuestion()}));
    EXPECT_EQ(boxes.texts,
              QStringList({"a", PrinterConnectFailedMessage(), "c", PrintRetryQuestion()}));
}
