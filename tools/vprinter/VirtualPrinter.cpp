/*
 * Takes receipts from the master side of a pseudo-terminal to files and standard output.
 * onReadable drains the line and passes each piece through requests, which picks out the status
 * requests for answer, and on to cutter, which hands whole receipts to keep. Whether keep saves a
 * receipt or reports it lost depends on the state that press changes. open has to succeed before
 * anything can arrive, and flush comes last, for bytes without a cut.
 */
#include "VirtualPrinter.h"

#include "EscPos.h"
#include "ReceiptPicture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {
void out(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    fflush(stdout);
}

// QSaveFile puts the file under its final name only at commit, so a failed write leaves no partial
// file there.
bool save(const QString& path, const QByteArray& data) {
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && f.commit();
}

bool savePicture(const QString& path, const QByteArray& receipt) {
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && ReceiptPicture::render(receipt).save(&f, "PNG") &&
           f.commit();
}
} // namespace

VirtualPrinter::VirtualPrinter(const QString& folder, QObject* parent)
    : QObject(parent), folder(folder) {}

VirtualPrinter::~VirtualPrinter() {
    if (slave >= 0)
        ::close(slave);
    if (master >= 0)
        ::close(master);
}

bool VirtualPrinter::open(QString* error) {
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot make the folder ") + folder;
        return false;
    }
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        *error = QStringLiteral("openpty: ") + QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    slavePath = QString::fromLocal8Bit(name);
    // Raw line: receipt bytes pass unchanged (no CR added, no echo back to the notifier).
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    // Non-blocking, so the read loop in onReadable ends with EAGAIN once the line is drained
    // instead of stopping the event loop.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    number = firstFreeNumber();
    notifier = new QSocketNotifier(master, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &VirtualPrinter::onReadable);
    return true;
}

// Goes on from the highest number found and fills no gaps: with 0001 and 0007 present the next is
// 0008. An empty folder gives 1.
int VirtualPrinter::firstFreeNumber() const {
    // Receipts of an earlier run stay; the numbers go on after them.
    static const QRegularExpression re(QStringLiteral("^(\\d{4,})\\.(bin|txt|png)$"));
    int last = 0;
    for (const QString& f : QDir(folder).entryList(QDir::Files)) {
        const QRegularExpressionMatch m = re.match(f);
        if (m.hasMatch())
            last = qMax(last, m.captured(1).toInt());
    }
    return last + 1;
}

void VirtualPrinter::onReadable() {
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) {
            QList<int> asked;
            // Requests are answered right after each read, before the receipts are kept below, so
            // a reply does not wait for files and pictures.
            cutter.feed(requests.take(QByteArray(buf, qsizetype(n)), &asked));
            answer(asked);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            out(QStringLiteral("vprinter error reading the line: %1\n")
                    .arg(QString::fromLocal8Bit(strerror(errno))));
            // A notifier left on could fire again at once and repeat the same error.
            notifier->setEnabled(false);
        }
        break;
    }
    QByteArray receipt;
    while (cutter.next(&receipt))
        keep(receipt, true);
}

void VirtualPrinter::answer(const QList<int>& asked) {
    for (const int n : asked) {
        const char byte = char(status.answer(n));
        if (::write(master, &byte, 1) != 1)
            out(QStringLiteral("vprinter error answering a status request: %1\n")
                    .arg(QString::fromLocal8Bit(strerror(errno))));
    }
    if (!asked.isEmpty() && status.describe() != answered) {
        answered = status.describe();
        out(QStringLiteral("vprinter status asked: %1\n").arg(answered));
    }
}

void VirtualPrinter::press(char key) {
    if (status.press(key))
        out(QStringLiteral("vprinter now %1 (keys: %2)\n")
                .arg(status.describe(), PrinterStatus::keys()));
}

// Bytes held back as a possible request go to the cutter first, since they now belong to the
// receipt. onReadable has already taken out the receipts that have a cut, so pending is the
// remainder. Fresh objects at the end mean a second call finds nothing to keep twice.
void VirtualPrinter::flush() {
    cutter.feed(requests.pending());
    requests = StatusRequests();
    const QByteArray rest = cutter.pending();
    if (!rest.isEmpty())
        keep(rest, false);
    cutter = ReceiptCutter();
}

void VirtualPrinter::keep(const QByteArray& receipt, bool cut) {
    if (!status.ready()) {
        // A stopped printer prints nothing: these bytes are lost, as the shop's would be.
        out(QStringLiteral("vprinter NOT PRINTED (%1): a receipt of %2 bytes is lost\n")
                .arg(status.describe())
                .arg(receipt.size()));
        // A lost receipt uses up no number and is not counted.
        return;
    }
    const QString base = QStringLiteral("%1/%2").arg(folder).arg(number, 4, 10, QLatin1Char('0'));
    const QString text = EscPos::toText(receipt);
    // Stops at the first file that fails; those already written stay.
    const bool saved = save(base + QStringLiteral(".bin"), receipt) &&
                       save(base + QStringLiteral(".txt"), text.toUtf8() + '\n') &&
                       savePicture(base + QStringLiteral(".png"), receipt);
    // Counts receipts shown, including one that could not be saved.
    ++count;
    const QString rule(60, QChar(0x2500));
    QString shown =
        QStringLiteral("%1\nvprinter receipt %2 at %3, %4 bytes%5 -> %6\n%1\n")
            .arg(rule)
            .arg(number, 4, 10, QLatin1Char('0'))
            .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")))
            .arg(receipt.size())
            .arg(cut ? QString() : QStringLiteral(" (no cut)"))
            .arg(saved ? base + QStringLiteral(".txt")
                       : QStringLiteral("NOT SAVED (cannot write ") + folder + QLatin1Char(')'));
    for (const QString& line : text.split(QLatin1Char('\n')))
        shown += QStringLiteral("  ") + line + QLatin1Char('\n');
    out(shown);
    ++number;
}
