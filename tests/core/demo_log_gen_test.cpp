/*
 * Tests a demo log generator that turns a container name, a timestamp and a random engine into one
 * log line. Each line is a 30-character UTC prefix with nine fraction digits, a space at offset
 * 30, and a body from offset 31 whose layout depends on the family picked from the container name.
 * Unit cases pin the timestamp text, family choice, uniform draw and level thresholds, and a
 * scripted engine drives every range to its lower or upper end to give exact expected lines.
 * Statistical cases run 20000 seeded lines per family through a regex or JSON parser, collect
 * every value per level and per field, and check them against pools and numeric ranges. Later
 * cases cover printable output, seed reproducibility, per-thread engines, and the demo cluster's
 * namespaces, pods and pod ages.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/sources/demo_log_gen.hpp"
#include "core/text/regex.hpp"

using namespace corvane;
using namespace std::chrono;

namespace {

// The prefix form the processing task splits off pod and demo lines.
const Regex& line_pattern() {
    // Built once on first call and shared by every test. The pattern has no anchors, so callers
    // compare the whole-match length with the line length to show that it covers the whole line.
    static const Regex re =
        *Regex::compile(R"((?P<timestamp>\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}.\d{9}Z)\s(?P<data>.*))");
    return re;
}

// Builds an exact UTC instant from calendar fields plus a nanosecond part. For example, utc(2024,
// 2, 29, 23, 59, 59, 999'999'999) is one nanosecond before midnight starting March 1. The fields
// are added as durations, so out-of-range values roll over instead of being rejected.
Timestamp utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int64_t ns = 0) {
    return Timestamp(sys_days(year{y} / month{mo} / day{d}) + hours(h) + minutes(mi) + seconds(s) + nanoseconds(ns));
}

// Reads the prefix back independently of the generator's formatting code.
std::optional<Timestamp> parse_prefix(std::string_view ts) {
    int y = 0;
    unsigned mo = 0, d = 0;
    int h = 0, mi = 0, s = 0;
    long long frac = 0;
    std::string copy(ts);
    // All seven conversions are required. %9lld reads the nine fraction digits as a nanosecond
    // count, so "120000000" becomes 120 ms.
    if (std::sscanf(copy.c_str(), "%4d-%2u-%2uT%2d:%2d:%2d.%9lldZ", &y, &mo, &d, &h, &mi, &s, &frac) != 7) {
        return std::nullopt;
    }
    year_month_day ymd{year{y}, month{mo}, day{d}};
    // Rejects dates such as February 30 and out-of-range clock fields, so only a well-formed
    // prefix maps back to an instant.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    return utc(y, mo, d, h, mi, s, frac);
}

// Observed values per (level, field); level "*" collects every level.
using Observed = std::map<std::pair<std::string, std::string>, std::set<std::string>>;

// Each value goes into two sets, one under its own level and one under "*". An expectation can
// then be checked per level or across all levels, and repeated values collapse in the set.
void observe(Observed& obs, const std::string& level, const std::string& field, const std::string& value) {
    obs[{level, field}].insert(value);
    obs[{"*", field}].insert(value);
}

// One expectation: a pool (every member seen, nothing else) or a numeric range
// (every value inside; both ends seen when the range is small enough to be hit for sure).
struct Expect {
    std::string level;
    std::string field;
    // A nonempty pool selects the pool check. An empty pool means lo..hi is checked instead.
    std::vector<std::string> pool;
    double lo = 0;
    double hi = 0;
    // Chooses plain whole-number text when true, and the d.dd form when false.
    bool integer = true;
};

// Leaves lo and hi at zero with integer true. Only the pool is consulted, because it is nonempty.
Expect pool(std::string level, std::string field, std::vector<std::string> values) {
    return {std::move(level), std::move(field), std::move(values)};
}
// The empty pool switches check() to the numeric path with whole-number text.
Expect range(std::string level, std::string field, double lo, double hi) {
    return {std::move(level), std::move(field), {}, lo, hi, true};
}
// Like range, but values must be one digit, a point and two digits, such as 0.70. The ends are
// never required to be hit.
Expect real_range(std::string level, std::string field, double lo, double hi) {
    return {std::move(level), std::move(field), {}, lo, hi, false};
}

// For each expectation, the (level, field) key must have been observed at all. Otherwise the
// ASSERT returns from check and skips every later expectation.
void check(const Observed& obs, const std::vector<Expect>& expects) {
    for (const auto& e : expects) {
        SCOPED_TRACE(e.level + " " + e.field);
        auto it = obs.find({e.level, e.field});
        ASSERT_NE(it, obs.end());
        const auto& seen = it->second;
        if (!e.pool.empty()) {
            // Uses set equality, so a missing pool member or any extra value fails. For example, a
            // WARN line with status 500 would break the WARN status pool.
            EXPECT_EQ(seen, std::set<std::string>(e.pool.begin(), e.pool.end()));
            continue;
        }
        // Sentinels far outside every range, so the first value sets both min and max. The set is
        // never empty here, because observe creates a set only by inserting into it.
        double min = 1e300, max = -1e300;
        for (const auto& v : seen) {
            // stod accepts leading spaces and trailing text, so the exact-text comparison below is
            // what enforces the form. It rejects "007", "+5", "1,000" and "10.0".
            double x = std::stod(v);
            if (e.integer) {
                // Plain decimal: no sign, no leading zeros, no separators.
                EXPECT_EQ(v, std::to_string(static_cast<long long>(x)));
            } else {
                // Compiled for each value. The anchored pattern allows a single integer digit, so
                // ratios must stay below 10.
                EXPECT_TRUE(Regex::compile(R"(^\d\.\d\d$)")->is_match(v)) << v;
            }
            min = std::min(min, x);
            max = std::max(max, x);
        }
        EXPECT_GE(min, e.lo);
        EXPECT_LE(max, e.hi);
        // Ends must be hit only for integer ranges spanning at most 600, where 20000 lines make
        // both ends all but certain, e.g. thread 1..99 or duration 10..499. Wider ranges such as
        // 30000..59999 are checked for bounds only.
        if (e.integer && e.hi - e.lo <= 600) {
            EXPECT_EQ(min, e.lo);
            EXPECT_EQ(max, e.hi);
        }
    }
}

// Lines per statistical family test. Under a fixed seed, this is large enough for every pool
// member and both ends of each small range to appear.
constexpr int kLinesPerFamily = 20000;

// A raw value whose level draw falls on warn (80 of 0..99).
constexpr uint64_t kWarn = 0xCCCCCCCCCCCCCCCDull;

// Runs `container` through the generator and records the named groups of `pattern` (applied to the
// text after the prefix). A field "a+b" records the groups a and b joined by "|", to check that
// values drawn together (operation, status, detail) stay together.
Observed observe_family(const std::string& container, const std::string& pattern, const std::vector<Expect>& expects) {
    // Anchoring both ends makes any unmatched character fail the line, rather than being skipped
    // by a partial match.
    auto re = Regex::compile("^" + pattern + "$");
    EXPECT_TRUE(re) << re.error().message;
    Observed obs;
    // Fixed seed 7 makes each family's observed sets identical on every run.
    DemoRng rng(7);
    const auto& names = re->group_names();
    for (int i = 0; i < kLinesPerFamily; ++i) {
        // Every line uses the same instant, since only the body after the prefix is examined here.
        std::string line = DemoLogGenerator::generate_log_at_time(container, utc(2025, 3, 1, 8, 0, 0), rng);
        // Offset 31 skips the 30-character timestamp and the space after it.
        auto body = std::string_view(line).substr(31);
        auto caps = re->captures(body);
        // An empty capture list means the body did not match. The loop stops at the first such
        // line, so one format change reports a single failure instead of 20000.
        if (caps.empty()) {
            ADD_FAILURE() << line;
            break;
        }
        std::map<std::string, std::string> groups;
        // names[g] pairs with capture g + 1 because capture 0 is the whole match. Unnamed groups
        // and groups that took no part in the match are skipped.
        for (size_t g = 0; g < names.size(); ++g) {
            if (!names[g].empty() && caps[g + 1]) groups[names[g]] = std::string(*caps[g + 1]);
        }
        for (const auto& e : expects) {
            // Only combined fields need work here; plain fields are already in groups.
            if (e.field.find('+') == std::string::npos) continue;
            std::string joined;
            size_t start = 0;
            // Splits the field on '+', e.g. "op+status+detail" gives op, status and detail. The
            // last substr gets npos as its length and so takes the rest. A name with no capture
            // contributes an empty string.
            while (true) {
                size_t plus = e.field.find('+', start);
                joined += groups[e.field.substr(start, plus - start)];
                if (plus == std::string::npos) break;
                joined += '|';
                start = plus + 1;
            }
            // Stored under the combined name, so a line mixing two pool rows, such as query with
            // deadlock, shows up as an extra pool member.
            groups[e.field] = joined;
        }
        // Every group, including level itself and the combined fields, is observed under the
        // line's own level and under "*".
        for (const auto& [k, v] : groups) observe(obs, groups["level"], k, v);
    }
    return obs;
}

}  // namespace

TEST(DemoLogGen, TimestampTextHasNineFractionDigits) {
    struct Case {
        Timestamp t;
        const char* text;
    };
    // from_nanos(-1) must read 23:59:59.999999999 of the previous day, so negative instants round
    // down to the earlier second instead of toward zero. INT64_MIN and INT64_MAX fix the two
    // extreme dates.
    const Case cases[] = {
        {utc(2025, 3, 1, 8, 15, 42, 120'000'000), "2025-03-01T08:15:42.120000000Z"},
        {utc(2025, 3, 1, 8, 15, 42), "2025-03-01T08:15:42.000000000Z"},
        {utc(2024, 2, 29, 23, 59, 59, 999'999'999), "2024-02-29T23:59:59.999999999Z"},
        {from_nanos(0), "1970-01-01T00:00:00.000000000Z"},
        {from_nanos(-1), "1969-12-31T23:59:59.999999999Z"},
        {from_nanos(INT64_MIN), "1677-09-21T00:12:43.145224192Z"},
        {from_nanos(INT64_MAX), "2262-04-11T23:47:16.854775807Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DemoLogGenerator::timestamp_text(c.t), c.text);
        // The width stays 30 in every case, including the extremes, so the offsets 30 and 31 used
        // elsewhere hold for any instant.
        EXPECT_EQ(DemoLogGenerator::timestamp_text(c.t).size(), 30u);
    }
}

TEST(DemoLogGen, FamilyByFirstCaseSensitiveSubstring) {
    struct Case {
        const char* container;
        DemoFamily family;
    };
    // The cases fix both the substrings and their precedence. json-api is Json, so json wins over
    // api. nginx-cache is Http, cache-database is Database and cache-worker is Cache. Matching is
    // case sensitive, so Worker and JSON fall to Generic, as does the empty name.
    const Case cases[] = {
        {"json-api", DemoFamily::Json},           {"json-logger", DemoFamily::Json},
        {"api-gateway", DemoFamily::Http},        {"api", DemoFamily::Http},
        {"nginx", DemoFamily::Http},              {"nginx-cache", DemoFamily::Http},
        {"postgres", DemoFamily::Database},       {"my-database", DemoFamily::Database},
        {"redis", DemoFamily::Cache},             {"cache-database", DemoFamily::Database},
        {"rediscache", DemoFamily::Cache},        {"worker", DemoFamily::Job},
        {"cache-worker", DemoFamily::Cache},      {"Worker", DemoFamily::Generic},
        {"JSON", DemoFamily::Generic},            {"tester", DemoFamily::Generic},
        {"controller", DemoFamily::Generic},      {"prometheus", DemoFamily::Generic},
        {"", DemoFamily::Generic},                {"grafana", DemoFamily::Generic},
    };
    for (const auto& c : cases) EXPECT_EQ(DemoLogGenerator::family_of(c.container), c.family) << c.container;
}

TEST(DemoLogGen, UniformDrawCoversBothEndsOfAnyRange) {
    struct Case {
        int64_t lo, hi;
        uint64_t raw;
        int64_t want;
    };
    // Raw 0 maps to lo and the maximum raw value maps to hi, so both ends are reachable. Raw 2^63
    // in 1..71 gives 36: 1 plus 35, which is half of the 71-value span rounded down. The full
    // int64 span and an all-negative range must still land on their exact ends.
    const Case cases[] = {
        {300, 2999, 0, 300},
        {300, 2999, UINT64_MAX, 2999},
        {1, 71, uint64_t(1) << 63, 36},
        {5, 5, UINT64_MAX, 5},
        {INT64_MIN, INT64_MAX, 0, INT64_MIN},
        {INT64_MIN, INT64_MAX, UINT64_MAX, INT64_MAX},
        {-10, -1, UINT64_MAX, -1},
    };
    for (const auto& c : cases) {
        // A one-element script returns the same raw value on every call, so only that value
        // matters.
        auto rng = DemoRng::scripted({c.raw});
        EXPECT_EQ(demo_uniform(rng, c.lo, c.hi), c.want) << c.lo << ".." << c.hi << " raw " << c.raw;
    }
    // A script repeats its last value once it runs out.
    auto rng = DemoRng::scripted({1, 2});
    EXPECT_EQ(rng(), 1u);
    EXPECT_EQ(rng(), 2u);
    EXPECT_EQ(rng(), 2u);
}

TEST(DemoLogGen, LevelThresholds) {
    for (int x = 0; x < 100; ++x) {
        // Draws 0..69 give Info, 70..89 Warn and 90..99 Error: 70, 20 and 10 values, the split the
        // sampling test expects.
        DemoLevel want = x < 70 ? DemoLevel::Info : x < 90 ? DemoLevel::Warn : DemoLevel::Error;
        EXPECT_EQ(DemoLogGenerator::level_for_draw(x), want) << x;
    }
}

TEST(DemoLogGen, RangeEndsAndPoolEndsGiveTheseLines) {
    // Scripted raw values: 0 draws the lower end of every range and the first entry of every pool,
    // the maximum the upper end and the last entry. The first value of a script is the level draw
    // (0 info, 0.8 of the range warn, maximum error).
    const std::vector<uint64_t> kLow{0}, kHigh{UINT64_MAX}, kWarnLow{kWarn, 0}, kWarnHigh{kWarn, UINT64_MAX},
        kInfoHigh{0, UINT64_MAX}, kErrorLow{UINT64_MAX, 0};
    struct Case {
        const char* container;
        const std::vector<uint64_t>& script;
        const char* body;
    };
    const Case cases[] = {
        {"api", kLow,
         "INFO HttpRequestHandler thread=1 client=10.0.0.1 method=GET path=/api/v1/users status=200 duration=10ms"},
        {"api", kHigh,
         "ERROR RequestDispatcher thread=99 client=10.254.254.254 method=PATCH path=/metrics status=504 "
         "duration=499ms"},
        {"api", kWarnLow,
         "WARN HttpRequestHandler thread=1 client=10.0.0.1 method=GET path=/api/v1/users status=400 duration=10ms"},
        {"api", kWarnHigh,
         "WARN RequestDispatcher thread=99 client=10.254.254.254 method=PATCH path=/metrics status=429 duration=499ms"},
        {"postgres", kLow,
         R"(INFO operation=checkpoint table=users duration=50ms status=completed detail="wrote 1024 buffers")"},
        {"postgres", kHigh,
         R"(ERROR operation=connection table=events duration=59999ms status=exhausted detail="pool limit reached")"},
        {"postgres", kWarnLow,
         R"(WARN operation=query table=users duration=2000ms status=slow detail="exceeds threshold")"},
        {"postgres", kWarnHigh,
         R"(WARN operation=index table=events duration=4999ms status=missing detail="unoptimized query path")"},
        {"redis", kLow,
         R"(INFO operation=GET key=user:session:1000 ttl=1800s hit_ratio=0.70 status=hit detail="cache hit")"},
        {"redis", kHigh,
         R"(ERROR operation=EXPIRE key=user:session:9998 ttl=7199s hit_ratio=0.30 status=oom detail="out of memory,)"
         R"( evicting keys")"},
        {"redis", kWarnLow,
         R"(WARN operation=GET key=user:session:1000 ttl=1800s hit_ratio=0.30 status=degraded detail="hit ratio )"
         R"(below threshold")"},
        {"redis", kWarnHigh,
         R"(WARN operation=EXPIRE key=user:session:9998 ttl=7199s hit_ratio=0.70 status=pressure detail="memory )"
         R"(usage high")"},
        {"worker", kLow,
         R"(INFO job_id=job_10000 queue_depth=10 duration=100ms status=completed detail="processed successfully")"},
        {"worker", kHigh,
         R"(ERROR job_id=job_99998 queue_depth=599 duration=59999ms status=failed detail="unrecoverable error")"},
        {"worker", kWarnLow,
         R"(WARN job_id=job_10000 queue_depth=10 duration=5000ms status=retry detail="attempt 1/5")"},
        {"worker", kWarnHigh,
         R"(WARN job_id=job_99998 queue_depth=599 duration=14999ms status=backlog detail="queue depth increasing")"},
        {"tester", kLow,
         R"(INFO component=metrics action=start status=success detail="service initialized")"},
        {"tester", kHigh,
         R"(ERROR component=scheduler action=allocate status=failed detail="resource limit exceeded")"},
        {"tester", kWarnLow,
         R"(WARN component=metrics action=load status=deprecated detail="configuration value outdated")"},
        {"tester", kWarnHigh,
         R"(WARN component=scheduler action=monitor status=low detail="disk space at 15%")"},
        {"json-logger", kLow,
         R"({"level":"INFO","service":"event-processor","event_type":"user_action","user":{"id":1000,)"
         R"("username":"alice","region":"us-east-1"},"action":"login","duration_ms":10,"success":true,)"
         R"("request":{"id":"00000000-0000-4000-8000-000000000000","bytes_processed":100},)"
         R"("metadata":{"ip":"1.1.1.1","version":"1.0.0","tags":["production","standard"]}})"},
        {"json-logger", kHigh,
         R"({"level":"ERROR","service":"notification-service","event_type":"validation_error","user":{"id":99998,)"
         R"("username":"eve","region":"ap-southeast-1"},"action":"submit","duration_ms":1999,"success":false,)"
         R"("error":{"message":"upstream service unavailable","code":5998,"retry_count":4},)"
         R"("metadata":{"ip":"254.254.254.254","version":"1.0.0","tags":["production","critical"]}})"},
        {"json-logger", kWarnLow,
         R"({"level":"WARN","service":"event-processor","event_type":"rate_limited","user":{"id":1000,)"
         R"("username":"alice","region":"us-east-1"},"action":"fetch","duration_ms":10,"success":true,)"
         R"("warning":{"message":"approaching rate limit","threshold":1000},"metadata":{"ip":"1.1.1.1",)"
         R"("version":"1.0.0","tags":["production","monitoring"]}})"},
        {"json-logger", kWarnHigh,
         R"({"level":"WARN","service":"notification-service","event_type":"slow_response","user":{"id":99998,)"
         R"("username":"eve","region":"ap-southeast-1"},"action":"query","duration_ms":1999,"success":true,)"
         R"("warning":{"message":"response time exceeded threshold","threshold":4999},)"
         R"("metadata":{"ip":"254.254.254.254","version":"1.0.0","tags":["production","monitoring"]}})"},
        {"json-logger", kInfoHigh,
         R"({"level":"INFO","service":"notification-service","event_type":"notification_sent","user":{"id":99998,)"
         R"("username":"eve","region":"ap-southeast-1"},"action":"view","duration_ms":1999,"success":true,)"
         R"("request":{"id":"ffffffff-ffff-4fff-bfff-ffffffffffff","bytes_processed":49999},)"
         R"("metadata":{"ip":"254.254.254.254","version":"1.0.0","tags":["production","standard"]}})"},
        {"json-logger", kErrorLow,
         R"({"level":"ERROR","service":"event-processor","event_type":"payment_failed","user":{"id":1000,)"
         R"("username":"alice","region":"us-east-1"},"action":"process","duration_ms":10,"success":false,)"
         R"("error":{"message":"connection timeout","code":5000,"retry_count":0},"metadata":{"ip":"1.1.1.1",)"
         R"("version":"1.0.0","tags":["production","critical"]}})"},
    };
    // The request ids under kLow and kInfoHigh show the version nibble staying 4 and the variant
    // nibble staying 8 or b, whether the raw bits are all zero or all one.
    for (const auto& c : cases) {
        auto rng = DemoRng::scripted(c.script);
        // Instant 0 makes the prefix the epoch text, so each expected line is that prefix, one
        // space and the body.
        EXPECT_EQ(DemoLogGenerator::generate_log_at_time(c.container, from_nanos(0), rng),
                  std::string("1970-01-01T00:00:00.000000000Z ") + c.body);
    }
}

TEST(DemoLogGen, LevelsApproachSeventyTwentyTen) {
    DemoRng rng(11);
    std::map<std::string, int> counts;
    // With 100000 lines, the standard deviation of the INFO share is about sqrt(0.7 × 0.3 /
    // 100000) ≈ 0.0014. The 0.01 tolerance is roughly seven of those.
    constexpr int n = 100000;
    for (int i = 0; i < n; ++i) {
        std::string line = DemoLogGenerator::generate_log_at_time("tester", from_nanos(0), rng);
        auto body = line.substr(31);
        // The first word of a generic body is the level text.
        counts[body.substr(0, body.find(' '))]++;
    }
    // Exactly three distinct first words means no other level spelling ever appears.
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_NEAR(counts["INFO"] / double(n), 0.70, 0.01);
    EXPECT_NEAR(counts["WARN"] / double(n), 0.20, 0.01);
    EXPECT_NEAR(counts["ERROR"] / double(n), 0.10, 0.01);
}

TEST(DemoLogGen, HttpLines) {
    // The first client octet is fixed at 10 by the pattern. The last octet starts at 1, while the
    // middle two start at 0. Status pools are per level, so each level must use only its own
    // codes. Duration 10..499 spans 489, so both ends must appear.
    std::vector<Expect> ex = {
        pool("*", "level", {"INFO", "WARN", "ERROR"}),
        pool("*", "handler", {"HttpRequestHandler", "ApiController", "RequestDispatcher"}),
        range("*", "thread", 1, 99),
        range("*", "c1", 0, 254),
        range("*", "c2", 0, 254),
        range("*", "c3", 1, 254),
        pool("*", "method", {"GET", "POST", "PUT", "DELETE", "PATCH"}),
        pool("*", "path",
             {"/api/v1/users", "/api/v1/products", "/api/v1/orders", "/api/v1/auth/login", "/api/v1/health",
              "/api/v2/analytics", "/metrics"}),
        pool("ERROR", "status", {"500", "502", "503", "504"}),
        pool("WARN", "status", {"400", "401", "403", "404", "429"}),
        pool("INFO", "status", {"200", "201", "204", "304"}),
        range("*", "duration", 10, 499),
    };
    // api-gateway contains api, so it takes the Http family.
    auto obs = observe_family("api-gateway",
                              R"re((?P<level>\S+) (?P<handler>\S+) thread=(?P<thread>\d+) )re"
                              R"re(client=10\.(?P<c1>\d+)\.(?P<c2>\d+)\.(?P<c3>\d+) method=(?P<method>\S+) )re"
                              R"re(path=(?P<path>\S+) status=(?P<status>\d+) duration=(?P<duration>\d+)ms)re",
                              ex);
    check(obs, ex);
}

TEST(DemoLogGen, DatabaseLines) {
    // Operation, status and detail are compared as one joined string per level, so a row's three
    // parts must stay together. INFO durations 50..499 must reach both ends; the wider WARN and
    // ERROR spans need only stay inside.
    std::vector<Expect> ex = {
        pool("*", "table", {"users", "orders", "products", "sessions", "events"}),
        pool("ERROR", "op+status+detail",
             {"query|timeout|exceeded 30s limit", "transaction|deadlock|rolling back",
              "connection|exhausted|pool limit reached"}),
        pool("WARN", "op+status+detail",
             {"query|slow|exceeds threshold", "connection|high|approaching limit 95/100",
              "index|missing|unoptimized query path"}),
        pool("INFO", "op+status+detail",
             {"checkpoint|completed|wrote 1024 buffers", "vacuum|completed|reclaimed space",
              "replication|synced|lag within threshold"}),
        range("ERROR", "duration", 30000, 59999),
        range("WARN", "duration", 2000, 4999),
        range("INFO", "duration", 50, 499),
    };
    auto obs = observe_family("postgres",
                              R"re((?P<level>\S+) operation=(?P<op>\S+) table=(?P<table>\S+) )re"
                              R"re(duration=(?P<duration>\d+)ms status=(?P<status>\S+) detail="(?P<detail>[^"]*)")re",
                              ex);
    check(obs, ex);
}

TEST(DemoLogGen, CacheLines) {
    // Key and ttl are wide ranges, so only their bounds are checked. The ratio bands meet at 0.30
    // and 0.70, and each of those values is allowed at two levels: WARN reaches both, INFO starts
    // at 0.70 and ERROR tops out at 0.30.
    std::vector<Expect> ex = {
        range("*", "key", 1000, 9998),
        pool("*", "op", {"GET", "SET", "DEL", "EXPIRE"}),
        range("*", "ttl", 1800, 7199),
        real_range("ERROR", "ratio", 0.0, 0.30),
        real_range("WARN", "ratio", 0.30, 0.70),
        real_range("INFO", "ratio", 0.70, 0.99),
        pool("ERROR", "status+detail", {"error|connection refused to upstream", "oom|out of memory, evicting keys"}),
        pool("WARN", "status+detail", {"degraded|hit ratio below threshold", "pressure|memory usage high"}),
        pool("INFO", "status+detail", {"hit|cache hit", "miss|cache miss, fetched from source"}),
    };
    auto obs = observe_family("redis",
                              R"re((?P<level>\S+) operation=(?P<op>\S+) key=user:session:(?P<key>\d+) )re"
                              R"re(ttl=(?P<ttl>\d+)s hit_ratio=(?P<ratio>[0-9.]+) status=(?P<status>\S+) )re"
                              R"re(detail="(?P<detail>[^"]*)")re",
                              ex);
    check(obs, ex);
}

TEST(DemoLogGen, JobLines) {
    // Retry details appear with attempt numbers 1/5 through 4/5, and each must be seen. Job ids
    // 10000..99998 are only bounded, while queue depth 10..599 spans 589 and must reach both ends.
    std::vector<Expect> ex = {
        range("*", "job", 10000, 99998),
        range("*", "depth", 10, 599),
        range("ERROR", "duration", 30000, 59999),
        range("WARN", "duration", 5000, 14999),
        range("INFO", "duration", 100, 4999),
        pool("ERROR", "status+detail",
             {"timeout|exceeded time limit", "crashed|panic in worker task", "failed|unrecoverable error"}),
        pool("WARN", "status+detail",
             {"retry|attempt 1/5", "retry|attempt 2/5", "retry|attempt 3/5", "retry|attempt 4/5",
              "slow|exceeds expected duration", "backlog|queue depth increasing"}),
        pool("INFO", "status+detail", {"completed|processed successfully", "completed|finished with result"}),
    };
    auto obs = observe_family("worker",
                              R"re((?P<level>\S+) job_id=job_(?P<job>\d+) queue_depth=(?P<depth>\d+) )re"
                              R"re(duration=(?P<duration>\d+)ms status=(?P<status>\S+) detail="(?P<detail>[^"]*)")re",
                              ex);
    check(obs, ex);
}

TEST(DemoLogGen, GenericLines) {
    // Generic lines have no numeric fields. The INFO pool has four rows, all of which must appear
    // among the INFO lines.
    std::vector<Expect> ex = {
        pool("*", "component", {"metrics", "config", "service", "health", "scheduler"}),
        pool("ERROR", "action+status+detail",
             {"connect|failed|external service unavailable", "process|failed|unexpected error in loop",
              "allocate|failed|resource limit exceeded"}),
        pool("WARN", "action+status+detail",
             {"load|deprecated|configuration value outdated", "monitor|high|CPU usage at 85%",
              "monitor|low|disk space at 15%"}),
        pool("INFO", "action+status+detail",
             {"start|success|service initialized", "check|success|health check passed",
              "publish|success|metrics sent to monitoring", "run|success|background task completed"}),
    };
    // controller contains none of the family substrings, so it falls to Generic.
    auto obs = observe_family("controller",
                              R"re((?P<level>\S+) component=(?P<component>\S+) action=(?P<action>\S+) )re"
                              R"re(status=(?P<status>\S+) detail="(?P<detail>[^"]*)")re",
                              ex);
    check(obs, ex);
}

namespace {

// Member names in order with value kinds: s text, i integer, b boolean.
std::string shape(const nlohmann::ordered_json& j) {
    // Renders structure only. Objects keep member order as key:shape, arrays list their element
    // shapes, and scalars become s, i or b. Any other kind gives ?, which no expected shape
    // contains. For example, {"a":1,"t":["x","y"]} gives {a:i,t:[s,s]}.
    if (j.is_object()) {
        std::string s = "{";
        for (auto it = j.begin(); it != j.end(); ++it) {
            // A size above 1 means something already follows the opening brace, so a comma is
            // needed.
            if (s.size() > 1) s += ',';
            s += it.key() + ':' + shape(it.value());
        }
        return s + '}';
    }
    if (j.is_array()) {
        std::string s = "[";
        for (const auto& v : j) s += (s.size() > 1 ? "," : "") + shape(v);
        return s + ']';
    }
    if (j.is_string()) return "s";
    if (j.is_number_integer()) return "i";
    if (j.is_boolean()) return "b";
    return "?";
}

// Produces dotted paths such as user.id. Arrays become their string elements joined by commas, so
// tags read production,critical. Non-string scalars use their JSON text, so booleans read true or
// false and integers plain digits.
void flatten(const nlohmann::ordered_json& j, const std::string& path, std::map<std::string, std::string>& out) {
    if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            flatten(it.value(), path.empty() ? it.key() : path + '.' + it.key(), out);
        }
    } else if (j.is_array()) {
        std::string joined;
        // get<std::string> needs string elements. The shape check that runs before flatten already
        // fixes tags as [s,s].
        for (const auto& v : j) joined += (joined.empty() ? "" : ",") + v.get<std::string>();
        out[path] = joined;
    } else {
        out[path] = j.is_string() ? j.get<std::string>() : j.dump();
    }
}

}  // namespace

TEST(DemoLogGen, JsonLines) {
    // Every level shares the head and the tail. Only the block between them differs, and which one
    // appears depends on the level.
    const std::string common_head =
        "{level:s,service:s,event_type:s,user:{id:i,username:s,region:s},action:s,duration_ms:i,success:b,";
    const std::string common_tail = ",metadata:{ip:s,version:s,tags:[s,s]}}";
    const std::map<std::string, std::string> shapes = {
        {"ERROR", common_head + "error:{message:s,code:i,retry_count:i}" + common_tail},
        {"WARN", common_head + "warning:{message:s,threshold:i}" + common_tail},
        {"INFO", common_head + "request:{id:s,bytes_processed:i}" + common_tail},
    };
    // Version 4 form: the third group starts with 4, the fourth with 8, 9, a or b, and only
    // lowercase hex is allowed.
    const auto uuid_v4 = *Regex::compile("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

    Observed obs;
    std::set<std::string> request_ids;
    int infos = 0;
    DemoRng rng(3);
    for (int i = 0; i < kLinesPerFamily; ++i) {
        std::string line = DemoLogGenerator::generate_log_at_time("json-logger", utc(2025, 3, 1, 8, 0, 0), rng);
        std::string body = line.substr(31);
        // Non-throwing parse; a discarded result means the body was not valid JSON.
        auto j = nlohmann::ordered_json::parse(body, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << line;
        // Compact, members in the documented order, numbers bare.
        ASSERT_EQ(j.dump(), body);
        std::string level = j["level"].get<std::string>();
        ASSERT_TRUE(shapes.count(level)) << line;
        // The expected shape is chosen by the level member, so each level must carry exactly its
        // own block in its own key order.
        ASSERT_EQ(shape(j), shapes.at(level)) << line;

        std::map<std::string, std::string> fields;
        flatten(j, "", fields);
        auto ip = fields["metadata.ip"];
        // Splits the address into four octets so each one can be checked as the integer range
        // 1..254. The dotted original is then dropped.
        auto caps = Regex::compile(R"(^(\d+)\.(\d+)\.(\d+)\.(\d+)$)")->captures(ip);
        ASSERT_EQ(caps.size(), 5u) << ip;
        for (int k = 1; k <= 4; ++k) fields["ip" + std::to_string(k)] = std::string(*caps[k]);
        fields.erase("metadata.ip");
        // Request ids are random per line, so they are checked for form and uniqueness instead of
        // against a pool.
        if (level == "INFO") {
            ++infos;
            EXPECT_TRUE(uuid_v4.is_match(fields["request.id"])) << fields["request.id"];
            request_ids.insert(fields["request.id"]);
            fields.erase("request.id");
        }
        for (const auto& [k, v] : fields) observe(obs, level, k, v);
    }
    // The set size equals the INFO count only if no id repeated across the INFO lines.
    EXPECT_EQ(request_ids.size(), size_t(infos));

    // retry_count 0..4 and each ip octet 1..254 must reach both ends. duration_ms, user.id,
    // error.code, warning.threshold and bytes_processed span more than 600, so they are only
    // bounded.
    check(obs, {
                   pool("*", "level", {"INFO", "WARN", "ERROR"}),
                   pool("*", "service", {"event-processor", "data-pipeline", "notification-service"}),
                   range("*", "user.id", 1000, 99998),
                   range("*", "duration_ms", 10, 1999),
                   pool("*", "user.username", {"alice", "bob", "charlie", "diana", "eve"}),
                   pool("*", "user.region", {"us-east-1", "us-west-2", "eu-central-1", "ap-southeast-1"}),
                   range("*", "ip1", 1, 254),
                   range("*", "ip2", 1, 254),
                   range("*", "ip3", 1, 254),
                   range("*", "ip4", 1, 254),
                   pool("*", "metadata.version", {"1.0.0"}),
                   pool("ERROR", "event_type", {"payment_failed", "sync_error", "validation_error"}),
                   pool("ERROR", "action", {"process", "validate", "submit"}),
                   pool("ERROR", "success", {"false"}),
                   pool("ERROR", "error.message",
                        {"connection timeout", "invalid payload", "upstream service unavailable"}),
                   range("ERROR", "error.code", 5000, 5998),
                   range("ERROR", "error.retry_count", 0, 4),
                   pool("ERROR", "metadata.tags", {"production,critical"}),
                   pool("WARN", "event_type", {"rate_limited", "retry_attempt", "slow_response"}),
                   pool("WARN", "action", {"fetch", "send", "query"}),
                   pool("WARN", "success", {"true"}),
                   pool("WARN", "warning.message",
                        {"approaching rate limit", "retry attempt 2 of 3", "response time exceeded threshold"}),
                   range("WARN", "warning.threshold", 1000, 4999),
                   pool("WARN", "metadata.tags", {"production,monitoring"}),
                   pool("INFO", "event_type", {"user_action", "data_sync", "notification_sent"}),
                   pool("INFO", "action", {"login", "update", "create", "delete", "view"}),
                   pool("INFO", "success", {"true"}),
                   range("INFO", "request.bytes_processed", 100, 49999),
                   pool("INFO", "metadata.tags", {"production,standard"}),
               });
}

TEST(DemoLogGen, EveryLineCarriesTheParsablePrefixAndIsPlainText) {
    // Covers every family, including several Generic names, at three instants: one with a nonzero
    // fraction, the last nanosecond of a year, and one nanosecond before the epoch.
    const char* containers[] = {"api",        "nginx",      "postgres",     "redis", "json-logger",
                                "worker",     "tester",     "prometheus",   "grafana"};
    const Timestamp times[] = {utc(2025, 3, 1, 8, 15, 42, 120'000'000), utc(2025, 12, 31, 23, 59, 59, 999'999'999),
                               from_nanos(-1)};
    DemoRng rng(5);
    for (const char* c : containers) {
        for (Timestamp t : times) {
            for (int i = 0; i < 200; ++i) {
                std::string line = DemoLogGenerator::generate_log_at_time(c, t, rng);
                // Printable ASCII only: valid UTF-8, no line break, no escape sequence.
                for (unsigned char ch : line) ASSERT_TRUE(ch >= 0x20 && ch < 0x7f) << line;
                auto caps = line_pattern().captures(line);
                // Three captures are the whole match, the timestamp and the data.
                ASSERT_EQ(caps.size(), 3u) << line;
                // The unanchored pattern must still span the entire line.
                EXPECT_EQ(caps[0]->size(), line.size());
                ASSERT_EQ(caps[1]->size(), 30u);
                // Reading the prefix back must give the exact instant, nanoseconds included.
                EXPECT_EQ(parse_prefix(*caps[1]), t) << line;
                EXPECT_EQ(line[30], ' ');
                // The data part must begin directly after the single separator at offset 30.
                EXPECT_EQ(caps[2]->data(), line.data() + 31);
            }
        }
    }
}

TEST(DemoLogGen, FixedSeedIsReproducible) {
    const char* containers[] = {"api", "postgres", "redis", "json-logger", "worker", "tester"};
    // Each run starts a fresh engine, so two runs with the same seed draw identical raw sequences.
    // The lines cycle through six containers at instants 0..299 ns.
    auto run = [&](uint64_t seed) {
        DemoRng rng(seed);
        std::vector<std::string> lines;
        for (int i = 0; i < 300; ++i) {
            lines.push_back(DemoLogGenerator::generate_log_at_time(containers[i % 6], from_nanos(i), rng));
        }
        return lines;
    };
    EXPECT_EQ(run(42), run(42));
    // A different seed must change at least one of the 300 lines.
    EXPECT_NE(run(42), run(43));
}

TEST(DemoLogGen, ThreadEnginesAreIndependent) {
    // Concurrent callers each draw from their own engine (TSan covers the sharing).
    std::vector<std::vector<std::string>> per_thread(4);
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k) {
        // Calls the overload without an engine, which draws from one engine per calling thread.
        // Each thread appends only to its own vector, and the joins below come before any of them
        // is read.
        threads.emplace_back([&, k] {
            for (int i = 0; i < 500; ++i) {
                per_thread[k].push_back(DemoLogGenerator::generate_log_at_time("json-logger", from_nanos(0)));
            }
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& lines : per_thread) {
        for (const auto& l : lines) ASSERT_TRUE(line_pattern().is_match(l)) << l;
    }
    // Seeded from the entropy device, so no two threads repeat each other's lines.
    EXPECT_NE(per_thread[0], per_thread[1]);
    EXPECT_NE(per_thread[2], per_thread[3]);
}

TEST(DemoCluster, NamespacesPodsAndTheirLineFamilies) {
    EXPECT_EQ(demo_cluster::kContext, "demo-cluster");
    auto ns = demo_cluster::namespaces();
    EXPECT_EQ(std::vector<std::string_view>(ns.begin(), ns.end()),
              (std::vector<std::string_view>{"production", "staging", "development", "monitoring", "ingress"}));

    std::map<std::string_view, int> per_namespace;
    std::set<std::string_view> names;
    std::map<std::string_view, DemoFamily> family;
    // Counts pods per namespace, collects names for uniqueness, and records each container's
    // family. Containers shared by several pods collapse into one map entry.
    for (const auto& p : demo_cluster::pods()) {
        per_namespace[p.namespace_]++;
        names.insert(p.name);
        family[p.container] = DemoLogGenerator::family_of(p.container);
    }
    const std::map<std::string_view, int> want_counts{
        {"production", 7}, {"staging", 3}, {"development", 2}, {"monitoring", 3}, {"ingress", 2}};
    // 7 + 3 + 2 + 3 + 2 = 17, which equals the number of distinct names, so no pod name repeats.
    EXPECT_EQ(per_namespace, want_counts);
    EXPECT_EQ(names.size(), 17u);
    EXPECT_EQ(family, (std::map<std::string_view, DemoFamily>{{"api", DemoFamily::Http},
                                                              {"nginx", DemoFamily::Http},
                                                              {"postgres", DemoFamily::Database},
                                                              {"redis", DemoFamily::Cache},
                                                              {"json-logger", DemoFamily::Json},
                                                              {"worker", DemoFamily::Job},
                                                              {"tester", DemoFamily::Generic},
                                                              {"prometheus", DemoFamily::Generic},
                                                              {"grafana", DemoFamily::Generic},
                                                              {"alertmanager", DemoFamily::Generic},
                                                              {"controller", DemoFamily::Generic}}));
}

TEST(DemoCluster, ListingFollowsEntryOrderAndSkipsAllAndUnknown) {
    // Five nanoseconds past the hour, so the whole-hour age check below shows that ages are
    // subtracted from now itself rather than from a rounded hour.
    const Timestamp now = utc(2025, 3, 1, 12, 0, 0, 5);
    struct Case {
        std::vector<DemoNamespaceRef> entries;
        std::vector<std::string> pods;
    };
    // An entry with the flag set, a namespace not in the cluster, and a case variant of a real one
    // all yield no pods. Entries that match list their pods in entry order, here ingress before
    // staging.
    const Case cases[] = {
        {{{"", true}}, {}},
        {{{"kube-system", false}, {"Staging", false}}, {}},
        {{{"ingress", false}, {"", true}, {"staging", false}},
         {"nginx-ingress-controller-1", "nginx-ingress-controller-2", "api-server-staging-xyz123",
          "web-frontend-staging-abc456", "worker-staging-def789"}},
    };
    for (const auto& c : cases) {
        // Fresh engine per case; the listed names do not depend on the draws.
        DemoRng rng(9);
        auto listed = list_demo_pods(c.entries, now, rng);
        std::vector<std::string> got;
        for (const auto& p : listed) got.push_back(p.name);
        EXPECT_EQ(got, c.pods);
    }

    DemoRng rng(9);
    std::vector<DemoNamespaceRef> all_namespaces;
    for (auto n : demo_cluster::namespaces()) all_namespaces.push_back({std::string(n), false});
    auto listed = list_demo_pods(all_namespaces, now, rng);
    ASSERT_EQ(listed.size(), demo_cluster::pods().size());
    std::set<int64_t> ages;
    for (size_t i = 0; i < listed.size(); ++i) {
        const auto& want = demo_cluster::pods()[i];
        EXPECT_EQ(listed[i].name, want.name);
        EXPECT_EQ(listed[i].namespace_, want.namespace_);
        // Each listed pod carries exactly the one container named in the cluster table.
        EXPECT_EQ(listed[i].containers, std::vector<std::string>{std::string(want.container)});
        auto age = now - listed[i].created_at;
        // Ages are whole hours from 1 to 71.
        EXPECT_EQ(age % hours(1), nanoseconds(0));
        EXPECT_GE(age, hours(1));
        EXPECT_LE(age, hours(71));
        ages.insert(duration_cast<hours>(age).count());
    }
    EXPECT_GT(ages.size(), 1u);  // a new draw per pod

    // Listing again gives the same pods with new ages; the ends of the age range are 1 h and 71 h.
    auto again = list_demo_pods(all_namespaces, now, rng);
    ASSERT_EQ(again.size(), listed.size());
    bool any_differs = false;
    for (size_t i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i].name, listed[i].name);
        any_differs |= again[i].created_at != listed[i].created_at;
    }
    EXPECT_TRUE(any_differs);
    // A script of 0 gives every pod, including the first, the youngest age of 1 hour. The maximum
    // raw value gives 71 hours, checked on the last of the 17 pods at index 16.
    auto youngest = DemoRng::scripted({0});
    EXPECT_EQ(list_demo_pods(all_namespaces, now, youngest)[0].created_at, now - hours(1));
    auto oldest = DemoRng::scripted({UINT64_MAX});
    EXPECT_EQ(list_demo_pods(all_namespaces, now, oldest)[16].created_at, now - hours(71));
}
