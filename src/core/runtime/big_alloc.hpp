#pragma once
// Memory for the few very large arrays of a tab (a store's line list, a search's result list)
// straight from the kernel, in 2 MiB-aligned mappings it may back with huge pages: filling such an
// array then costs a page fault per 2 MiB instead of one per 4 KiB, and freeing it gives the
// memory back at once. Smaller arrays come from the heap as usual.
//
// Any thread; no locks. Under AddressSanitizer everything comes from the heap, where the checker
// sees it.
#include <cstddef>
#include <new>

namespace corvane {

namespace big_alloc {

// Arrays of at least this many bytes are mapped.
inline constexpr size_t kMinMappedBytes = size_t(1) << 20;
inline constexpr size_t kHugePageBytes = size_t(2) << 20;

// `bytes` rounded up to whole huge pages, mapped at a multiple of kHugePageBytes; `huge`: the
// kernel may back it with huge pages. None when the system has no room.
void* map(size_t bytes, bool huge);
// Unmaps what map() gave for the same `bytes`.
void unmap(void* p, size_t bytes);

void* allocate(size_t bytes);
void deallocate(void* p, size_t bytes) noexcept;

}  // namespace big_alloc

template <class T>
struct BigAllocator {
    using value_type = T;
    BigAllocator() = default;
    template <class U>
    BigAllocator(const BigAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(big_alloc::allocate(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { big_alloc::deallocate(p, n * sizeof(T)); }
    template <class U>
    friend bool operator==(const BigAllocator&, const BigAllocator<U>&) noexcept {
        return true;
    }
};

}  // namespace corvane
