#include "OstreluxWindow.h"

#include "platform/OrderBrowserLink.h"
#include "platform/UiFonts.h"
#include "ui/CorviImgButton.h"
#include "ui/UiArt.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPainter>

namespace {
constexpr int kWidth = 360;
constexpr int kHeight = 200;

// The rectangle's size goes into the pictures, while the widget itself is only given its corner.
// The parent owns the returned button.
TCorviImgButtom* action(QWidget* parent, const QString& caption, QRect at, bool primary) {
    const TButtonLooks looks = UiArt::ActionLooks(at.size(), primary);
    auto* b = new TCorviImgButtom(parent);
    b->SetAutoSize(true);
    b->SetOverImage(looks.over);
    b->SetDownImage(looks.down);
    b->SetDisableImage(looks.disabled);
    b->SetFont(UiFonts::Malgun(15, true));
    b->SetCaptionColor(primary ? QColor(Qt::white) : UiArt::Ink());
    b->SetCaption(caption);
    b->SetNormalImage(looks.normal);
    b->move(at.topLeft());
    return b;
}
} // namespace

Tfm_Ostrelux::Tfm_Ostrelux(const QUrl& address, QWidget* parent)
    : QWidget(parent), FAddress(address) {
    setObjectName(QStringLiteral("Tfm_Ostrelux"));
    setWindowTitle(QStringLiteral("브리반타 주문 관리"));
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* band = new QWidget(this);
    band->setGeometry(0, 0, kWidth, 48);
    band->setAutoFillBackground(true);
    QPalette bandPal = band->palette();
    bandPal.setColor(QPalette::Window, UiArt::Band());
    band->setPalette(bandPal);
    auto* logo = new QLabel(band);
    logo->setPixmap(UiArt::Wordmark(24));
    logo->move(16, 12);
    logo->adjustSize();

    FStatus = new QLabel(this);
    FStatus->setGeometry(20, 62, kWidth - 40, 60);
    FStatus->setWordWrap(true);
    FStatus->setFont(UiFonts::Malgun(15));

    // Two 150 wide buttons with 20 at each edge and 20 between them fill the 360 of kWidth;
    // changing one number means changing the others.
    auto* again = action(this, QStringLiteral("다시 열기"), QRect(20, 136, 150, 44), true);
    auto* close = action(this, QStringLiteral("닫기"), QRect(190, 136, 150, 44), false);
    connect(again, &TCorviImgButtom::clicked, this, [this] { OpenAddress(); });
    connect(close, &TCorviImgButtom::clicked, this, &QWidget::close);
    Listen();
}

bool Tfm_Ostrelux::OpenAddress() {
    // True means the desktop took the request, not that the page loaded.
    const bool opened = QDesktopServices::openUrl(FAddress);
    FStatus->setText(opened ? QStringLiteral("주문 목록을 브라우저에서 열었습니다.")
                            : QStringLiteral("브라우저를 열 수 없습니다. 기본 브라우저 설정을 "
                                             "확인하세요."));
    return opened;
}

void Tfm_Ostrelux::BringToFront() {
    // show() alone would leave a minimized window minimized.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void Tfm_Ostrelux::Listen() {
    if (OrderBrowserLink::ServerName().isEmpty())
        return;
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(OrderBrowserLink::ServerName());
    if (!FServer->listen(OrderBrowserLink::ServerName()))
        return;
    connect(FServer, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = FServer->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (s->readAll().contains(OrderBrowserLink::RaiseRequest().trimmed()))
                    BringToFront();
            });
        }
    });
}
