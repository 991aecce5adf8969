/*
 * Builds the two Korean fonts from ordered family lists; Qt takes the first family it finds
 * installed, so the order in each list is the order of preference.
 */
#include "platform/UiFonts.h"

namespace UiFonts {
QStringList MalgunFamilies() {
    return {QStringLiteral("맑은 고딕"), QStringLiteral("Malgun Gothic"),
            QStringLiteral("NanumGothic"), QStringLiteral("Noto Sans CJK KR")};
}

QStringList GulimCheFamilies() {
    return {QStringLiteral("굴림체"), QStringLiteral("GulimChe"),
            QStringLiteral("NanumGothicCoding"), QStringLiteral("NanumGothic")};
}

namespace {
QFont make(const QStringList& families, int pixelSize, bool bold) {
    QFont f;
    f.setFamilies(families);
    f.setStyleHint(QFont::SansSerif);
    // Pixels, not points, so the size does not follow the font DPI.
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}
} // namespace

QFont Malgun(int pixelSize, bool bold) {
    return make(MalgunFamilies(), pixelSize, bold);
}
QFont GulimChe(int pixelSize, bool bold) {
    return make(GulimCheFamilies(), pixelSize, bold);
}
} // namespace UiFonts
