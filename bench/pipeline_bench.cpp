// Throughput of one tab's pipeline, each figure against a baseline measured in the same run.
//
//   ingest_lines_per_s_N, ingest_vs_regex_baseline_N: 5,000,000 pod lines from 4 containers
//     (reading threads sending one line at a time), N live searches, facet columns Pod and
//     Container; the ratio of the pipeline's time to one thread running the same N regexes once
//     over the same lines.
//   out_of_order_ratio: 50 containers' backlogs arriving one container after another, against
//     the same lines arriving in time order: the median of the ratios of kBacklogPairs pairs of
//     runs, the two of a pair right after one another (one run alone says little).
//   add_search_lines_per_s: a search added over 5,000,000 stored lines.
//   apply_filters_lines_per_s, column_set_lines_per_s: facet filters applied (half the pods
//     included), and a column set applied under them, over the same stored lines: each the
//     median of three, until a line sent after the message is in the store.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.hpp"
#include "core/pipeline/line_packer.hpp"
#include "core/pipeline/log_stream.hpp"
#include "core/runtime/system/worker_pool.hpp"

using namespace corvane;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr size_t kIngestLines = 5'000'000;
constexpr int kIngestContainers = 4;
constexpr int kBacklogContainers = 50;
constexpr size_t kBacklogPer = 20'000;
constexpr int kBacklogPairs = 7;

struct Lines {
    std::string buf;
    std::vector<uint32_t> off;  // line i is buf[off[i], off[i+1])
    std::vector<uint32_t> container;
    std::string_view at(size_t i) const { return std::string_view(buf).substr(off[i], off[i + 1] - off[i]); }
    size_t size() const { return off.size() - 1; }
};

// A line of container c at time step t (nanoseconds after a fixed start).
void append_line(std::string& out, uint64_t t, uint64_t k) {
    static const char* const kPaths[] = {"/api/v1/items", "/api/v1/orders", "/healthz", "/api/v2/users", "/metrics"};
    const int64_t ns = int64_t(1'714'557'600) * 1'000'000'000 + int64_t(t) * 1000;
    const int64_t sec = ns / 1'000'000'000;
    const int64_t frac = ns % 1'000'000'000;
    const int64_t s = sec % 60, m = sec / 60 % 60, h = sec / 3600 % 24;
    char head[64];
    std::snprintf(head, sizeof head, "2024-05-01T%02lld:%02lld:%02lld.%09lldZ ", (long long)h, (long long)m,
                  (long long)s, (long long)frac);
    out += head;
    const uint64_t r = (k * 2654435761u) ^ (k >> 7);
    char body[256];
    if (r % 50 == 0) {
        std::snprintf(body, sizeof body,
                      "level=error msg=\"upstream timeout after %llums\" path=%s user=%llu trace=%016llx",
                      (unsigned long long)(r % 9000 + 1000), kPaths[r % 5], (unsigned long long)(r % 1000),
                      (unsigned long long)(r * 0x9E3779B97F4A7C15ull));
    } else {
        std::snprintf(body, sizeof body,
                      "level=%s msg=\"request handled\" method=GET path=%s/%llu status=%d latency=%llums user=%llu",
                      r % 10 == 0 ? "warn" : "info", kPaths[r % 5], (unsigned long long)(r % 100000),
                      r % 17 == 0 ? 404 : 200, (unsigned long long)(r % 500), (unsigned long long)(r % 1000));
    }
    out += body;
}

// Lines interleaved in time across containers; in arrival order per container.
Lines make_lines(size_t n, int containers) {
    Lines l;
    l.buf.reserve(n * 130);
    l.off.reserve(n + 1);
    l.container.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        l.off.push_back(uint32_t(l.buf.size()));
        append_line(l.buf, i, i);
        l.container.push_back(uint32_t(i % containers));
    }
    l.off.push_back(uint32_t(l.buf.size()));
    return l;
}

