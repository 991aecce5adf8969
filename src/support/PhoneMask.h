#pragma once

#include <QString>

// Phone numbers (the shop's, its customers') never reach the trace in the clear: each number
// of a Korean form (0 and 8 to 11 digits, hyphens allowed) becomes "****".
QString MaskPhoneNumbers(const QString& text);
