// A library that takes memory from the system itself, for the count's routing of its imports. It
// is linked three ways: lazily bound; bound at load with its slots made read-only; and bound at
// load with its read-only range ending inside a page, which the loader then leaves writable, as
// on a system whose pages are larger than the linker's.
#include <sys/mman.h>

#include <cstddef>

extern "C" {

__attribute__((visibility("default"))) void *fixtureMap(size_t length)
{
    void *mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mapping == MAP_FAILED ? nullptr : mapping;
}

__attribute__((visibility("default"))) int fixtureUnmap(void *mapping, size_t length)
{
    return munmap(mapping, length);
}

}
