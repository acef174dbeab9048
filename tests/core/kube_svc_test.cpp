#include "core/sources/kube_svc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include <sys/stat.h>

#include "core/sources/file_log_stream.hpp"
#include "kube_test_env.hpp"
#include "log_capture.hpp"
#include "test_support.hpp"

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono;

namespace {

template <class Pred>
bool wait_until(Pred pred, milliseconds timeout = seconds(30)) {
    return corvane::testing::eventually(pred, timeout);
}

template <class T>
T take(Promise<T>& p) {
    EXPECT_EQ(p.wait_for(seconds(30)), PromiseState::Ready);
    auto v = p.take();
    if (!v) throw std::runtime_error("promise not fulfilled");
    return std::move(*v);
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string param(const RecordedRequest& r, const std::string& name) {
    auto it = r.params.find(name);
    return it == r.params.end() ? "<absent>" : it->second;
}

struct Row {
    std::string pod;
    std::string container;
    std::string content;
    int64_t key = 0;
};

std::vector<Row> rows(const LogStreamData& tab) {
    std::vector<Row> out;
    auto g = tab.all_lines->read();
    for (size_t i = 0; i < g->size(); ++i) {
        const LogData& l = (*g)[i];
        out.push_back({l.custom_field_as_string("Pod").value_or("<none>"),
                       l.custom_field_as_string("Container").value_or("<none>"), std::string(l.content()),
                       l.sort_timestamp().value_or(-1)});
    }
    return out;
}

size_t line_count(const LogStreamData& tab) { return tab.all_lines->read()->size(); }

uint32_t facet_count(const LogStreamData& tab, const std::string& column, const std::string& value) {
    auto svc = tab.search_svc->read();
    auto facets = svc->facet_data.read();
    auto col = facets->facets.find(column);
    if (col == facets->facets.end()) return 0;
    auto v = col->second.find(value);
    return v == col->second.end() ? 0 : v->second;
}

PodData pod(const std::string& ns, const std::string& name, std::vector<std::string> containers) {
    PodData p;
    p.namespace_ = ns;
    p.name = name;
    p.containers = std::move(containers);
    return p;
}

class KubeSvcTest : public ::testing::Test {
protected:
    KubeSvcTest() : saved_(std::getenv("KUBECONFIG")) { env_.use_kubeconfig(env_.kubeconfig(env_.token_user())); }
    ~KubeSvcTest() override {
        // Also after a failed assertion: the tasks end before the server and the log go.
        svc_.reset();
        env_.server.release_stalls();
        ::setenv("KUBECONFIG", saved_.c_str(), 1);
    }

    // Short waits between attempts, so that retries show within a test.
    void use_pacing(RetryPacing p) { svc_ = std::make_unique<KubeSvc>(p); }

    LogStreamData open_tab(std::vector<PodData> pods, bool previous = false, std::vector<SavedSearch> searches = {},
                           RepaintCallback repaint = [] {}, std::string context = "test",
                           std::optional<ProxyConfig> proxy = std::nullopt) {
        auto tab = svc_->get_k8s_log_stream(std::move(context), std::move(pods), 86400, std::move(searches), previous,
                                            std::move(repaint), std::move(proxy));
        if (!tab) throw std::runtime_error(tab.error().message);
        return std::move(*tab);
    }

    std::string saved_;
    KubeTestEnv env_;
    LogCapture log_;
    std::unique_ptr<KubeSvc> svc_ =
        std::make_unique<KubeSvc>(RetryPacing{Millis(20), Millis(5), Millis(5), Millis(50), Millis(20), {}});
};

// ---------------------------------------------------------------- lists

TEST_F(KubeSvcTest, ContextListInKubeconfigOrderOrTheLoadersError) {
    env_.use_kubeconfig(
        "apiVersion: v1\nkind: Config\nclusters: []\nusers: []\n"
        "contexts:\n  - name: zeta\n    context: {cluster: c, user: u}\n"
        "  - name: alpha\n    context: {cluster: c, user: u}\n");
    auto names = svc_->get_cluster_context_list();
    ASSERT_TRUE(names) << names.error().message;
    EXPECT_EQ(*names, (std::vector<std::string>{"zeta", "alpha"}));

    ::setenv("KUBECONFIG", (env_.dir / "missing").c_str(), 1);
    auto none = svc_->get_cluster_context_list();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message.rfind("Error: ", 0), 0u) << none.error().message;
}

TEST_F(KubeSvcTest, NamespacesAndPodsArriveThroughPromises) {
    auto ns_promise = svc_->get_namespaces("test", std::nullopt);
    auto ns = take(ns_promise);
    ASSERT_TRUE(ns) << ns.error().message;
    std::vector<NamespaceData> expected{{"All", "", false, true},
                                        {"kube-system", "kube-system", false, false},
                                        {"default", "default", false, false},
                                        {"team-a", "team-a", false, false}};
    EXPECT_EQ(*ns, expected);

    // "All" and team-a: team-a's pods come twice.
    auto pods_promise = svc_->get_pods({expected[0], expected[3]}, "test", std::nullopt);
    auto pods = take(pods_promise);
    ASSERT_TRUE(pods) << pods.error().message;
    EXPECT_EQ(pods->size(), 6u + 3u);
    EXPECT_EQ(std::count_if(pods->begin(), pods->end(), [](const PodData& p) { return p.name == "api-1"; }), 2);

    std::string text = log_.text();
    EXPECT_NE(text.find("info Loading namespaces in context 'test'"), std::string::npos) << text;
    EXPECT_NE(text.find("info Loading pods for namespaces ', team-a' in context 'test'"), std::string::npos) << text;
}

TEST_F(KubeSvcTest, ForbiddenNamespaceListAndFailuresThroughPromises) {
    env_.server.restrict_user(kTokenUser);
    env_.use_kubeconfig(env_.kubeconfig(env_.token_user(), "", "team-a"));
    auto fallback_promise = svc_->get_namespaces("test", std::nullopt);
    auto fallback = take(fallback_promise);
    ASSERT_TRUE(fallback) << fallback.error().message;
    const NamespaceListRefusal why{"403 Forbidden: namespaces is forbidden: User \"alice\" cannot list resource "
                                   "\"namespaces\" in API group \"\" at the cluster scope",
                                   true};
    EXPECT_EQ(*fallback, (std::vector<NamespaceData>{{"team-a", "team-a", false, false, why}}));

    auto no_context_list = svc_->get_namespaces("nope", std::nullopt);
    auto refused = take(no_context_list);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("nope"), std::string::npos) << refused.error().message;

