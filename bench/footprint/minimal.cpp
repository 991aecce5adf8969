// The reference for bench/footprint.py: the least a Qt Widgets program of our kind holds. One
// window with a Korean label in the shop's font, one TLS connection kept open to the service.
//
//     footprint_minimal HOST:PORT CA_FILE
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("대기 주문 0건"));
    QFont font(QStringLiteral("NanumGothic"));
    font.setPixelSize(20);
    label.setFont(font);
    label.resize(240, 80);
    label.show();

    QSslSocket socket;
    if (argc > 2) {
        const QString host = QString::fromLocal8Bit(argv[1]);
        // The notifier's trust with an extra root: the system's roots and the extra one.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslConfiguration::systemCaCertificates() +
                              QSslCertificate::fromPath(QString::fromLocal8Bit(argv[2])));
        socket.setSslConfiguration(tls);
        socket.connectToHostEncrypted(host.section(u':', 0, 0),
                                      quint16(host.section(u':', 1).toUInt()));
    }
    return app.exec();
}
