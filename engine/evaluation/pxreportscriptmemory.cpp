#include "engine/evaluation/pxreportscriptmemory.h"

#include <cerrno>
#include <cstring>

#if defined(Q_OS_LINUX) && (defined(__x86_64__) || defined(__aarch64__))
#define PXREPORT_ENGINE_MEMORY_COUNTED 1
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace PXReportScriptMemory {

thread_local ThreadScriptMemory t_memory;
std::atomic<bool> g_counted{false};

#ifdef PXREPORT_ENGINE_MEMORY_COUNTED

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
    if (taken && memory.limit > 0 && memory.unrefusable == 0 && memory.used() + request > memory.limit
        && request > memory.mapped - memory.atCreation) {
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

void *countingReplacement(const char *symbol)
{
    if (std::strcmp(symbol, "mmap") == 0 || std::strcmp(symbol, "mmap64") == 0)
        return reinterpret_cast<void *>(&countedMmap);
    if (std::strcmp(symbol, "munmap") == 0)
        return reinterpret_cast<void *>(&countedMunmap);
    return nullptr;
}

// Points the script engine library's imports of mmap and munmap at the counting ones.
int routeEngineLibrary(dl_phdr_info *info, size_t, void *routed)
{
    const char *path = info->dlpi_name;
    const char *name = path ? std::strrchr(path, '/') : nullptr;
    name = name ? name + 1 : path;
    if (!name || std::strncmp(name, "libQt5Script.so", 15) != 0)
        return 0;

    const ElfW(Addr) base = info->dlpi_addr;
    const ElfW(Dyn) *dynamic = nullptr;
    ElfW(Addr) relroStart = 0;
    ElfW(Addr) relroEnd = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_DYNAMIC) {
            dynamic = reinterpret_cast<const ElfW(Dyn) *>(base + segment.p_vaddr);
        } else if (segment.p_type == PT_GNU_RELRO) {
            relroStart = base + segment.p_vaddr;
            relroEnd = relroStart + segment.p_memsz;
        }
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
    const ElfW(Addr) pageSize = ElfW(Addr)(::sysconf(_SC_PAGESIZE));
    for (int t = 0; t < 2; ++t) {
        for (size_t i = 0; tables[t] && i < sizes[t] / sizeof(ElfW(Rela)); ++i) {
            const ElfW(Rela) &relocation = tables[t][i];
            const unsigned type = unsigned(ELF64_R_TYPE(relocation.r_info));
            if (type != JumpSlot && type != GlobalData)
                continue;
            void *replacement = countingReplacement(names + symbols[ELF64_R_SYM(relocation.r_info)].st_name);
            if (!replacement)
                continue;
            const ElfW(Addr) slot = base + relocation.r_offset;
            // A slot the loader has made read-only is opened for the one write.
            const bool readOnly = slot >= relroStart && slot < relroEnd;
            void *page = reinterpret_cast<void *>(slot & ~(pageSize - 1));
            if (readOnly && ::mprotect(page, pageSize, PROT_READ | PROT_WRITE) != 0)
                continue;
            __atomic_store_n(reinterpret_cast<void **>(slot), replacement, __ATOMIC_RELEASE);
            if (readOnly)
                ::mprotect(page, pageSize, PROT_READ);
            ++*static_cast<int *>(routed);
        }
    }
    return 1;
}

bool countEngineMemory()
{
    int routed = 0;
    dl_iterate_phdr(&routeEngineLibrary, &routed);
    return routed > 0;
}

#else

bool countEngineMemory()
{
    return false;
}

#endif

} // namespace PXReportScriptMemory
