#include "engine/evaluation/pxreportscriptmemory.h"

#include <QScriptEngine>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif

#if defined(Q_OS_LINUX) && (defined(__x86_64__) || defined(__aarch64__))
#define PXREPORT_ENGINE_MEMORY_COUNTED 1
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#endif

namespace PXReportScriptMemory {

thread_local ThreadScriptMemory t_memory;
std::atomic<bool> g_counted{false};

namespace {

#ifdef Q_OS_LINUX
// The whole of a small file of the system (a line of /proc/self); empty when it cannot be read.
std::string readSystemFile(const char *path)
{
    std::string text;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    for (;;) {
        const ssize_t length = ::read(fd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            break;
        text.append(buffer, size_t(length));
    }
    ::close(fd);
    return text;
}
#endif

} // namespace

qint64 residentMemory()
{
#ifdef Q_OS_LINUX
    const std::string statm = readSystemFile("/proc/self/statm");
    unsigned long long size = 0;
    unsigned long long resident = 0;
    if (std::sscanf(statm.c_str(), "%llu %llu", &size, &resident) != 2)
        return -1;
    return qint64(resident) * qint64(::sysconf(_SC_PAGESIZE));
#else
    return -1;
#endif
}

bool residentMemoryKnown()
{
#ifdef Q_OS_LINUX
    return true;
#else
    return false;
#endif
}

#ifdef PXREPORT_ENGINE_MEMORY_COUNTED

namespace {

#ifdef PELORIN_TEST_SEAMS
bool g_failCounting = false;
#endif

// The engine's allocator and its collector take their memory from the system with mmap, each
// on the thread that asks; everything else it allocates is small change.
void *countedMmap(void *address, size_t length, int protection, int flags, int fd, off_t offset)
{
    // Taken: private, anonymous and committed memory, not a reservation nor a remapping of pages
    // the engine holds already.
    const bool taken = fd == -1 && (flags & MAP_ANONYMOUS) && !(flags & (MAP_FIXED | MAP_NORESERVE))
                       && protection != PROT_NONE;
    ThreadScriptMemory &memory = t_memory;
    const qint64 request = qint64(length);
    // Only a request larger than all the engine holds can be refused: its tables and buffers grow
    // in proportion to what it holds already, and it cannot take their refusal. What is larger is
    // a text made flat from its pieces or a new large string or array, which it reports as
    // running out of memory.
    if (taken && memory.limit > 0 && memory.counted && memory.unrefusable == 0
        && memory.used() + request > memory.limit && request > memory.mapped - memory.atCreation) {
        memory.refused = true;
        errno = ENOMEM;
        return MAP_FAILED;
    }
    void *mapping = ::mmap(address, length, protection, flags, fd, offset);
    if (taken && mapping != MAP_FAILED)
        memory.mapped += request;
    return mapping;
}

int countedMunmap(void *address, size_t length)
{
    const int result = ::munmap(address, length);
    if (result == 0)
        t_memory.mapped -= qint64(length);
    return result;
}

#if defined(__x86_64__)
constexpr unsigned JumpSlot = R_X86_64_JUMP_SLOT;
constexpr unsigned GlobalData = R_X86_64_GLOB_DAT;
#else
constexpr unsigned JumpSlot = R_AARCH64_JUMP_SLOT;
constexpr unsigned GlobalData = R_AARCH64_GLOB_DAT;
#endif

enum Routed { RoutedMap = 1, RoutedUnmap = 2 };

void *countingReplacement(const char *symbol, int &kind)
{
    if (std::strcmp(symbol, "mmap") == 0 || std::strcmp(symbol, "mmap64") == 0) {
        kind = RoutedMap;
        return reinterpret_cast<void *>(&countedMmap);
    }
    if (std::strcmp(symbol, "munmap") == 0) {
        kind = RoutedUnmap;
        return reinterpret_cast<void *>(&countedMunmap);
    }
    return nullptr;
}

// The protection of the mapping that holds an address, as the system lists it; -1 where not found.
int protectionAt(quintptr address)
{
    const std::string maps = readSystemFile("/proc/self/maps");
    for (size_t line = 0; line < maps.size();) {
        size_t next = maps.find('\n', line);
        if (next == std::string::npos)
            next = maps.size();
        unsigned long long start = 0;
        unsigned long long end = 0;
        char permissions[5] = {};
        if (std::sscanf(maps.c_str() + line, "%llx-%llx %4s", &start, &end, permissions) == 3 && start <= address
            && address < end) {
            return (permissions[0] == 'r' ? PROT_READ : 0) | (permissions[1] == 'w' ? PROT_WRITE : 0)
                   | (permissions[2] == 'x' ? PROT_EXEC : 0);
        }
        line = next + 1;
    }
    return -1;
}

// A page the loader made read-only is opened for the one write and then given its protection back:
// on a system whose pages are larger than the linker's, the page of the last read-only slots also
// holds writable data.
bool writeSlot(quintptr slot, void *value)
{
    const int protection = protectionAt(slot);
    if (protection < 0)
        return false;
    const quintptr pageSize = quintptr(::sysconf(_SC_PAGESIZE));
    void *page = reinterpret_cast<void *>(slot & ~(pageSize - 1));
    const bool opened = !(protection & PROT_WRITE);
    if (opened && ::mprotect(page, pageSize, protection | PROT_WRITE) != 0)
        return false;
    __atomic_store_n(reinterpret_cast<void **>(slot), value, __ATOMIC_RELEASE);
    if (opened)
        ::mprotect(page, pageSize, protection);
    return true;
}

// What each slot held before it was routed.
std::map<quintptr, void *> g_firstValues;

struct Routing
{
    enum Action { Route, Restore, List };
    const void *anchor;
    Action action;
    QVector<quintptr> *listed;
    bool found = false;
    bool mainProgram = false;
    int kinds = 0;
    int written = 0;
};

// Routes the imports of mmap and munmap of the object that holds the anchor (the script engine's
// library, whatever its file is called).
int routeObject(dl_phdr_info *info, size_t, void *data)
{
    Routing &routing = *static_cast<Routing *>(data);
    const ElfW(Addr) base = info->dlpi_addr;
    const auto anchor = reinterpret_cast<ElfW(Addr)>(routing.anchor);
    bool holds = false;
    const ElfW(Dyn) *dynamic = nullptr;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && anchor >= base + segment.p_vaddr
            && anchor < base + segment.p_vaddr + segment.p_memsz)
            holds = true;
        else if (segment.p_type == PT_DYNAMIC)
            dynamic = reinterpret_cast<const ElfW(Dyn) *>(base + segment.p_vaddr);
    }
    if (!holds)
        return 0;
    routing.found = true;
    // Linked into the program itself (a static Qt): its imports are everybody's.
    if (!info->dlpi_name || !*info->dlpi_name) {
        routing.mainProgram = true;
        return 1;
    }
    if (!dynamic)
        return 1;
    // glibc's loader has made these absolute; elsewhere they are offsets in the object.
    const auto absolute = [base](ElfW(Addr) value) { return value < base ? value + base : value; };
    const ElfW(Sym) *symbols = nullptr;
    const char *names = nullptr;
    const ElfW(Rela) *tables[2] = {nullptr, nullptr};
    size_t sizes[2] = {0, 0};
    for (const ElfW(Dyn) *entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
        switch (entry->d_tag) {
        case DT_SYMTAB:
            symbols = reinterpret_cast<const ElfW(Sym) *>(absolute(entry->d_un.d_ptr));
            break;
        case DT_STRTAB:
            names = reinterpret_cast<const char *>(absolute(entry->d_un.d_ptr));
            break;
        case DT_JMPREL:
            tables[0] = reinterpret_cast<const ElfW(Rela) *>(absolute(entry->d_un.d_ptr));
            break;
        case DT_PLTRELSZ:
            sizes[0] = entry->d_un.d_val;
            break;
        case DT_RELA:
            tables[1] = reinterpret_cast<const ElfW(Rela) *>(absolute(entry->d_un.d_ptr));
            break;
        case DT_RELASZ:
            sizes[1] = entry->d_un.d_val;
            break;
        default:
            break;
        }
    }
    if (!symbols || !names)
        return 1;
    for (int t = 0; t < 2; ++t) {
        for (size_t i = 0; tables[t] && i < sizes[t] / sizeof(ElfW(Rela)); ++i) {
            const ElfW(Rela) &relocation = tables[t][i];
            const unsigned type = unsigned(ELF64_R_TYPE(relocation.r_info));
            if (type != JumpSlot && type != GlobalData)
                continue;
            int kind = 0;
            void *replacement = countingReplacement(names + symbols[ELF64_R_SYM(relocation.r_info)].st_name, kind);
            if (!replacement)
                continue;
            const quintptr slot = base + relocation.r_offset;
            if (routing.action == Routing::List) {
                routing.listed->append(slot);
                continue;
            }
            void *value = replacement;
            if (routing.action == Routing::Restore) {
                const auto first = g_firstValues.find(slot);
                if (first == g_firstValues.end())
                    continue;
                value = first->second;
            } else {
                g_firstValues.emplace(slot, __atomic_load_n(reinterpret_cast<void **>(slot), __ATOMIC_ACQUIRE));
            }
            if (writeSlot(slot, value)) {
                routing.kinds |= kind;
                ++routing.written;
            }
        }
    }
    return 1;
}

Routing routeEngineLibrary(const void *anchor, Routing::Action action, QVector<quintptr> *listed = nullptr)
{
    Routing routing{anchor, action, listed};
    dl_iterate_phdr(&routeObject, &routing);
    return routing;
}

// The engine's functions that the count must see.
const void *engineAnchor()
{
    return reinterpret_cast<const void *>(&qScriptConnect);
}

} // namespace

