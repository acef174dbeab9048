#pragma once
// Points in time of the pipeline: UTC, nanosecond resolution, signed 64-bit since the epoch.
#include <chrono>
#include <cstdint>

namespace corvane {

using Timestamp = std::chrono::sys_time<std::chrono::nanoseconds>;

inline int64_t to_nanos(Timestamp t) { return t.time_since_epoch().count(); }
inline Timestamp from_nanos(int64_t ns) { return Timestamp(std::chrono::nanoseconds(ns)); }

// A line's own timestamp as it is shown, also outside Timestamp's range (years 1677 to 2262), where
// a line keeps its time for display and orders as 0: whole seconds since the epoch and the
// nanoseconds into that second.
struct WideTime {
    int64_t seconds = 0;
    uint32_t nanos = 0;  // below 1,000,000,000

    static WideTime of(Timestamp t) {
        const int64_t ns = to_nanos(t);
        int64_t s = ns / 1'000'000'000;
        int64_t frac = ns % 1'000'000'000;
        if (frac < 0) {
            frac += 1'000'000'000;
            --s;
        }
        return {s, uint32_t(frac)};
    }
    // The start of its minute, in seconds since the epoch: the timeline's key.
    int64_t minute() const {
        const int64_t r = seconds % 60;
        return seconds - (r < 0 ? r + 60 : r);
    }
    bool operator==(const WideTime&) const = default;
};

}  // namespace corvane
