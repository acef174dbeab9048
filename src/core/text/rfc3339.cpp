/*
 * Parses RFC 3339 date-times into UTC Timestamp values and writes them back as UTC text ending in
 * "Z". parse checks a fixed-width date and time, an optional fraction and a required zone, then
 * shifts by the zone's offset. format_nanos builds on format_seconds by inserting the fraction
 * before its "Z".
 */
#include "core/text/rfc3339.hpp"

#include <fmt/format.h>

#include <limits>

namespace corvane::rfc3339 {

namespace {

// Reads exactly `n` ASCII digits at `pos`; fails on any non-digit or when the text is too short,
// leaving `out` untouched.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
    if (pos + n > s.size()) return false;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

}  // namespace

std::optional<Timestamp> parse(std::string_view s) {
    using namespace std::chrono;
    int y, mo, d, h, mi, sec;
    if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
        !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, h) ||
        s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, sec)) {
        return std::nullopt;
    }
    // A second of 60 is accepted; it carries into the next minute when the time is summed.
    if (h > 23 || mi > 59 || sec > 60) return std::nullopt;
    year_month_day ymd{year(y), month(unsigned(mo)), day(unsigned(d))};
    if (!ymd.ok()) return std::nullopt;
    size_t pos = 19;
    int64_t frac_ns = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        size_t start = pos;
        // The first fraction digit is worth 10^8 ns. After nine digits the scale reaches 0, so
        // further digits are read but ignored: ".5" gives 500000000 ns.
        int64_t scale = 100000000;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            frac_ns += (s[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start) return std::nullopt;
    }
    // A zone is required; a bare local time fails.
    if (pos >= s.size()) return std::nullopt;
    int offset_min = 0;
    if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        int oh, om;
        if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om) ||
            oh > 23 || om > 59) {
            return std::nullopt;
        }
        // The offset is subtracted below to reach UTC: 12:00 at "+02:00" gives offset_min 120 and
        // 10:00 UTC.
        offset_min = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;
    // Whole seconds cannot overflow; nanoseconds can (beyond the years 1677 to 2262), and then
    // the time saturates.
    auto t = sys_days(ymd) + hours(h) + minutes(mi) + seconds(sec) - minutes(offset_min);
    int64_t secs = t.time_since_epoch().count();
    // One second of headroom keeps secs * 1e9 plus a fraction below 1e9 from overflowing int64.
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 1000000000 - 1;
    if (secs > kLimit) return Timestamp::max();
    if (secs < -kLimit) return Timestamp::min();
    return Timestamp(nanoseconds(secs * 1000000000 + frac_ns));
}

std::string format_seconds(Timestamp t) {
    using namespace std::chrono;
    // floor rounds toward the past, so times before the epoch still get a valid date and a time of
    // day from 0 to 86399 seconds.
    auto secs = floor<seconds>(t);
    auto day = floor<days>(secs);
    year_month_day ymd(day);
    hh_mm_ss hms(secs - day);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", int(ymd.year()), unsigned(ymd.month()),
                       unsigned(ymd.day()), hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

std::string format_nanos(Timestamp t) {
    using namespace std::chrono;
    auto secs = floor<seconds>(t);
    int64_t ns = (t - secs).count();
    std::string base = format_seconds(t);
    if (ns == 0) return base;
    std::string frac = fmt::format("{:09}", ns);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    // Trailing zeros are dropped first: 1.5 s past the epoch gives "1970-01-01T00:00:01.5Z".
    base.insert(base.size() - 1, "." + frac);
    return base;
}

}  // namespace corvane::rfc3339
