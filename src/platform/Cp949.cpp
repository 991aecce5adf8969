#include "platform/Cp949.h"

#include <QList>

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace {
// One conversion descriptor per call keeps the codec free of shared state.
class Converter {
public:
    Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~Converter() {
        if (ok())
            iconv_close(cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }

    // Converts in; an input sequence the target lacks is replaced by "?" and skipped by
    // skipLength(position).
    template <typename Skip>
    QByteArray run(const QByteArray& in, const QByteArray& replacement, Skip skipLength) {
        QByteArray out;
        out.reserve(in.size() + in.size() / 2 + 16);
        char* src = const_cast<char*>(in.constData());
        size_t srcLeft = static_cast<size_t>(in.size());
        char buffer[1024];
        while (srcLeft > 0) {
            char* dst = buffer;
            size_t dstLeft = sizeof buffer;
            const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
            out.append(buffer, static_cast<qsizetype>(dst - buffer));
            if (r != static_cast<size_t>(-1) || errno == E2BIG)
                continue;
            out.append(replacement);
            if (errno == EILSEQ) {
                const size_t n = std::min(
                    srcLeft, skipLength(reinterpret_cast<const unsigned char*>(src), srcLeft));
                src += n;
                srcLeft -= n;
            } else {
                // EINVAL: an incomplete sequence at the end.
                break;
            }
        }
        return out;
    }

private:
    iconv_t cd;
};

// Length of the UTF-8 sequence that starts at p (at least 1).
size_t utf8Length(const unsigned char* p, size_t left) {
    size_t n = 1;
    if (*p >= 0xF0)
        n = 4;
    else if (*p >= 0xE0)
        n = 3;
    else if (*p >= 0xC0)
        n = 2;
    size_t i = 1;
    while (i < n && i < left && (p[i] & 0xC0) == 0x80)
        ++i;
    return i;
}

size_t oneByte(const unsigned char*, size_t) {
    return 1;
}
} // namespace

namespace Cp949 {
QByteArray Encode(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    Converter c("CP949", "UTF-8");
    if (!c.ok()) {
        // No CP949 module: keep ASCII, every other character becomes "?".
        QByteArray out;
        for (const char32_t ch : text.toUcs4())
            out.append(ch < 0x80 ? static_cast<char>(ch) : '?');
        return out;
    }
    return c.run(utf8, QByteArrayLiteral("?"), utf8Length);
}

QString Decode(const QByteArray& bytes) {
    Converter c("UTF-8", "CP949");
    if (!c.ok())
        return QString::fromLatin1(bytes);
    return QString::fromUtf8(c.run(bytes, QByteArrayLiteral("?"), oneByte));
}
} // namespace Cp949
