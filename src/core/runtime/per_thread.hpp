#pragma once
// Objects kept per thread by their owner rather than by the thread.
//
// A cache that a thread keeps for itself (thread_local) lives as long as the thread: a pool thread
// that once scanned a closed tab's lines would keep what it built for them until the program ends.
// PerThread<T> keeps one T per thread inside the object that owns it instead, so the copies go when
// their owner goes, whichever threads made them.
//
// Threads are told apart by thread_index(): a small number unique among the threads alive at the
// same time, given back when the thread ends and then handed to a later thread. A later thread
// with the same index finds the object the earlier one made and goes on with it, which suits
// caches of something the owner fixes (a compiled pattern, a matcher for a list of patterns).
//
// Any thread. get() takes no lock: slot i is written only by the thread holding index i. The
// owner must outlive every get() and every use of what it returned.
#include <atomic>
#include <cstddef>
#include <memory>

namespace corvane {

// How many threads alive at once get an index of their own.
inline constexpr size_t kThreadIndexes = 256;

// This thread's index: below kThreadIndexes, or kThreadIndexes when that many others hold one.
size_t thread_index();

template <class T>
class PerThread {
public:
    PerThread() = default;
    PerThread(const PerThread&) = delete;
    PerThread& operator=(const PerThread&) = delete;
    ~PerThread() {
        std::atomic<T*>* slots = slots_.load(std::memory_order_acquire);
        if (slots == nullptr) return;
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

    // Objects made so far (for tests).
    size_t made() const {
        std::atomic<T*>* slots = slots_.load(std::memory_order_acquire);
        size_t n = 0;
        if (slots != nullptr) {
            for (size_t i = 0; i < kThreadIndexes; ++i) n += slots[i].load(std::memory_order_acquire) != nullptr;
        }
        return n;
    }

private:
    std::atomic<T*>* slots() {
        std::atomic<T*>* s = slots_.load(std::memory_order_acquire);
        if (s != nullptr) return s;
        auto* fresh = new std::atomic<T*>[kThreadIndexes]();
        if (slots_.compare_exchange_strong(s, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) return fresh;
        delete[] fresh;
        return s;
    }

    // Made on first use: a pattern that is never scanned on several threads costs nothing.
    std::atomic<std::atomic<T*>*> slots_{nullptr};
};

}  // namespace corvane
