#pragma once
// Synthetic container log lines for demo mode. A line looks like what the Kubernetes log API
// delivers with timestamps on: "<RFC 3339 UTC, nine fraction digits> <container text>", so the
// pipeline splits and parses it exactly like a real pod line. The text depends on the container
// name: HTTP request, database, cache, job, generic service lines, or one JSON object per line.
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/timestamp.hpp"

namespace corvane {

// The random source of the generator: a 64-bit Mersenne Twister, or a fixed script of raw values.
// Injected for reproducible output; the demo service uses the calling thread's own engine
// (demo_thread_rng), so worker threads never share one.
class DemoRng {
public:
    using result_type = uint64_t;

    explicit DemoRng(uint64_t seed) : engine_(seed) {}
    explicit DemoRng(std::seed_seq& seq) : engine_(seq) {}
    // Hands out `values` in order, then repeats the last one forever. A script of all zeros puts
    // every draw at the lower end of its range, all ones at the upper end.
    static DemoRng scripted(std::vector<uint64_t> values);

    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return UINT64_MAX; }
    result_type operator()() {
        if (script_.empty()) return engine_();
        uint64_t v = script_[next_];
        if (next_ + 1 < script_.size()) ++next_;
        return v;
    }

private:
    std::mt19937_64 engine_;
    std::vector<uint64_t> script_;
    size_t next_ = 0;
};

// The calling thread's engine, seeded once per thread from std::random_device.
DemoRng& demo_thread_rng();

// A whole number from lo to hi, both included (lo <= hi). Raw value 0 gives lo, the maximum hi.
int64_t demo_uniform(DemoRng& rng, int64_t lo, int64_t hi);

enum class DemoLevel { Info, Warn, Error };
enum class DemoFamily { Json, Http, Database, Cache, Job, Generic };

class DemoLogGenerator {
public:
    // One line without a line break, drawing from the calling thread's engine.
    static std::string generate_log_at_time(std::string_view container, Timestamp time);
    // The same, drawing from the given engine: equal seeds give equal lines.
    static std::string generate_log_at_time(std::string_view container, Timestamp time, DemoRng& rng);

    // Case-sensitive substring tests on the container name, first hit wins.
    static DemoFamily family_of(std::string_view container);
    // Level of a whole-number draw from 0 to 99: below 70 info, below 90 warn, else error.
    static DemoLevel level_for_draw(int x);
    // "%Y-%m-%dT%H:%M:%S.<9 digits>Z", always 30 characters for the representable range.
    static std::string timestamp_text(Timestamp time);
    // "INFO", "WARN", "ERROR".
    static std::string_view level_text(DemoLevel level);
};

// The fixed synthetic cluster of demo mode: one context, five namespaces, seventeen pods with one
// container each. The container name picks the pod's line family.
namespace demo_cluster {

inline constexpr std::string_view kContext = "demo-cluster";

struct Pod {
    std::string_view namespace_;
    std::string_view name;
    std::string_view container;
};

// In listing order.
std::span<const std::string_view> namespaces();
// In listing order within each namespace.
std::span<const Pod> pods();

}  // namespace demo_cluster

// A namespace entry as the pod listing receives it (plain stand-in for the shared record).
struct DemoNamespaceRef {
    std::string namespace_;
    bool is_all = false;
};

// A listed demo pod (plain stand-in for the shared record; always running, never selected).
struct DemoPodListing {
    std::string name;
    std::string namespace_;
    std::vector<std::string> containers;
    Timestamp created_at;
};

// The pods of the given entries in entry order, each namespace's pods in table order. "All"
// entries and names that are not demo namespaces contribute nothing. Every pod gets its own
// age: `now` minus a whole number of hours from 1 to 71.
std::vector<DemoPodListing> list_demo_pods(std::span<const DemoNamespaceRef> entries, Timestamp now, DemoRng& rng);

}  // namespace corvane
