#pragma once

#include <QString>

// The desktop session's autostart entry ($XDG_CONFIG_HOME/autostart/BrivantaOrder.desktop).
namespace AutoStartEntry {
QString path();
// Writes the entry; an empty exec keeps the entry but hides it. False with a reason on failure.
bool write(const QString& exec, QString* error);
// The Exec value of a visible entry; empty when missing or hidden.
QString readExec();
} // namespace AutoStartEntry