bool countEngineMemory()
{
#ifdef PELORIN_TEST_SEAMS
    if (g_failCounting)
        return false;
#endif
    const Routing routing = routeEngineLibrary(engineAnchor(), Routing::Route);
    if (routing.kinds == (RoutedMap | RoutedUnmap) && !routing.mainProgram)
        return true;
    // Half a count is worse than none.
    if (routing.written > 0)
        routeEngineLibrary(engineAnchor(), Routing::Restore);
    return false;
}

#ifdef PELORIN_TEST_SEAMS
void failCountingForTest()
{
    g_failCounting = true;
}

QVector<quintptr> engineSlotsForTest(const void *anchor)
{
    QVector<quintptr> listed;
    routeEngineLibrary(anchor, Routing::List, &listed);
    return listed;
}

int routeForTest(const void *anchor, bool route)
{
    return routeEngineLibrary(anchor, route ? Routing::Route : Routing::Restore).written;
}
#endif

#else

bool countEngineMemory()
{
    return false;
}

#ifdef PELORIN_TEST_SEAMS
void failCountingForTest() {}

QVector<quintptr> engineSlotsForTest(const void *)
{
    return {};
}

int routeForTest(const void *, bool)
{
    return 0;
}
#endif

#endif

} // namespace PXReportScriptMemory
