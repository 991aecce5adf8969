#include "platform/CodeLocator.h"

#include "platform/CrashModules.h"
#include "platform/Demangle.h"

#include <QFileInfo>

#include <dlfcn.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <memory>
#include <mutex>
#include <set>

namespace {
char* debuginfoPath = nullptr;

// elfutils (libdw and libelf) is loaded on the first lookup, not at start: most runs never
// raise an exception.
// clang-format off
#define BO_DW_CALLS(X) \
    X(dwfl_begin) \
    X(dwfl_end) \
    X(dwfl_report_begin) \
    X(dwfl_report_end) \
    X(dwfl_report_elf) \
    X(dwfl_linux_proc_report) \
    X(dwfl_linux_proc_find_elf) \
    X(dwfl_addrmodule) \
    X(dwfl_module_info) \
    X(dwfl_module_addrname) \
    X(dwfl_module_addrdie) \
    X(dwfl_module_getsrc) \
    X(dwfl_module_build_id) \
    X(dwfl_lineinfo) \
    X(dwarf_haspc) \
    X(dwarf_diename)
// clang-format on

struct DwCalls {
#define BO_DW_MEMBER(name) decltype(&::name) name = nullptr;
    BO_DW_CALLS(BO_DW_MEMBER)
#undef BO_DW_MEMBER
    Dwfl_Callbacks callbacks{};
    bool loaded = false;
};

const DwCalls* dw();

// Separate debug files of stripped libraries, from the local disk only: the standard lookup
// would also ask a debuginfod server named in the environment, and a report must never wait
// for a download.
int findLocalDebuginfo(Dwfl_Module* mod, void**, const char*, Dwarf_Addr, const char* fileName,
                       const char* debuglink, GElf_Word, char** debugName) {
    std::vector<std::string> candidates;
    const unsigned char* bits = nullptr;
    GElf_Addr vaddr = 0;
    const int len = dw()->dwfl_module_build_id(mod, &bits, &vaddr);
    if (len > 1) {
        std::string hex;
        for (int i = 0; i < len; ++i) {
            hex += "0123456789abcdef"[bits[i] >> 4];
            hex += "0123456789abcdef"[bits[i] & 0xf];
        }
        candidates.push_back("/usr/lib/debug/.build-id/" + hex.substr(0, 2) + "/" + hex.substr(2) +
                             ".debug");
    }
    if (debuglink && *debuglink && fileName) {
        const std::string file(fileName);
        const std::string dir = file.substr(0, file.rfind('/'));
        for (const std::string& path : {dir + "/" + debuglink, dir + "/.debug/" + debuglink,
                                        "/usr/lib/debug" + dir + "/" + debuglink})
            if (path != file)
                candidates.push_back(path);
    }
    for (const std::string& path : candidates) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            *debugName = ::strdup(path.c_str());
            return fd;
        }
    }
    return -1;
}

