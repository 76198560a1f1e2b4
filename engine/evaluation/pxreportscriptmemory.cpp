#include "engine/evaluation/pxreportscriptmemory.h"

#include <QRandomGenerator>
#include <QScriptEngine>
#include <QScriptValue>
#include <QVector>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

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

// The engine library's mappings (start to end) while they last: where what was taken back lies.
std::mutex g_mappingsLock;
std::map<quintptr, quintptr> g_mappings;

void forgetMapping(quintptr start, quintptr end)
{
    auto it = g_mappings.upper_bound(start);
    if (it != g_mappings.begin())
        --it;
    while (it != g_mappings.end() && it->first < end) {
        const quintptr from = it->first;
        const quintptr to = it->second;
        if (to <= start) {
            ++it;
            continue;
        }
        it = g_mappings.erase(it);
        if (from < start)
            g_mappings.emplace(from, start);
        if (to > end)
            it = g_mappings.emplace(end, to).first;
    }
}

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
    if (taken && memory.refusedFrom > 0 && request >= memory.refusedFrom) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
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
    if (taken && mapping != MAP_FAILED) {
        memory.mapped += request;
        const quintptr start = reinterpret_cast<quintptr>(mapping);
        const std::lock_guard<std::mutex> lock(g_mappingsLock);
        g_mappings[start] = start + quintptr(length);
    }
    return mapping;
}

int countedMunmap(void *address, size_t length)
{
    // Under the lock: the pages are never read while they go.
    const std::lock_guard<std::mutex> lock(g_mappingsLock);
    const int result = ::munmap(address, length);
    if (result == 0) {
        t_memory.mapped -= qint64(length);
        const quintptr start = reinterpret_cast<quintptr>(address);
        forgetMapping(start, start + quintptr(length));
    }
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

// Takes free pieces out of the allocator's store by making texts of a pattern that is secret to the
// process, so that no page but theirs can be wholly of it, and keeps those texts for good: the pages
// that are wholly of the pattern are theirs, and are given back to the system. What they hold stays
// address space only; the store takes new addresses from the system for the next run, which is how
// that run is seen at all.
class FreeMemoryTaker
{
public:
    FreeMemoryTaker()
        : m_pageSize(size_t(::sysconf(_SC_PAGESIZE)))
    {
        // Eight distinct code units, so that a page's first one tells where in the pattern it starts.
        for (int i = 0; i < PatternLength; ++i) {
            quint16 unit;
            do
                unit = quint16(0x8000 | QRandomGenerator::system()->generate());
            while (std::find(m_pattern, m_pattern + i, unit) != m_pattern + i);
            m_pattern[i] = unit;
        }
        m_pages.resize(PatternLength * m_pageSize / 2);
        for (int shift = 0; shift < PatternLength; ++shift) {
            for (size_t i = 0; i < m_pageSize / 2; ++i)
                m_pages[shift * m_pageSize / 2 + i] = m_pattern[(shift + i) % PatternLength];
        }
        QString piece(PieceLength, Qt::Uninitialized);
        for (int i = 0; i < PieceLength; ++i)
            piece[i] = QChar(m_pattern[i % PatternLength]);
        // A text of so many pieces, made flat in one request; kept when the store had room for it.
        QScriptValue taker = m_engine.evaluate(QStringLiteral(
            "(function (piece) {"
            "    var kept = [];"
            "    return function (pieces) {"
            "        var text = null, part = piece;"
            "        for (var n = pieces; n > 0; n = Math.floor(n / 2)) {"
            "            if (n % 2) text = text === null ? part : text + part;"
            "            if (n > 1) part += part;"
            "        }"
            "        try { text.charCodeAt(0); } catch (e) { return false; }"
            "        kept.push(text);"
            "        return true;"
            "    };"
            "})"));
        m_take = taker.call(QScriptValue(), QScriptValueList() << QScriptValue(&m_engine, piece));
        // Used from whichever thread gives memory back, one at a time.
        m_engine.moveToThread(nullptr);
    }

    qint64 takeAndGiveBack()
    {
        if (!m_take.isFunction())
            return 0;
        // From the largest piece down, each as long as the store has room for it without the
        // system. A piece fits a free run of its power of two; the smallest is over the 1 MB the
        // allocator takes for its small objects, which is never refused here.
        ThreadScriptMemory &memory = t_memory;
        const qint64 smallest = qint64(1 << 20) + 2 * qint64(m_pageSize);
        for (int bits = 30;; --bits) {
            const qint64 bytes = qMax(smallest, (qint64(1) << bits) - 2 * qint64(m_pageSize));
            const qint64 pieces = bytes / (2 * PieceLength);
            memory.refusedFrom = pieces * 2 * PieceLength;
            for (int taken = 0; taken < MaxTaken; ++taken) {
                const qint64 mappedBefore = memory.mapped;
                if (!m_take.call(QScriptValue(), QScriptValueList() << double(pieces)).toBool()
                    || memory.mapped - mappedBefore >= memory.refusedFrom)
                    break;
            }
            m_engine.clearExceptions();
            if (bytes == smallest)
                break;
        }
        memory.refusedFrom = 0;
        return givePagesBack();
    }

private:
    static constexpr int PatternLength = 8;
    static constexpr int PieceLength = 1024; // under a page with its header: no page wholly of the pattern
    static constexpr int MaxTaken = 4096;

    bool patterned(const quint16 *page) const
    {
        for (int shift = 0; shift < PatternLength; ++shift) {
            if (page[0] == m_pattern[shift])
                return std::memcmp(page, &m_pages[shift * m_pageSize / 2], m_pageSize) == 0;
        }
        return false;
    }

    qint64 givePagesBack() const
    {
        qint64 given = 0;
        std::vector<unsigned char> resident;
        // No mapping of the engine goes away meanwhile (its munmap waits for the lock).
        const std::lock_guard<std::mutex> lock(g_mappingsLock);
        for (const auto &mapping : g_mappings) {
            const size_t length = mapping.second - mapping.first;
            const size_t pages = length / m_pageSize;
            resident.assign(pages, 0);
            if (::mincore(reinterpret_cast<void *>(mapping.first), length, resident.data()) != 0)
                continue;
            quintptr from = 0;
            quintptr to = 0;
            const auto release = [&] {
                if (to > from && ::madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED) == 0)
                    given += qint64(to - from);
                from = to = 0;
            };
            for (size_t i = 0; i < pages; ++i) {
                const quintptr page = mapping.first + i * m_pageSize;
                if (!(resident[i] & 1) || !patterned(reinterpret_cast<const quint16 *>(page))) {
                    release();
                    continue;
                }
                if (to != page) {
                    release();
                    from = page;
                }
                to = page + m_pageSize;
            }
            release();
        }
        return given;
    }

    const size_t m_pageSize;
    quint16 m_pattern[PatternLength];
    std::vector<quint16> m_pages; // a page of the pattern from each of its starts
    QScriptEngine m_engine;
    QScriptValue m_take;
};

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

qint64 returnFreeMemory()
{
    if (!g_counted.load(std::memory_order_acquire))
        return 0;
    static std::mutex taking;
    const std::lock_guard<std::mutex> lock(taking);
    // Kept for the process: what it took stays out of the store.
    static FreeMemoryTaker *taker = new FreeMemoryTaker;
    return taker->takeAndGiveBack();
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

qint64 returnFreeMemory()
{
    return 0;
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
