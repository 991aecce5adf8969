/*
 * Turns each request to the ordering service into one blocking exchange and a plain result. A body
 * from the builders goes out through postGql, or through listAnswer for the test list, and the
 * answer text goes to a reader that fills a record, a count or a flag. Exchange failures are
 * caught here, traced and turned into errMsg, false, zero or empty text, some with a message box
 * as well. No state is kept between calls; what varies comes in with the shop.
 */
#include "api/fun.h"

#include "api/AnswerReaders.h"
#include "api/Bodies.h"
#include "api/HttpsPost.h"
#include "api/JsonRead.h"
#include "api/Masking.h"
#include "api/Urls.h"
#include "platform/IMessageBox.h"
#include "settings/SettingsStore.h"
#include "support/uDebugWin.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonParseError>

#include <exception>
#include <utility>

namespace {
// The fallback keeps the text from being empty: callers store it in errMsg, where an empty text
// would not show that something failed.
QString messageOf(const std::exception& e) {
    const QString m = QString::fromStdString(e.what());
    return m.isEmpty() ? QStringLiteral("unknown error") : m;
}

// Traces the body and posts it to the shop's GraphQL address; raises what HTTPS_POST raises.
// unreachable, when given, tells whether a failed exchange never reached the service.
QString postGql(const TShop& shop, const QString& body, bool* unreachable = nullptr,
                qint64* retryAfterMs = nullptr, std::function<void()> whileOnItsWay = nullptr) {
    TDebugWindow::Add(body);
    THttpsExchange exchange(ShopGqlUrl(shop.ShopId, shop.AuthCode), body);
    // The callback has to be set before Run, which returns only with the answer or by throwing.
    exchange.WhileOnItsWay(std::move(whileOnItsWay));
    const QString answer = exchange.Run();
    if (unreachable)
        *unreachable = exchange.Unreachable();
    if (retryAfterMs)
        *retryAfterMs = exchange.RetryAfterMs();
    return answer;
}
} // namespace

// For an answer that could be read but did not fill the shop; an exchange that throws gets
// ConnectionFailedText instead.
QString LoginFailedText() {
    return QStringLiteral("로그인에 실패했습니다. 관리자 설정을 확인 후 다시 시도하세요.");
}

QString ConnectionFailedText() {
    return QStringLiteral("오류가 발생했습니다. 인터넷 연결 및 설정을 확인 후 다시 시도하세요.");
}

TShop GetShopInfo(bool withServer) {
    TShop shop = SettingsStore::ReadShop(withServer);
    // The details are asked with the ShopId and AuthCode just read from the settings, so this step
    // cannot come first.
    if (withServer)
        GetShopDetails(shop);
    return shop;
}

void GetShopDetails(TShop& shop) {
    // Other handlers can run inside this call, so a caller must expect its own state to have
    // changed by the time the function returns.
    QCoreApplication::processEvents();
    // The id goes into the query unquoted, so only a plain identifier may be sent.
    const QString body = ShopQueryBody(shop.ShopId);
    // An empty body means the id was refused: nothing is sent and no box appears, only errMsg and
    // a trace line.
    if (body.isEmpty()) {
        shop.errMsg = QStringLiteral("ShopId is not a plain identifier");
        TDebugWindow::Add(QStringLiteral("GetShopInfo err2 : ") + shop.errMsg);
        return;
    }
    QString answer;
    try {
        answer = postGql(shop, body, &shop.unreachable, &shop.retryAfterMs);
    } catch (const std::exception& e) {
        TDebugWindow::Add(QStringLiteral("GetShopInfo err1 : ") + messageOf(e));
        ShowMessage(ConnectionFailedText());
        // Only the fixed marker goes into errMsg here; the real message is in the trace line
        // above.
        shop.errMsg = QStringLiteral("err");
        return;
    }
    try {
        if (ReadShopAnswer(answer, shop) != ShopAnswer::Filled) {
            ShowMessage(LoginFailedText());
            shop.errMsg = QStringLiteral("err");
        }
    } catch (const AnswerReadError& e) {
        // An unreadable answer opens no box, and errMsg carries the reader's own message instead
        // of the marker "err".
        shop.errMsg = messageOf(e);
        TDebugWindow::Add(QStringLiteral("GetShopInfo err2 : ") + shop.errMsg);
    }
}

