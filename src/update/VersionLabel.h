#pragma once

#include "update/VersionAnswer.h"

#include <QString>

// The settings window's version label: empty without an answer, "current", or "update needed"
// (red, hand cursor, a click starts the update).
enum class VersionLabelState { NoAnswer, Current, UpdateNeeded };

namespace VersionLabel {
// answered: the GET succeeded. Versions are not ordered: any difference needs an update.
VersionLabelState StateFor(bool answered, const VersionAnswer& answer, const QString& localVersion);
// The label's text for the state, with the running program's version.
QString Text(VersionLabelState state);
} // namespace VersionLabel
