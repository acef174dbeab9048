#include "core/runtime/memory_return.hpp"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/runtime/thread_joiner.hpp"

namespace corvane {

namespace {

// How often a pending batch is looked at, and when its watch ends.
constexpr auto kLookEvery = std::chrono::milliseconds(50);
constexpr auto kGiveUpAfter = std::chrono::minutes(10);

// Fast bins off (freed blocks merge at once) or back at glibc's default size.
void merge_freed_blocks_at_once(bool on) {
#ifdef __GLIBC__
    mallopt(M_MXFAST, on ? 0 : int(64 * sizeof(size_t) / 4));
#endif
}

bool gone(const std::vector<std::weak_ptr<const void>>& held) {
    return std::all_of(held.begin(), held.end(), [](const std::weak_ptr<const void>& w) { return w.expired(); });
}

}  // namespace

struct MemoryReturn::State {
    struct Batch {
        std::vector<std::weak_ptr<const void>> held;
        std::chrono::steady_clock::time_point since;
    };

    Trim trim;
    mutable std::mutex mu;
    std::condition_variable cv;
    std::vector<Batch> pending;
    size_t trims = 0;
    bool trimming = false;
    bool stop = false;
};

MemoryReturn::MemoryReturn(Trim trim) : st_(std::make_shared<State>()) {
    st_->trim = trim ? std::move(trim) : Trim([] { malloc_trim(0); });
}

MemoryReturn::~MemoryReturn() {
    bool trimming = false;
    bool waiting = false;
    {
        std::lock_guard l(st_->mu);
        st_->stop = true;
        trimming = st_->trimming;
        waiting = !st_->pending.empty();
    }
    st_->cv.notify_all();
    if (waiting) merge_freed_blocks_at_once(false);
    if (!thread_.running()) return;
    // Quitting right after a big tab closed must not keep the window waiting for the trim.
    if (trimming) thread_joiner::hand_over(std::move(thread_));
    else thread_.join();
}

void MemoryReturn::release_after(std::vector<std::weak_ptr<const void>> held) {
    {
        std::lock_guard l(st_->mu);
        if (st_->pending.empty()) merge_freed_blocks_at_once(true);
        st_->pending.push_back(State::Batch{std::move(held), std::chrono::steady_clock::now()});
        if (!thread_.running()) {
            Result<OwnedThread> t = OwnedThread::start("memory return", [st = st_] { run(*st); });
            // Without a thread the memory stays with the heap, as before any tab was closed.
            if (t) {
                thread_ = std::move(*t);
            } else {
                LOG_WARN("Freed memory is not given back: {}", t.error().message);
                merge_freed_blocks_at_once(false);
            }
        }
    }
    st_->cv.notify_all();
}

size_t MemoryReturn::trims() const {
    std::lock_guard l(st_->mu);
    return st_->trims;
}

void MemoryReturn::run(State& st) {
    std::unique_lock l(st.mu);
    while (!st.stop) {
        if (st.pending.empty()) {
            st.cv.wait(l, [&] { return st.stop || !st.pending.empty(); });
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        bool released = false;
        std::erase_if(st.pending, [&](const State::Batch& b) {
            if (gone(b.held)) {
                released = true;
                return true;
            }
            return now - b.since > kGiveUpAfter;
        });
        if (released) {
            st.trimming = true;
            l.unlock();
            st.trim();
            l.lock();
            st.trimming = false;
            ++st.trims;
            if (st.pending.empty()) merge_freed_blocks_at_once(false);
            continue;
        }
        if (st.pending.empty()) {  // the watches ended without a trim
            merge_freed_blocks_at_once(false);
            continue;
        }
        st.cv.wait_for(l, kLookEvery, [&] { return st.stop; });
    }
}

}  // namespace corvane
