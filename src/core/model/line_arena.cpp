#include "core/model/line_arena.hpp"

#include <sys/mman.h>

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define CORVANE_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define CORVANE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define CORVANE_POISON(p, n) ((void)(p), (void)(n))
#define CORVANE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace corvane {

namespace {

// Until a block is sealed its count holds this on top of its live records, so it never reaches 0
// while records may still be handed out from it.
constexpr int64_t kOpen = int64_t(1) << 40;

// Blocks an arena fills with normal pages before it asks for huge ones: a small tab does not pay
// a whole huge page per thread that built its lines.
constexpr size_t kSmallBlocks = 8;

std::atomic<size_t> g_blocks_mapped{0};

// A thread's slot in every arena, given out on first use; threads beyond the slots share one.
size_t thread_slot() {
    static std::atomic<size_t> next{0};
    thread_local const size_t mine = next.fetch_add(1, std::memory_order_relaxed);
    return mine;
}

}  // namespace

struct alignas(64) LineArena::Block {
    // Goes back to the system; the checker forgets what was marked in it, as the address may
    // be handed out again.
    static void unmap(Block* b) {
        g_blocks_mapped.fetch_sub(1, std::memory_order_relaxed);
        b->~Block();
        CORVANE_UNPOISON(b, kBlockBytes);
        munmap(b, kBlockBytes);
    }

    std::atomic<int64_t> live{kOpen};
};

LineArena::Block* LineArena::new_block() {
    // Twice the size, then the unaligned ends cut off: a block starts at a multiple of its size.
    void* raw = mmap(nullptr, 2 * kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kBlockBytes - 1) & ~(kBlockBytes - 1);
    if (aligned > start) munmap(raw, aligned - start);
    if (const uintptr_t tail = start + 2 * kBlockBytes - (aligned + kBlockBytes); tail > 0)
        munmap(reinterpret_cast<void*>(aligned + kBlockBytes), tail);
    void* mem = reinterpret_cast<void*>(aligned);
    g_blocks_mapped.fetch_add(1, std::memory_order_relaxed);
    const size_t made = blocks_made_.fetch_add(1, std::memory_order_relaxed);
    madvise(mem, kBlockBytes, made < kSmallBlocks ? MADV_NOHUGEPAGE : MADV_HUGEPAGE);
    CORVANE_POISON(static_cast<char*>(mem) + sizeof(Block), kBlockBytes - sizeof(Block));
    return new (mem) Block();
}

void LineArena::seal(Slot& slot) {
    if (slot.block == nullptr) return;
    Block* b = slot.block;
    const auto handed = int64_t(slot.handed);
    slot = Slot{};
    if (b->live.fetch_add(handed - kOpen, std::memory_order_acq_rel) + handed - kOpen == 0) {
        Block::unmap(b);
    }
}

void* LineArena::allocate_in(Slot& slot, size_t bytes) {
    if (size_t(slot.end - slot.next) < bytes) {
        seal(slot);
        Block* b = new_block();
        if (b == nullptr) return nullptr;
        slot.block = b;
        slot.next = reinterpret_cast<char*>(b) + sizeof(Block);
        slot.end = reinterpret_cast<char*>(b) + kBlockBytes;
    }
    void* p = slot.next;
    slot.next += bytes;
    ++slot.handed;
    CORVANE_UNPOISON(p, bytes);
    return p;
}

void* LineArena::allocate(size_t bytes) {
    if (bytes > kMaxRecordBytes) return nullptr;
    bytes = (bytes + kAlign - 1) & ~(kAlign - 1);
    const size_t s = thread_slot();
    if (s < kSlots) return allocate_in(slots_[s], bytes);
    std::lock_guard l(shared_mu_);
    return allocate_in(shared_, bytes);
}

void LineArena::release(void* record, size_t bytes) {
    auto* b = reinterpret_cast<Block*>(reinterpret_cast<uintptr_t>(record) & ~(kBlockBytes - 1));
    CORVANE_POISON(record, (bytes + kAlign - 1) & ~(kAlign - 1));
    if (b->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        Block::unmap(b);
    }
}

size_t LineArena::blocks_mapped() { return g_blocks_mapped.load(std::memory_order_relaxed); }

LineArena::~LineArena() {
    for (Slot& s : slots_) seal(s);
    seal(shared_);
}

}  // namespace corvane
