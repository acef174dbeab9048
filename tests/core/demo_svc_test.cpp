/*
 * Tests for KubeDemoSvc, which serves a made-up cluster and can wrap an optional real service. The
 * cluster tests check one context, a fixed namespace list, and pods whose creation times are
 * random whole hours. The history tests pin down how demo_history_times spreads line times over a
 * window. The tab tests open demo log streams and check the loaded history, live lines, facets and
 * shutdown. Closing a tab, or dropping the service, must end every task without warnings. The last
 * tests check that file streams and update checks are forwarded to the wrapped service.
 */
#include "core/sources/demo_svc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "core/sources/demo_log_gen.hpp"
#include "log_capture.hpp"
#include "test_support.hpp"

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

// 2024-05-01T10:00:00.250Z
const Timestamp kNow = from_nanos(1714557600'250'000'000);

// The clock always returns kNow, so history times and live timestamps can be compared exactly.
// Zero list delays let promises settle at once. The default one-hour live pause means no live line
// can arrive after the history during a test, so line counts stay fixed.
DemoTiming fixed_timing(std::chrono::milliseconds pause_min = 1h, std::chrono::milliseconds pause_max = 1h) {
    DemoTiming t;
    t.now = [] { return kNow; };
    t.namespaces_delay = 0ms;
    t.pods_delay = 0ms;
    t.live_pause_min = pause_min;
    t.live_pause_max = pause_max;
    return t;
}

// Builds a running pod with a single container; the demo chooses line content from the pod or
// container, as the history test checks.
PodData pod(std::string name, std::string ns, std::string container) {
    PodData p;
    p.name = std::move(name);
    p.namespace_ = std::move(ns);
    p.containers = {std::move(container)};
    p.state = PodState::Running;
    return p;
}

// Uses the namespace as its own display name, which is how the service's namespace entries compare
// equal in the listing test.
NamespaceData ns_entry(std::string ns) {
    return NamespaceData{.name = ns, .namespace_ = ns, .selected = false, .is_all = false};
}
// The "All" entry has an empty namespace and is_all set, matching the first entry the service
// returns.
NamespaceData all_entry() { return NamespaceData{.name = "All", .namespace_ = "", .selected = false, .is_all = true}; }

// Waits up to ten seconds and then takes the value. A timeout or empty result is recorded as a
// non-fatal expectation failure.
template <class T>
T await(Promise<T>& p) {
    EXPECT_EQ(p.wait_for(10s), PromiseState::Ready);
    auto v = p.take();
    EXPECT_TRUE(v.has_value());
    return std::move(*v);
}

// Counts overlapping matches, because the search resumes one character after each hit; for
// example, "aa" occurs twice in "aaa".
size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// Stands in for the real service: records what reaches it and answers with recognisable values.
struct FakeRealSvc : KubeSvcImpl {
    // Shared with the test through a shared_ptr, so the test can still read it after the demo
    // service has destroyed the fake that owns it.
    struct Seen {
        std::vector<SavedSearch> file_searches;
        std::string path;
        ColumnSeparatorConfig separator;
        int repaints = 0;
        int file_calls = 0;
        std::optional<Uuid> device_id;
        int version_calls = 0;
        bool destroyed = false;
    };
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();

    // Lets the test see when the demo service destroys the fake it was given.
    ~FakeRealSvc() override { seen->destroyed = true; }

    // Cluster calls fail or return empty promises; the forwarding test only calls file streams and
    // update checks.
    Result<std::vector<std::string>> get_cluster_context_list() const override { return fail("not for the demo"); }
    ListPromise<NamespaceData> get_namespaces(std::string, std::optional<ProxyConfig>) const override { return {}; }
    ListPromise<PodData> get_pods(std::vector<NamespaceData>, std::string,
                                  std::optional<ProxyConfig>) const override {
        return {};
    }
    Result<LogStreamData> get_k8s_log_stream(std::string, std::vector<PodData>, int64_t, std::vector<SavedSearch>,
                                             bool, RepaintCallback, std::optional<ProxyConfig>) const override {
        return fail("not for the demo");
    }
    // Records every argument and calls repaint once, synchronously. The bookmarks {7, 9} mark the
    // handle as coming from here and not from the demo.
    Result<LogStreamData> get_file_log_stream(std::vector<SavedSearch> searches, RepaintCallback repaint,
                                              std::string path, ColumnSeparatorConfig separator) const override {
        ++seen->file_calls;
        seen->file_searches = std::move(searches);
        seen->path = std::move(path);
        seen->separator = separator;
        if (repaint) repaint();
        LogStreamData handle;
        handle.bookmarks = std::vector<uint64_t>{7, 9};
        return handle;
    }
    // Delivers the answer before returning, so the caller's take() succeeds without waiting. The
    // done callback runs exactly once.
    Promise<Result<UpdateCheckResponse>> get_version(CompletionCallback done, std::optional<Uuid> device_id,
                                                     std::optional<ProxyConfig>) const override {
        ++seen->version_calls;
        seen->device_id = device_id;
        auto [tx, rx] = make_promise<Result<UpdateCheckResponse>>();
        tx.deliver(UpdateCheckResponse{"9.9.9", "from the real service"});
        if (done) done();
        return std::move(rx);
    }
};

}  // namespace

