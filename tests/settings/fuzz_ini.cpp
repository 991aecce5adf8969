// libFuzzer target: the INI reader on a damaged file (setting.ini, config.ini, the version
// file are all read by it): every section and key read back, then a key written and read
// again, a key deleted and a section erased. A crash, a sanitizer report, or a written value
// that does not read back is a finding.
#include "settings/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
// Bounded, so one input does not turn into thousands of file reads.
constexpr int kNamesMax = 8;

// In memory where there is such a folder: every write is flushed to disk.
QString scratchRoot() {
    return QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm")
                                                              : QDir::tempPath();
}

const QString& filePath() {
    static const QString path = [] {
        const QString dir = scratchRoot() + QStringLiteral("/fuzz_ini-") +
                            QString::number(QCoreApplication::applicationPid());
        QDir().mkpath(dir);
        return dir + QStringLiteral("/setting.ini");
    }();
    return path;
}

void readBack(IniFile& ini, const QString& section, const QString& key, const QString& value) {
    if (ini.ReadString(section, key, QStringLiteral("\x01")) != value)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString& path = filePath();
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    IniFile ini(path);
    const QStringList sections = ini.ReadSections();
    for (const QString& section : sections.mid(0, kNamesMax)) {
        ini.SectionExists(section);
        for (const QString& key : ini.ReadSection(section).mid(0, kNamesMax)) {
            ini.ReadString(section, key, QString());
            ini.ReadInteger(section, key, -1);
            ini.ReadBool(section, key, false);
        }
    }
    // The keys the programs read, whatever the file holds.
    ini.ReadString(QStringLiteral("SET"), QStringLiteral("ShopId"), QString());
    ini.ReadInteger(QStringLiteral("PRINT"), QStringLiteral("PrintCnt"), 0);

    const QString section = sections.value(0, QStringLiteral("SET"));
    const QStringList keys = ini.ReadSection(section);
    const QString key = keys.value(0, QStringLiteral("ShopId"));
    if (ini.WriteString(section, key, QStringLiteral("written")))
        readBack(ini, section, key, QStringLiteral("written"));
    if (ini.WriteString(QStringLiteral("SET"), QStringLiteral("NewKey"), QStringLiteral("7")))
        readBack(ini, QStringLiteral("SET"), QStringLiteral("NewKey"), QStringLiteral("7"));
    if (ini.DeleteKey(section, key))
        readBack(ini, section, key, QStringLiteral("\x01"));
    if (ini.EraseSection(section) && ini.SectionExists(section))
        std::abort();
    return 0;
}
