/*
 * Checks RFC 3339 parsing into a Timestamp and its formatting: fractions, offsets, lower-case "t"
 * and "z", rejected forms, saturation at the range limits, and output with whole seconds or with a
 * trimmed nanosecond fraction.
 */
#include <gtest/gtest.h>

#include "core/text/rfc3339.hpp"

using namespace corvane;

namespace {

TEST(Rfc3339, ParsesTheForms) {
    auto base = rfc3339::parse("2024-05-01T10:00:00Z");
    ASSERT_TRUE(base);
    EXPECT_EQ(to_nanos(*base), 1714557600LL * 1000000000);
    // Each case is measured against base in nanoseconds: 12:00+02:00 and 09:30-00:30 both name
    // 10:00 UTC, so their difference is 0.
    const std::pair<const char*, int64_t> cases[] = {
        {"2024-05-01T10:00:00.5Z", 500000000},
        {"2024-05-01T10:00:00.123456789Z", 123456789},
        {"2024-05-01T10:00:00.1234567891Z", 123456789},  // beyond nanoseconds: cut
        {"2024-05-01T12:00:00+02:00", 0},
        {"2024-05-01T09:30:00-00:30", 0},
        {"2024-05-01t10:00:00z", 0},
    };
    for (auto [text, ns] : cases) {
        auto t = rfc3339::parse(text);
        ASSERT_TRUE(t) << text;
        EXPECT_EQ(to_nanos(*t) - to_nanos(*base), ns) << text;
    }
    // Rejected: empty text, date only, no zone, month 13, 30 February, a dot with no digits,
    // trailing text, hour 25, a letter in the year.
    for (const char* bad : {"", "2024-05-01", "2024-05-01T10:00:00", "2024-13-01T10:00:00Z", "2024-02-30T10:00:00Z",
                            "2024-05-01T10:00:00.Z", "2024-05-01T10:00:00Zjunk", "2024-05-01T25:00:00Z",
                            "x024-05-01T10:00:00Z"}) {
        EXPECT_FALSE(rfc3339::parse(bad)) << bad;
    }
    // Far dates saturate instead of overflowing.
    EXPECT_EQ(rfc3339::parse("2999-01-01T00:00:00Z"), Timestamp::max());
    EXPECT_EQ(rfc3339::parse("0001-01-01T00:00:00Z"), Timestamp::min());
}

TEST(Rfc3339, FormatsAsTheApiServer) {
    auto t = *rfc3339::parse("2024-05-01T10:00:07.120Z");
    EXPECT_EQ(rfc3339::format_seconds(t), "2024-05-01T10:00:07Z");
    // The fraction loses its trailing zeros: .120 is written .12.
    EXPECT_EQ(rfc3339::format_nanos(t), "2024-05-01T10:00:07.12Z");
    // A time before 1970 still prints its fraction as .5 of the second shown.
    EXPECT_EQ(rfc3339::format_nanos(*rfc3339::parse("1969-12-31T23:59:59.5Z")), "1969-12-31T23:59:59.5Z");
}

}  // namespace