    auto no_context_promise = svc_->get_pods({{"default", "default", false, false}}, "nope", std::nullopt);
    EXPECT_FALSE(take(no_context_promise));
    EXPECT_EQ(log_.text().find(kGoodToken), std::string::npos);
}

// ---------------------------------------------------------------- pod tabs

TEST_F(KubeSvcTest, PodTabStreamsEveryContainerInTimestampOrder) {
    // app every even second, sidecar every odd one, init-db twice in between.
    auto app = fake_lines(8, {}, seconds(2), "app ");
    app[5].text = "app bad \xFF\xFE bytes";
    auto side = fake_lines(8, seconds(1), seconds(2), "side ");
    auto init = fake_lines(2, milliseconds(500), seconds(4), "init ");
    env_.server.set_log("default", "web-1", "app", app);
    env_.server.set_log("default", "web-1", "sidecar", side);
    env_.server.set_log("default", "web-1", "init-db", init);
    // A connection dropped mid-line, and a failed first request.
    env_.server.push_fault("default", "web-1", "app", {LogFault::Kind::DropAfter, 0, "", 3});
    env_.server.push_fault("default", "web-1", "sidecar", {LogFault::Kind::Status, 500, "etcd is down", 0});

    SavedSearch side_search{Uuid::new_v4(), "side", *Regex::compile("side"), Color32::rgb(1, 2, 3)};
    auto repaints = std::make_shared<std::atomic<int>>(0);
    std::optional<LogStreamData> tab =
        open_tab({pod("default", "web-1", {"init-db", "app", "sidecar"})}, false, {side_search}, [repaints] {
            ++*repaints;
        });
    ASSERT_TRUE(wait_until([&] { return line_count(*tab) >= 18; })) << line_count(*tab) << "\n" << log_.text();
    ASSERT_TRUE(env_.server.wait_for_log_requests("app", 2));
    std::this_thread::sleep_for(milliseconds(200));  // room for a repeated line to show

    // init lines are half a second after their app line.
    std::vector<Row> got = rows(*tab);
    std::vector<std::string> contents;
    for (const auto& r : got) contents.push_back(r.content);
    std::vector<std::string> expected;
    for (int s = 0; s < 16; ++s) {
        expected.push_back(s % 2 == 0 ? "app " + std::to_string(s / 2) : "side " + std::to_string(s / 2));
        if (s == 0) expected.push_back("init 0");
        if (s == 4) expected.push_back("init 1");
    }
    expected[std::find(expected.begin(), expected.end(), "app 5") - expected.begin()] =
        "app bad \xEF\xBF\xBD\xEF\xBF\xBD bytes";
    EXPECT_EQ(contents, expected);
    for (const auto& r : got) {
        EXPECT_EQ(r.pod, "web-1");
        std::string want = r.content.starts_with("app") ? "app" : r.content.starts_with("side") ? "sidecar" : "init-db";
        EXPECT_EQ(r.container, want) << r.content;
    }
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](const Row& a, const Row& b) { return a.key < b.key; }));

    EXPECT_EQ(facet_count(*tab, "Pod", "web-1"), 18u);
    EXPECT_EQ(facet_count(*tab, "Container", "app"), 8u);
    EXPECT_EQ(facet_count(*tab, "Container", "sidecar"), 8u);
    EXPECT_EQ(facet_count(*tab, "Container", "init-db"), 2u);
    {
        auto svc = tab->search_svc->read();
        ASSERT_EQ(svc->searches.size(), 1u);
        EXPECT_EQ(svc->results_for(*svc->searches[0])->size(), 8u);
    }
    EXPECT_GT(repaints->load(), 0);

    auto first = env_.server.log_requests("app").at(0);
    EXPECT_EQ(param(first, "sinceSeconds"), "86400");
    EXPECT_EQ(param(first, "timestamps"), "true");
    EXPECT_EQ(param(first, "follow"), "true");

    tab.reset();  // closing the tab ends every reader
    ASSERT_TRUE(wait_until([&] { return svc_->runtime().task_count() == 0; }));
    std::string text = log_.text();
    EXPECT_EQ(count_of(text, "info Starting log stream\n"), 1u) << text;
    EXPECT_EQ(count_of(text, "error Failed to load stream"), 1u) << text;
    EXPECT_NE(text.find("etcd is down"), std::string::npos);
    EXPECT_GE(count_of(text, "error Failed to read log data"), 1u) << text;
    for (const char* c : {"app", "sidecar", "init-db"}) {
        EXPECT_NE(text.find(std::string("info Closing stream for pod/container: web-1/") + c), std::string::npos)
            << text;
    }
    EXPECT_EQ(text.find("Failed to stop log stream"), std::string::npos) << text;
    EXPECT_EQ(text.find(kGoodToken), std::string::npos);
}

