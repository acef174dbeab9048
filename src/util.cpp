#include "util.hpp"

#include <cstdint>
#include <limits>

namespace corvane::util {

Timestamp timestamp_without_seconds(Timestamp t) {
    constexpr int64_t kMinute = int64_t(60) * 1'000'000'000;
    const int64_t ns = to_nanos(t);
    int64_t into_minute = ns % kMinute;
    if (into_minute < 0) into_minute += kMinute;
    // ns - into_minute would overflow below the range: take the first whole minute instead.
    if (ns < std::numeric_limits<int64_t>::min() + into_minute) return from_nanos(ns + (kMinute - into_minute));
    return from_nanos(ns - into_minute);
}

}  // namespace corvane::util