std::vector<std::string> search_patterns(size_t n) {
    std::vector<std::string> base = {"error|fatal", R"(user=4[0-9]{2}\b)", R"(timeout after \d+ms)"};
    const char* const extra[] = {
        "status=404",   R"(latency=49\dms)", "/healthz",           R"(trace=ff)",     "method=POST",
        R"(user=99\d)", "level=warn",        R"(orders/\d*77\b)",  "panic",           R"(latency=\d{3}ms)",
        "/metrics",     R"(items/1234\d)",   "connection refused", R"(users/\d+5\b)", R"(status=5\d\d)",
        R"(user=1\b)",  "deadline exceeded"};
    std::vector<std::string> out;
    for (size_t i = 0; i < n; ++i) out.push_back(i < base.size() ? base[i] : extra[(i - base.size()) % 17]);
    return out;
}

struct Run {
    double seconds = 0;
    WatchReceiver<bool> stop;  // as a reading task would hold it until the tab closes
    LogStreamData handle;
};

// Feeds `order` (indexes into `lines`) through a fresh pipeline with one thread per container,
// each sending its lines in the given order; returns when the store holds them all.
Run ingest(Runtime& rt, const Lines& lines, const std::vector<uint32_t>& order, int containers,
           const std::vector<std::string>& patterns) {
    std::vector<SavedSearch> saved;
    for (const auto& p : patterns)
        saved.push_back(SavedSearch{Uuid::new_v4(), p, *Regex::compile(p), Color32::rgb(1, 1, 1)});
    // The repaint callback outlives this call (the task runs until the handle goes).
    struct Watch {
        std::atomic<bool> full{false};
        std::mutex mu;
        std::shared_ptr<LineStore> store;
        size_t n = 0;
    };
    auto watch = std::make_shared<Watch>();
    watch->n = order.size();
    auto parts = create_log_stream(
        rt, saved,
        [watch] {
            std::lock_guard l(watch->mu);
            if (watch->store && watch->store->read()->size() == watch->n) watch->full = true;
        },
        true);
    {
        std::lock_guard l(watch->mu);
        watch->store = parts.handle.all_lines;
    }
    auto& full = watch->full;
    std::vector<std::vector<uint32_t>> per(containers);
    for (uint32_t i : order) per[lines.container[i]].push_back(i);
    std::vector<FieldsRef> fields;
    for (int c = 0; c < containers; ++c) {
        fields.push_back(FieldSet::make(Json{{"Pod", "checkout-7d9f8c-" + std::to_string(c)}, {"Container", "app"}}));
    }
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> producers;
    const bool one_thread = containers > 8;  // backlogs: one reader replays containers one after another
    const int threads = one_thread ? 1 : containers;
    for (int t = 0; t < threads; ++t) {
        producers.emplace_back([&, t, tx = parts.lines]() mutable {
            ++ready;
            while (!go.load()) std::this_thread::yield();
            // As a pod's reading task hands its lines over: each line's text arrives as a string of
            // its own, which the reader packs (LinePacker) and frees.
            LinePacker texts;
            auto message = [&](uint32_t i, const FieldsRef& f) {
                const std::string text(lines.at(i));
                return texts.line(text, f);
            };
            if (one_thread) {
                for (uint32_t i : order) (void)tx.send(message(i, fields[lines.container[i]]));
            } else {
                for (uint32_t i : per[t]) (void)tx.send(message(i, fields[t]));
            }
        });
    }
    while (ready.load() < threads) std::this_thread::yield();
    const auto t0 = Clock::now();
    go = true;
    while (!full.load()) std::this_thread::sleep_for(200us);
    const auto t1 = Clock::now();
    for (auto& p : producers) p.join();
    Run r;
    r.seconds = std::chrono::duration<double>(t1 - t0).count();
    r.stop = std::move(parts.stop_receiver);
    r.handle = std::move(parts.handle);
    return r;
}

