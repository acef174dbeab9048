/*
 * Serves very large arrays straight from mmap, at 2 MiB-aligned addresses, and small ones (or
 * every one under AddressSanitizer) from operator new. For each mapping, allocate() asks
 * huge_pages_come_free() whether to advise huge pages. That answer comes from parsing a buddyinfo
 * text with free_huge_blocks() and is cached for 20 ms in g_looked (the time of the last look) and
 * g_free (its result). deallocate() must get the same byte count as allocate() so that it takes
 * the same path.
 */
#include "core/runtime/system/big_alloc.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace corvane::big_alloc {

namespace {

// Works because kHugePageBytes is a power of two: 3 MiB becomes 4 MiB, and exactly 2 MiB stays 2
// MiB.
size_t rounded(size_t bytes) { return (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1); }

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapped = false;
#else
constexpr bool kMapped = true;
#endif

// Enough to serve the arrays and blocks being filled until the next look: below this the
// remaining free blocks are the kernel's reserve more than ours.
constexpr size_t kSpareHugeBlocks = 16;
constexpr int64_t kLookEveryNs = 20'000'000;

}  // namespace

// The k-th number on a zone line counts free blocks of page_bytes << k. Only blocks at least
// huge_bytes large add, each as block / huge_bytes huge blocks. With 4 KiB pages and 2 MiB huge
// pages, 3 blocks of order 9 (2 MiB) and 2 of order 10 (4 MiB) give 3 + 4 = 7.
size_t free_huge_blocks(std::string_view info, size_t page_bytes, size_t huge_bytes) {
    size_t blocks = 0;
    while (!info.empty()) {
        const size_t nl = info.find('\n');
        std::string_view line = info.substr(0, nl);
        info = nl == std::string_view::npos ? std::string_view() : info.substr(nl + 1);
        // "Node 0, zone   Normal   21   322 ..." : the free blocks of each order, from order 0.
        const size_t zone = line.find("zone");
        if (zone == std::string_view::npos) continue;
        line.remove_prefix(zone + 4);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        const size_t name_end = line.find(' ');
        // Only a zone named exactly "DMA" is skipped; other names, "DMA32" included, are counted.
        if (name_end == std::string_view::npos || line.substr(0, name_end) == "DMA") continue;
        line.remove_prefix(name_end);
        size_t block = page_bytes;
        while (!line.empty()) {
            while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
            size_t digits = 0;
            size_t count = 0;
            while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9')
                count = count * 10 + size_t(line[digits++] - '0');
            // The first non-digit ends the line's counts.
            if (digits == 0) break;
            line.remove_prefix(digits);
            if (block >= huge_bytes) blocks += count * (block / huge_bytes);
            block *= 2;
        }
    }
    return blocks;
}

namespace {

// INT64_MIN means no look yet, so the first call always reads the file.
std::atomic<int64_t> g_looked{INT64_MIN};
std::atomic<bool> g_free{true};
// Never destroyed: allocations may come after main's end. Replaced by tests only, before use.
std::atomic<const std::string*> g_buddyinfo{new std::string("/proc/buddyinfo")};

}  // namespace

void read_buddyinfo_from(std::string path) {
    // The old text is kept: a thread may still be reading it.
    g_buddyinfo.store(new std::string(std::move(path)));
    // Forces the next call to read the new path at once, instead of reusing a result up to 20 ms
    // old.
    g_looked.store(INT64_MIN);
}

bool huge_pages_come_free() {
    std::atomic<int64_t>& looked = g_looked;
    std::atomic<bool>& free = g_free;
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    const int64_t last = looked.load(std::memory_order_relaxed);
    // Relaxed loads: threads calling at the same moment may each read the file, and each stores
    // its own result.
    if (last != INT64_MIN && now - last < kLookEveryNs) return free.load(std::memory_order_relaxed);
    // Stamped before reading, so calls arriving during the read reuse the last answer instead of
    // reading too.
    looked.store(now, std::memory_order_relaxed);
    const int fd = open(g_buddyinfo.load()->c_str(), O_RDONLY | O_CLOEXEC);
    // An unreadable or empty file counts as huge pages being free.
    if (fd < 0) return true;
    char buf[8192];
    // A single read of at most 8192 bytes; text past that is not counted.
    const ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    if (n <= 0) return true;
    const bool enough = free_huge_blocks(std::string_view(buf, size_t(n)), size_t(sysconf(_SC_PAGESIZE)),
                                         kHugePageBytes) >= kSpareHugeBlocks;
    free.store(enough, std::memory_order_relaxed);
    return enough;
}

void* map(size_t bytes, bool huge) {
    const size_t size = rounded(bytes);
    // One huge page more, then the unaligned ends cut off.
    void* raw = mmap(nullptr, size + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(raw);
    // The mapping is one huge page larger than needed, so an aligned start fits inside it. The
    // head and tail cut off add up to that one extra page. For example, a start 1 MiB past a
    // boundary loses 1 MiB at each end.
    const uintptr_t aligned = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t end = aligned + size;
    if (const uintptr_t tail = start + size + kHugePageBytes - end; tail > 0)
        munmap(reinterpret_cast<void*>(end), tail);
    void* p = reinterpret_cast<void*>(aligned);
    madvise(p, size, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    return p;
}

// Relies on receiving the same `bytes` as map() so that rounding yields the same length.
void unmap(void* p, size_t bytes) { munmap(p, rounded(bytes)); }

void* allocate(size_t bytes) {
    if (!kMapped || bytes < kMinMappedBytes) return ::operator new(bytes);
    void* p = map(bytes, huge_pages_come_free());
    // Fails the way operator new does, so callers see the same failure whichever path was taken.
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
