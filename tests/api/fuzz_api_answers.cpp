// libFuzzer target: every reader of the service's answers on the same input. Built only with
// -DBRIVANTA_FUZZ=ON in a clang build (bench/fuzz.sh); a crash, a sanitizer report or a
// leak is a finding, a reader's AnswerReadError is not.
#include "api/AnswerReaders.h"
#include "api/HttpDate.h"
#include "api/JsonRead.h"
#include "api/Masking.h"
#include "api/RetryAfter.h"
#include "api/WaitingOrders.h"
#include "api/fun.h"

#include <QDateTime>
#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);

    TShop shop;
    try {
        ReadShopAnswer(text, shop);
    } catch (const AnswerReadError&) {
    }
    try {
        ReadUseStopAnswer(text);
    } catch (const AnswerReadError&) {
    }
    try {
        ReadCountAnswer(text);
    } catch (const AnswerReadError&) {
    }
    try {
        ReadSmsAnswer(text);
    } catch (const AnswerReadError&) {
    }
    for (const bool sub : {false, true}) {
        try {
            ReadSmsCheckAnswer(text, sub);
        } catch (const AnswerReadError&) {
        }
    }
    ReadOrderAnswer(text);
    ReadWaitingPage(text);

    // The input as an order node itself, so the fuzzer reaches the line reading quickly.
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (doc.isObject())
        OrderParse(doc.object());

    // Header values: a busy service's Retry-After, and the Date the service clock is read from.
    RetryAfter::ParseMs(bytes, QDateTime(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC));
    HttpDate::Parse(bytes);

    MaskSecrets(text);
    return 0;
}
