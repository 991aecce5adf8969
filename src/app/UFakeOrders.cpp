// Order events from the socket: counters, sound, print filters, fetch and print.
#include "app/UFake.h"

#include "api/JsonRead.h"
#include "api/fun.h"
#include "platform/IClock.h"
#include "platform/IMessageBox.h"
#include "platform/ISoundPlayer.h"
#include "print/ReceiptPrint.h"
#include "support/uDebugWin.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QStringDecoder>

namespace {
const QString kTrace = QStringLiteral("SocketClientMsg : ");

// A member by the service's reading rules; a missing one ends the handling.
QString member(const QJsonObject& o, const char* name) {
    return JsonRead::Text(o, QLatin1String(name));
}
} // namespace

void Tfm_orderFake::ScWSClientMessage(QObject* Sender, const QByteArray& Data, int MessageType,
                                      bool EndOfMessage) {
    Q_UNUSED(Sender);
    Q_UNUSED(EndOfMessage);
    FPendingMessages.append({Data, MessageType});
    HandlePendingMessages();
}

void Tfm_orderFake::HandlePendingMessages() {
    // One message at a time, in arrival order: events that come while one is handled (the
    // exchanges keep the event loop running) wait their turn instead of nesting without bound.
    // While signing in they wait until the print settings and ports are loaded.
    if (FHandlingMessage || FHoldMessages)
        return;
    FHandlingMessage = true;
    while (!FPendingMessages.isEmpty()) {
        const PendingMessage m = FPendingMessages.takeFirst();
        try {
            HandleMessage(m.data, m.type);
        } catch (...) {
            // Reported when raised; the handling of this message just ends here.
        }
    }
    FHandlingMessage = false;
}

void Tfm_orderFake::ScWSClientFrame(const QByteArray& Data, int MessageType, bool EndOfMessage) {
    ScWSClientMessage(sender(), Data, MessageType, EndOfMessage);
}

void Tfm_orderFake::RefreshTotalCnt() {
    TotalCnt = GetTotalCnt(SInfo);
    emit totalCntChanged(TotalCnt);
}

void Tfm_orderFake::HandleMessage(const QByteArray& Data, int MessageType) {
    TDebugWindow::Add(MessageType == 0   ? QStringLiteral("SocketClientMsg Type = mtBinary")
                      : MessageType == 1 ? QStringLiteral("SocketClientMsg Type = mtText")
                                         : QStringLiteral("SocketClientMsg Type = mtClose"));
    if (MessageType != 0 && MessageType != 1)
        return;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(Data);
    if (text.isEmpty() || decoder.hasError())
        return;
    TDebugWindow::Add(kTrace + text);

    RefreshTotalCnt();
    if (GetWaitCnt(SInfo) == 0)
        ISoundPlayer::instance()->stop();

    const QJsonObject msg = JsonRead::Answer(text);
    TDebugWindow::Add(kTrace + member(msg, "token"));

    if (member(msg, "status") == QLatin1String("ORDER") &&
        member(msg, "type") != QLatin1String("direct")) {
        if (WaitForm)
            WaitForm->show();
        QString file;
        if (member(msg, "order_type") == QLatin1String("DELIVERY"))
            file = SInfo.SoundFile_D;
        else if (member(msg, "order_type") == QLatin1String("TAKEOUT"))
            file = SInfo.SoundFile_T;
        else if (member(msg, "order_type") == QLatin1String("SHOP"))
            file = SInfo.SoundFile_S;
        if (!file.isEmpty()) {
            if (SInfo.Sound_Repeat == 2)
                ISoundPlayer::instance()->playLoop(file);
            else
                ISoundPlayer::instance()->playOnce(file);
        }
    }

    const QString pass = kTrace + QStringLiteral("print pass..");
    if (PrintInfo.PrintType == 1 && member(msg, "type") != QLatin1String("direct")) {
        TDebugWindow::Add(kTrace + QStringLiteral("배달주문서만 출력"));
        if (member(msg, "order_type") != QLatin1String("DELIVERY")) {
            TDebugWindow::Add(pass);
            return;
        }
    }
    if (PrintInfo.PrintTime == 0 && member(msg, "type") != QLatin1String("direct")) {
        TDebugWindow::Add(kTrace + QStringLiteral("주문접수시 출력"));
        if (member(msg, "status") != QLatin1String("ORDER")) {
            TDebugWindow::Add(pass);
            return;
        }
    }
    if (PrintInfo.PrintTime == 1 && member(msg, "type") != QLatin1String("direct")) {
        TDebugWindow::Add(kTrace + QStringLiteral("처리중시 출력"));
        if (member(msg, "status") != QLatin1String("WORKING")) {
            TDebugWindow::Add(pass);
            return;
        }
    }
    TDebugWindow::Add(kTrace + QStringLiteral("출력ㄱㄱㄱㄱㄱㄱㄱㄱㄱㄱ"));
    FetchAndPrint(msg);
}

void Tfm_orderFake::FetchAndPrint(const QJsonObject& msg) {
    int failures = 0;
    for (int attempt = 0; attempt < kFetchAttempts; ++attempt) {
        const TOrderInfo order = GetOrderInfo(member(msg, "token"), SInfo);
        if (order.errMsg.isEmpty()) {
            // PrintCnt is the number of extra copies; a negative one prints nothing.
            for (int copy = 0; copy <= PrintInfo.PrintCnt; ++copy) {
                PrintOrder(order, SInfo);
                IClock::instance()->pause(100);
            }
            return;
        }
        TDebugWindow::Add(QStringLiteral("SocketClientMsg errMsg : ") + order.errMsg);
        if (order.errMsg == QStringLiteral("결과없음"))
            return;
        ++failures;
        TDebugWindow::Add(QStringLiteral("SocketClientMsg retry : ") + QString::number(failures));
        IClock::instance()->pause(1000);
    }
    if (failures >= kFetchAttempts)
        ShowMessage(
            QStringLiteral("오류가 발생했습니다. 인터넷 연결 및 설정을 확인 후 다시 시도하세요."));
}