TEST_F(KubeSvcTest, ContextWithoutClientGivesAnEmptyTabAndOneErrorLine) {
    struct Case {
        const char* what;
        std::string context;
        std::optional<ProxyConfig> proxy;
        std::string secret;
    } cases[] = {
        {"unknown context", "nope", std::nullopt, ""},
        {"proxy address that does not parse", "test", ProxyConfig{true, "http://bob:hunter2@exa mple:3128"},
         "hunter2"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        {
            std::optional<LogStreamData> tab = open_tab({pod("default", "web-1", {"app"})}, false, {}, [] {},
                                                        c.context, c.proxy);
            ASSERT_TRUE(wait_until([&] { return svc_->runtime().task_count() == 1; })) << c.what;  // processing only
            EXPECT_EQ(line_count(*tab), 0u) << c.what;
        }
        // The processing task logs until it ends; the capture must outlive it.
        ASSERT_TRUE(wait_until([&] { return svc_->runtime().task_count() == 0; })) << c.what;
        std::string text = log.text();
        EXPECT_EQ(count_of(text, "error "), 2u) << c.what << "\n" << text;
        EXPECT_EQ(count_of(text, "error No client for context"), 1u) << c.what << "\n" << text;
        // Nobody held the stop signal any more when the tab closed.
        EXPECT_NE(text.find("error Failed to stop log stream: channel closed"), std::string::npos) << c.what;
        if (!c.secret.empty()) {
            EXPECT_EQ(text.find(c.secret), std::string::npos) << c.what << "\n" << text;
        }
        EXPECT_TRUE(env_.server.log_requests("app").empty()) << c.what;
    }
}

TEST_F(KubeSvcTest, ContainersWhoseStreamCannotStartAreReportedToTheTabAndLoggedOncePerReason) {
    const std::string refusal = "pods \"api-1\" is forbidden: User \"alice\" cannot get resource \"pods/log\"";
    env_.server.set_log("default", "web-1", "app", fake_lines(3, {}, seconds(1), "web "));
    env_.server.set_log("team-a", "api-1", "api", fake_lines(2, {}, seconds(1), "api "));
    // Refused for a while, then served; in between, one refusal for another reason.
    for (int i = 0; i < 12; ++i) {
        env_.server.push_fault("team-a", "api-1", "api", {LogFault::Kind::Status, 403, refusal, 0});
    }
    env_.server.push_fault("team-a", "api-1", "api", {LogFault::Kind::Status, 500, "etcd is down", 0});
    std::optional<LogStreamData> tab = open_tab({pod("default", "web-1", {"app"}), pod("team-a", "api-1", {"api"})});
    ASSERT_TRUE(tab->stream_status);
    const StreamStatus& status = *tab->stream_status;

    const std::string forbidden = "403 Forbidden: " + refusal;
    // The tab is told the kind: the pod's own name taken out.
    const std::string kind = "403 Forbidden: pods is forbidden: User \"alice\" cannot get resource \"pods/log\"";
    ASSERT_TRUE(wait_until([&] {
        // Refused again at the retry: the failure lasts.
        return status.snapshot() == std::vector<StreamStatus::Entry>{{"api-1/api", kind, false, true}};
    })) << log_.text();
    ASSERT_TRUE(wait_until([&] { return line_count(*tab) == 5; })) << line_count(*tab);
    // Back: the stream started once the refusals were over.
    EXPECT_EQ(status.snapshot(), (std::vector<StreamStatus::Entry>{{"api-1/api", std::nullopt}}));
    EXPECT_EQ(env_.server.log_requests("api").size(), 14u);

    tab.reset();
    ASSERT_TRUE(wait_until([&] { return svc_->runtime().task_count() == 0; }));
    const std::string text = log_.text();
    // Each reason in a row once as an error; the retries between at debug level.
    EXPECT_EQ(count_of(text, "error Failed to load stream api-1/api: " + forbidden + "\n"), 1u) << text;
    EXPECT_EQ(count_of(text, "debug Failed to load stream api-1/api: " + forbidden + "\n"), 11u) << text;
    EXPECT_EQ(count_of(text, "error Failed to load stream api-1/api: 500 Internal Server Error: etcd is down\n"), 1u);
    EXPECT_EQ(count_of(text, "Failed to load stream web-1/app"), 0u);
}

// What the containers write is theirs: stored as it came, whatever credentials it holds. Only text
// the program itself logs or shows is redacted.
TEST_F(KubeSvcTest, TheContainersOwnLinesAreStoredByteForByte) {
    const std::vector<std::string> own = {
        "login password=hunter2 Authorization: Bearer abc.DEF-123 Cookie: sid=x; theme=dark",
        "-----BEGIN RSA PRIVATE KEY-----",
        "MIIEowIBAAKCAQEA7VJTUt9Us8cKjMzEfYyjiWA4R4/M2bS1GB4t7NXp98C3SC6d",
        "auth dXNlcjpwYXNzd29yZA== --token t0k-1 \"client_secret\":\"cs-2\" https://u:p4ss@h.example/",
        "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl sig=AbC%2B Pwd=Sup3r; pass: hunter3",
        "+ curl -u ops:pw-1 --user ops:pw-2 \"--password pw-3\" cmd=--token t-4 (--password pw-5)",
        "{&quot;client_secret&quot;:&quot;cs-6&quot;} password&#61;pw-7 redis://:pw#8@h.example",
        "password: |",
        "    block-secret-9",
        "||  SecretAccessKey |  wJalrXUtnFEMI10  || {\"name\":\"DB_PASSWORD\",\"value\":\"pw-11\"}",
        "ghp_R4nd0mT0kenAbcdefGhijklmnop12 auth: device code flow",
    };
    std::vector<FakeLogLine> lines;
    for (size_t i = 0; i < own.size(); ++i) lines.push_back({fake_timestamp(seconds(long(i))), own[i]});
    env_.server.set_log("default", "web-1", "app", lines);
    std::optional<LogStreamData> tab = open_tab({pod("default", "web-1", {"app"})});
    ASSERT_TRUE(wait_until([&] { return line_count(*tab) == own.size(); })) << line_count(*tab);
    std::vector<std::string> contents;
    for (const Row& r : rows(*tab)) contents.push_back(r.content);
    EXPECT_EQ(contents, own);
}

TEST_F(KubeSvcTest, AServerThatIsGoneIsOneSteadyReasonForEveryContainer) {
    env_.use_kubeconfig(env_.kubeconfig(env_.token_user(), "", "", "https://127.0.0.1:1"));
    std::optional<LogStreamData> tab = open_tab({pod("default", "web-1", {"app", "side"})});
    ASSERT_TRUE(wait_until([&] { return tab->stream_status->snapshot().size() == 2; }));
    // Retries meet the same refusal and read alike: no count of milliseconds in the reason.
    ASSERT_TRUE(wait_until([&] { return count_of(log_.text(), "debug Failed to load stream web-1/side") >= 3; }));
    const auto snapshot = tab->stream_status->snapshot();
    ASSERT_TRUE(snapshot[0].failure);
    EXPECT_EQ(snapshot[0].failure, snapshot[1].failure);
    EXPECT_EQ(snapshot[0].failure->find("Failed to connect to 127.0.0.1 port 1"), 0u) << *snapshot[0].failure;
    EXPECT_EQ(snapshot[0].failure->find(" ms"), std::string::npos) << *snapshot[0].failure;
    tab.reset();
    ASSERT_TRUE(wait_until([&] { return svc_->runtime().task_count() == 0; }));
    EXPECT_EQ(count_of(log_.text(), "error Failed to load stream web-1/app"), 1u) << log_.text();
    EXPECT_EQ(count_of(log_.text(), "error Failed to load stream web-1/side"), 1u) << log_.text();
}

TEST_F(KubeSvcTest, AContextWithoutClientIsReportedForEveryContainer) {
    std::optional<LogStreamData> tab =
        open_tab({pod("default", "web-1", {"app", "side"}), pod("default", "db-0", {})}, false, {}, [] {}, "nope");
    const std::string why = "context 'nope' not found in the kubeconfig";
    ASSERT_TRUE(wait_until([&] { return tab->stream_status->snapshot().size() == 2; }));
    EXPECT_EQ(tab->stream_status->snapshot(),
              (std::vector<StreamStatus::Entry>{{"web-1/app", why, false, true}, {"web-1/side", why, false, true}}));
}

TEST_F(KubeSvcTest, PreviousModeReadsEachContainerToItsOwnEnd) {
    // The failed request of init-db is retried long after app has finished: app's end must not
    // close init-db, or init-db's log would be lost.
    use_pacing({Millis(1500), Millis(5), Millis(5), Millis(50), Millis(20), {}});
    auto app = fake_lines(6, {}, seconds(2), "old app ");
    auto init = fake_lines(3, seconds(1), seconds(2), "old init ");
    env_.server.set_previous_log("default", "web-1", "app", app);
    env_.server.set_previous_log("default", "web-1", "init-db", init);
    env_.server.push_fault("default", "web-1", "app", {LogFault::Kind::DropAfter, 0, "", 2});
    env_.server.push_fault("default", "web-1", "init-db", {LogFault::Kind::Status, 503, "try later", 0});

    LogStreamData tab = open_tab({pod("default", "web-1", {"init-db", "app", "sidecar"})}, true);
    // Every reader ends by itself; sidecar has no previous instance.
    ASSERT_TRUE(wait_until([&] { return svc_->runtime().task_count() == 1; })) << log_.text();
    ASSERT_TRUE(wait_until([&] { return line_count(tab) == 9; })) << line_count(tab);
    std::vector<std::string> contents;
    for (const auto& r : rows(tab)) contents.push_back(r.content);
    EXPECT_EQ(contents, (std::vector<std::string>{"old app 0", "old init 0", "old app 1", "old init 1", "old app 2",
                                                  "old init 2", "old app 3", "old app 4", "old app 5"}));
    EXPECT_EQ(env_.server.log_requests("init-db").size(), 2u);
    EXPECT_EQ(env_.server.log_requests("sidecar").size(), 1u);
    for (const auto& r : env_.server.log_requests("app")) {
        EXPECT_EQ(param(r, "previous"), "true");
        EXPECT_EQ(param(r, "tailLines"), "50000");
    }
    std::string text = log_.text();
    for (const char* c : {"app", "sidecar", "init-db"}) {
        EXPECT_EQ(count_of(text, std::string("info Closing stream for pod/container: web-1/") + c), 1u) << text;
    }
    EXPECT_NE(text.find("previous terminated container"), std::string::npos) << text;
}

TEST_F(KubeSvcTest, ClosingTheTabInterruptsHangingRequests) {
    env_.server.set_log("kube-system", "coredns-1", "coredns", fake_lines(3));
    env_.server.set_log("default", "web-1", "app", fake_lines(5));
    env_.server.push_fault("kube-system", "coredns-1", "coredns", {LogFault::Kind::StallAfter, 0, "", 0});
    env_.server.push_fault("default", "web-1", "app", {LogFault::Kind::StallAfter, 0, "", 2});
    std::optional<LogStreamData> tab =
        open_tab({pod("kube-system", "coredns-1", {"coredns"}), pod("default", "web-1", {"app"})});
    ASSERT_TRUE(wait_until([&] { return line_count(*tab) == 2 && env_.server.open_streams() == 2; }));

    tab.reset();
    ASSERT_TRUE(wait_until([&] { return svc_->runtime().task_count() == 0; }, seconds(10))) << log_.text();
    std::string text = log_.text();
    EXPECT_NE(text.find("Closing stream for pod/container: coredns-1/coredns"), std::string::npos) << text;
    EXPECT_NE(text.find("Closing stream for pod/container: web-1/app"), std::string::npos) << text;
    EXPECT_EQ(env_.server.log_requests("app").size(), 1u);
}

TEST_F(KubeSvcTest, HundredContainersIntoOneTabLoseNoLine) {
    // More lines than the queue holds beside the largest batch the task takes before it stops.
    constexpr int kPods = 10, kPerPod = 10, kLines = 800;
    std::vector<PodData> pods;
    for (int p = 0; p < kPods; ++p) {
        FakePod fp{"bulk", "pod-" + std::to_string(p), "Running", std::nullopt, {}, {}};
        for (int c = 0; c < kPerPod; ++c) {
            int k = p * kPerPod + c;
            std::string name = "c" + std::to_string(k);
            fp.containers.push_back(name);
            env_.server.set_log("bulk", fp.name, name, fake_lines(kLines, milliseconds(k), milliseconds(100), name + " "));
        }
        env_.server.add_pod(fp);
        pods.push_back(pod("bulk", fp.name, fp.containers));
    }
    // The processing task stands still until the readers have filled the queue.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
        void release() {
            {
                std::lock_guard l(m);
                open = true;
            }
            cv.notify_all();
        }
    };
    auto gate = std::make_shared<Gate>();
    struct Opener {
        std::shared_ptr<Gate> g;
        ~Opener() { g->release(); }
    } opener{gate};
    LogStreamData tab = open_tab(pods, false, {}, [gate] {
        std::unique_lock l(gate->m);
        gate->cv.wait(l, [&] { return gate->open; });
    });
    ASSERT_TRUE(wait_until([&] { return log_.text().find("trace Queue is running full, waiting..") != std::string::npos; },
                           seconds(120)));
    gate->release();

    const size_t total = size_t(kPods) * kPerPod * kLines;
    ASSERT_TRUE(wait_until([&] { return line_count(tab) >= total; }, seconds(120))) << line_count(tab);
    std::this_thread::sleep_for(milliseconds(200));  // room for a repeated line to show
    auto got = rows(tab);
    ASSERT_EQ(got.size(), total);
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](const Row& a, const Row& b) { return a.key < b.key; }));
    std::map<std::string, std::vector<std::string>> per_container;
    for (const auto& r : got) per_container[r.container].push_back(r.content);
    ASSERT_EQ(per_container.size(), size_t(kPods * kPerPod));
    for (const auto& [name, lines] : per_container) {
        ASSERT_EQ(lines.size(), size_t(kLines)) << name;
        for (int i = 0; i < kLines; ++i) ASSERT_EQ(lines[i], name + " " + std::to_string(i)) << name;
        EXPECT_EQ(facet_count(tab, "Container", name), uint32_t(kLines));
    }
    EXPECT_EQ(log_.text().find("Could not send data"), std::string::npos);
}

