#pragma once

#include "update/ManifestCheck.h"

#include <QString>

// The settings window's version label: empty without an answer, "current", or "update needed"
// (red, hand cursor, a click starts the update); while the update's download or its installer
// runs it says so and a click does nothing.
enum class VersionLabelState { NoAnswer, Current, UpdateNeeded, Downloading, Installing };

namespace VersionLabel {
// answered: the GET succeeded. A refused manifest offers nothing, as no answer.
VersionLabelState StateFor(bool answered, ManifestVerdict verdict);
// The label's text for the state: with the running program's version, or while the update
// runs, with the published version it brings.
QString Text(VersionLabelState state, const QString& published = QString());
} // namespace VersionLabel
