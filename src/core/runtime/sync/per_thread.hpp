#pragma once
// Objects kept per thread by their owner rather than by the thread, for as long as both last.
//
// A cache that a thread keeps for itself (thread_local) lives as long as the thread: a pool thread
// that once scanned a closed tab's lines would keep what it built for them until the program ends.
// Kept by the owner alone, a long-lived owner (a saved search's pattern) would keep a copy for
// every thread that ever used it. PerThread<T> keeps one T per thread inside the object that owns
// it, and lets it go when either the owner or the thread goes, whichever is first.
//
// Threads are told apart by thread_index(): a small number unique among the threads alive at the
// same time, given back when the thread ends and then handed to a later thread.
//
// Any thread. get() takes no lock: slot i is written only by the thread holding index i, and by
// that thread's end (under the lock of the list of owners, which the owner's destructor takes
// too). The owner must outlive every get() and every use of what it returned.
#include <atomic>
#include <cstddef>
#include <memory>

namespace corvane {

// How many threads alive at once get an index of their own.
inline constexpr size_t kThreadIndexes = 256;

// This thread's index: below kThreadIndexes, or kThreadIndexes when that many others hold one.
size_t thread_index();

namespace per_thread_detail {

// An owner of per-thread objects, listed while it has any, so that a thread's end can let go of
// its object in each. The objects must not own PerThread objects themselves.
class Owner {
public:
    // Drops the object of thread index `i`.
    virtual void drop(size_t i) noexcept = 0;

protected:
    ~Owner() = default;
    void enlist();
    void delist();
};

}  // namespace per_thread_detail

template <class T>
class PerThread final : private per_thread_detail::Owner {
public:
    PerThread() = default;
    PerThread(const PerThread&) = delete;
    PerThread& operator=(const PerThread&) = delete;
    ~PerThread() {
        std::atomic<T*>* slots = slots_.load(std::memory_order_acquire);
        if (slots == nullptr) return;
        delist();  // no thread's end touches the slots from here on
        for (size_t i = 0; i < kThreadIndexes; ++i) delete slots[i].load(std::memory_order_relaxed);
        delete[] slots;
    }

    // This thread's object, made with `make()` (a std::unique_ptr<T>) the first time; none for a
    // thread without an index, which must then do without.
    template <class Make>
    T* get(Make&& make) {
        const size_t i = thread_index();
        if (i >= kThreadIndexes) return nullptr;
        std::atomic<T*>& slot = slots()[i];
        T* p = slot.load(std::memory_order_acquire);
        if (p == nullptr) {
            p = make().release();
            slot.store(p, std::memory_order_release);
        }
        return p;
    }

    // Objects alive now (for tests).
    size_t alive() const {
        std::atomic<T*>* slots = slots_.load(std::memory_order_acquire);
        size_t n = 0;
        if (slots != nullptr) {
            for (size_t i = 0; i < kThreadIndexes; ++i) n += slots[i].load(std::memory_order_acquire) != nullptr;
        }
        return n;
    }

private:
    void drop(size_t i) noexcept override {
        std::atomic<T*>* slots = slots_.load(std::memory_order_acquire);
        if (slots != nullptr) delete slots[i].exchange(nullptr, std::memory_order_acq_rel);
    }

    std::atomic<T*>* slots() {
        std::atomic<T*>* s = slots_.load(std::memory_order_acquire);
        if (s != nullptr) return s;
        // Listed before any slot can be filled (listing twice is listing once).
        enlist();
        auto* fresh = new std::atomic<T*>[kThreadIndexes]();
        if (slots_.compare_exchange_strong(s, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) return fresh;
        delete[] fresh;
        return s;
    }

    // Made on first use: a pattern that is never scanned on several threads costs nothing.
    std::atomic<std::atomic<T*>*> slots_{nullptr};
};

}  // namespace corvane