// ---------------------------------------------------------------- a token the server forgets

// A user whose exec plugin hands out "tok-run-N" at its Nth run and counts its runs.
std::string counting_plugin_user(const KubeTestEnv& env) {
    const auto plugin = env.dir / "plugin.sh";
    write_file(plugin,
               "#!/bin/sh\n"
               "echo run >> \"$COUNT_FILE\"\n"
               "n=$(wc -l < \"$COUNT_FILE\")\n"
               "printf '{\"apiVersion\":\"client.authentication.k8s.io/v1\",\"kind\":\"ExecCredential\","
               "\"status\":{\"token\":\"tok-run-%s\"}}' $n\n");
    ::chmod(plugin.c_str(), 0755);
    return "      exec:\n"
           "        apiVersion: client.authentication.k8s.io/v1\n"
           "        interactiveMode: Never\n"
           "        command: " + plugin.string() + "\n"
           "        env:\n"
           "          - name: COUNT_FILE\n"
           "            value: " + (env.dir / "COUNT").string() + "\n";
}

size_t plugin_runs(const KubeTestEnv& env) {
    const std::string runs = read_file(env.dir / "COUNT");
    return size_t(std::count(runs.begin(), runs.end(), '\n'));
}

// A hundred streams with a plugin's token that has no expiry; the server then forgets the token
// and drops every stream at once.
class ForgottenTokenTest : public KubeSvcTest {
protected:
    static constexpr int kPods = 20, kPerPod = 5;