bool SetUseStop(const TShop& shop, bool stop) {
    QCoreApplication::processEvents();
    QString answer;
    try {
        answer = postGql(shop, UseStopBody(stop));
    } catch (const std::exception& e) {
        // A failed exchange is only traced; the box below is for an answer that was read and did
        // not accept the change.
        TDebugWindow::Add(QStringLiteral("SetUseStop err : ") + messageOf(e));
        return false;
    }
    try {
        if (ReadUseStopAnswer(answer))
            return true;
        ShowMessage(ConnectionFailedText());
        TDebugWindow::Add(QStringLiteral("SetUseStop error"));
    } catch (const AnswerReadError& e) {
        TDebugWindow::Add(QStringLiteral("err: ") + messageOf(e));
    }
    return false;
}

namespace {
// Both counters: the count, or nothing after the exchange's own lines and box.
std::optional<qint32> count(const TShop& shop, const QString& body, const QString& name) {
    QCoreApplication::processEvents();
    QString answer;
    try {
        answer = postGql(shop, body);
    } catch (const std::exception& e) {
        TDebugWindow::Add(name + QStringLiteral(" err1 : ") + messageOf(e));
        ShowMessage(ConnectionFailedText());
        return std::nullopt;
    }
    try {
        const std::optional<qint32> n = ReadCountAnswer(answer);
        // An answer that was read but holds no count shows the box and still returns nothing, so
        // both counters fall back to zero.
        if (!n)
            ShowMessage(ConnectionFailedText());
        return n;
    } catch (const AnswerReadError& e) {
        TDebugWindow::Add(name + QStringLiteral(" err2 : ") + messageOf(e));
        return std::nullopt;
    }
}
} // namespace

qint32 GetWaitCnt(const TShop& shop) {
    // Zero can mean no waiting orders or a failed exchange; the caller cannot tell them apart from
    // the result.
    return count(shop, WaitCountBody(), QStringLiteral("GetWaitCnt")).value_or(0);
}

QString GetTotalCnt(const TShop& shop) {
    const std::optional<qint32> n = count(shop, TotalCountBody(), QStringLiteral("GetTotalCnt"));
    // A count of 7 gives "7"; no count gives "0", the same text as a real zero.
    return n ? QString::number(*n) : QStringLiteral("0");
}

TOrderInfo GetOrderInfo(const QString& token, const TShop& shop,
                        std::function<void()> whileOnItsWay) {
    QCoreApplication::processEvents();
    QString answer;
    try {
        answer = postGql(shop, OrderQueryBody(token), nullptr, nullptr, std::move(whileOnItsWay));
    } catch (const std::exception& e) {
        TOrderInfo info;
        info.errMsg = messageOf(e);
        TDebugWindow::Add(QStringLiteral("GetOrderInfo err1 : ") + info.errMsg);
        return info;
    }
    // Outside the try: only a failed exchange becomes errMsg in this function, and what the answer
    // itself says is left to the reader.
    return ReadOrderAnswer(answer);
}

namespace {
QString listAnswer(const TShop& shop, const QString& body, const QString& op) {
    const QString url = ShopGqlUrl(shop.ShopId, shop.AuthCode);
    TDebugWindow::Add(body);
    // The address is built with the shop's AuthCode, so the trace gets it through MaskUrl and not
    // as it is.
    TDebugWindow::Add(MaskUrl(url));
    QString answer;
    try {
        answer = THttpsExchange(url, body).Run();
    } catch (const std::exception& e) {
        TDebugWindow::Add(op + QStringLiteral(" err : ") + messageOf(e));
        return {};
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(answer.toUtf8(), &error);
    // An empty answer is a parse error too, so it ends here with a trace line and an empty result.
    if (error.error != QJsonParseError::NoError) {
        TDebugWindow::Add(op + QStringLiteral(" err : ") + error.errorString());
        return {};
    }
    // Qt keeps object keys sorted, so their order in this text can differ from the service's
    // answer.
    return QString::fromUtf8(doc.toJson(QJsonDocument::Indented));
}
} // namespace

QString GetOrderList(const TShop& shop, const QString& token, const QString& status,
                     const QString& orderType, const QString& orderBy) {
    QCoreApplication::processEvents();
    return listAnswer(shop, OrderListBody(token, status, orderType, orderBy),
                      QStringLiteral("GetOrderList"));
}