std::vector<uint32_t> identity(const Lines& lines) {
    std::vector<uint32_t> order(lines.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    return order;
}

// Each container's lines in time order, one container after another.
std::vector<uint32_t> container_after_container(const Lines& lines) {
    std::vector<uint32_t> order;
    order.reserve(lines.size());
    for (int c = 0; c < kBacklogContainers; ++c) {
        for (uint32_t i = 0; i < lines.size(); ++i) {
            if (lines.container[i] == uint32_t(c)) order.push_back(i);
        }
    }
    return order;
}

// The lines of `from` in the order `order`, laid out in that order: a reader's reads are then
// sequential whatever the order, as a real reader's are.
Lines laid_out(const Lines& from, const std::vector<uint32_t>& order) {
    Lines out;
    out.buf.reserve(from.buf.size());
    out.off.reserve(order.size() + 1);
    out.container.reserve(order.size());
    for (uint32_t i : order) {
        out.off.push_back(uint32_t(out.buf.size()));
        out.buf.append(from.at(i));
        out.container.push_back(from.container[i]);
    }
    out.off.push_back(uint32_t(out.buf.size()));
    return out;
}

// The time of a run, once its tab is gone: closing a tab frees its lines on the tab's task, and
// that must not overlap the next timed run.
double settled(Run run) {
    std::weak_ptr<LineStore> store = run.handle.all_lines;
    const double seconds = run.seconds;
    { Run gone = std::move(run); }
    while (!store.expired()) std::this_thread::sleep_for(1ms);
    return seconds;
}

double regex_baseline(const Lines& lines, const std::vector<std::string>& patterns) {
    std::vector<Regex> res;
    for (const auto& p : patterns) res.push_back(*Regex::compile(p));
    size_t hits = 0;
    const auto t0 = Clock::now();
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto text = lines.at(i);
        for (const auto& re : res) hits += re.is_match(text);
    }
    const auto t1 = Clock::now();
    std::printf("# baseline: %zu regexes, %zu hits\n", res.size(), hits);
    return std::chrono::duration<double>(t1 - t0).count();
}

