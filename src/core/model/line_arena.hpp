#pragma once
// Where a tab's line records come from: large blocks, handed out record after record, instead of
// one heap allocation per line. Loading a large file then pays a page fault and a heap growth step
// per block, not every few lines, and no allocator header per line. Once a tab holds a few blocks,
// new ones come in huge pages: threads of the arena's own map and touch them ahead while a tab
// loads quickly, compacting memory for them where need be; a loading thread that finds none ready
// maps its own, in huge pages only where they seem to come free (big_alloc's sample of the free
// blocks), so that it seldom waits for compaction.
//
// A line still lives as long as a store, result list or view holds it: a block goes back to the
// system once the arena has stopped filling it (it is full, or the arena is gone with its tab) and
// its last line is gone. So closing a tab or clearing its stores gives the memory back, all but
// the blocks being filled.
//
// Threads: `allocate` from any thread, without a lock for the pool's threads (each fills a block of
// its own); `release` from any thread. The arena must outlive its `allocate` calls only.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace corvane {

class LineArena {
public:
    // Size and alignment of a block; a record lies within its block's first kBlockBytes, so a
    // record finds its block from its own address.
    static constexpr size_t kBlockBytes = size_t(2) << 20;
    // Records larger than this come from the heap (the caller's business).
    static constexpr size_t kMaxRecordBytes = size_t(64) << 10;
    // Records are aligned to this.
    static constexpr size_t kAlign = 8;

    LineArena() = default;
    LineArena(const LineArena&) = delete;
    LineArena& operator=(const LineArena&) = delete;
    ~LineArena();

    // Room for a record of `bytes`; none when it is larger than kMaxRecordBytes or the system
    // has no memory for a block.
    void* allocate(size_t bytes);
    // A record handed out by some arena is gone; `bytes` as it was allocated.
    static void release(void* record, size_t bytes);

    // Blocks this arena has taken from the system so far.
    size_t blocks_made() const { return blocks_made_.load(std::memory_order_relaxed); }
    // Blocks of all arenas not given back yet.
    static size_t blocks_mapped();
    // Blocks made ready for arenas that are filling quickly, not taken yet.
    static size_t blocks_ready();

private:
    struct Block;
    // A block being filled: where the next record goes, and how many were handed out.
    struct Slot {
        Block* block = nullptr;
        char* next = nullptr;
        char* end = nullptr;
        uint64_t handed = 0;
    };
    static constexpr size_t kSlots = 64;

    void* allocate_in(Slot& slot, size_t bytes);
    Block* new_block();
    static void seal(Slot& slot);

    Slot slots_[kSlots];
    // Threads without a slot of their own share this one.
    std::mutex shared_mu_;
    Slot shared_;
    std::atomic<size_t> blocks_made_{0};
};

}  // namespace corvane
