#pragma once

#include <QFont>
#include <QStringList>

// The program's Korean fonts. The Windows family is named first (a shop may have it), then the
// Nanum family that setup installs; fontconfig supplies any other Korean font after that.
namespace UiFonts {
// "맑은 고딕": the window text.
QStringList MalgunFamilies();
// "굴림체": fixed-width text.
QStringList GulimCheFamilies();
QFont Malgun(int pixelSize, bool bold = false);
QFont GulimChe(int pixelSize, bool bold = false);
} // namespace UiFonts
