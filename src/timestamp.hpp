#pragma once
// Points in time of the pipeline: UTC, nanosecond resolution, signed 64-bit since the epoch.
#include <chrono>
#include <cstdint>

namespace corvane {

using Timestamp = std::chrono::sys_time<std::chrono::nanoseconds>;

inline int64_t to_nanos(Timestamp t) { return t.time_since_epoch().count(); }
inline Timestamp from_nanos(int64_t ns) { return Timestamp(std::chrono::nanoseconds(ns)); }

}  // namespace corvane
