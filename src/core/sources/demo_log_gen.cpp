/*
 * Produces synthetic log lines and pod listings for the demo cluster. generate_log_at_time writes
 * a timestamp, picks a level from one draw and a message family from the container name, and hands
 * the rest of the line to that family's writer, which fills it from fixed value tables with
 * further draws from the same engine. All integer draws go through demo_uniform, so a seeded or
 * scripted DemoRng gives the same lines on every standard library. demo_thread_rng gives each
 * thread its own seeded engine, and list_demo_pods pairs the fixed pod table with requested
 * namespaces and random start times.
 */
#include "core/sources/demo_log_gen.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "core/text/uuid.hpp"

namespace corvane {

namespace {

using Out = std::back_insert_iterator<std::string>;

// Inclusive at both ends, as demo_uniform is: draw(rng, 0, 99) yields one of 100 values.
int64_t draw(DemoRng& rng, int64_t lo, int64_t hi) { return demo_uniform(rng, lo, hi); }

// Uniform in [lo, hi) from the top 53 bits. Rounding of the scaled value can still land on hi,
// the excluded end; step back below it then.
double draw_real(DemoRng& rng, double lo, double hi) {
    // Shifting out 11 bits leaves 53, the mantissa width of a double, so the product with 2^-53 is
    // exact and lies in [0, 1).
    double unit = static_cast<double>(rng() >> 11) * 0x1.0p-53;
    double v = lo + unit * (hi - lo);
    return v < hi ? v : std::nextafter(hi, lo);
}

template <class T, size_t N>
const T& pick(DemoRng& rng, const std::array<T, N>& pool) {
    // N - 1 is the inclusive upper bound, so every one of the N entries can come up; for a 3-entry
    // table the index is 0, 1 or 2.
    return pool[static_cast<size_t>(draw(rng, 0, static_cast<int64_t>(N) - 1))];
}

// A version 4 UUID from the injected engine, so request ids are reproducible too.
std::string draw_uuid(DemoRng& rng) {
    Uuid u;
    // Two raw 64-bit draws fill the 16 bytes, most significant byte first.
    uint64_t a = rng();
    uint64_t b = rng();
    for (size_t i = 0; i < 8; ++i) {
        u.bytes[i] = static_cast<uint8_t>(a >> (56 - 8 * i));
        u.bytes[8 + i] = static_cast<uint8_t>(b >> (56 - 8 * i));
    }
    // Sets the version nibble to 4 and the top two bits of byte 8 to the variant bits 10, leaving
    // 122 random bits.
    u.bytes[6] = static_cast<uint8_t>((u.bytes[6] & 0x0f) | 0x40);
    u.bytes[8] = static_cast<uint8_t>((u.bytes[8] & 0x3f) | 0x80);
    return u.to_string();
}

using sv = std::string_view;

// Status and detail text of one message; Triple adds the operation, so a row's texts are always
// used together and never mixed across rows.
struct Pair {
    sv status;
    sv detail;
};
struct Triple {
    sv op;
    sv status;
    sv detail;
};

// ---------------------------------------------------------------- JSON family

constexpr std::array<sv, 3> kJsonServices{"event-processor", "data-pipeline", "notification-service"};
constexpr std::array<sv, 5> kUsernames{"alice", "bob", "charlie", "diana", "eve"};
constexpr std::array<sv, 4> kRegions{"us-east-1", "us-west-2", "eu-central-1", "ap-southeast-1"};
constexpr std::array<sv, 3> kErrorEvents{"payment_failed", "sync_error", "validation_error"};
constexpr std::array<sv, 3> kWarnEvents{"rate_limited", "retry_attempt", "slow_response"};
constexpr std::array<sv, 3> kInfoEvents{"user_action", "data_sync", "notification_sent"};
constexpr std::array<sv, 3> kErrorActions{"process", "validate", "submit"};
constexpr std::array<sv, 3> kWarnActions{"fetch", "send", "query"};
constexpr std::array<sv, 5> kInfoActions{"login", "update", "create", "delete", "view"};
constexpr std::array<sv, 3> kErrorMessages{"connection timeout", "invalid payload", "upstream service unavailable"};
constexpr std::array<sv, 3> kWarnMessages{"approaching rate limit", "retry attempt 2 of 3",
                                          "response time exceeded threshold"};

// Every pool value above is plain ASCII without quotes or backslashes, so nothing needs escaping.
void json_body(Out out, DemoLevel level, DemoRng& rng) {
    sv service = pick(rng, kJsonServices);
    // Bounds are inclusive: user ids fall in 1000..99998 and durations in 10..1999 ms.
    int64_t user_id = draw(rng, 1000, 99998);
    int64_t duration = draw(rng, 10, 1999);
    sv username = pick(rng, kUsernames);
    sv region = pick(rng, kRegions);
    int64_t ip[4];
    // Each address octet is drawn from 1..254.
    for (auto& part : ip) part = draw(rng, 1, 254);

    sv event;
    sv action;
    sv tag;
    switch (level) {
        case DemoLevel::Error:
            // The level-dependent draws come after the shared ones above, so a scripted engine
            // feeds the same values to the same fields for a given level.
            event = pick(rng, kErrorEvents);
            action = pick(rng, kErrorActions);
            tag = "critical";
            break;
        case DemoLevel::Warn:
            event = pick(rng, kWarnEvents);
            action = pick(rng, kWarnActions);
            tag = "monitoring";
            break;
        case DemoLevel::Info:
            event = pick(rng, kInfoEvents);
            action = pick(rng, kInfoActions);
            tag = "standard";
            break;
    }

    // Doubled braces are literal braces in fmt; this opens the object and ends with a comma for
    // the level-specific member written next.
    fmt::format_to(out,
                   R"({{"level":"{}","service":"{}","event_type":"{}",)"
                   R"("user":{{"id":{},"username":"{}","region":"{}"}},)"
                   R"("action":"{}","duration_ms":{},"success":{},)",
                   DemoLogGenerator::level_text(level), service, event, user_id, username, region, action, duration,
                   level == DemoLevel::Error ? "false" : "true");
    switch (level) {
        case DemoLevel::Error: {
            sv message = pick(rng, kErrorMessages);
            int64_t code = draw(rng, 5000, 5998);
            int64_t retries = draw(rng, 0, 4);
            fmt::format_to(out, R"("error":{{"message":"{}","code":{},"retry_count":{}}},)", message, code, retries);
            break;
        }
        case DemoLevel::Warn: {
            sv message = pick(rng, kWarnMessages);
            int64_t threshold = draw(rng, 1000, 4999);
            fmt::format_to(out, R"("warning":{{"message":"{}","threshold":{}}},)", message, threshold);
            break;
        }
        case DemoLevel::Info: {
            std::string request_id = draw_uuid(rng);
            int64_t bytes = draw(rng, 100, 49999);
            fmt::format_to(out, R"("request":{{"id":"{}","bytes_processed":{}}},)", request_id, bytes);
            break;
        }
    }
    // The four closing braces emit two: the end of metadata and the end of the whole object, so
    // every body is one complete JSON object.
    fmt::format_to(out, R"("metadata":{{"ip":"{}.{}.{}.{}","version":"1.0.0","tags":["production","{}"]}}}})", ip[0],
                   ip[1], ip[2], ip[3], tag);
}

// ---------------------------------------------------------------- HTTP family

constexpr std::array<sv, 3> kHandlers{"HttpRequestHandler", "ApiController", "RequestDispatcher"};
constexpr std::array<sv, 5> kMethods{"GET", "POST", "PUT", "DELETE", "PATCH"};
constexpr std::array<sv, 7> kPaths{"/api/v1/users",  "/api/v1/products",  "/api/v1/orders", "/api/v1/auth/login",
                                   "/api/v1/health", "/api/v2/analytics", "/metrics"};
constexpr std::array<int, 4> kErrorStatus{500, 502, 503, 504};
constexpr std::array<int, 5> kWarnStatus{400, 401, 403, 404, 429};
constexpr std::array<int, 4> kInfoStatus{200, 201, 204, 304};

void http_message(Out out, DemoLevel level, DemoRng& rng) {
    sv handler = pick(rng, kHandlers);
    int64_t thread = draw(rng, 1, 99);
    sv method = pick(rng, kMethods);
    sv path = pick(rng, kPaths);
    // Status codes follow the level: 5xx for Error, 4xx for Warn, 2xx or 304 for Info.
    int status = level == DemoLevel::Error  ? pick(rng, kErrorStatus)
                 : level == DemoLevel::Warn ? pick(rng, kWarnStatus)
                                            : pick(rng, kInfoStatus);
    int64_t duration = draw(rng, 10, 499);
    // The client address always lies in 10.x.x.x; only the last octet excludes zero.
    int64_t c1 = draw(rng, 0, 254);
    int64_t c2 = draw(rng, 0, 254);
    int64_t c3 = draw(rng, 1, 254);
    fmt::format_to(out, "{} thread={} client=10.{}.{}.{} method={} path={} status={} duration={}ms", handler, thread,
                   c1, c2, c3, method, path, status, duration);
}

// ---------------------------------------------------------------- database family

constexpr std::array<sv, 5> kTables{"users", "orders", "products", "sessions", "events"};
constexpr std::array<Triple, 3> kDbError{{{"query", "timeout", "exceeded 30s limit"},
                                          {"transaction", "deadlock", "rolling back"},
                                          {"connection", "exhausted", "pool limit reached"}}};
constexpr std::array<Triple, 3> kDbWarn{{{"query", "slow", "exceeds threshold"},
                                         {"connection", "high", "approaching limit 95/100"},
                                         {"index", "missing", "unoptimized query path"}}};
constexpr std::array<Triple, 3> kDbInfo{{{"checkpoint", "completed", "wrote 1024 buffers"},
                                         {"vacuum", "completed", "reclaimed space"},
                                         {"replication", "synced", "lag within threshold"}}};

void database_message(Out out, DemoLevel level, DemoRng& rng) {
    sv table = pick(rng, kTables);
    const Triple* t = nullptr;
    int64_t duration = 0;
    switch (level) {
        case DemoLevel::Error:
            t = &pick(rng, kDbError);
            // Durations grow with the level: 30 to 60 s for Error, 2 to 5 s for Warn, under half a
            // second for Info.
            duration = draw(rng, 30000, 59999);
            break;
        case DemoLevel::Warn:
            t = &pick(rng, kDbWarn);
            duration = draw(rng, 2000, 4999);
            break;
        case DemoLevel::Info:
            t = &pick(rng, kDbInfo);
            duration = draw(rng, 50, 499);
            break;
    }
    fmt::format_to(out, "operation={} table={} duration={}ms status={} detail=\"{}\"", t->op, table, duration,
                   t->status, t->detail);
}

// ---------------------------------------------------------------- cache family

constexpr std::array<sv, 4> kCacheOps{"GET", "SET", "DEL", "EXPIRE"};
constexpr std::array<Pair, 2> kCacheError{{{"error", "connection refused to upstream"},
                                           {"oom", "out of memory, evicting keys"}}};
constexpr std::array<Pair, 2> kCacheWarn{{{"degraded", "hit ratio below threshold"},
                                          {"pressure", "memory usage high"}}};
constexpr std::array<Pair, 2> kCacheInfo{{{"hit", "cache hit"}, {"miss", "cache miss, fetched from source"}}};

void cache_message(Out out, DemoLevel level, DemoRng& rng) {
    int64_t key = draw(rng, 1000, 9998);
    sv op = pick(rng, kCacheOps);
    int64_t ttl = draw(rng, 1800, 7199);
    double ratio = 0;
    const Pair* p = nullptr;
    switch (level) {
        case DemoLevel::Error:
            // The ratio ranges meet at 0.3 and 0.7 without sharing a drawn value, because
            // draw_real excludes the upper end; Warn draws lie in [0.3, 0.7).
            ratio = draw_real(rng, 0.0, 0.3);
            p = &pick(rng, kCacheError);
            break;
        case DemoLevel::Warn:
            ratio = draw_real(rng, 0.3, 0.7);
            p = &pick(rng, kCacheWarn);
            break;
        case DemoLevel::Info:
            ratio = draw_real(rng, 0.7, 0.99);
            p = &pick(rng, kCacheInfo);
            break;
    }
    // The ratio prints with two decimals, e.g. 0.4567 as 0.46.
    fmt::format_to(out, "operation={} key=user:session:{} ttl={}s hit_ratio={:.2f} status={} detail=\"{}\"", op, key,
                   ttl, ratio, p->status, p->detail);
}

// ---------------------------------------------------------------- job family

constexpr std::array<Pair, 3> kJobError{{{"timeout", "exceeded time limit"},
                                         {"crashed", "panic in worker task"},
                                         {"failed", "unrecoverable error"}}};
// The first warn pair's detail carries a drawn attempt number; see job_message.
constexpr std::array<Pair, 3> kJobWarn{{{"retry", ""},
                                        {"slow", "exceeds expected duration"},
                                        {"backlog", "queue depth increasing"}}};
constexpr std::array<Pair, 2> kJobInfo{{{"completed", "processed successfully"},
                                        {"completed", "finished with result"}}};

void job_message(Out out, DemoLevel level, DemoRng& rng) {
    int64_t job = draw(rng, 10000, 99998);
    int64_t depth = draw(rng, 10, 599);
    int64_t duration = 0;
    const Pair* p = nullptr;
    switch (level) {
        case DemoLevel::Error:
            duration = draw(rng, 30000, 59999);
            p = &pick(rng, kJobError);
            break;
        case DemoLevel::Warn:
            duration = draw(rng, 5000, 14999);
            p = &pick(rng, kJobWarn);
            break;
        case DemoLevel::Info:
            duration = draw(rng, 100, 4999);
            p = &pick(rng, kJobInfo);
            break;
    }
    // The detail's opening quote is written here and its closing quote by whichever branch
    // follows.
    fmt::format_to(out, "job_id=job_{} queue_depth={} duration={}ms status={} detail=\"", job, depth, duration,
                   p->status);
    // The retry row is recognised by its address, not by its empty detail text; the attempt drawn
    // is 1..4 of 5.
    if (p == &kJobWarn[0]) {
        fmt::format_to(out, "attempt {}/5\"", draw(rng, 1, 4));
    } else {
        fmt::format_to(out, "{}\"", p->detail);
    }
}

// ---------------------------------------------------------------- generic family

constexpr std::array<sv, 5> kComponents{"metrics", "config", "service", "health", "scheduler"};
constexpr std::array<Triple, 3> kGenericError{{{"connect", "failed", "external service unavailable"},
                                               {"process", "failed", "unexpected error in loop"},
                                               {"allocate", "failed", "resource limit exceeded"}}};
constexpr std::array<Triple, 3> kGenericWarn{{{"load", "deprecated", "configuration value outdated"},
                                              {"monitor", "high", "CPU usage at 85%"},
                                              {"monitor", "low", "disk space at 15%"}}};
constexpr std::array<Triple, 4> kGenericInfo{{{"start", "success", "service initialized"},
                                              {"check", "success", "health check passed"},
                                              {"publish", "success", "metrics sent to monitoring"},
                                              {"run", "success", "background task completed"}}};

void generic_message(Out out, DemoLevel level, DemoRng& rng) {
    sv component = pick(rng, kComponents);
    // Only one table draw happens whatever the level, and it follows the component draw.
    const Triple* t = level == DemoLevel::Error  ? &pick(rng, kGenericError)
                      : level == DemoLevel::Warn ? &pick(rng, kGenericWarn)
                                                 : &pick(rng, kGenericInfo);
    fmt::format_to(out, "component={} action={} status={} detail=\"{}\"", component, t->op, t->status, t->detail);
}

void append_timestamp(Out out, Timestamp time) {
    using namespace std::chrono;
    // Split by hand with floor division: chrono's floor<days> on nanoseconds overflows near the ends
    // of the 64-bit range, and times before the epoch must still give a fraction in [0, 1 s).
    constexpr int64_t kNanosPerSec = 1'000'000'000;
    constexpr int64_t kSecsPerDay = 86'400;
    // E.g. ns = -1: secs 0 and frac -1 become secs -1 and frac 999999999; then day 0 and sod -1
    // become day -1 and sod 86399, printed as 1969-12-31T23:59:59.999999999Z.
    int64_t ns = to_nanos(time);
    int64_t secs = ns / kNanosPerSec;
    int64_t frac = ns % kNanosPerSec;
    // C++ division truncates toward zero, so a negative remainder means the floor is one lower.
    if (frac < 0) {
        frac += kNanosPerSec;
        --secs;
    }
    int64_t day = secs / kSecsPerDay;
    int64_t sod = secs % kSecsPerDay;
    if (sod < 0) {
        sod += kSecsPerDay;
        --day;
    }
    // days counts from the Unix epoch, so sys_days turns the day number straight into a civil
    // date.
    year_month_day ymd{sys_days(days(day))};
    // {:09} keeps the fraction's leading zeros, e.g. 5000000 ns prints as 005000000.
    fmt::format_to(out, "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09}Z", static_cast<int>(ymd.year()),
                   static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), sod / 3600, sod / 60 % 60,
                   sod % 60, frac);
}

}  // namespace

