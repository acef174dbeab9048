#include "core/runtime/system/memory_return.hpp"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/runtime/system/fast_bins.hpp"

namespace corvane {

namespace {

// How often a pending batch is looked at, and when its watch ends.
constexpr auto kLookEvery = std::chrono::milliseconds(50);
constexpr auto kGiveUpAfter = std::chrono::minutes(10);

bool gone(const std::vector<std::weak_ptr<const void>>& held) {
    return std::all_of(held.begin(), held.end(), [](const std::weak_ptr<const void>& w) { return w.expired(); });
}

}  // namespace

struct MemoryReturn::State {
    struct Batch {
        std::vector<std::weak_ptr<const void>> held;
        std::chrono::steady_clock::time_point since;
        // Freed blocks merge at once from release_after() until this batch's trim or the end of
        // its watch.
        FastBinsOff merging;
    };

    Trim trim;
    mutable std::mutex mu;
    std::condition_variable_any cv;
    std::vector<Batch> pending;
    size_t trims = 0;

    // The watch's thread.
    void run(const std::stop_token& stop);
};

MemoryReturn::MemoryReturn(Trim trim) : st_("memory return") {
    st_->trim = trim ? std::move(trim) : Trim([] { malloc_trim(0); });
}

MemoryReturn::~MemoryReturn() {
    std::vector<State::Batch> dropped;
    {
        std::lock_guard l(st_->mu);
        dropped.swap(st_->pending);
    }
    dropped.clear();  // the watches end: their fast bins back on
    // Quitting right after a big tab closed must not keep the window waiting for the trim: the
    // worker lets go of its thread.
}

void MemoryReturn::release_after(std::vector<std::weak_ptr<const void>> held) {
    {
        std::lock_guard l(st_->mu);
        st_->pending.push_back(State::Batch{std::move(held), std::chrono::steady_clock::now(), FastBinsOff()});
        // Without a thread the memory stays with the heap, as before any tab was closed.
        if (Result<void> started = st_.ensure_running(); !started) {
            LOG_WARN("Freed memory is not given back: {}", started.error().message);
            st_->pending.pop_back();
        }
    }
    st_->cv.notify_all();
}

size_t MemoryReturn::trims() const {
    std::lock_guard l(st_->mu);
    return st_->trims;
}

void MemoryReturn::State::run(const std::stop_token& stop) {
    std::unique_lock l(mu);
    while (!stop.stop_requested()) {
        if (pending.empty()) {
            cv.wait(l, stop, [&] { return !pending.empty(); });
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        std::vector<Batch> released;
        std::vector<Batch> ended;  // held on purpose by someone else: the watch ends
        for (auto it = pending.begin(); it != pending.end();) {
            if (gone(it->held)) {
                released.push_back(std::move(*it));
            } else if (now - it->since > kGiveUpAfter) {
                ended.push_back(std::move(*it));
            } else {
                ++it;
                continue;
            }
            it = pending.erase(it);
        }
        if (released.empty() && ended.empty()) {
            cv.wait_for(l, stop, kLookEvery, [] { return false; });
            continue;
        }
        l.unlock();
        ended.clear();
        const bool trimming = !released.empty();
        if (trimming) {
            trim();
            released.clear();  // their fast bins back on, once their memory has gone back
        }
        l.lock();
        if (trimming) ++trims;
    }
}

}  // namespace corvane
