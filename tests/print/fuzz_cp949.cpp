// libFuzzer target: the receipt code page both ways. The input is encoded as UTF-8 text and as
// UTF-16 (where lone surrogates occur), and decoded as printer bytes.
#include "platform/Cp949.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    Cp949::Encode(QString::fromUtf8(bytes));
    Cp949::Encode(QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2));
    Cp949::Encode(Cp949::Decode(bytes));
    return 0;
}