// Multiply-and-shift of the raw 64-bit value. Unlike std::uniform_int_distribution this never
// rejects (a fixed script cannot loop), gives the same lines on every standard library, and maps
// 0 to lo and the maximum to hi. The bias of at most (hi - lo + 1) / 2^64 is far below anything a
// demo can show.
int64_t demo_uniform(DemoRng& rng, int64_t lo, int64_t hi) {
    // Unsigned throughout, so even the full 64-bit range neither overflows nor divides.
    auto span = static_cast<unsigned __int128>(static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo)) + 1;
    // With lo 0 and hi 99 the span is 100; a raw value of 2^63 gives offset 50, and 2^64 - 1 gives
    // 99, the top value, since the product stays below 100 * 2^64.
    auto offset = static_cast<uint64_t>((static_cast<unsigned __int128>(rng()) * span) >> 64);
    // Adding in unsigned and casting back wraps to the right signed value even for negative lo,
    // e.g. lo -5 and offset 3 give -2.
    return static_cast<int64_t>(static_cast<uint64_t>(lo) + offset);
}

DemoRng DemoRng::scripted(std::vector<uint64_t> values) {
    DemoRng rng(0);
    // An empty script gets a single zero, so the script held is never empty.
    if (values.empty()) values.push_back(0);
    rng.script_ = std::move(values);
    return rng;
}

