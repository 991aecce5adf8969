#include "Scenes.h"

#include "signin/ULogin.h"
#include "widget/CorviImgButton.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QMouseEvent>

namespace {
Tfm_login* signIn(QWidget* w) {
    return static_cast<Tfm_login*>(w);
}

void pressKey(TCorviImgButtom* key) {
    const QPointF at(key->width() / 2.0, key->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, key->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(key, &press);
}
} // namespace

QList<Scene> AllScenes() {
    const auto makeSignIn = [] { return static_cast<QWidget*>(new Tfm_login()); };
    return {
        {QStringLiteral("signin-idle"), makeSignIn, [](QWidget*) {}},
        {QStringLiteral("signin-typed"), makeSignIn,
         [](QWidget* w) {
             Tfm_login* f = signIn(w);
             f->edit_phone->setText(QStringLiteral("01012345678"));
             f->edit_smspw->setText(QStringLiteral("12"));
         }},
        {QStringLiteral("signin-keypad"), makeSignIn,
         [](QWidget* w) {
             Tfm_login* f = signIn(w);
             f->edit_phone->setText(QStringLiteral("010-1234"));
             pressKey(f->btn_key5);
         }},
        {QStringLiteral("signin-message"), makeSignIn,
         [](QWidget* w) {
             Tfm_login* f = signIn(w);
             f->edit_phone->setText(QStringLiteral("010-1234-5678"));
             f->edit_smspw->setText(QStringLiteral("12"));
             f->btn_loginClick();
         }},
    };
}