// ---------------------------------------------------------------- the synthetic cluster

TEST(DemoSvc, OneContextAndFiveNamespacesAfterAll) {
    // A null real service is enough for every cluster and demo-tab call.
    KubeDemoSvc svc(nullptr, fixed_timing());
    auto contexts = svc.get_cluster_context_list();
    ASSERT_TRUE(contexts);
    EXPECT_EQ(*contexts, std::vector<std::string>{"demo-cluster"});

    // Both the context name and the proxy are ignored by the demo.
    auto promise = svc.get_namespaces("ignored", ProxyConfig{});
    auto namespaces = await(promise);
    ASSERT_TRUE(namespaces);
    std::vector<NamespaceData> expected{all_entry(),           ns_entry("production"), ns_entry("staging"),
                                        ns_entry("development"), ns_entry("monitoring"), ns_entry("ingress")};
    EXPECT_EQ(*namespaces, expected);
}

TEST(DemoSvc, PodsOfTheGivenNamespaceEntries) {
    struct Case {
        const char* name;
        std::vector<NamespaceData> entries;
        std::vector<std::pair<std::string, std::string>> pods;  // name, container
        std::vector<std::string> namespaces;
    };
    // Entries are handled in the order given, and within a namespace pods come in table order.
    // "All" entries and unknown namespaces add nothing. Matching is case-sensitive ("Ingress" is
    // skipped), and a repeated entry lists its pods again.
    const std::vector<Case> cases{
        {"only All", {all_entry()}, {}, {}},
        {"unknown namespace", {ns_entry("kube-system")}, {}, {}},
        {"one namespace in table order",
         {ns_entry("staging")},
         {{"api-server-staging-xyz123", "api"},
          {"web-frontend-staging-abc456", "nginx"},
          {"worker-staging-def789", "worker"}},
         {"staging", "staging", "staging"}},
        {"entries in the given order, All and unknown skipped",
         {ns_entry("ingress"), all_entry(), ns_entry("Ingress"), ns_entry("development")},
         {{"nginx-ingress-controller-1", "controller"},
          {"nginx-ingress-controller-2", "controller"},
          {"api-dev-local-1", "api"},
          {"test-runner-3f2e1d", "tester"}},
         {"ingress", "ingress", "development", "development"}},
        {"an entry given twice lists its pods twice",
         {ns_entry("development"), ns_entry("development")},
         {{"api-dev-local-1", "api"}, {"test-runner-3f2e1d", "tester"}, {"api-dev-local-1", "api"},
          {"test-runner-3f2e1d", "tester"}},
         {"development", "development", "development", "development"}},
    };
    KubeDemoSvc svc(nullptr, fixed_timing());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto promise = svc.get_pods(c.entries, "ignored", std::nullopt);
        auto pods = await(promise);
        ASSERT_TRUE(pods);
        ASSERT_EQ(pods->size(), c.pods.size());
        for (size_t i = 0; i < pods->size(); ++i) {
            const PodData& p = (*pods)[i];
            EXPECT_EQ(p.name, c.pods[i].first);
            EXPECT_EQ(p.containers, std::vector<std::string>{c.pods[i].second});
            EXPECT_EQ(p.namespace_, c.namespaces[i]);
            EXPECT_EQ(p.state, PodState::Running);
            EXPECT_FALSE(p.selected);
            ASSERT_TRUE(p.created_at);
            // Every creation time is kNow minus a whole number of hours, from 1 to 71.
            auto age = kNow - *p.created_at;
            EXPECT_EQ(age % 1h, 0ns) << p.name << ": a whole number of hours";
            EXPECT_GE(age, 1h);
            EXPECT_LE(age, 71h);
        }
    }
}

