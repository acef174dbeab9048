#include "core/runtime/sync/per_thread.hpp"

#include <mutex>
#include <set>
#include <vector>

namespace corvane {

namespace {

// Never destroyed: threads may end after main() has returned.
struct Registry {
    std::mutex mu;
    std::vector<size_t> free;
    size_t next = 0;
    std::set<per_thread_detail::Owner*> owners;
};

Registry& registry() {
    static Registry* r = new Registry();
    return *r;
}

// A thread's hold on its index. When the thread ends, its objects go from every owner, and the
// index goes back for a later thread.
struct Held {
    size_t index = kThreadIndexes;
    Held() {
        Registry& r = registry();
        std::lock_guard l(r.mu);
        if (!r.free.empty()) {
            index = r.free.back();
            r.free.pop_back();
        } else if (r.next < kThreadIndexes) {
            index = r.next++;
        }
    }
    ~Held() {
        if (index >= kThreadIndexes) return;
        Registry& r = registry();
        std::lock_guard l(r.mu);
        for (per_thread_detail::Owner* o : r.owners) o->drop(index);
        r.free.push_back(index);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

}  // namespace

size_t thread_index() {
    thread_local Held held;
    return held.index;
}

namespace per_thread_detail {

void Owner::enlist() {
    Registry& r = registry();
    std::lock_guard l(r.mu);
    r.owners.insert(this);
}

void Owner::delist() {
    Registry& r = registry();
    std::lock_guard l(r.mu);
    r.owners.erase(this);
}

}  // namespace per_thread_detail

}  // namespace corvane
