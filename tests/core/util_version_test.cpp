/*
 * Table-driven checks of util::is_version_newer and bounds checks of
 * util::datetime_from_timestamp. Each version row pairs a candidate with the current version and
 * the expected answer. Semantic versions compare by their numeric parts, then by pre-release and
 * build rules. Anything that fails to parse falls back to plain text inequality, so differing text
 * counts as newer.
 */
#include <gtest/gtest.h>

#include "core/model/util.hpp"

using namespace corvane;

TEST(IsVersionNewer, Table) {
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    // Each row reads as "is candidate newer than current". The build-metadata rows show two
    // versions of equal precedence still being ordered by their "+" parts. The overflow row shows
    // a part too large to parse dropping the pair to the text rule.
    const Case cases[] = {
        {"1.6.1", "1.6.0", true},
        {"1.6.0", "1.6.0", false},
        {"1.5.9", "1.6.0", false},
        {"1.10.0", "1.9.0", true},  // numeric, not text order
        {"2.0.0", "1.99.99", true},
        {"18446744073709551615.0.0", "1.0.0", true},
        // pre-releases
        {"1.6.0", "1.6.0-beta.1", true},
        {"1.6.0-beta.1", "1.6.0", false},
        {"1.6.0-beta.11", "1.6.0-beta.2", true},
        {"1.6.0-beta", "1.6.0-alpha.1", true},
        {"1.6.0-alpha.1", "1.6.0-alpha", true},  // the longer list is greater
        {"1.6.0-alpha", "1.6.0-1", true},        // numeric below alphanumeric
        {"1.6.0-rc.1", "1.5.0", true},
        // build metadata only breaks ties
        {"1.6.0+2", "1.6.0+1", true},
        {"1.6.0+2", "1.6.0", true},
        {"1.6.0", "1.6.0+1", false},
        {"1.6.0+10", "1.6.0+9", true},
        {"1.6.0+01", "1.6.0+1", true},  // same value, more leading zeros
        {"1.6.0+a", "1.6.0+9", true},
        {"1.6.0+1.1", "1.6.0+1", true},
        {"1.6.1+1", "1.6.0+2", true},
        // not semantic versions: text inequality decides
        {"1.7", "1.6.0", true},
        {"v1.6.0", "1.6.0", true},
        {"", "1.6.0", true},
        {"1.7", "1.7", false},
        {"01.6.0", "1.6.0", true},
        {"1.6.0-01", "1.6.0", true},
        {"1.6.0-", "1.6.0", true},
        {"1.6.0+", "1.6.0", true},
        {" 1.6.0", "1.6.0", true},
        {"1.6.0", "1.6", true},
        {"99999999999999999999.0.0", "1.0.0", true},  // overflow: not a version, texts differ
    };
    for (const auto& c : cases) {
        // The streamed pair names the failing row, which the loop alone would not.
        EXPECT_EQ(util::is_version_newer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
    }
}

TEST(DatetimeFromTimestamp, RangeOfTheDateType) {
    using namespace std::chrono;
    EXPECT_EQ(util::datetime_from_timestamp(0), sys_seconds(sys_days(1970y / January / 1)));
    EXPECT_EQ(util::datetime_from_timestamp(1'700'000'000), sys_days(2023y / November / 14) + 22h + 13min + 20s);
    EXPECT_EQ(util::datetime_from_timestamp(-86'400), sys_seconds(sys_days(1969y / December / 31)));
    // The last representable second is the final day of year::max() plus 86'399 seconds, one
    // second short of a full day; one more must be refused.
    auto last = sys_seconds(sys_days(year::max() / December / 31)).time_since_epoch().count() + 86'399;
    EXPECT_TRUE(util::datetime_from_timestamp(last));
    EXPECT_FALSE(util::datetime_from_timestamp(last + 1));
    // The lower bound is the midnight that opens year::min(); one second earlier lies outside the
    // date type.
    auto first = sys_seconds(sys_days(year::min() / January / 1)).time_since_epoch().count();
    EXPECT_TRUE(util::datetime_from_timestamp(first));
    EXPECT_FALSE(util::datetime_from_timestamp(first - 1));
    // The int64 extremes lie far beyond either bound and must also give an empty result.
    EXPECT_FALSE(util::datetime_from_timestamp(INT64_MAX));
    EXPECT_FALSE(util::datetime_from_timestamp(INT64_MIN));
}
