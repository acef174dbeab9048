#pragma once
// Memory for the few very large arrays of a tab (a store's line list, a search's result list)
// straight from the kernel, in 2 MiB-aligned mappings it may back with huge pages: filling such an
// array then costs a page fault per 2 MiB instead of one per 4 KiB, its reads miss the address
// cache far less, and freeing it gives the memory back at once. Smaller arrays come from the heap
// as usual.
//
// Huge pages are asked for only while they come free. Where the kernel finds none free, a thread
// faulting in memory advised for huge pages compacts memory first (the common setting
// defrag=madvise), for milliseconds a page on a busy machine whose free memory lies in small holes;
// the threads that load a tab must not wait for that. (The line arena's own helper threads do ask
// for huge pages regardless: they compact, the loading threads do not wait for them.)
//
// Any thread; no locks. Under AddressSanitizer everything comes from the heap, where the checker
// sees it.
#include <cstddef>
#include <new>
#include <string_view>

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

// Whether huge pages come free now: free memory holds enough blocks of a huge page or more
// (/proc/buddyinfo, read at most every 20 ms). True where that cannot be read.
bool huge_pages_come_free();
// Reads a /proc/buddyinfo text: the blocks of `huge_bytes` that its free blocks of that size or
// more make, in every zone but DMA (too small to serve a process). `page_bytes`: the base page.
size_t free_huge_blocks(std::string_view buddyinfo, size_t page_bytes, size_t huge_bytes);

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
