#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// The file mappings of a crashed run (from its /proc/self/maps), so that its code addresses can
// be located after it has gone.
struct CrashModules {
    struct Mapping {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        std::uintptr_t offset = 0;
        QString path;
    };
    std::vector<Mapping> mappings;

    // Parses the lines of a maps listing; lines that do not name a file are skipped.
    static CrashModules fromMaps(const QByteArray& text);
    // The mapping holding the address, or null.
    const Mapping* find(std::uintptr_t address) const;
    // Where the file is loaded: the start of its mapping at offset 0; 0 when unknown.
    std::uintptr_t loadBase(const QString& path) const;
};