DemoRng& demo_thread_rng() {
    // thread_local: each thread seeds its own engine on first use and never shares it, so draws
    // need no lock.
    thread_local DemoRng rng = [] {
        std::seed_seq seq{[] {
            try {
                std::random_device dev;
                // Two device draws are combined into the one seed value.
                return (static_cast<uint64_t>(dev()) << 32) ^ dev();
            } catch (...) {
                // No entropy device: the clock still gives every run different demo data.
                return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            }
        }()};
        return DemoRng(seq);
    }();
    return rng;
}

std::string DemoLogGenerator::generate_log_at_time(std::string_view container, Timestamp time) {
    return generate_log_at_time(container, time, demo_thread_rng());
}

std::string DemoLogGenerator::generate_log_at_time(std::string_view container, Timestamp time, DemoRng& rng) {
    std::string line;
    // Room for a typical line, so the appends below rarely reallocate.
    line.reserve(384);
    auto out = std::back_inserter(line);
    append_timestamp(out, time);
    line.push_back(' ');

    // The level is drawn before any family draw, so with a scripted engine the first value always
    // decides the level.
    DemoLevel level = level_for_draw(static_cast<int>(draw(rng, 0, 99)));
    DemoFamily family = family_of(container);
    // JSON bodies carry the level in their own level field, so the text prefix is left out for
    // them.
    if (family != DemoFamily::Json) {
        line.append(level_text(level));
        line.push_back(' ');
    }
    switch (family) {
        case DemoFamily::Json: json_body(out, level, rng); break;
        case DemoFamily::Http: http_message(out, level, rng); break;
        case DemoFamily::Database: database_message(out, level, rng); break;
        case DemoFamily::Cache: cache_message(out, level, rng); break;
        case DemoFamily::Job: job_message(out, level, rng); break;
        case DemoFamily::Generic: generic_message(out, level, rng); break;
    }
    return line;
}