    ForgottenTokenTest() {
        env_.use_kubeconfig(env_.kubeconfig(counting_plugin_user(env_)));
        for (int p = 0; p < kPods; ++p) {
            FakePod fp{"bulk", "pod-" + std::to_string(p), "Running", std::nullopt, {}, {}};
            for (int c = 0; c < kPerPod; ++c) {
                const std::string name = "c" + std::to_string(p * kPerPod + c);
                fp.containers.push_back(name);
                env_.server.set_log("bulk", fp.name, name, fake_lines(1, seconds(0), seconds(1), name + " "));
            }
            env_.server.add_pod(fp);
            pods_.push_back(pod("bulk", fp.name, fp.containers));
        }
    }

    // Opens the tab and waits for every stream's first line.
    void open_with_first_token() {
        env_.server.add_token("tok-run-1", kTokenUser);
        tab_ = open_tab(pods_);
        ASSERT_TRUE(wait_until([&] { return line_count(*tab_) == size_t(kPods * kPerPod); }, seconds(60)))
            << line_count(*tab_) << "\n" << log_.text();
        ASSERT_TRUE(wait_until([&] { return env_.server.open_streams() == size_t(kPods * kPerPod); }, seconds(60)));
        ASSERT_EQ(plugin_runs(env_), 1u);
    }

