#include "core/runtime/per_thread.hpp"

#include <mutex>
#include <vector>

namespace corvane {

namespace {

// Never destroyed: threads may end after main() has returned.
struct Indexes {
    std::mutex mu;
    std::vector<size_t> free;
    size_t next = 0;
};

Indexes& indexes() {
    static Indexes* ix = new Indexes();
    return *ix;
}

// A thread's hold on its index, given back when the thread ends.
struct Held {
    size_t index = kThreadIndexes;
    Held() {
        Indexes& ix = indexes();
        std::lock_guard l(ix.mu);
        if (!ix.free.empty()) {
            index = ix.free.back();
            ix.free.pop_back();
        } else if (ix.next < kThreadIndexes) {
            index = ix.next++;
        }
    }
    ~Held() {
        if (index >= kThreadIndexes) return;
        Indexes& ix = indexes();
        std::lock_guard l(ix.mu);
        ix.free.push_back(index);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

}  // namespace

size_t thread_index() {
    thread_local Held held;
    return held.index;
}

}  // namespace corvane
