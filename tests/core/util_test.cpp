/*
 * Tests two timestamp helpers. timestamp_without_seconds rounds down to the start of the minute,
 * also before the epoch and at both ends of the range. timestamp_text writes UTC, showing the
 * fraction in groups of 3, 6 or 9 digits, the fewest that are exact.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "core/model/util.hpp"

using namespace corvane;
using namespace std::chrono;

namespace {

// Builds a Timestamp from a civil UTC date plus the time of day; ns is added last, so 999'999'999
// stays within that second.
Timestamp at(int y, unsigned mo, unsigned d, int h, int mi, int s, int64_t ns) {
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + nanoseconds{ns};
}

}  // namespace

TEST(TimestampWithoutSeconds, CutsToTheStartOfTheMinute) {
    struct Case {
        Timestamp in;
        Timestamp want;
    };
    const Case cases[] = {
        {at(2024, 3, 5, 10, 15, 59, 999'999'999), at(2024, 3, 5, 10, 15, 0, 0)},
        {at(2024, 3, 5, 10, 15, 0, 0), at(2024, 3, 5, 10, 15, 0, 0)},
        {at(2024, 3, 5, 23, 59, 0, 1), at(2024, 3, 5, 23, 59, 0, 0)},
        {at(1970, 1, 1, 0, 0, 0, 0), at(1970, 1, 1, 0, 0, 0, 0)},
        // Before the epoch the minute still starts earlier, not later.
        {at(1969, 12, 31, 23, 59, 30, 500), at(1969, 12, 31, 23, 59, 0, 0)},
        {at(1969, 12, 31, 23, 58, 0, 0), at(1969, 12, 31, 23, 58, 0, 0)},
        {from_nanos(-1), at(1969, 12, 31, 23, 59, 0, 0)},
    };
    for (const auto& c : cases) EXPECT_EQ(util::timestamp_without_seconds(c.in), c.want) << to_nanos(c.in);
}

TEST(TimestampWithoutSeconds, EdgesOfTheRepresentableRange) {
    constexpr int64_t kMinute = 60'000'000'000;
    const Timestamp top = util::timestamp_without_seconds(Timestamp::max());
    EXPECT_EQ(to_nanos(top) % kMinute, 0);
    EXPECT_LE(to_nanos(Timestamp::max()) - to_nanos(top), kMinute - 1);

    // The start of the lowest minute is not representable: the first whole minute stands in.
    const Timestamp bottom = util::timestamp_without_seconds(Timestamp::min());
    EXPECT_EQ(to_nanos(bottom) % kMinute, 0);
    EXPECT_GT(bottom, Timestamp::min());
    EXPECT_LE(to_nanos(bottom) - to_nanos(Timestamp::min()), kMinute);
}

// The fraction is cut to the shortest exact group: 120'000'000 ns prints .120, 120'500'000 ns
// prints .120500, and 1 ns needs all nine digits.
TEST(TimestampText, FractionShownWithTheFewestExactDigits) {
    struct Case {
        Timestamp in;
        const char* want;
    };
    const Case cases[] = {
        {at(2024, 3, 5, 10, 15, 9, 0), "2024-03-05 10:15:09 UTC"},
        {at(2024, 3, 5, 10, 15, 9, 120'000'000), "2024-03-05 10:15:09.120 UTC"},
        {at(2024, 3, 5, 10, 15, 9, 120'500'000), "2024-03-05 10:15:09.120500 UTC"},
        {at(2024, 3, 5, 10, 15, 9, 1), "2024-03-05 10:15:09.000000001 UTC"},
        {from_nanos(-1), "1969-12-31 23:59:59.999999999 UTC"},
    };
    for (const auto& c : cases) EXPECT_EQ(util::timestamp_text(c.in), c.want) << to_nanos(c.in);
    // The ends of the range are written without overflowing.
    EXPECT_EQ(util::timestamp_text(Timestamp::min()).substr(0, 10), "1677-09-21");
    EXPECT_EQ(util::timestamp_text(Timestamp::max()).substr(0, 10), "2262-04-11");
}
