#pragma once

#include <QString>

// Versions as dotted numbers (1.0.10 is newer than 1.0.9; 1.0 equals 1.0.0).
namespace DottedVersion {
// Digits in one or more parts separated by single dots.
bool IsValid(const QString& version);
// Negative, 0 or positive as a is older than, equal to or newer than b. A text that is not a
// valid version counts as older than every valid one.
int Compare(const QString& a, const QString& b);
} // namespace DottedVersion
