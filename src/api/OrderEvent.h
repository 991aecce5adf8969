#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The text of an order socket message: its bytes as UTF-8; nothing when they are empty or not
// UTF-8. The text is then read by the answers' rules (JsonRead::Answer, JsonRead::Member).
std::optional<QString> OrderEventText(const QByteArray& data);