DemoFamily DemoLogGenerator::family_of(std::string_view c) {
    auto has = [c](std::string_view s) { return c.find(s) != std::string_view::npos; };
    // The order settles overlaps: json-logger matches json before anything else, a name with both
    // api and cache is Http, and names such as prometheus or controller fall through to Generic.
    if (has("json")) return DemoFamily::Json;
    if (has("api") || has("nginx")) return DemoFamily::Http;
    if (has("postgres") || has("database")) return DemoFamily::Database;
    if (has("redis") || has("cache")) return DemoFamily::Cache;
    if (has("worker")) return DemoFamily::Job;
    return DemoFamily::Generic;
}

DemoLevel DemoLogGenerator::level_for_draw(int x) {
    // Splits 0..99 into 70 Info, 20 Warn and 10 Error values.
    if (x < 70) return DemoLevel::Info;
    if (x < 90) return DemoLevel::Warn;
    return DemoLevel::Error;
}

std::string_view DemoLogGenerator::level_text(DemoLevel level) {
    switch (level) {
        case DemoLevel::Info: return "INFO";
        case DemoLevel::Warn: return "WARN";
        case DemoLevel::Error: return "ERROR";
    }
    // Reached only for a value outside the three enumerators, which then reads as INFO.
    return "INFO";
}