// Seconds from adding a selective search over a tab's stored lines until it is in the tab's list
// with its results.
double add_search_seconds(SharedSearchSvc& svc) {
    const size_t before = svc.read()->searches.size();
    const auto t0 = Clock::now();
    (void)svc.read()->sender().search(std::nullopt, "added", R"(latency=3\d\dms user=7)", std::nullopt);
    while (svc.read()->searches.size() == before) std::this_thread::sleep_for(100us);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Seconds from sending `m` until a line sent after it is stored: the message was handled.
double handled_seconds(Run& run, WorkerMsg m) {
    auto& svc = *run.handle.search_svc;
    const size_t before = run.handle.all_lines->read()->size();
    TabSender tx = svc.read()->sender();
    const auto t0 = Clock::now();
    (void)tx.send(std::move(m));
    (void)tx.send(WorkerMsg::log_line("2024-05-01T23:59:59.000000000Z after the pass"));
    while (run.handle.all_lines->read()->size() == before) std::this_thread::sleep_for(100us);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// apply_filters_lines_per_s and column_set_lines_per_s over the stored lines of `run`.
void passes_figures(Run& run) {
    const double n = double(run.handle.all_lines->read()->size());
    std::vector<double> filters, columns;
    for (int rep = 0; rep < 3; ++rep) {
        FacetFilters f;
        f.set("Pod", "checkout-7d9f8c-0", FilterMode::Include);
        f.set("Pod", "checkout-7d9f8c-" + std::to_string(1 + rep % 2), FilterMode::Include);
        filters.push_back(handled_seconds(run, WorkerMsg::apply_facet_filters(std::move(f))));
        columns.push_back(handled_seconds(
            run, WorkerMsg::update_column_config(
                     ExtractionConfig::regex(*Regex::compile(R"(level=(?P<level>\w+) .*status=(?P<status>\d+))")),
                     {"level", "status", "Pod"})));
    }
    std::printf("figure apply_filters_lines_per_s %.0f\n", n / bench::median_of(filters));
    std::printf("figure column_set_lines_per_s %.0f\n", n / bench::median_of(columns));
}

// out_of_order_ratio: pairs of runs, in order and container after container, the first of a pair
// alternating; the median of the pairs' ratios.
void backlog_figure(Runtime& rt) {
    const Lines backlog = make_lines(kBacklogContainers * kBacklogPer, kBacklogContainers);
    const Lines by_container = laid_out(backlog, container_after_container(backlog));
    auto in_order = [&] { return settled(ingest(rt, backlog, identity(backlog), kBacklogContainers, {})); };
    auto out_of_order = [&] {
        return settled(ingest(rt, by_container, identity(by_container), kBacklogContainers, {}));
    };
    (void)in_order();  // the first run of a process pays for fresh memory
    std::vector<double> ins, outs, ratios;
    for (int pair = 0; pair < kBacklogPairs; ++pair) {
        double a, b;
        if (pair % 2 == 0) {
            a = in_order();
            b = out_of_order();
        } else {
            b = out_of_order();
            a = in_order();
        }
        ins.push_back(a);
        outs.push_back(b);
        ratios.push_back(b / a);
    }
    std::printf("# backlog lines: %zu; in order", backlog.size());
    for (double a : ins) std::printf(" %.3f", a);
    std::printf(" s; container after container");
    for (double b : outs) std::printf(" %.3f", b);
    std::printf(" s; ratios");
    for (double r : ratios) std::printf(" %.2f", r);
    std::printf("\n");
    std::printf("figure out_of_order_ratio %.2f\n", bench::median_of(ratios));
}

}  // namespace

// Arguments, for profiling one part: "ingest N" runs only the ingest with N searches; "add" only
// the search added over the stored lines, five times; "passes" only the filters and column sets
// applied over the stored lines; "backlog" only out_of_order_ratio; "backlog
// out" and "backlog in" only the container-after-container or the in-order arrival, five times.
int main(int argc, char** argv) {
    Runtime rt;
    if (argc == 3 && std::string(argv[1]) == "ingest") {
        const Lines lines = make_lines(kIngestLines, kIngestContainers);
        std::vector<uint32_t> order(lines.size());
        for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        Run run = ingest(rt, lines, order, kIngestContainers, search_patterns(size_t(std::stoul(argv[2]))));
        std::printf("figure ingest_lines_per_s_%s %.0f\n", argv[2], double(lines.size()) / run.seconds);
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "add") {
        // add_search_lines_per_s alone, five times over the same stored lines.
        const Lines lines = make_lines(kIngestLines, kIngestContainers);
        Run run = ingest(rt, lines, identity(lines), kIngestContainers, search_patterns(3));
        auto svc = run.handle.search_svc;
        for (int rep = 0; rep < 5; ++rep) {
            const size_t before = svc->read()->searches.size();
            std::printf("figure add_search_lines_per_s %.0f\n", double(lines.size()) / add_search_seconds(*svc));
            const SearchPtr added = svc->read()->searches.back();
            (void)svc->read()->sender().remove_search(added);
            while (svc->read()->searches.size() != before) std::this_thread::sleep_for(100us);
        }
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "passes") {
        const Lines lines = make_lines(kIngestLines, kIngestContainers);
        Run run = ingest(rt, lines, identity(lines), kIngestContainers, search_patterns(3));
        passes_figures(run);
        (void)settled(std::move(run));
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "backlog") {
        backlog_figure(rt);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "backlog" &&
        (std::string(argv[2]) == "out" || std::string(argv[2]) == "in")) {
        const bool out = std::string(argv[2]) == "out";
        const Lines backlog = make_lines(kBacklogContainers * kBacklogPer, kBacklogContainers);
        const Lines by_container = laid_out(backlog, container_after_container(backlog));
        const Lines& lines = out ? by_container : backlog;
        for (int rep = 0; rep < 5; ++rep)
            std::printf("# %s %.3f s\n", out ? "container after container" : "in order",
                        settled(ingest(rt, lines, identity(lines), kBacklogContainers, {})));
        return 0;
    }
    std::printf("# worker pool: %zu threads\n", WorkerPool::instance().concurrency());
    const Lines lines = make_lines(kIngestLines, kIngestContainers);
    std::vector<uint32_t> order(lines.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;

    for (size_t searches : {size_t(0), size_t(3), size_t(20)}) {
        const auto patterns = search_patterns(searches);
        Run run = ingest(rt, lines, order, kIngestContainers, patterns);
        std::printf("figure ingest_lines_per_s_%zu %.0f\n", searches, double(lines.size()) / run.seconds);
        if (searches > 0) {
            const double base = regex_baseline(lines, patterns);
            std::printf("figure ingest_vs_regex_baseline_%zu %.2f\n", searches, run.seconds / base);
        }
        if (searches == 3) {
            // A search added over the stored lines.
            std::printf("figure add_search_lines_per_s %.0f\n",
                        double(lines.size()) / add_search_seconds(*run.handle.search_svc));
            passes_figures(run);
        }
        std::fflush(stdout);
        (void)settled(std::move(run));
    }

    // Backlogs: container after container, against the same lines in time order.
    backlog_figure(rt);
    return 0;
}
