#pragma once

#include <QByteArray>
#include <QImage>

// A receipt as an 80 mm thermal printer at 203 dpi prints it: 576 dots wide, black dots on
// white, the built-in 12 x 24 dot font (24 x 24 for Korean) drawn in the program's fixed-width
// Korean font, with the print modes and alignment the receipt sets and a dashed line where the
// paper is cut.
namespace ReceiptPicture {
constexpr int kWidth = 576;

QImage render(const QByteArray& receipt);
} // namespace ReceiptPicture
