#pragma once
// Memory for the few very large arrays of a tab (a store's line list, a search's result list)
// straight from the kernel, in 2 MiB-aligned mappings it may back with huge pages: filling such an
// array then costs a page fault per 2 MiB instead of one per 4 KiB, its reads miss the address
// cache far less, and freeing it gives the memory back at once. Smaller arrays come from the heap
// as usual.
//
// Huge pages are asked for only while they seem to come free. Where the kernel finds none free, a
// thread faulting in memory advised for huge pages compacts memory first (the common setting
// defrag=madvise), for milliseconds a page on a busy machine whose free memory lies in small holes;
// the threads that load a tab should not wait for that. The choice is a heuristic, made once per
// mapping from a sample of /proc/buddyinfo at most 20 ms old: each growth of an array maps anew and
// so chooses again, but a mapping chosen for huge pages is filled over a while (a store's list over
// a whole load), and should the free huge blocks run out meanwhile (other threads, other programs),
// the thread that fills it does compact. The spare blocks asked for make that rare, not impossible.
// (The line arena's own helper threads ask for huge pages regardless: they compact, the loading
// threads do not wait for them.)
//
// Any thread; no locks. Under AddressSanitizer everything comes from the heap, where the checker
// sees it.
#include <cstddef>
#include <new>
#include <string>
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
// Tests: reads `path` in place of /proc/buddyinfo from the next look on, which comes at once.
void read_buddyinfo_from(std::string path);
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
