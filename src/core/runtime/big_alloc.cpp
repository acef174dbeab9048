/*
 * Serves large arrays from aligned anonymous mappings and smaller ones, or all under
 * AddressSanitizer, from the heap; deallocate picks its path by `bytes` alone, so it must get the
 * size given to allocate.
 */
#include "core/runtime/big_alloc.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace corvane::big_alloc {

namespace {

// Rounds up to a whole multiple of 2 MiB, e.g. 3 MiB becomes 4 MiB; the mask works because
// kHugePageBytes is a power of two.
size_t rounded(size_t bytes) { return (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1); }

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapped = false;
#else
constexpr bool kMapped = true;
#endif

}  // namespace

void* map(size_t bytes, bool huge) {
    const size_t size = rounded(bytes);
    // One huge page more, then the unaligned ends cut off.
    void* raw = mmap(nullptr, size + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    if (aligned > start) munmap(raw, aligned - start);
    // The head and tail cuts together make up the extra huge page: tail is kHugePageBytes minus
    // the head.
    const uintptr_t end = aligned + size;
    if (const uintptr_t tail = start + size + kHugePageBytes - end; tail > 0)
        munmap(reinterpret_cast<void*>(end), tail);
    void* p = reinterpret_cast<void*>(aligned);
    madvise(p, size, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    return p;
}

void unmap(void* p, size_t bytes) { munmap(p, rounded(bytes)); }

void* allocate(size_t bytes) {
    if (!kMapped || bytes < kMinMappedBytes) return ::operator new(bytes);
    void* p = map(bytes, true);
    // map() returns none only when mmap fails.
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void deallocate(void* p, size_t bytes) noexcept {
    if (!kMapped || bytes < kMinMappedBytes) {
        ::operator delete(p);
        return;
    }
    unmap(p, bytes);
}

}  // namespace corvane::big_alloc
