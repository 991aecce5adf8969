#include "platform/WidgetMessageBox.h"

#include "platform/UiFonts.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace {
// Large enough to read and to press on a touch screen, in the windows' calm style.
void style(QMessageBox* box) {
    box->setFont(UiFonts::Malgun(16));
    box->setStyleSheet(QStringLiteral(
        "QMessageBox { background: white; border: 1px solid #C9CED6; }"
        "QMessageBox QLabel { color: #22252A; font-size: 17px; min-width: 300px;"
        " padding: 12px 8px 4px 8px; }"
        "QPushButton { min-width: 96px; min-height: 40px; border-radius: 6px; font-size: 16px;"
        " font-weight: bold;"
        " border: 1px solid #B9BFC8; background: white; color: #22252A; }"
        "QPushButton:default { background: #E25B34; border-color: #E25B34; color: white; }"
        "QPushButton:pressed { background: #E9ECF0; color: #22252A; }"));
    const struct {
        QMessageBox::StandardButton which;
        const char* text;
    } captions[] = {{QMessageBox::Ok, "확인"}, {QMessageBox::Cancel, "취소"}};
    for (const auto& c : captions)
        if (QAbstractButton* b = box->button(c.which)) {
            b->setText(QString::fromUtf8(c.text));
            b->setIcon(QIcon());
        }
}

QMessageBox* makeBox(const QString& text, bool okCancel) {
    auto* box =
        new QMessageBox(QMessageBox::NoIcon, QStringLiteral("브리반타"), text,
                        okCancel ? (QMessageBox::Ok | QMessageBox::Cancel) : QMessageBox::Ok);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    style(box);
    return box;
}

// A notice needs no answer: it stays on screen without holding up order handling, so the
// next orders still print while nobody is at the counter.
QMessageBox* showWithoutWaiting(const QString& text) {
    QMessageBox* box = makeBox(text, false);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
    return box;
}
} // namespace

IMessageBox::Answer WidgetMessageBox::show(const QString& text, bool okCancel) {
    if (!okCancel) {
        showWithoutWaiting(text);
        return Ok;
    }
    QMessageBox* box = makeBox(text, true);
    const Answer answer = box->exec() == QMessageBox::Ok ? Ok : Cancel;
    delete box;
    return answer;
}

void WidgetMessageBox::showNotice(const QString& text) {
    const QPointer<QMessageBox> open = notices.value(text);
    if (open && open->isVisible())
        return;
    notices.insert(text, showWithoutWaiting(text));
}
