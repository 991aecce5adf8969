// Asking the service for a code, checking it, and storing the shop's credentials.
#include "signin/ULogin.h"

#include "api/AnswerReaders.h"
#include "api/Bodies.h"
#include "api/HttpsPost.h"
#include "api/JsonRead.h"
#include "api/Masking.h"
#include "api/Urls.h"
#include "api/fun.h"
#include "platform/IMessageBox.h"
#include "platform/Paths.h"
#include "settings/SettingsStore.h"
#include "support/ErrorManager.h"
#include "support/Velbrook_Lib.h"
#include "support/WorkDone.h"
#include "support/uDebugWin.h"
#include "ui/CorviImgButton.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>

namespace {
// The busy cursor for the life of a request, restored however it ends.
auto busyCursor() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    return qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
}

// The service's own words when it gives some.
void showRefusal(const QString& msg) {
    ShowMessage(msg.trimmed().isEmpty() ? LoginFailedText() : msg);
}
} // namespace

QString Tfm_login::SignInNotStoredText() {
    return QStringLiteral("로그인 정보를 저장하지 못했습니다. 설정 파일에 쓸 수 있는지 확인한 "
                          "뒤 다시 로그인하세요.");
}

void Tfm_login::btn_sendsmsClick() {
    const auto cursor = busyCursor();
    SendAuthSms();
}

void Tfm_login::SendAuthSms() {
    QCoreApplication::processEvents();
    const QString body = SmsSendBody(edit_phone->text().trimmed());
    TDebugWindow::Add(QStringLiteral("SendAuthSms : ") + MaskSecrets(body));
    THttpsExchange exchange(IsAdminChosen() ? GetSmsSendUrl() : GetSmsSendSubUrl(), body);
    const QString answer = exchange.Run();
    if (!exchange.ErrorText().isEmpty()) {
        TDebugWindow::Add(QStringLiteral("SendAuthSms err : ") + MaskSecrets(exchange.ErrorText()));
        ShowMessage(LoginFailedText());
        return;
    }
    WorkDone::Note(WorkDone::Kind::SignInAnswered);
    try {
        const SmsAnswer read = ReadSmsAnswer(answer);
        if (read.result)
            ShowMessage(QStringLiteral("인증번호가 발송되었습니다."));
        else
            showRefusal(read.msg);
    } catch (const AnswerReadError& e) {
        // An answer that cannot be read tells the user no more than a failed exchange.
        TDebugWindow::Add(QStringLiteral("SendAuthSms err : ") + e.message());
        ShowMessage(LoginFailedText());
    }
}

void Tfm_login::btn_loginClick() {
    // Enter or the timer while a check is under way must not start a second one.
    if (!btn_login->Enabled())
        return;
    if (Velbrook_Lib::DigitsOnly(edit_phone->text()).size() < 10) {
        ShowMessage(QStringLiteral("핸드폰번호를 정확히 입력하세요."));
        return;
    }
    if (edit_smspw->text().size() < kCodeMax) {
        ShowMessage(QStringLiteral("인증번호를 정확히 입력하세요."));
        return;
    }
    const QPointer<Tfm_login> self(this);
    btn_login->SetEnabled(false);
    {
        const auto cursor = busyCursor();
        if (AuthSmsLogin() && FOKLogin)
            FOKLogin(this);
    }
    if (self)
        btn_login->SetEnabled(true);
}

bool Tfm_login::AuthSmsLogin() {
    QCoreApplication::processEvents();
    const QString phone = edit_phone->text().trimmed();
    const QString code = edit_smspw->text().trimmed();
    const bool admin = IsAdminChosen();
    const QString body = SmsCheckBody(phone, code);
    TDebugWindow::Add(QStringLiteral("AuthSmsLogin : ") + MaskSecrets(body));
    THttpsExchange exchange(admin ? GetSmsCheckUrl() : GetSmsCheckSubUrl(), body);
    const QString answer = exchange.Run();
    if (!exchange.ErrorText().isEmpty()) {
        TDebugWindow::Add(QStringLiteral("AuthSmsLogin err : ") +
                          MaskSecrets(exchange.ErrorText()));
        // Only a service that cannot be reached is worth waiting for; a refusal is said once.
        if (FAutomatic && exchange.Unreachable())
            WaitForNetwork(exchange.RetryAfterMs());
        else
            ShowMessage(LoginFailedText());
        return false;
    }
    WorkDone::Note(WorkDone::Kind::SignInAnswered);
    try {
        const SmsAnswer read = ReadSmsAnswer(answer);
        if (!read.result) {
            showRefusal(read.msg);
            return false;
        }
        // Every member is read before anything is written.
        TShop shop = ReadSmsCheckAnswer(answer, !admin);
        shop.LoginPhone = phone;
        shop.LoginSmsPw = code;
        shop.AutoLogin = img_autologin->Down();
        shop.isAdmin = admin;
        if (!SettingsStore::WriteSignIn(shop)) {
            // A full disk must not keep a shop from signing in with what it already has.
            if (SettingsStore::HoldsSignIn(shop)) {
                TDebugWindow::Add(QStringLiteral(
                    "AuthSmsLogin : setting.ini not written, it holds this sign-in already"));
                return true;
            }
            // Accepted by the service but not kept: the shop must know, or nothing happens.
            const QString path = Paths::SettingIni();
            TErrorManager::LogAndTrace(QStringLiteral("AuthSmsLogin err : the sign-in could not "
                                                      "be stored in ") +
                                       path);
            ShowMessage(SignInNotStoredText() + QLatin1Char('\n') + path);
            return false;
        }
        return true;
    } catch (const AnswerReadError& e) {
        TDebugWindow::Add(QStringLiteral("AuthSmsLogin err : ") + e.message());
        return false;
    }
}

bool Tfm_login::edit_smspwKeyDown(int Key) {
    if (Key != Qt::Key_Return && Key != Qt::Key_Enter)
        return false;
    btn_loginClick();
    return true;
}