    void forget_token_and_drop_streams() {
        env_.server.revoke_token("tok-run-1");
        env_.server.end_open_streams();
    }

    std::vector<PodData> pods_;
    std::optional<LogStreamData> tab_;
};

TEST_F(ForgottenTokenTest, OnePluginRunBringsEveryStreamBack) {
    open_with_first_token();
    env_.server.add_token("tok-run-2", kTokenUser);
    env_.server.add_token("tok-run-3", kTokenUser);
    const auto dropped = steady_clock::now();
    forget_token_and_drop_streams();
    // A second line each, written after the drop: it comes only through a stream taken up again.
    for (int k = 0; k < kPods * kPerPod; ++k) {
        const std::string name = "c" + std::to_string(k);
        env_.server.append_log("bulk", "pod-" + std::to_string(k / kPerPod), name, {fake_timestamp(seconds(5)), name + " back"});
    }
    ASSERT_TRUE(wait_until([&] { return line_count(*tab_) == size_t(2 * kPods * kPerPod); }, seconds(60)))
        << line_count(*tab_) << "\n" << log_.text();
    // For the record, not checked: how long the streams took to come back.
    RecordProperty("ms_to_every_stream_back",
                   std::to_string(duration_cast<milliseconds>(steady_clock::now() - dropped).count()));
    std::map<std::string, size_t> back;
    for (const Row& r : rows(*tab_)) {
        if (r.content.ends_with(" back")) ++back[r.container];
    }
    EXPECT_EQ(back.size(), size_t(kPods * kPerPod));
    // The refused token is dropped once; the requests refused after the fresh one came keep it.
    EXPECT_LE(plugin_runs(env_), 3u);
    EXPECT_GE(plugin_runs(env_), 2u);
    EXPECT_EQ(log_.text().find("The cluster refuses"), std::string::npos);
    for (const auto& r : env_.server.requests()) EXPECT_NE(r.authorization, "Bearer tok-run-4");
}

