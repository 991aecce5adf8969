#include "exc/OrderApplication.h"

OrderApplication::OrderApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool OrderApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (OnException) {
            try {
                OnException(receiver, std::current_exception());
            } catch (...) {
            }
        }
        return false;
    }
}

void OrderApplication::setOnException(ExceptionEvent handler) {
    OnException = std::move(handler);
}
