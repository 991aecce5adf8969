#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrlQuery>

// One request as the service reads it; header names are lower case.
struct HttpRequest {
    QByteArray method;
    // Percent-encoded as sent.
    QString path;
    QUrlQuery query;
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;
    // Bytes that followed the request (the first WebSocket frames of an upgrade).
    QByteArray rest;

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

// One answer; it closes its connection unless the service keeps connections alive.
struct HttpResponse {
    int status = 200;
    // Sent as is: no charset unless the service was told to declare one.
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
};
