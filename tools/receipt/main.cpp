// brivanta-receipt: the receipt bytes of an order or the test receipt, for previews and support.
//   brivanta-receipt [--text] ORDER.json SHOP.json
//   brivanta-receipt [--text] --test SHOP.json
// ORDER.json is an order node as the service sends it inside "edges" (an edges entry
// {"node": {...}} is taken as well); SHOP.json holds the shop query's members plus "useOrigin".
#include "api/AnswerReaders.h"
#include "api/JsonRead.h"
#include "api/fun.h"
#include "platform/ProgramOptions.h"
#include "print/ReceiptLayout.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace {
// Exit code for wrong arguments and for input that cannot be used; a failed write to standard
// output gives 1 instead.
constexpr int kBadInput = 2;

// Carries the message as UTF-8, so main can catch it as a std::exception and print it like any
// other failure.
struct InputError : std::runtime_error {
    explicit InputError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

const ProgramUsage kUsage{
    "brivanta-receipt",
    "brivanta-receipt [--text] ORDER.json SHOP.json\n"
    "       brivanta-receipt [--text] --test SHOP.json\n",
    "Writes the receipt bytes (ESC/POS, CP949) to standard output; with --text\n"
    "the plain-text receipt in UTF-8, one line each.\n",
    {QStringLiteral("--text"), QStringLiteral("--test")}};

// Returns the file's top-level object or throws an InputError that begins with the path, so the
// user can tell which of the two files is at fault.
QJsonObject readObject(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw InputError(path + QStringLiteral(": ") + f.errorString());
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        throw InputError(path + QStringLiteral(": not JSON: ") + error.errorString() +
                         QStringLiteral(" at offset ") + QString::number(error.offset));
    // Valid JSON may still be an array, which has no members to read.
    if (!doc.isObject())
        throw InputError(path + QStringLiteral(": not a JSON object"));
    return doc.object();
}

TOrderInfo readOrder(const QString& path) {
    QJsonObject node = readObject(path);
    // Unwraps only when "node" is the sole member and an object; an object with further members
    // beside it is parsed as it stands.
    if (node.size() == 1 && node.value(QStringLiteral("node")).isObject())
        node = node.value(QStringLiteral("node")).toObject();
    const TOrderInfo order = OrderParse(node);
    // The parser reports a bad order through errMsg; here that becomes an exception like the other
    // input errors.
    if (!order.errMsg.isEmpty())
        throw InputError(path + QStringLiteral(": ") + order.errMsg);
    return order;
}

// The shop's members are read by the same rules as the service's shop answer.
TShop readShop(const QString& path) {
    // The file's object is wrapped as {"data":{"shop":{...}}} and turned back into text, because
    // the reader takes a whole answer as a string.
    const QJsonObject shopObject = readObject(path);
    QJsonObject data;
    data.insert(QStringLiteral("shop"), shopObject);
    QJsonObject answer;
    answer.insert(QStringLiteral("data"), data);
    TShop shop;
    try {
        const ShopAnswer r = ReadShopAnswer(
            QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)), shop);
        if (r != ShopAnswer::Filled)
            throw InputError(path + QStringLiteral(": the shop has no name"));
        // Read from the file's own object, since this flag is an addition to the shop query's
        // members.
        shop.useOrigin = JsonRead::Bool(shopObject, QStringLiteral("useOrigin"));
    } catch (const AnswerReadError& e) {
        // Adds the path to the reader's message. The InputError thrown inside the try is of
        // another type and passes this handler untouched.
        throw InputError(path + QStringLiteral(": ") + e.message());
    }
    return shop;
}

bool writeOut(const QByteArray& bytes) {
    // The flush matters as much as the count: buffered bytes may be accepted by fwrite and fail
    // only when they reach a full disk or a closed pipe.
    return std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout) ==
               static_cast<size_t>(bytes.size()) &&
           std::fflush(stdout) == 0;
}

QByteArray textLines(const QStringList& lines) {
    QByteArray out;
    // Every line gets its own newline, the last one included; an empty list gives no bytes at all.
    for (const QString& l : lines)
        out += l.toUtf8() + '\n';
    return out;
}
} // namespace

int main(int argc, char** argv) {
    if (const auto rc = AnswerProgramOptions(argc, argv, kUsage))
        return *rc;
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    bool text = false;
    bool test = false;
    // Options count only ahead of the files: the loop ends at the first argument without "--".
    // With "--text --test shop.json" both flags are set and one argument is left.
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        // Taken off the list before the test for "--", so the separator is not counted as a file.
        const QString option = args.takeFirst();
        // What follows "--" is a file, whatever its name.
        if (option == QLatin1String("--"))
            break;
        if (option == QLatin1String("--text"))
            text = true;
        else if (option == QLatin1String("--test"))
            test = true;
    }
    // This check also guards the indexing below: args[0] alone with --test, args[0] and args[1]
    // without.
    if (args.size() != (test ? 1 : 2)) {
        PrintProgramUsage(stderr, kUsage);
        return kBadInput;
    }

    // The output is built whole before anything is written, so bad input leaves standard output
    // empty instead of holding half a receipt.
    QByteArray out;
    try {
        if (test) {
            const TShop shop = readShop(args[0]);
            out = text ? textLines(TestReceiptLines(shop)) : MakeTestReceipt(shop);
        } else {
            // The order is read first, so when both files are bad the message names the order.
            const TOrderInfo order = readOrder(args[0]);
            const TShop shop = readShop(args[1]);
            out = text ? textLines(OrderReceiptLines(order, shop)) : MakeOrderReceipt(order, shop);
        }
    } catch (const std::exception& e) {
        // Messages go to standard error, because standard output may be redirected to a file or a
        // printer.
        std::fprintf(stderr, "brivanta-receipt: %s\n", e.what());
        return kBadInput;
    }
    if (!writeOut(out)) {
        std::fputs("brivanta-receipt: cannot write the output\n", stderr);
        return 1;
    }
    return 0;
}
