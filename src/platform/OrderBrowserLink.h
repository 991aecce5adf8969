#pragma once

#include <QString>

// The running order browser (Ostrelux) listens on a local socket of this user, through which
// the notifier asks it to come to the front.
namespace OrderBrowserLink {
// The socket in the user's runtime folder.
QString ServerName();
// The text that asks for the front.
QByteArray RaiseRequest();
// Best effort: false when no order browser answered.
bool Raise();
} // namespace OrderBrowserLink