// Requesting every namespace yields all 17 pods. Two listings give the same names in the same
// order, but new creation times are drawn for each call.
TEST(DemoSvc, EveryPodOfTheClusterWithItsContainer) {
    KubeDemoSvc svc(nullptr, fixed_timing());
    std::vector<NamespaceData> entries;
    for (auto ns : demo_cluster::namespaces()) entries.push_back(ns_entry(std::string(ns)));
    auto first = svc.get_pods(entries, "", std::nullopt);
    auto second = svc.get_pods(entries, "", std::nullopt);
    auto a = await(first);
    auto b = await(second);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->size(), 17u);
    ASSERT_EQ(b->size(), 17u);
    std::map<std::string, std::string> containers;
    bool ages_differ = false;
    for (size_t i = 0; i < a->size(); ++i) {
        // Maps each pod name to its only container, so a few known pairs can be checked below.
        containers[(*a)[i].name] = (*a)[i].containers.at(0);
        EXPECT_EQ((*a)[i].name, (*b)[i].name);
        ages_differ |= (*a)[i].created_at != (*b)[i].created_at;
    }
    EXPECT_TRUE(ages_differ) << "every listing draws new creation times";
    EXPECT_EQ(containers["event-processor-8a7b6c5d-j2k4m"], "json-logger");
    EXPECT_EQ(containers["database-primary-0"], "postgres");
    EXPECT_EQ(containers["cache-redis-5f8e7d6c-p3q5r"], "redis");
    EXPECT_EQ(containers["grafana-7b8c9d-xyz"], "grafana");
    EXPECT_EQ(containers["alertmanager-5e6f7g-abc"], "alertmanager");
}

// Ten-minute list delays keep both promises pending until the service is destroyed at the closing
// brace. Destruction must settle them at once and log no "still running" warning.
TEST(DemoSvc, ListCallsReturnAtOnceAndShutdownCutsTheirPause) {
    LogCapture log;
    auto timing = fixed_timing();
    timing.namespaces_delay = 10min;
    timing.pods_delay = 10min;
    Promise<Result<std::vector<NamespaceData>>> namespaces;
    Promise<Result<std::vector<PodData>>> pods;
    {
        KubeDemoSvc svc(nullptr, timing);
        namespaces = svc.get_namespaces("", std::nullopt);
        pods = svc.get_pods({ns_entry("production")}, "", std::nullopt);
        EXPECT_EQ(namespaces.state(), PromiseState::Pending);
        EXPECT_EQ(pods.state(), PromiseState::Pending);
    }
    EXPECT_NE(namespaces.state(), PromiseState::Pending);
    EXPECT_NE(pods.state(), PromiseState::Pending);
    EXPECT_EQ(log.text().find("still running"), std::string::npos) << log.text();
}

// ---------------------------------------------------------------- history

