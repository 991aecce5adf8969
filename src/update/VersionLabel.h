#pragma once

#include "update/ManifestCheck.h"

#include <QString>

// The settings window's version label: empty without an answer, "current", or "update needed"
// (red, hand cursor, a click starts the update).
enum class VersionLabelState { NoAnswer, Current, UpdateNeeded };

namespace VersionLabel {
// answered: the GET succeeded. A refused manifest offers nothing, as no answer.
VersionLabelState StateFor(bool answered, ManifestVerdict verdict);
// The label's text for the state, with the running program's version.
QString Text(VersionLabelState state);
} // namespace VersionLabel
