/*
 * Model helpers: timestamp rounding and UTC text, a process-wide table of search colours keyed by
 * pattern text, comparison of major.minor.patch version strings with optional pre-release and
 * build parts, range checks on epoch seconds, and quoting text for debug output. The only shared
 * state is the colour table, which every SearchColors object reads and writes through one instance
 * guarded by a shared mutex.
 */
#include "core/model/util.hpp"

#include <chrono>
#include <cstdint>
#include <limits>
#include <charconv>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "core/text/utf8.hpp"

namespace corvane::util {

Timestamp timestamp_without_seconds(Timestamp t) {
    constexpr int64_t kMinute = int64_t(60) * 1'000'000'000;
    const int64_t ns = to_nanos(t);
    // The % of a negative count keeps its sign, so it is moved into [0, kMinute): ns = -30 s gives
    // -30 s, then 30 s, and the result -60 s is the minute before the epoch.
    int64_t into_minute = ns % kMinute;
    if (into_minute < 0) into_minute += kMinute;
    // ns - into_minute would overflow below the range: take the first whole minute instead.
    if (ns < std::numeric_limits<int64_t>::min() + into_minute) return from_nanos(ns + (kMinute - into_minute));
    return from_nanos(ns - into_minute);
}

std::string timestamp_text(Timestamp t) { return timestamp_text(WideTime::of(t)); }

std::string timestamp_text(WideTime t) {
    using namespace std::chrono;
    constexpr int64_t kDay = 86'400;
    // Day and second-of-day are floored the same way: seconds = -1 gives day -1 and 86399, so
    // 1969-12-31 23:59:59.
    int64_t day_count = t.seconds / kDay;
    int64_t secs = t.seconds % kDay;
    if (secs < 0) {
        secs += kDay;
        --day_count;
    }
    const year_month_day ymd{sys_days{days{day_count}}};
    const int64_t frac = t.nanos;
    std::string out = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", int(ymd.year()), unsigned(ymd.month()),
                                  unsigned(ymd.day()), secs / 3600, secs / 60 % 60, secs % 60);
    // Only as many fraction digits as needed, in groups of three: 5,000,000 ns prints .005,
    // 120,000 ns prints .000120, 7 ns prints .000000007.
    if (frac != 0) {
        if (frac % 1'000'000 == 0) {
            out += fmt::format(".{:03}", frac / 1'000'000);
        } else if (frac % 1'000 == 0) {
            out += fmt::format(".{:06}", frac / 1'000);
        } else {
            out += fmt::format(".{:09}", frac);
        }
    }
    out += " UTC";
    return out;
}

namespace {

struct ColorTable {
    struct Hash {
        using is_transparent = void;
        // With is_transparent and std::equal_to<>, get can look up a string_view pattern without
        // building a std::string.
        size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    std::shared_mutex mu;
    std::unordered_map<std::string, Color32, Hash, std::equal_to<>> map;
};

// Leaked on purpose: never destroyed while a thread may still search.
ColorTable& color_table() {
    static ColorTable* t = new ColorTable();
    return *t;
}

}  // namespace

std::optional<Color32> SearchColors::get(std::string_view pattern) const {
    auto& t = color_table();
    std::shared_lock l(t.mu);
    auto it = t.map.find(pattern);
    if (it == t.map.end()) return std::nullopt;
    return it->second;
}

void SearchColors::insert(std::string pattern, Color32 color) const {
    auto& t = color_table();
    std::unique_lock l(t.mu);
    // A pattern already present gets the new colour rather than keeping the old one.
    t.map.insert_or_assign(std::move(pattern), color);
}

size_t SearchColors::size() const {
    auto& t = color_table();
    std::shared_lock l(t.mu);
    return t.map.size();
}

}  // namespace corvane::util

namespace corvane::util {

namespace {

struct Version {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::vector<std::string_view> pre;
    std::vector<std::string_view> build;
};

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool identifier_chars(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Only "0" may start with a zero, so "01" fails; from_chars reports an error for values beyond
// uint64_t, which fails too.
std::optional<uint64_t> numeric(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Empty parts are kept ("1..2" gives "1", "", "2"; "" gives one empty part), so identifier_chars
// and numeric reject them.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> out;
    while (true) {
        size_t d = s.find('.');
        out.push_back(s.substr(0, d));
        if (d == std::string_view::npos) break;
        s.remove_prefix(d + 1);
    }
    return out;
}

std::optional<Version> parse(std::string_view s) {
    Version v;
    // Build ids are cut at the first '+' before the pre-release at the first '-', so a '-' inside
    // build ids stays there: "1.2.3-rc.1+b-7" gives build b-7, pre rc and 1, core 1.2.3.
    size_t plus = s.find('+');
    if (plus != std::string_view::npos) {
        v.build = split_dots(s.substr(plus + 1));
        for (auto id : v.build) {
            if (!identifier_chars(id)) return std::nullopt;
        }
        s = s.substr(0, plus);
    }
    size_t dash = s.find('-');
    if (dash != std::string_view::npos) {
        v.pre = split_dots(s.substr(dash + 1));
        for (auto id : v.pre) {
            if (!identifier_chars(id)) return std::nullopt;
            // Numeric pre-release ids may not have leading zeros, which cmp_pre_id relies on when
            // it compares by length.
            if (all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
        }
        s = s.substr(0, dash);
    }
    auto core = split_dots(s);
    if (core.size() != 3) return std::nullopt;
    auto ma = numeric(core[0]);
    auto mi = numeric(core[1]);
    auto pa = numeric(core[2]);
    if (!ma || !mi || !pa) return std::nullopt;
    v.major = *ma;
    v.minor = *mi;
    v.patch = *pa;
    return v;
}

int cmp_bytes(std::string_view a, std::string_view b) { return a < b ? -1 : a > b ? 1 : 0; }

int cmp_pre_id(std::string_view a, std::string_view b) {
    bool na = all_digits(a);
    bool nb = all_digits(b);
    if (na && nb) {
        // No leading zeros here, so the longer number is the larger one.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        return cmp_bytes(a, b);
    }
    // Numeric ids rank below alphanumeric ones.
    if (na != nb) return na ? -1 : 1;
    return cmp_bytes(a, b);
}

int cmp_build_id(std::string_view a, std::string_view b) {
    bool na = all_digits(a);
    bool nb = all_digits(b);
    if (na && nb) {
        // An all-zero id has no non-zero character, so min turns npos into the size and the
        // trimmed value is empty, which stands for zero.
        std::string_view ta = a.substr(std::min(a.find_first_not_of('0'), a.size()));
        std::string_view tb = b.substr(std::min(b.find_first_not_of('0'), b.size()));
        if (ta.size() != tb.size()) return ta.size() < tb.size() ? -1 : 1;
        if (int c = cmp_bytes(ta, tb); c != 0) return c;
        // Equal values: more leading zeros is greater.
        return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    }
    if (na != nb) return na ? -1 : 1;
    return cmp_bytes(a, b);
}

template <class F>
int cmp_lists(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b, F cmp) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (int c = cmp(a[i], b[i]); c != 0) return c;
    }
    // When all shared items are equal, the shorter list ranks lower.
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int compare(const Version& a, const Version& b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    // A version with a pre-release ranks below the same one without; build ids work the other way,
    // so a version with them ranks above one without.
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
    if (int c = cmp_lists(a.pre, b.pre, cmp_pre_id); c != 0) return c;
    if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
    return cmp_lists(a.build, b.build, cmp_build_id);
}

}  // namespace

bool is_version_newer(std::string_view candidate, std::string_view current) {
    auto a = parse(candidate);
    auto b = parse(current);
    // When either string is no version, any difference counts as newer: "nightly" against "1.0.0"
    // is true, equal strings false.
    if (!a || !b) return candidate != current;
    return compare(*a, *b) > 0;
}

std::optional<std::chrono::sys_seconds> datetime_from_timestamp(int64_t seconds) {
    using namespace std::chrono;
    // Bounds are computed once, from the first second of year::min() to the last second of
    // year::max(); the 86399 adds the seconds of that last day.
    static const int64_t kMin = sys_seconds(sys_days(year::min() / January / 1)).time_since_epoch().count();
    static const int64_t kMax = sys_seconds(sys_days(year::max() / December / 31)).time_since_epoch().count() + 86399;
    if (seconds < kMin || seconds > kMax) return std::nullopt;
    return sys_seconds(std::chrono::seconds(seconds));
}

std::string debug_quoted(std::string_view text) {
    // Escaping works byte by byte on the output of utf8::repair; the two reserved extra bytes are
    // the quotes.
    const std::string valid = utf8::repair(text);
    std::string out;
    out.reserve(valid.size() + 2);
    out.push_back('"');
    for (size_t i = 0; i < valid.size(); ++i) {
        const auto c = static_cast<unsigned char>(valid[i]);
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\0': out += "\\0"; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\u{{{:x}}}", c);
        } else if (c == 0xc2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) <= 0x9f) {
            // C1 control characters (U+0080..U+009F), which terminals act on too.
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(valid[i + 1]));
            ++i;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace corvane::util
