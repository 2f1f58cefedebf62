// Storage of the containers. Blocks of several megabytes are asked to be backed by
// transparent huge pages (where the kernel offers them on request): a fresh block then
// costs one page fault per 2 MiB instead of one per 4 KiB, which on virtual machines is
// most of the time of the first pass over a large lead field or estimate. Small blocks,
// and systems without the advice, behave as plain malloc/calloc.
#ifndef CONTAINER_CON_LARGEBLOCK_H
#define CONTAINER_CON_LARGEBLOCK_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>

/// Advises huge pages for the whole pages inside [p, p + bytes) of a block of 4 MiB or more.
inline void con_advise_large_block(void* p, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr size_t threshold = size_t{4} << 20;
    constexpr uintptr_t page = 4096;
    if (!p || bytes < threshold) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

/// Hands the whole pages inside [p, p + bytes) back to the system: they read as zero
/// afterwards and count no longer towards the process's memory until written again.
inline void con_release_pages(void* p, size_t bytes)
{
    constexpr uintptr_t page = 4096;
    if (!p) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

/// malloc, with the advice for large blocks.
inline void* con_malloc(size_t bytes)
{
    void* p = std::malloc(bytes);
    con_advise_large_block(p, bytes);
    return p;
}

/// calloc, with the advice for large blocks (a fresh mapping stays untouched until used).
inline void* con_calloc(size_t count, size_t size)
{
    void* p = std::calloc(count, size);
    con_advise_large_block(p, count * size);
    return p;
}

#endif
