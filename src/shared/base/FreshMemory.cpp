#include "shared/base/FreshMemory.h"

#include <sys/mman.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14; older kernels refuse it and pages fault in as used
#endif

void* MapFreshBlock(std::size_t bytes)
{
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    // No MADV_HUGEPAGE: where the kernel defragments for it ("madvise"), it
    // compacts memory before it maps the block, which made a first listing of
    // the whole catalogue two to three times slower than the faults it saves.
    ::madvise(block, bytes, MADV_POPULATE_WRITE);
    return block;
}

void UnmapFreshBlock(void* block, std::size_t bytes) noexcept
{
    ::munmap(block, bytes);
}
