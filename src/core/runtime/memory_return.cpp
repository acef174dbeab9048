#include "core/runtime/memory_return.hpp"

#include <malloc.h>

#include <algorithm>
#include <chrono>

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

MemoryReturn::MemoryReturn(Trim trim) : trim_(std::move(trim)) {
    if (!trim_) trim_ = [] { malloc_trim(0); };
}

MemoryReturn::~MemoryReturn() {
    {
        std::lock_guard l(mu_);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
    if (!pending_.empty()) merge_freed_blocks_at_once(false);
}

void MemoryReturn::release_after(std::vector<std::weak_ptr<const void>> held) {
    {
        std::lock_guard l(mu_);
        if (pending_.empty()) merge_freed_blocks_at_once(true);
        pending_.push_back(Batch{std::move(held), std::chrono::steady_clock::now()});
        if (!thread_.running()) {
            Result<OwnedThread> t = OwnedThread::start("memory return", [this] { run(); });
            // Without a thread the memory stays with the heap, as before any tab was closed.
            if (t) {
                thread_ = std::move(*t);
            } else {
                LOG_WARN("Freed memory is not given back: {}", t.error().message);
                merge_freed_blocks_at_once(false);
            }
        }
    }
    cv_.notify_all();
}

size_t MemoryReturn::trims() const {
    std::lock_guard l(mu_);
    return trims_;
}

void MemoryReturn::run() {
    std::unique_lock l(mu_);
    while (!stop_) {
        if (pending_.empty()) {
            cv_.wait(l, [&] { return stop_ || !pending_.empty(); });
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        bool released = false;
        std::erase_if(pending_, [&](const Batch& b) {
            if (gone(b.held)) {
                released = true;
                return true;
            }
            return now - b.since > kGiveUpAfter;
        });
        if (released) {
            l.unlock();
            trim_();
            l.lock();
            ++trims_;
            if (pending_.empty()) merge_freed_blocks_at_once(false);
            continue;
        }
        if (pending_.empty()) {  // the watches ended without a trim
            merge_freed_blocks_at_once(false);
            continue;
        }
        cv_.wait_for(l, kLookEvery, [&] { return stop_; });
    }
}

}  // namespace corvane
