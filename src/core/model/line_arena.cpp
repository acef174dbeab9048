#include "core/model/line_arena.hpp"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <new>
#include <thread>
#include <vector>

#include "core/runtime/system/big_alloc.hpp"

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

// A block starts at a multiple of its size, so that a record finds its block from its address.
static_assert(LineArena::kBlockBytes == big_alloc::kHugePageBytes);

// Huge-page blocks mapped and touched ahead of the threads that fill them. Touching fresh memory
// for the first time is the dear part of a block (the system finds and clears its pages: on some
// machines milliseconds per block), and a loading thread that paid it held back the whole run of
// lines it was building. While arenas take blocks quickly, two threads of its own keep a few ready;
// once the takes stop, the ready ones go back, so an idle program holds none.
class Reserve {
public:
    static Reserve& instance() {
        static Reserve* r = new Reserve();  // never destroyed: its threads may outlive main()
        return *r;
    }

    size_t ready() {
        std::lock_guard l(mu_);
        return ready_.size();
    }

    // A ready block, or none (the caller maps one itself).
    void* take() {
        std::lock_guard l(mu_);
        const auto now = Clock::now();
        // Two takes close together: a load is under way, worth filling for.
        const bool busy = now - last_take_ < kBusyGap;
        last_take_ = now;
        void* b = nullptr;
        if (!ready_.empty()) {
            b = ready_.back();
            ready_.pop_back();
        } else if (busy && active_) {
            target_ = std::min(target_ * 2, kMaxReady);  // not enough were ready: keep more
        }
        if (busy) {
            active_ = true;
            if (!started_) {
                started_ = true;
                for (int i = 0; i < kFillers; ++i) {
                    std::thread([this] {
                        pthread_setname_np(pthread_self(), "corvane-arena");
                        fill();
                    }).detach();
                }
            }
            cv_.notify_all();
        }
        return b;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr int kFillers = 2;
    static constexpr size_t kMinReady = 4;
    static constexpr size_t kMaxReady = 32;
    static constexpr auto kBusyGap = std::chrono::milliseconds(50);
    // No take for this long: the load is over.
    static constexpr auto kIdle = std::chrono::milliseconds(150);

    static void* make_ready() {
        // A huge page even where memory must be compacted for it: that waits here, on a thread of
        // the reserve's own, and the loading threads take the block ready.
        void* b = big_alloc::map(LineArena::kBlockBytes, true);
        if (b != nullptr) {
            // A write per small page: each is backed now, whether or not a huge page was found.
            for (size_t off = 0; off < LineArena::kBlockBytes; off += 4096) static_cast<volatile char*>(b)[off] = 0;
        }
        return b;
    }

    void fill() {
        std::unique_lock l(mu_);
        for (;;) {
            if (active_ && ready_.size() + making_ < target_) {
                ++making_;
                l.unlock();
                void* b = make_ready();
                l.lock();
                --making_;
                if (b != nullptr) {
                    ready_.push_back(b);
                } else {
                    active_ = false;  // no room: not before the next load
                }
                continue;
            }
            if (!active_) {
                cv_.wait(l);
                continue;
            }
            // Enough ready: wait for takes, and give the blocks back once none came for a while.
            if (cv_.wait_for(l, kIdle) == std::cv_status::timeout && Clock::now() - last_take_ >= kIdle) {
                active_ = false;
                target_ = kMinReady;
                std::vector<void*> spare;
                spare.swap(ready_);
                l.unlock();
                for (void* p : spare) big_alloc::unmap(p, LineArena::kBlockBytes);
                l.lock();
            }
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<void*> ready_;
    size_t making_ = 0;
    size_t target_ = kMinReady;
    bool active_ = false;
    bool started_ = false;
    Clock::time_point last_take_{};
};

}  // namespace

struct alignas(64) LineArena::Block {
    // Goes back to the system; the checker forgets what was marked in it, as the address may
    // be handed out again.
    static void unmap(Block* b) {
        g_blocks_mapped.fetch_sub(1, std::memory_order_relaxed);
        b->~Block();
        CORVANE_UNPOISON(b, kBlockBytes);
        big_alloc::unmap(b, kBlockBytes);
    }

    std::atomic<int64_t> live{kOpen};
};

LineArena::Block* LineArena::new_block() {
    const size_t made = blocks_made_.load(std::memory_order_relaxed);
    // A small tab fills its first blocks with normal pages; a tab past them is loading in earnest.
    void* mem = made < kSmallBlocks ? nullptr : Reserve::instance().take();
    // None ready: this loading thread maps one itself, asking for a huge page only where one seems
    // to come free (it should not stall compacting memory; the sample may be 20 ms old).
    if (mem == nullptr) mem = big_alloc::map(kBlockBytes, made >= kSmallBlocks && big_alloc::huge_pages_come_free());
    if (mem == nullptr) return nullptr;
    g_blocks_mapped.fetch_add(1, std::memory_order_relaxed);
    blocks_made_.fetch_add(1, std::memory_order_relaxed);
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

size_t LineArena::blocks_ready() { return Reserve::instance().ready(); }

LineArena::~LineArena() {
    for (Slot& s : slots_) seal(s);
    seal(shared_);
}

}  // namespace corvane