std::string DemoLogGenerator::timestamp_text(Timestamp time) {
    std::string s;
    // The format is 30 characters for four-digit years: 10 for the date, T, 8 for the time, the
    // dot, 9 for the fraction and Z.
    s.reserve(30);
    append_timestamp(std::back_inserter(s), time);
    return s;
}

namespace demo_cluster {

namespace {
constexpr std::array<std::string_view, 5> kNamespaces{"production", "staging", "development", "monitoring",
                                                      "ingress"};
// Container names choose the message family through family_of: api and nginx give Http, postgres
// Database, redis Cache, worker Job, json-logger Json, all others Generic.
constexpr std::array<Pod, 17> kPods{{
    {"production", "api-server-7d9f8b5c4-xk2p9", "api"},
    {"production", "api-server-7d9f8b5c4-m8n3q", "api"},
    {"production", "web-frontend-6c5d4b3a2-r7t9w", "nginx"},
    {"production", "web-frontend-6c5d4b3a2-h4k6m", "nginx"},
    {"production", "database-primary-0", "postgres"},
    {"production", "cache-redis-5f8e7d6c-p3q5r", "redis"},
    {"production", "event-processor-8a7b6c5d-j2k4m", "json-logger"},
    {"staging", "api-server-staging-xyz123", "api"},
    {"staging", "web-frontend-staging-abc456", "nginx"},
    {"staging", "worker-staging-def789", "worker"},
    {"development", "api-dev-local-1", "api"},
    {"development", "test-runner-3f2e1d", "tester"},
    {"monitoring", "prometheus-server-0", "prometheus"},
    {"monitoring", "grafana-7b8c9d-xyz", "grafana"},
    {"monitoring", "alertmanager-5e6f7g-abc", "alertmanager"},
    {"ingress", "nginx-ingress-controller-1", "controller"},
    {"ingress", "nginx-ingress-controller-2", "controller"},
}};
}  // namespace

std::span<const std::string_view> namespaces() { return kNamespaces; }
std::span<const Pod> pods() { return kPods; }

}  // namespace demo_cluster

std::vector<DemoPodListing> list_demo_pods(std::span<const DemoNamespaceRef> entries, Timestamp now, DemoRng& rng) {
    std::vector<DemoPodListing> out;
    for (const auto& entry : entries) {
        // Entries standing for all namespaces add nothing; a namespace given twice lists its pods
        // twice, and one not in the table lists none.
        if (entry.is_all) continue;
        for (const auto& pod : demo_cluster::pods()) {
            if (pod.namespace_ != entry.namespace_) continue;
            // Each pod's start time is 1 to 71 whole hours before now, drawn from the caller's
            // engine in listing order.
            out.push_back({std::string(pod.name), entry.namespace_, {std::string(pod.container)},
                           now - std::chrono::hours(demo_uniform(rng, 1, 71))});
        }
    }
    return out;
}

}  // namespace corvane