// The calls, or nullptr when the library is missing; said once in the log then.
const DwCalls* dw() {
    static const DwCalls calls = [] {
        constexpr const char* kLibrary = "libdw.so.1";
        DwCalls c;
        void* lib = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            qWarning("CodeLocator : %s not loaded (%s); code locations name the binary only",
                     kLibrary, ::dlerror());
            return c;
        }
        const char* missing = nullptr;
#define BO_DW_RESOLVE(name)                                                                        \
    c.name = reinterpret_cast<decltype(c.name)>(::dlsym(lib, #name));                              \
    if (!c.name && !missing)                                                                       \
        missing = #name;
        BO_DW_CALLS(BO_DW_RESOLVE)
#undef BO_DW_RESOLVE
        if (missing) {
            qWarning("CodeLocator : %s has no %s; code locations name the binary only", kLibrary,
                     missing);
            ::dlclose(lib);
            return c;
        }
        c.callbacks = {c.dwfl_linux_proc_find_elf, findLocalDebuginfo, nullptr, &debuginfoPath};
        c.loaded = true;
        return c;
    }();
    return calls.loaded ? &calls : nullptr;
}

struct DwflDeleter {
    void operator()(Dwfl* d) const { dw()->dwfl_end(d); }
};
using DwflPtr = std::unique_ptr<Dwfl, DwflDeleter>;

// libdw is not thread-safe; one session for the running process, refreshed when an address
// falls into a module loaded after the last refresh.
std::mutex liveMutex;
Dwfl* liveSession = nullptr;

bool reportProcess(Dwfl* d) {
    dw()->dwfl_report_begin(d);
    const int rc = dw()->dwfl_linux_proc_report(d, getpid());
    return dw()->dwfl_report_end(d, nullptr, nullptr) == 0 && rc == 0;
}

Dwfl* live() {
    if (!liveSession && dw()) {
        liveSession = dw()->dwfl_begin(&dw()->callbacks);
        if (liveSession && !reportProcess(liveSession)) {
            dw()->dwfl_end(liveSession);
            liveSession = nullptr;
        }
    }
    return liveSession;
}

ExceptionLocation locateIn(Dwfl* d, std::uintptr_t address) {
    ExceptionLocation loc;
    Dwfl_Module* mod = d ? dw()->dwfl_addrmodule(d, address) : nullptr;
    if (!mod)
        return loc;
    const char* modName =
        dw()->dwfl_module_info(mod, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (const char* sym = dw()->dwfl_module_addrname(mod, address)) {
        // Without the symbol version ("@@GLIBC_2.34").
        QByteArray name(sym);
        if (const qsizetype at = name.indexOf('@'); at > 0)
            name.truncate(at);
        loc.procedure = Demangle(name.constData());
    }
    // The module is the translation unit; file and line are those of the code itself, which
    // may be a header inlined into it.
    Dwarf_Addr bias = 0;
    Dwarf_Die* cu = dw()->dwfl_module_addrdie(mod, address, &bias);
    if (cu && dw()->dwarf_haspc(cu, address - bias) == 1)
        if (const char* cuName = dw()->dwarf_diename(cu))
            loc.module = QFileInfo(QString::fromUtf8(cuName)).completeBaseName();
    if (Dwfl_Line* line = dw()->dwfl_module_getsrc(mod, address)) {
        int lineNo = 0;
        if (const char* file =
                dw()->dwfl_lineinfo(line, nullptr, &lineNo, nullptr, nullptr, nullptr)) {
            loc.unit = QFileInfo(QString::fromUtf8(file)).fileName();
            loc.line = lineNo;
        }
    }
    if (loc.module.isEmpty() && modName)
        loc.module = QFileInfo(QString::fromUtf8(modName)).fileName();
    return loc;
}

// Without libdw: the binary from the loader's own list, and the function when the binary
// exports it.
ExceptionLocation fromLoader(std::uintptr_t address) {
    ExceptionLocation loc;
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(address), &info) == 0)
        return loc;
    if (info.dli_fname && *info.dli_fname)
        loc.module = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName();
    if (info.dli_sname)
        loc.procedure = Demangle(info.dli_sname);
    return loc;
}

// A session holding the crashed run's binaries at the addresses they had then.
DwflPtr crashSession(const CrashModules& modules, const std::vector<std::uintptr_t>& addresses) {
    if (!dw())
        return nullptr;
    DwflPtr d(dw()->dwfl_begin(&dw()->callbacks));
    if (!d)
        return d;
    dw()->dwfl_report_begin(d.get());
    std::set<QString> reported;
    for (std::uintptr_t a : addresses) {
        const CrashModules::Mapping* m = modules.find(a);
        if (!m || reported.count(m->path))
            continue;
        reported.insert(m->path);
        const std::uintptr_t base = modules.loadBase(m->path);
        if (base == 0 || !QFileInfo::exists(m->path))
            continue;
        const QByteArray path = m->path.toLocal8Bit();
        const QByteArray name = QFileInfo(m->path).fileName().toLocal8Bit();
        dw()->dwfl_report_elf(d.get(), name.constData(), path.constData(), -1, base, false);
    }
    dw()->dwfl_report_end(d.get(), nullptr, nullptr);
    return d;
}
} // namespace

ExceptionLocation CodeLocator::Locate(std::uintptr_t address) {
    std::lock_guard lock(liveMutex);
    Dwfl* d = live();
    if (!d)
        return fromLoader(address);
    if (!dw()->dwfl_addrmodule(d, address))
        reportProcess(d);
    return locateIn(d, address);
}

std::vector<ExceptionLocation> CodeLocator::Locate(const ExceptionInfo& info) {
    std::vector<ExceptionLocation> result;
    if (!info.modules) {
        for (std::uintptr_t a : info.frames)
            result.push_back(Locate(a));
        return result;
    }
    DwflPtr d = crashSession(*info.modules, info.frames);
    for (std::uintptr_t a : info.frames) {
        ExceptionLocation loc = locateIn(d.get(), a);
        // A binary that is gone or changed still names its module.
        if (loc.module.isEmpty())
            if (const CrashModules::Mapping* m = info.modules->find(a))
                loc.module = QFileInfo(m->path).fileName();
        result.push_back(loc);
    }
    return result;
}
