/*
 * Turns the text of a Linux memory map into a list of file mappings, then answers which mapping
 * holds an address and where a file was loaded. Lines that do not parse are left out without
 * failing the rest.
 */
#include "platform/CrashModules.h"

#include <QByteArray>
#include <QList>

CrashModules CrashModules::fromMaps(const QByteArray& text) {
    CrashModules result;
    for (const QByteArray& raw : text.split('\n')) {
        // start-end perms offset dev inode path
        const QByteArray line = raw.trimmed();
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6)
            continue;
        const QList<QByteArray> range = fields[0].split('-');
        if (range.size() != 2)
            continue;
        bool okStart = false, okEnd = false, okOffset = false;
        Mapping m;
        m.start = range[0].toULongLong(&okStart, 16);
        m.end = range[1].toULongLong(&okEnd, 16);
        m.offset = fields[2].toULongLong(&okOffset, 16);
        // The path may hold blanks: it is everything from the first '/'.
        const int slash = line.indexOf('/');
        // Entries such as [heap] have six fields but no file, so no '/'.
        if (!okStart || !okEnd || !okOffset || m.end <= m.start || slash < 0)
            continue;
        QByteArray path = line.mid(slash);
        // Linux adds this mark once a mapped file is removed or replaced; the plain path is kept.
        if (path.endsWith(" (deleted)"))
            path.chop(10);
        m.path = QString::fromLocal8Bit(path);
        result.mappings.push_back(m);
    }
    return result;
}

const CrashModules::Mapping* CrashModules::find(std::uintptr_t address) const {
    // The end is exclusive: 1000-2000 holds 1fff but not 2000.
    for (const Mapping& m : mappings)
        if (address >= m.start && address < m.end)
            return &m;
    return nullptr;
}

// The lowest mapping of the file's offset 0; a result of 0 means there is none.
std::uintptr_t CrashModules::loadBase(const QString& path) const {
    std::uintptr_t base = 0;
    for (const Mapping& m : mappings)
        if (m.path == path && m.offset == 0 && (base == 0 || m.start < base))
            base = m.start;
    return base;
}
