// The notifier as built, except that the sign-in window is put away a moment after it shows:
// the one state in which a second start makes the running copy hand over to a new one. No
// user can reach it, so the test makes it here instead of inside the program.
#include "app/Program.h"
#include "app/UFake.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

namespace {
void putAwaySignIn() {
    QTimer::singleShot(500, [] {
        if (fm_orderFake && fm_orderFake->LoginForm)
            fm_orderFake->LoginForm->hide();
    });
}
Q_COREAPP_STARTUP_FUNCTION(putAwaySignIn)
} // namespace

int main(int argc, char** argv) {
    return RunBrivantaOrder(argc, argv);
}
