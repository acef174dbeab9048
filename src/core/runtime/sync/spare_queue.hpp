#pragma once
// A bounded queue of pointers that many threads push to and pop from without a lock: a ring of
// cells in which each cell's sequence number says whose turn it is (a producer's at `turn == pos`,
// a consumer's at `turn == pos + 1`); a push or a pop claims its position with one
// compare-and-swap. Pointers come out in the order their pushes claimed positions, so one
// producer's come out in its order. A full queue refuses a push and an empty one a pop, at once:
// nothing here waits.
//
// The bounded channel keeps its spare ring segments in one: senders take them, the receiver (and
// a sender that lost an install) gives them back, once per segment. It owns no pointee.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <memory>

namespace corvane {

template <class T>
class SpareQueue {
public:
    // Room for `capacity` pointers at least (a power of two, 2 or more).
    explicit SpareQueue(size_t capacity)
        : mask_(std::bit_ceil(std::max<size_t>(capacity, 2)) - 1), cells_(std::make_unique<Cell[]>(mask_ + 1)) {
        for (size_t i = 0; i <= mask_; ++i) cells_[i].turn.store(i, std::memory_order_relaxed);
    }
    // False when full: the caller keeps `item` (frees it).
    bool push(T* item) noexcept {
        size_t pos = tail_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& c = cells_[pos & mask_];
            const size_t turn = c.turn.load(std::memory_order_acquire);
            const auto d = static_cast<std::ptrdiff_t>(turn - pos);
            if (d == 0) {
                if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    c.item = item;
                    c.turn.store(pos + 1, std::memory_order_release);
                    return true;
                }
            } else if (d < 0) {
                return false;
            } else {
                pos = tail_.load(std::memory_order_relaxed);
            }
        }
    }
    // The oldest pointer queued; none when empty.
    T* pop() noexcept {
        size_t pos = head_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& c = cells_[pos & mask_];
            const size_t turn = c.turn.load(std::memory_order_acquire);
            const auto d = static_cast<std::ptrdiff_t>(turn - (pos + 1));
            if (d == 0) {
                if (head_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    T* item = c.item;
                    c.turn.store(pos + mask_ + 1, std::memory_order_release);
                    return item;
                }
            } else if (d < 0) {
                return nullptr;
            } else {
                pos = head_.load(std::memory_order_relaxed);
            }
        }
    }
    // Exact while nobody pushes or pops.
    size_t size() const {
        const size_t h = head_.load(std::memory_order_acquire);
        const size_t t = tail_.load(std::memory_order_acquire);
        return t > h ? t - h : 0;
    }

private:
    struct Cell {
        std::atomic<size_t> turn{0};
        T* item = nullptr;
    };
    SpareQueue(const SpareQueue&) = delete;
    SpareQueue& operator=(const SpareQueue&) = delete;

    const size_t mask_;
    std::unique_ptr<Cell[]> cells_;
    alignas(64) std::atomic<size_t> tail_{0};
    alignas(64) std::atomic<size_t> head_{0};
};

}  // namespace corvane