TEST(DemoSvc, HistoryTimesSpreadOverTheWindow) {
    using std::chrono::seconds;
    // The since value is in seconds; offsets are measured from kNow minus since.
    struct Case {
        int64_t since;
        size_t count;
        std::vector<std::pair<size_t, seconds>> offsets;  // index, time after now - since
    };
    const std::vector<Case> cases{
        {-30, 0, {}},
        {0, 0, {}},
        {4, 0, {}},
        {5, 1, {{0, 0s}}},
        {60, 12, {{0, 0s}, {1, 5s}, {11, 55s}}},
        // 300 * (11 / 60.0) lies just below 55 and is truncated.
        {300, 60, {{10, 50s}, {11, 54s}, {12, 60s}, {59, 295s}}},
        {2499, 499, {{1, 5s}, {498, 2493s}}},
        {2500, 500, {{1, 5s}, {499, 2495s}}},
        {31 * 86400, 500, {{0, 0s}, {1, 5356s}, {499, seconds(31 * 86400 - 5357)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.since);
        auto times = demo_history_times(kNow, c.since);
        ASSERT_EQ(times.size(), c.count);
        const Timestamp start = kNow - seconds(c.since);
        for (auto [i, off] : c.offsets) EXPECT_EQ(times[i] - start, off) << "line " << i;
        for (size_t i = 0; i < times.size(); ++i) {
            EXPECT_LT(times[i], kNow);
            // Offsets are whole seconds, so each time keeps kNow's 0.25 s fraction.
            EXPECT_EQ(to_nanos(times[i]) % 1'000'000'000, 250'000'000) << "keeps the start's fraction";
            if (i > 0) {
                EXPECT_GT(times[i], times[i - 1]);
            }
        }
    }
}

// A window of INT64_MAX seconds must still give 500 sorted times, all before now.
TEST(DemoSvc, AnAbsurdWindowStaysInRange) {
    auto times = demo_history_times(kNow, INT64_MAX);
    ASSERT_EQ(times.size(), 500u);
    EXPECT_LT(times.front(), kNow);
    EXPECT_LT(times.back(), kNow);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
}

// ---------------------------------------------------------------- a demo tab

TEST(DemoSvc, HistoryLandsInTimestampOrderWithPodFieldsAndFacets) {
    LogCapture log;
    KubeDemoSvc svc(nullptr, fixed_timing());
    const std::vector<PodData> pods{pod("api-server-7d9f8b5c4-xk2p9", "production", "api"),
                                    pod("event-processor-8a7b6c5d-j2k4m", "production", "json-logger")};
    std::vector<SavedSearch> searches{
        SavedSearch{Uuid::new_v4(), "levels", *Regex::compile("INFO|info"), Color32::rgb(1, 2, 3)}};
    auto repaints = std::make_shared<std::atomic<int>>(0);
    // A 60-second window gives 12 history lines for each of the two pods, 24 in all. The one-hour
    // live pause keeps any more from arriving.
    auto stream = svc.get_k8s_log_stream("demo-cluster", pods, 60, searches, /*load_previous_logs=*/true,
                                         [repaints] { ++*repaints; }, std::nullopt);
    ASSERT_TRUE(stream);
    LogStreamData& tab = *stream;
    // Demo tabs carry no column layout and no bookmarks.
    EXPECT_FALSE(tab.columns);
    EXPECT_FALSE(tab.bookmarks);
    EXPECT_EQ(tab.search_svc->read()->searches.size(), 1u);
    // Facets must be initialized for Pod and Container before the per-value counts below are kept.
    ASSERT_TRUE(tab.search_svc->read()->sender().send(WorkerMsg::initialize_facets({"Pod", "Container"})));

    ASSERT_TRUE(eventually([&] { return tab.all_lines->read()->size() == 24; })) << tab.all_lines->read()->size();
    std::this_thread::sleep_for(20ms);  // nothing beyond the history: live lines are an hour away
    EXPECT_EQ(tab.all_lines->read()->size(), 24u);
    EXPECT_GT(repaints->load(), 0);

    std::multiset<Timestamp> expected;
    // The two-element initializer list inserts each time twice, once for each pod, since both pods
    // share the same history times.
    for (Timestamp t : demo_history_times(kNow, 60)) expected.insert({t, t});
    std::multiset<Timestamp> got;
    std::map<std::string, int> per_pod;
    {
        auto lines = tab.all_lines->read();
        std::optional<Timestamp> previous;
        for (size_t i = 0; i < lines->size(); ++i) {
            const LogData& line = (*lines)[i];
            auto ts = line.timestamp();
            ASSERT_TRUE(ts) << line.raw_content();
            if (previous) {
                EXPECT_LE(*previous, *ts) << "position " << i;
            }
            previous = ts;
            got.insert(*ts);
            // The timestamp prefix is parsed into timestamp() and removed from the raw content.
            EXPECT_FALSE(line.raw_content().starts_with("2024-")) << "the prefix is split off";

            auto pod_name = line.custom_field_as_string("Pod");
            auto container = line.custom_field_as_string("Container");
            ASSERT_TRUE(pod_name && container);
            ++per_pod[*pod_name];
            if (*pod_name == "api-server-7d9f8b5c4-xk2p9") {
                EXPECT_EQ(*container, "api");
                EXPECT_NE(line.content().find(" method="), std::string::npos) << line.content();
            } else {
                EXPECT_EQ(*pod_name, "event-processor-8a7b6c5d-j2k4m");
                EXPECT_EQ(*container, "json-logger");
                EXPECT_EQ(line.content().front(), '{') << line.content();
            }
        }
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(per_pod, (std::map<std::string, int>{{"api-server-7d9f8b5c4-xk2p9", 12},
                                                   {"event-processor-8a7b6c5d-j2k4m", 12}}));
    // The facet tallies are built asynchronously, so the test polls until each pod and each
    // container has 12 lines.
    ASSERT_TRUE(eventually([&] {
        auto service = tab.search_svc->read();
        auto facets = service->facet_data.read();
        auto pod_it = facets->facets.find("Pod");
        auto container_it = facets->facets.find("Container");
        return pod_it != facets->facets.end() && container_it != facets->facets.end() &&
               pod_it->second == std::map<std::string, uint32_t, std::less<>>{{"api-server-7d9f8b5c4-xk2p9", 12},
                                                                             {"event-processor-8a7b6c5d-j2k4m", 12}} &&
               container_it->second == std::map<std::string, uint32_t, std::less<>>{{"api", 12}, {"json-logger", 12}};
    }));
    // The log line gives the pod count and the window in seconds.
    EXPECT_NE(log.text().find("info Starting demo log stream for 2 pods (since 60 seconds)"), std::string::npos);

    // Closing the tab wakes the readers from their hour-long pause.
    auto stopped = tab.stopped;
    { LogStreamData closed = std::move(tab); }
    EXPECT_TRUE(stopped->get());
    // Each reader task exits and logs its closing line exactly once; task_count reaching zero
    // shows every task has finished.
    ASSERT_TRUE(eventually([&] { return svc.task_count() == 0; })) << svc.task_count();
    const std::string text = log.text();
    EXPECT_EQ(count_of(text, "info Closing demo stream for pod/container: api-server-7d9f8b5c4-xk2p9/api"), 1u);
    EXPECT_EQ(count_of(text, "info Closing demo stream for pod/container: event-processor-8a7b6c5d-j2k4m/json-logger"),
              1u);
    EXPECT_EQ(text.find("error "), std::string::npos) << text;
}

TEST(DemoSvc, LiveLinesFlowUntilTheTabCloses) {
    LogCapture log;
    // Pauses of 1–3 ms make live lines arrive quickly. A 4-second window without previous logs
    // gives no history, so every line is live.
    KubeDemoSvc svc(nullptr, fixed_timing(1ms, 3ms));
    const std::vector<PodData> pods{pod("database-primary-0", "production", "postgres"),
                                    pod("cache-redis-5f8e7d6c-p3q5r", "production", "redis"),
                                    pod("worker-staging-def789", "staging", "worker")};
    auto stream = svc.get_k8s_log_stream("", pods, 4, {}, false, [] {}, std::nullopt);
    ASSERT_TRUE(stream);
    auto all = stream->all_lines;
    auto stopped = stream->stopped;
    // Polls until at least 30 lines have arrived and all three containers have sent some.
    ASSERT_TRUE(eventually([&] {
        std::set<std::string> seen;
        auto lines = all->read();
        for (size_t i = 0; i < lines->size(); ++i) {
            if (auto c = (*lines)[i].custom_field_as_string("Container")) seen.insert(*c);
        }
        return lines->size() >= 30 && seen.size() == 3;
    }));
    {
        auto lines = all->read();
        for (size_t i = 0; i < lines->size(); ++i) {
            ASSERT_EQ((*lines)[i].timestamp(), kNow) << "live lines carry the current time";
        }
    }

    // Overwriting the result destroys the held tab, which closes it.
    stream = fail("closed");
    EXPECT_TRUE(stopped->get());
    ASSERT_TRUE(eventually([&] { return svc.task_count() == 0; })) << svc.task_count();
    // No line may arrive once the tasks are gone.
    const size_t final_size = all->read()->size();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(all->read()->size(), final_size);
    // A reader caught between its pause and its send ends after that send instead, without the
    // closing line; the hour-long pause of the history test pins that line down.
    EXPECT_LE(count_of(log.text(), "Closing demo stream for pod/container: "), 3u) << log.text();
}

// With no pods only the processing task runs. Closing the tab is expected to log "Failed to stop
// log stream: channel closed".
TEST(DemoSvc, ATabWithoutPodsStaysEmpty) {
    LogCapture log;
    KubeDemoSvc svc(nullptr, fixed_timing(1ms, 1ms));
    auto stream = svc.get_k8s_log_stream("", {}, 600, {}, false, [] {}, std::nullopt);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(eventually([&] { return svc.task_count() == 1; })) << "only the processing task";
    EXPECT_EQ(stream->all_lines->read()->size(), 0u);
    stream = fail("closed");
    ASSERT_TRUE(eventually([&] { return svc.task_count() == 0; }));
    EXPECT_NE(log.text().find("Failed to stop log stream: channel closed"), std::string::npos) << log.text();
}

TEST(DemoSvc, DroppingTheServiceEndsOpenTabsWithoutWaiting) {
    LogCapture log;
    // Kept outside the service's scope so the tab can be closed after the service is gone.
    std::optional<Result<LogStreamData>> stream;
    SharedLineStore all;
    {
        KubeDemoSvc svc(nullptr, fixed_timing(1ms, 2ms));
        // A 2500-second window loads exactly 500 history lines, so more than 500 shows that live
        // lines are also flowing when the service is dropped.
        stream = svc.get_k8s_log_stream("", {pod("prometheus-server-0", "monitoring", "prometheus")}, 2500, {},
                                        false, [] {}, std::nullopt);
        all = (*stream)->all_lines;
        ASSERT_TRUE(eventually([&] { return all->read()->size() > 500; }));
    }
    // Dropping the service must not log a "still running" warning.
    EXPECT_EQ(log.text().find("still running"), std::string::npos) << log.text();
    stream.reset();  // the tab outlives the service: closing it must still be safe
}

// ---------------------------------------------------------------- forwarding

TEST(DemoSvc, FilesAndTheUpdateCheckGoToTheRealService) {
    auto fake = std::make_unique<FakeRealSvc>();
    auto seen = fake->seen;
    {
        // The demo service takes ownership of the fake; it is destroyed only when svc goes out of
        // scope.
        KubeDemoSvc svc(std::move(fake), fixed_timing());
        std::vector<SavedSearch> searches{
            SavedSearch{Uuid::new_v4(), "errors", *Regex::compile("ERROR"), Color32::rgb(9, 8, 7)}};
        int repaints = 0;
        auto file = svc.get_file_log_stream(searches, [&] { ++repaints; }, "/var/log/some.log",
                                            ColumnSeparatorConfig{SeparatorType::Pipe, 2});
        ASSERT_TRUE(file);
        EXPECT_EQ(file->bookmarks, (std::vector<uint64_t>{7, 9})) << "the real service's handle";
        EXPECT_EQ(seen->file_calls, 1);
        EXPECT_EQ(seen->file_searches, searches);
        EXPECT_EQ(seen->path, "/var/log/some.log");
        EXPECT_EQ(seen->separator, (ColumnSeparatorConfig{SeparatorType::Pipe, 2}));
        EXPECT_EQ(repaints, 1) << "the repaint callback is handed on";

        const Uuid device = Uuid::new_v4();
        int done = 0;
        auto version = svc.get_version([&] { ++done; }, device, std::nullopt);
        // The fake has already delivered its answer, so take() returns it without blocking.
        auto answer = version.take();
        ASSERT_TRUE(answer && *answer);
        EXPECT_EQ(**answer, (UpdateCheckResponse{"9.9.9", "from the real service"}));
        EXPECT_EQ(seen->version_calls, 1);
        EXPECT_EQ(seen->device_id, device);
        EXPECT_EQ(done, 1);
        EXPECT_FALSE(seen->destroyed);
    }
    EXPECT_TRUE(seen->destroyed) << "the demo service owns the real one";
}

// With no real service, file streams fail, and the update check returns a promise holding a failed
// result.
TEST(DemoSvc, WithoutARealServiceFilesAndUpdatesFail) {
    KubeDemoSvc svc(nullptr, fixed_timing());
    EXPECT_FALSE(svc.get_file_log_stream({}, [] {}, "/tmp/x.log", ColumnSeparatorConfig::default_()));
    auto version = svc.get_version([] {}, std::nullopt, std::nullopt);
    auto answer = version.take();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
}
