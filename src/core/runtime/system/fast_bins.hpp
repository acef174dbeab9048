#pragma once
// glibc's fast bins, a switch of the whole process, and its one owner. glibc keeps small freed
// blocks apart for quick reuse (its "fast bins") and merges them only when trimming; while a closed
// tab's memory is freed they are better off (see MemoryReturn). Whoever needs them off holds a
// FastBinsOff: the first hold turns them off, the last one gone turns them on again at the size in
// force before the first switch: the one the user set with
// GLIBC_TUNABLES=glibc.malloc.mxfast=N, else glibc's default.
//
// Any thread. One mutex, held while the switch is thrown (mallopt takes the heap's own lock).
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace corvane {

// A switch counted by its holds. `set` throws it: called with 0 for off, with `on_value` for on.
class FastBinsSwitch {
public:
    FastBinsSwitch(std::function<void(size_t)> set, size_t on_value) : set_(std::move(set)), on_value_(on_value) {}
    FastBinsSwitch(const FastBinsSwitch&) = delete;
    FastBinsSwitch& operator=(const FastBinsSwitch&) = delete;

    void hold();
    void release();
    size_t holds() const;
    size_t on_value() const { return on_value_; }

private:
    const std::function<void(size_t)> set_;
    const size_t on_value_;
    mutable std::mutex mu_;
    size_t holds_ = 0;
};

// The process's switch (mallopt(M_MXFAST)); created on first use and never destroyed.
FastBinsSwitch& fast_bins();

// The fast bins' size in force at start: glibc.malloc.mxfast of `tunables` (GLIBC_TUNABLES's
// value, none when unset) where it holds a value glibc takes, else glibc's default.
size_t fast_bins_size_at_start(std::optional<std::string_view> tunables);

// One hold of a switch (the process's by default), from construction until destruction or
// release(). Movable.
class FastBinsOff {
public:
    FastBinsOff() : FastBinsOff(fast_bins()) {}
    explicit FastBinsOff(FastBinsSwitch& s) : s_(&s) { s.hold(); }
    FastBinsOff(FastBinsOff&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
    FastBinsOff& operator=(FastBinsOff&& o) noexcept {
        if (this != &o) {
            release();
            s_ = std::exchange(o.s_, nullptr);
        }
        return *this;
    }
    ~FastBinsOff() { release(); }

    void release() {
        if (s_ != nullptr) std::exchange(s_, nullptr)->release();
    }

private:
    FastBinsSwitch* s_;
};

}  // namespace corvane