TEST_F(ForgottenTokenTest, FreshTokensRefusedTooAreToldOnce) {
    open_with_first_token();
    forget_token_and_drop_streams();  // and no token the plugin makes is taken any more
    const StreamStatus& status = *tab_->stream_status;
    const std::string told_start = "The cluster refuses the credentials of user u: 401 Unauthorized";
    auto all_refused = [&] {
        const auto snapshot = status.snapshot();
        return snapshot.size() == size_t(kPods * kPerPod) &&
               std::all_of(snapshot.begin(), snapshot.end(), [&](const StreamStatus::Entry& e) {
                   return e.lasting && e.failure && e.failure->starts_with(told_start);
               });
    };
    ASSERT_TRUE(wait_until(all_refused, seconds(60))) << log_.text();
    const auto snapshot = status.snapshot();
    // One text for every stream, so one notice and one line above the table.
    EXPECT_EQ(*snapshot.front().failure, told_start + "; the credential plugin ran 2 times");
    EXPECT_EQ(failure_groups(snapshot, true).size(), 1u);
    StreamNotices notices;
    const auto now = StreamNotices::Clock::now();
    auto told = notices.update(snapshot, now);
    told = notices.update(snapshot, now + StreamNotices::kLongestHold);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].failure);
    EXPECT_NE(told[0].text.find("Failed to load 100 streams"), std::string::npos) << told[0].text;
    // The plugin is held back as a failing one is (1 s, 2 s, 4 s ...), not asked at every retry
    // of a hundred streams (every 20 ms here).
    EXPECT_LT(plugin_runs(env_), 8u);
    EXPECT_EQ(count_of(log_.text(), "error " + told_start), 1u) << log_.text();
    EXPECT_EQ(log_.text().find("tok-run-"), std::string::npos);

    // Taken again: the streams are back, the refusal gone.
    for (int n = 2; n <= 40; ++n) env_.server.add_token("tok-run-" + std::to_string(n), kTokenUser);
    ASSERT_TRUE(wait_until([&] {
        const auto s = status.snapshot();
        return std::none_of(s.begin(), s.end(), [](const StreamStatus::Entry& e) { return e.failure.has_value(); });
    }, seconds(90)));
}

