#pragma once

#include <QString>
#include <QStringList>

// Serial port names that stay with the device: udev's /dev/serial/by-id links, named after the
// adapter's vendor, model and serial number, where ttyUSB0 and ttyUSB1 swap on a replug.
namespace SerialNames {
// The folder of the stable names; BRIVANTA_SERIAL_BY_ID names another one (tests).
QString ByIdFolder();
// The stable names of the devices present now (full paths), sorted.
QStringList ByIdPorts();
// The ports to offer: the stable names first, then the others in their order.
QStringList StableFirst(const QStringList& others);
// What is behind the name now: its device number and the stable names that lead to it. Empty
// text when nothing is there. Two different texts for one name mean another device.
QString Identity(const QString& path);
} // namespace SerialNames
