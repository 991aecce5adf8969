// Font files' pages let go once drawn; nothing else mapped is touched.
#include "platform/IdleMemory.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include <gtest/gtest.h>

namespace {
// Maps small files into the process, touches every page, has IdleMemory let font pages go, and
// then counts in the kernel's page table which pages are still present. Reading the mappings
// afterwards shows that released pages come back from the file with the same bytes.
constexpr size_t kBytes = 64 * 4096;

// Pages of [p, p + n) mapped into this process now (pagemap's present bit).
int presentPages(const char* p, size_t n) {
    FILE* f = std::fopen("/proc/self/pagemap", "re");
    if (!f)
        return -1;
    const long page = sysconf(_SC_PAGESIZE);
    int present = 0;
    for (size_t off = 0; off < n; off += size_t(page)) {
        uint64_t entry = 0;
        // The pagemap has one 8-byte entry per virtual page: with 4096-byte pages, address 0x7000
        // is page 7, at byte 56.
        const long index = long((reinterpret_cast<uintptr_t>(p) + off) / uintptr_t(page));
        if (std::fseek(f, index * 8, SEEK_SET) != 0 || std::fread(&entry, 8, 1, f) != 1)
            break;
        present += int((entry >> 63) & 1);
    }
    std::fclose(f);
    return present;
}
} // namespace

TEST(IdleMemory, ReleasesReadOnlyFontMappingsOnly) {
    struct Case {
        const char* name;
        bool writable;
        bool released;
    } cases[] = {
        {"Face.ttf", false, true},
        {"Face-Bold.OTF", false, true},
        {"collection.ttc", false, true},
        {"glyphs.bin", false, false},
        // Written pages exist only in memory: never let go.
        {"written.ttf", true, false},
    };
    const QString dir = QDir::tempPath();
    struct Mapped {
        const Case* c;
        char* p;
    };
    std::vector<Mapped> maps;
    for (const Case& c : cases) {
        QFile file(dir + "/" + c.name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray bytes(kBytes, '\0');
        // A pattern rather than zeros, so a page that came back empty would show: offset 4096
        // holds 28672 % 251 = 58.
        for (size_t i = 0; i < kBytes; ++i)
            bytes[qsizetype(i)] = char(i * 7 % 251);
        file.write(bytes);
        file.close();
        const int fd = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY);
        ASSERT_GE(fd, 0);
        const int prot = c.writable ? PROT_READ | PROT_WRITE : PROT_READ;
        void* p = mmap(nullptr, kBytes, prot, MAP_PRIVATE, fd, 0);
        ::close(fd);
        ASSERT_NE(p, MAP_FAILED);
        auto* bytesIn = static_cast<char*>(p);
        // Volatile, so the compiler cannot drop the reads that bring each page in.
        volatile char sink = 0;
        for (size_t off = 0; off < kBytes; off += 4096)
            sink = char(sink + bytesIn[off]);
        if (c.writable)
            bytesIn[4096] = 'W';
        maps.push_back({&c, bytesIn});
    }

    // At least: other fonts mapped in the process may add to the three here.
    EXPECT_GE(IdleMemory::ReleaseFontPages(), 3);

    for (const Mapped& m : maps) {
        SCOPED_TRACE(m.c->name);
        // Counted before the reads below, which bring pages back in.
        const int present = presentPages(m.p, kBytes);
        if (m.c->released)
            EXPECT_EQ(present, 0);
        else
            EXPECT_EQ(present, int(kBytes / 4096));
        // Read again, the same bytes; a written page keeps what was written.
        EXPECT_EQ(m.p[4096], m.c->writable ? 'W' : char(4096 * 7 % 251));
        EXPECT_EQ(m.p[kBytes - 1], char((kBytes - 1) * 7 % 251));
        munmap(m.p, kBytes);
    }
}