TEST_F(KubeSvcTest, DroppingTheServiceShutsItsRuntimeDown) {
    env_.server.set_log("kube-system", "coredns-1", "coredns", fake_lines(2));
    env_.server.push_fault("kube-system", "coredns-1", "coredns", {LogFault::Kind::StallAfter, 0, "", 2});
    env_.server.stall_namespace_list(true);
    auto tab = std::make_optional(open_tab({pod("kube-system", "coredns-1", {"coredns"})}));
    auto namespaces = svc_->get_namespaces("test", std::nullopt);
    ASSERT_TRUE(wait_until([&] { return line_count(*tab) == 2 && env_.server.open_streams() == 1; }));
    ASSERT_TRUE(wait_until([&] {
        auto reqs = env_.server.requests();
        return std::any_of(reqs.begin(), reqs.end(), [](const auto& r) { return r.path == "/api/v1/namespaces"; });
    }));

    svc_.reset();
    EXPECT_NE(namespaces.state(), PromiseState::Pending);
    // Every task has ended: none was left running past the grace period.
    EXPECT_NE(log_.text().find("Closing stream for pod/container: coredns-1/coredns"), std::string::npos);
    EXPECT_EQ(log_.text().find("still running"), std::string::npos) << log_.text();
    EXPECT_EQ(line_count(*tab), 2u);
    // The tab outlives its service: closing it finds nobody left to tell.
    tab.reset();
    std::string text = log_.text();
    EXPECT_NE(text.find("error Failed to stop log stream: channel closed"), std::string::npos) << text;
    EXPECT_NE(text.find("error Failed to stop search svc: sending on a closed channel"), std::string::npos) << text;
}

}  // namespace
