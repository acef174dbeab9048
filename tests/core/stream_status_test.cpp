/*
 * Exercises the pipeline from per-source state to user-facing notices: StreamStatus records each
 * source's failing or running state, bumps a version and calls its wake callback on each real
 * change, and hands out sorted snapshots of Entry values. StreamNotices.update takes one such
 * snapshot plus a time and returns the show, reword and withdraw notices due then, keeping its own
 * keys and timers between calls. failure_groups turns a snapshot into reason groups, and
 * failure_kind strips a request's own names and numbers from a reason so that failures of one
 * cause compare equal. Each notice test feeds one long-lived StreamNotices a sequence of snapshots
 * at rising times.
 */
#include "core/pipeline/stream_status.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/sources/kube_client.hpp"

using namespace corvane;
using namespace std::chrono;

namespace {

using Entry = StreamStatus::Entry;
using Notices = std::vector<StreamNotice>;
// No pod, namespace or container name appears in this text, so failure_kind leaves it whole and it
// groups as one kind across streams.
const std::string kDown = "Failed to connect to kube.test port 6443: Connection refused";
const std::string kForbidden = "403 Forbidden: pods \"web-1\" is forbidden";

// An Entry is built as source, failure text, a flag set for files, and a lasting flag; the
// snapshot is ordered by source, so api-1/api comes before web-1/app.
TEST(StreamStatus, ReportsChangesOnlyAndWakesTheView) {
    std::atomic<int> wakes{0};
    StreamStatus status([&] { ++wakes; });
    status.running("web-1/app");  // never failed: nothing to tell
    EXPECT_EQ(status.version(), 0u);
    status.failing("web-1/app", kDown);
    status.failing("web-1/app", kDown);  // the retry failed too: the failure lasts
    status.failing("web-1/app", kDown);  // every retry after it reports the same
    status.failing("api-1/api", kForbidden);
    // Traced: the first failure is version 1, the second identical one makes web-1/app lasting
    // (version 2), the third changes nothing, and api-1/api failing is version 3.
    EXPECT_EQ(status.version(), 3u);
    EXPECT_EQ(status.snapshot(),
              (std::vector<Entry>{{"api-1/api", kForbidden, false, false}, {"web-1/app", kDown, false, true}}));
    status.running("web-1/app");
    status.running("web-1/app");
    EXPECT_EQ(status.version(), 4u);
    // web-1/app keeps its entry with no failure text after it runs again, and its lasting flag is
    // cleared; the second running call changes nothing, so the version stops at 4.
    EXPECT_EQ(status.snapshot(), (std::vector<Entry>{{"api-1/api", kForbidden}, {"web-1/app", std::nullopt}}));
    // Each version bump called the wake callback once, so wakes equals the version.
    EXPECT_EQ(wakes, 4);
}

// A notice as "+3 failed: text" (shown), "~3 back: text" (reworded) or "-3" (withdrawn).
std::vector<std::string> told(const Notices& notices) {
    std::vector<std::string> out;
    for (const StreamNotice& n : notices) {
        // The failure flag picks the wording, so a Show can be either a failure notice or a back
        // notice.
        const std::string kind = n.failure ? " failed: " : " back: ";
        // A notice's key stays the same across its Show, Reword and Withdraw, which is how the
        // expected strings tie a later "~1" or "-1" to the "+1" told earlier.
        switch (n.change) {
            case StreamNotice::Change::Show: out.push_back("+" + std::to_string(n.key) + kind + n.text); break;
            case StreamNotice::Change::Reword: out.push_back("~" + std::to_string(n.key) + kind + n.text); break;
            case StreamNotice::Change::Withdraw: out.push_back("-" + std::to_string(n.key)); break;
        }
    }
    return out;
}

// The notices of a tab over time: each step is a snapshot at a time, and what is told then. A kind
// of failure is told once, its count reworded in place, for as long as a stream it named fails; a
// notice no stream holds any more is withdrawn, and streams are told back once the kind they last
// failed with has none left.
TEST(StreamNotices, OncePerKindCountsInPlaceNeverContradicted) {
    // Every step's time is t0 plus its offset, so the table reads in relative milliseconds.
    const auto t0 = StreamNotices::Clock::time_point{} + hours(1);
    // Each step pairs the snapshot given at that moment with the exact notices update must return
    // then; an empty list means nothing is told at that step.
    struct Step {
        const char* what;
        milliseconds at;
        std::vector<Entry> snapshot;
        std::vector<std::string> told;
    } steps[] = {
        {"the first container fails", 0ms, {{"web-1/app", kDown}}, {}},
        {"two more fail for the same reason a little later", 300ms,
         {{"api-1/api", kDown}, {"web-1/app", kDown}, {"web-1/side", kDown}}, {}},
        {"not settled yet", 1200ms, {{"api-1/api", kDown}, {"web-1/app", kDown}, {"web-1/side", kDown}}, {}},
        {"settled: one notice for the three", 1300ms,
         {{"api-1/api", kDown}, {"web-1/app", kDown}, {"web-1/side", kDown}},
         {"+1 failed: Failed to load 3 streams (api-1/api, web-1/app and web-1/side): " + kDown}},
        {"their retries fail alike: nothing new", 9000ms,
         {{"api-1/api", kDown}, {"web-1/app", kDown}, {"web-1/side", kDown}}, {}},
        {"one reason changes", 10000ms, {{"api-1/api", kForbidden}, {"web-1/app", kDown}, {"web-1/side", kDown}}, {}},
        {"told once it settled; the first notice counts one less", 11000ms,
         {{"api-1/api", kForbidden}, {"web-1/app", kDown}, {"web-1/side", kDown}},
         {"~1 failed: Failed to load 2 streams (web-1/app and web-1/side): " + kDown,
          "+2 failed: Failed to load stream api-1/api: " + kForbidden}},
        {"two streams start again", 12000ms,
         {{"api-1/api", kForbidden}, {"web-1/app", std::nullopt}, {"web-1/side", std::nullopt}}, {}},
        {"they are back: the failure that named them is withdrawn", 13000ms,
         {{"api-1/api", kForbidden}, {"web-1/app", std::nullopt}, {"web-1/side", std::nullopt}},
         {"-1", "+3 back: 2 streams are back (web-1/app and web-1/side)"}},
        {"a short failure, over before it settled", 14000ms,
         {{"api-1/api", kForbidden}, {"web-1/app", kDown}, {"web-1/side", std::nullopt}}, {}},
        {"is not told", 14500ms,
         {{"api-1/api", kForbidden}, {"web-1/app", std::nullopt}, {"web-1/side", std::nullopt}}, {}},
        {"nor later", 20000ms,
         {{"api-1/api", kForbidden}, {"web-1/app", std::nullopt}, {"web-1/side", std::nullopt}}, {}},
        {"the first stream moves to the second kind, the others to the first", 21000ms,
         {{"api-1/api", std::nullopt}, {"web-1/app", kDown}, {"web-1/side", kForbidden}}, {}},
        {"both kinds are known: no new notice; the back notice no longer holds, the count moves", 22000ms,
         {{"api-1/api", std::nullopt}, {"web-1/app", kDown}, {"web-1/side", kForbidden}},
         {"-3", "~2 failed: Failed to load stream web-1/side: " + kForbidden}},
        {"streams moving between the two kinds tell nothing", 30000ms,
         {{"api-1/api", std::nullopt}, {"web-1/app", kForbidden}, {"web-1/side", kDown}}, {}},
        {"only the count", 31000ms,
         {{"api-1/api", std::nullopt}, {"web-1/app", kForbidden}, {"web-1/side", kDown}},
         {"~2 failed: Failed to load stream web-1/app: " + kForbidden}},
        {"all back", 40000ms,
         {{"api-1/api", std::nullopt}, {"web-1/app", std::nullopt}, {"web-1/side", std::nullopt}}, {}},
        {"the kind is over; the three streams are back together", 41000ms,
         {{"api-1/api", std::nullopt}, {"web-1/app", std::nullopt}, {"web-1/side", std::nullopt}},
         {"-2", "+4 back: 3 streams are back (api-1/api, web-1/app and web-1/side)"}},
        {"once over, the same kind is news again", 50000ms, {{"api-1/api", kDown}}, {}},
        {"told anew; it is no longer said to be back", 51000ms, {{"api-1/api", kDown}},
         {"~4 back: 2 streams are back (web-1/app and web-1/side)",
          "+5 failed: Failed to load stream api-1/api: " + kDown}},
    };
    // One StreamNotices serves the whole table, so keys, counts and pending timers carry from one
    // step to the next.
    StreamNotices notices;
    // The table implies the settling rule: the last change at 300ms is not told at 1200ms but is
    // at 1300ms, so a change is told once the snapshot has held about a second.
    for (const Step& s : steps) EXPECT_EQ(told(notices.update(s.snapshot, t0 + s.at)), s.told) << s.what;
}

TEST(StreamNotices, AFileIsToldOnItsOwnInItsOwnWords) {
    // A file and a stream failing for the same reason are not one group; the file's text is its
    // own, as the tab shows it.
    const auto t0 = StreamNotices::Clock::time_point{} + hours(1);
    // The file's text already names the file, so the notice uses it as it stands rather than
    // adding a prefix.
    const std::string cannot = "Could not read /var/log/app.log: Input/output error";
    StreamStatus status;
    status.file_failing("/var/log/app.log", cannot);
    status.failing("web-1/app", "Input/output error");
    EXPECT_EQ(status.snapshot()[0].failure_text(), cannot);
    // A stream's failure text is its reason behind "Failed to load stream" and its source, which
    // is why it and the file never share a group even with one reason.
    EXPECT_EQ(status.snapshot()[1].failure_text(), "Failed to load stream web-1/app: Input/output error");
    StreamNotices notices;
    // Nothing is told at the first look, because the failures have not settled yet.
    EXPECT_EQ(told(notices.update(status.snapshot(), t0)), std::vector<std::string>{});
    // The stream's notice gets key 1 and the file's key 2, both in the same update once two
    // seconds have passed.
    EXPECT_EQ(told(notices.update(status.snapshot(), t0 + 2s)),
              (std::vector<std::string>{"+1 failed: Failed to load stream web-1/app: Input/output error",
                                        "+2 failed: " + cannot}));
    status.running("/var/log/app.log");
    // A file that reads again stays in the snapshot with no failure text and its file flag still
    // set.
    EXPECT_EQ(status.snapshot()[0], (Entry{"/var/log/app.log", std::nullopt, true}));
    // At 4s the recovery has not settled; at 6s the file's failure is withdrawn and a back notice
    // in the file's own words takes the next key, 3.
    EXPECT_EQ(told(notices.update(status.snapshot(), t0 + 4s)), std::vector<std::string>{});
    EXPECT_EQ(told(notices.update(status.snapshot(), t0 + 6s)),
              (std::vector<std::string>{"-2", "+3 back: /var/log/app.log can be read again"}));
}

// Repeated calls to ended_without_lines mark the state once: the flag is set and the wake callback
// runs a single time.
TEST(StreamStatus, AnEndWithoutLinesIsToldOnce) {
    std::atomic<int> wakes{0};
    StreamStatus status([&] { ++wakes; });
    EXPECT_FALSE(status.is_ended_without_lines());
    status.ended_without_lines();
    status.ended_without_lines();
    EXPECT_TRUE(status.is_ended_without_lines());
    EXPECT_EQ(wakes, 1);
}

// Each new failing source restarts the quiet time, so only the longest hold, counted from the
// first unsettled change, forces the notice out.
TEST(StreamNotices, SourcesThatKeepChangingAreToldAfterTheLongestHold) {
    const auto t0 = StreamNotices::Clock::time_point{} + hours(1);
    StreamNotices notices;
    std::vector<Entry> snapshot;
    Notices told;
    // A new container fails every half second: the quiet time never comes.
    for (int i = 0; told.empty() && i < 20; ++i) {
        snapshot.push_back({"pod-" + std::to_string(i) + "/c", kDown});
        const auto now = t0 + milliseconds(500 * i);
        told = notices.update(snapshot, now);
        if (told.empty()) {
            // While nothing is told, a wake-up must still be pending, and never later than the
            // longest hold after t0.
            ASSERT_TRUE(notices.next_due());
            EXPECT_LE(*notices.next_due(), t0 + StreamNotices::kLongestHold);
        } else {
            // Worked through: the notice names 7 streams, so it came at i = 6, 500 × 6 = 3000ms
            // after t0, which the test requires to equal kLongestHold.
            EXPECT_EQ(now, t0 + StreamNotices::kLongestHold);
        }
    }
    ASSERT_EQ(told.size(), 1u);
    // With more than three sources, the text names the first three and counts the rest: 7 − 3 = 4
    // more.
    EXPECT_EQ(told[0].text, "Failed to load 7 streams (pod-0/c, pod-1/c, pod-2/c and 4 more): " + kDown);
    // Once the pending notice is told and no further change waits, no wake-up is due.
    EXPECT_FALSE(notices.next_due());
}

}  // namespace

// A failure lasts once the retry after it failed too (whatever its reason then), or when no retry
// follows; a stream that starts at its retry never lasted. Files fail for good at once.
TEST(StreamStatus, AFailureLastsOnlyOnceItsRetryFailedTooOrNoRetryFollows) {
    StreamStatus status;
    // Looks the source up in a fresh snapshot and returns false when the source has no entry.
    auto lasting = [&](const std::string& source) {
        for (const Entry& e : status.snapshot())
            if (e.source == source) return e.lasting;
        return false;
    };
    status.failing("web-1/app", "500 Internal Server Error");
    EXPECT_FALSE(lasting("web-1/app"));
    // Running before any retry failed means the failure never lasted, so the next failure starts
    // over as a first one.
    status.running("web-1/app");
    EXPECT_FALSE(lasting("web-1/app"));

    status.failing("web-1/app", "500 Internal Server Error");
    const uint64_t before = status.version();
    status.failing("web-1/app", "500 Internal Server Error");
    // The second failure in a row makes it last, and that change alone bumps the version so the
    // view hears of it.
    EXPECT_TRUE(lasting("web-1/app"));
    EXPECT_GT(status.version(), before) << "the view is to learn that it lasts";
    const uint64_t lasted = status.version();
    status.failing("web-1/app", "500 Internal Server Error");
    EXPECT_EQ(status.version(), lasted) << "nothing new";
    // A retry that fails with another reason keeps it lasting; the flag depends on consecutive
    // failures, not on equal reasons.
    status.failing("web-1/app", "503 Service Unavailable");
    EXPECT_TRUE(lasting("web-1/app"));
    status.running("web-1/app");
    EXPECT_FALSE(lasting("web-1/app"));

    // With the third argument true the failure lasts at once, the case the heading above describes
    // as no retry following.
    status.failing("old-1/app", "400 Bad Request: previous terminated container not found", true);
    EXPECT_TRUE(lasting("old-1/app"));
    // A file failure lasts from its first report, without any retry.
    status.file_failing("/var/log/app.log", "Could not open /var/log/app.log: Permission denied");
    EXPECT_TRUE(lasting("/var/log/app.log"));
}

TEST(StreamFailureGroups, ByReasonTheLargestFirstAsTheNoticesSayIt) {
    std::vector<Entry> snapshot;
    // Seventeen lasting streams share kDown and form the largest group; their two-digit names list
    // as api-00 to api-02 first.
    for (int i = 0; i < 17; ++i) snapshot.push_back({fmt::format("api-{:02}/api", i), kDown, false, true});
    snapshot.push_back({"db-1/db", kForbidden, false, true});
    snapshot.push_back({"db-2/db", kForbidden, false, true});
    snapshot.push_back({"new-1/app", "500 Internal Server Error", false, false});  // not lasting yet
    snapshot.push_back({"ok-1/app", std::nullopt, false, false});
    snapshot.push_back({"/var/log/a.log", "Could not read /var/log/a.log: Input/output error", true, true});

    auto texts = [](const std::vector<StreamFailureGroup>& groups) {
        std::vector<std::string> out;
        for (const auto& g : groups) out.push_back(g.text());
        return out;
    };
    // With true, only lasting entries are grouped: new-1/app, not lasting yet, and ok-1/app, which
    // has no failure, stay out; groups come largest first, 17 then 2, with the file in its own
    // words last.
    EXPECT_EQ(texts(failure_groups(snapshot, true)),
              (std::vector<std::string>{
                  fmt::format("Failed to load 17 streams (api-00/api, api-01/api, api-02/api and 14 more): {}", kDown),
                  fmt::format("Failed to load 2 streams (db-1/db and db-2/db): {}", kForbidden),
                  "Could not read /var/log/a.log: Input/output error"}));
    // With false, the not-lasting failure forms a fourth group of one, listed at index 2 between
    // the db group and the file.
    const auto all = failure_groups(snapshot, false);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2].text(), "Failed to load stream new-1/app: 500 Internal Server Error");
    // An empty snapshot yields no groups.
    EXPECT_TRUE(failure_groups({}, false).empty());
}

// A failure's kind is its reason without the names of the pod, the container and the namespace.
TEST(FailureKind, TheObjectsOwnNamesAreTakenOut) {
    // Each case gives a raw reason and the kind failure_kind must make of it, with namespace
    // team-a, pod web-7 and container app.
    struct Case {
        std::string reason, kind;
    } cases[] = {
        {R"(403 Forbidden: pods "web-7" is forbidden: User "u" cannot get resource "pods/log" in API group "" in the namespace "team-a")",
         R"(403 Forbidden: pods is forbidden: User "u" cannot get resource "pods/log" in API group "" in the namespace)"},
        {R"(404 Not Found: pods "web-7" not found)", "404 Not Found: pods not found"},
        {R"(400 Bad Request: container "app" in pod "web-7" is waiting to start: ContainerCreating)",
         "400 Bad Request: container in pod is waiting to start: ContainerCreating"},
        {"400 Bad Request: a container name must be specified for pod web-7, choose one of: [app side]",
         "400 Bad Request: a container name must be specified for pod, choose one of: [app side]"},
        // Names inside other words, or quoted with more, stay.
        {R"(pods "web-70" and web-7b and web-7/x and "app-x" stay)", R"(pods "web-70" and web-7b and web-7/x and "app-x" stay)"},
        {"Failed to connect to kube.test port 6443: Connection refused",
         "Failed to connect to kube.test port 6443: Connection refused"},
        {R"("web-7")", ""},
        {"", ""},
        // The request's own values, in URLs and in the text: its query, the object's path
        // segments and UID, time stamps, this connection's port, the stream's number.
        {R"(500 Internal Server Error: Get "https://10.0.0.12:10250/containerLogs/team-a/web-7/app?follow=true&sinceTime=2024-05-01T10%3A00%3A00Z": dial tcp 10.0.0.12:10250: connect: no route to host)",
         R"(500 Internal Server Error: Get "https://10.0.0.12:10250/containerLogs": dial tcp 10.0.0.12:10250: connect: no route to host)"},
        {"GET https://kube.test:6443/api/v1/namespaces/team-a/pods/web-7/log?container=app#x: EOF",
         "GET https://kube.test:6443/api/v1/namespaces/pods/log: EOF"},
        {"read tcp 10.0.0.5:51234->10.0.0.12:10250: read: connection reset by peer",
         "read tcp 10.0.0.12:10250: read: connection reset by peer"},
        {R"(lstat /var/log/pods/team-a_web-7_3f1c2a4e-8b7d-4c21-9a0e-5b6c7d8e9f01/app/0.log: no such file)",
         "lstat /var/log/pods/0.log: no such file"},
        {"web-7 gone at 2024-05-01T10:00:00.123456Z, 10:00:01+02:00 (get pods team-a/web-7/app)", "gone at, (get pods)"},
        {"HTTP/2 stream 7 was not closed cleanly; stream error: stream ID 9; CANCEL",
         "HTTP/2 stream was not closed cleanly; stream error: stream ID; CANCEL"},
        // Names and numbers that are the cause's own stay.
        {"dial tcp 10.0.0.12:10250: i/o timeout after 30s (exit 137) in /var/log/app.log",
         "dial tcp 10.0.0.12:10250: i/o timeout after 30s (exit 137) in /var/log/app.log"},
        {"namespace team-a, container app, node web-7-node", "namespace team-a, container app, node web-7-node"},
    };
    // A mismatch prints the raw reason, so the failing case shows at once in the output.
    for (const auto& c : cases) EXPECT_EQ(failure_kind(c.reason, "team-a", "web-7", "app"), c.kind) << c.reason;
}

// Thirty-six pods in two namespaces fail, each cause worded as a server or the client words it for
// every pod and every try: one kind per cause, and no two causes alike.
TEST(FailureKind, ServerWordedFailuresOfThirtySixPodsAreOneKindPerCause) {
    // One try of one container: the namespace, pod and container names plus n, the try number,
    // from which the varying parts of each text are made.
    struct Try {
        std::string ns, pod, container;
        int n;  // the try
        // Builds a URL-encoded time stamp whose minute, second and fraction change with the try,
        // as a query value would.
        std::string since() const { return fmt::format("2024-05-01T10%3A{:02}%3A{:02}.{:03}Z", n, (n * 7) % 60, n * 13); }
        // A local address whose port changes with both the try and the pod name's length, like
        // each connection's own port.
        std::string local() const { return fmt::format("10.0.0.5:{}", 40000 + n * 37 + pod.size()); }
    };
    // Each cause renders its text for one try; api_error_text gets the status code and the
    // server's JSON body, as in the expected kind below, where the 500 becomes "500 Internal
    // Server Error: " ahead of the message.
    const std::function<std::string(const Try&)> causes[] = {
        // The kubelet of a dead node, through the API server.
        [](const Try& t) {
            return api_error_text(500, fmt::format(R"j({{"kind":"Status","status":"Failure","message":"Get \"https://10.0.3.7:10250/containerLogs/{}/{}/{}?follow=true\u0026sinceTime={}\u0026timestamps=true\": dial tcp 10.0.3.7:10250: connect: no route to host","code":500}})j",
                                                   t.ns, t.pod, t.container, t.since()));
        },
        [](const Try& t) {
            return api_error_text(500, fmt::format(R"j({{"kind":"Status","message":"Get \"https://10.0.3.7:10250/containerLogs/{}/{}/{}?follow=true\": read tcp {}->10.0.3.7:10250: read: connection reset by peer","code":500}})j",
                                                   t.ns, t.pod, t.container, t.local()));
        },
        [](const Try& t) {
            return api_error_text(502, fmt::format(R"j({{"kind":"Status","message":"error trying to reach service: proxy error from 127.0.0.1:6443 while dialing 10.0.3.7:10250, code 502: 502 Bad Gateway (get pods {})","code":502}})j",
                                                   t.pod));
        },
        [](const Try& t) {
            return api_error_text(400, fmt::format(R"j({{"kind":"Status","message":"container \"{}\" in pod \"{}\" is waiting to start: ContainerCreating","reason":"BadRequest","code":400}})j",
                                                   t.container, t.pod));
        },
        [](const Try& t) {
            // The last segment of the UID follows the pod name's length, so the path differs from
            // pod to pod as a real UID would.
            return api_error_text(500, fmt::format(R"j({{"kind":"Status","message":"failed to try resolving symlinks in path \"/var/log/pods/{}_{}_3f1c2a4e-8b7d-4c21-9a0e-{:012}/{}/{}.log\": lstat /var/log/pods/{}_{}_3f1c2a4e-8b7d-4c21-9a0e-{:012}/{}/{}.log: no such file or directory","code":500}})j",
                                                   t.ns, t.pod, t.pod.size(), t.container, 0, t.ns, t.pod, t.pod.size(), t.container, 0));
        },
        [](const Try& t) {
            return api_error_text(504, fmt::format(R"j({{"kind":"Status","message":"Timeout: request did not complete within requested timeout - context deadline exceeded (get pods {}/{}) at {}","code":504}})j",
                                                   t.ns, t.pod, t.since().substr(0, 10)));
        },
        [](const Try& t) { return fmt::format("HTTP/2 stream {} was not closed cleanly: INTERNAL_ERROR (err 2)", 2 * t.n + 1); },
        [](const Try&) { return std::string("Failed to connect to kube.test port 6443: Connection refused"); },
    };
    std::set<std::string> all_kinds;
    for (size_t c = 0; c < std::size(causes); ++c) {
        std::set<std::string> kinds;
        for (int i = 0; i < 36; ++i) {
            for (int n = 0; n < 3; ++n) {
                // Namespaces alternate between two, pod names carry a hex suffix, and every third
                // container is the sidecar, so each cause gives 36 × 3 = 108 different texts.
                const Try t{i % 2 ? "team-b" : "payments", fmt::format("api-{}-{:x}", i, 0x5f3a + i), i % 3 ? "app" : "sidecar", n};
                kinds.insert(failure_kind(causes[c](t), t.ns, t.pod, t.container));
            }
        }
        // On failure the message lists every kind the cause produced, one per line.
        EXPECT_EQ(kinds.size(), 1u) << "cause " << c << ":\n" << fmt::format("{}", fmt::join(kinds, "\n"));
        all_kinds.insert(kinds.begin(), kinds.end());
    }
    // Eight causes must give eight distinct kinds: stripping names must never merge two causes.
    EXPECT_EQ(all_kinds.size(), std::size(causes));
    EXPECT_TRUE(all_kinds.contains(
        R"(500 Internal Server Error: Get "https://10.0.3.7:10250/containerLogs": dial tcp 10.0.3.7:10250: connect: no route to host)"))
        << fmt::format("{}", fmt::join(all_kinds, "\n"));
}

// Sixty pods fail as a server says it: a refusal and a not-found that name each pod (in two
// namespaces), a server error, a refused connection, and a broken TLS peer whose error alternates
// between two texts at each try. One group and one notification per kind; the counts move in place;
// when they are back, one notice says so.
TEST(StreamNotices, SixtyPodsOfFiveCausesAreSixKindsToldOnceEach) {
    const auto t0 = StreamNotices::Clock::time_point{} + hours(1);
    const std::string refused = "Failed to connect to kube.test port 6443: Connection refused";
    const std::string tls[] = {"Send failure: Broken pipe",
                               "OpenSSL SSL_read: error:0A00010B:SSL routines::wrong version number, errno 0"};
    auto pod = [](int i) { return fmt::format("web-{:02}", i); };
    auto ns = [](int i) { return i % 2 ? "team-b" : "team-a"; };
    // The reason of pod i at try n, as the reading task has it.
    auto reason = [&](int i, int n) -> std::string {
        const std::string p = pod(i);
        if (i < 20) {
            return api_error_text(403, fmt::format(R"({{"kind":"Status","message":"pods \"{}\" is forbidden: User \"u\" cannot get resource \"pods/log\" in API group \"\" in the namespace \"{}\"","reason":"Forbidden","code":403}})",
                                                   p, ns(i)));
        }
        if (i < 30) {
            return api_error_text(404, fmt::format(R"({{"kind":"Status","message":"pods \"{}\" not found","reason":"NotFound","code":404}})", p));
        }
        if (i < 40) return api_error_text(500, R"({"kind":"Status","message":"etcdserver: request timed out","code":500})");
        if (i < 50) return refused;
        return tls[(i + n) % 2];
    };
    StreamStatus status;
    StreamNotices notices;
    std::vector<StreamNotice> all;
    // Mirrors what is on screen: a Show must bring a new key, a Reword must touch a shown key, and
    // a Withdraw removes one.
    std::map<uint64_t, std::string> shown;  // key: text as last told
    auto at = [&](milliseconds t) {
        for (StreamNotice& n : notices.update(status.snapshot(), t0 + t)) {
            if (n.change == StreamNotice::Change::Show) {
                EXPECT_FALSE(shown.contains(n.key));
                shown[n.key] = n.text;
            } else if (n.change == StreamNotice::Change::Reword) {
                EXPECT_TRUE(shown.contains(n.key)) << n.text;
                shown[n.key] = n.text;
            } else {
                shown.erase(n.key);
            }
            all.push_back(std::move(n));
        }
    };
    // A try every two seconds for half a minute; the view looks every half second.
    for (int n = 0; n < 15; ++n) {
        for (int i = 0; i < 60; ++i) {
            status.failing(pod(i) + "/app", failure_kind(reason(i, n), ns(i), pod(i), "app"));
        }
        // Four looks per try, at 0, 500, 1000 and 1500ms into its two seconds, so each try's
        // snapshot is seen before the next changes it.
        for (int k = 0; k < 4; ++k) at(milliseconds(2000 * n + 500 * k));
    }
    std::vector<std::string> shows;
    for (const StreamNotice& n : all) {
        if (n.change == StreamNotice::Change::Show) shows.push_back(n.text);
    }
    const std::string forbidden =
        R"(403 Forbidden: pods is forbidden: User "u" cannot get resource "pods/log" in API group "" in the namespace)";
    // The TLS pods swap texts at every try; at the last try, n = 14, odd pods carry tls[1], so its
    // group lists web-51 first, and six groups in all are told.
    EXPECT_EQ(shows, (std::vector<std::string>{
                         "Failed to load 20 streams (web-00/app, web-01/app, web-02/app and 17 more): " + forbidden,
                         "Failed to load 10 streams (web-20/app, web-21/app, web-22/app and 7 more): 404 Not Found: pods not found",
                         "Failed to load 10 streams (web-30/app, web-31/app, web-32/app and 7 more): 500 Internal Server Error: etcdserver: request timed out",
                         "Failed to load 10 streams (web-40/app, web-41/app, web-42/app and 7 more): " + refused,
                         "Failed to load 5 streams (web-51/app, web-53/app, web-55/app and 2 more): " + tls[1],
                         "Failed to load 5 streams (web-50/app, web-52/app, web-54/app and 2 more): " + tls[0],
                     }));
    const auto groups = failure_groups(status.snapshot(), true);
    std::vector<size_t> sizes;
    for (const auto& g : groups) sizes.push_back(g.sources.size());
    // The group sizes come from the last snapshot: 20, three of 10, and the ten TLS pods split 5
    // and 5.
    EXPECT_EQ(sizes, (std::vector<size_t>{20, 10, 10, 10, 5, 5}));
    EXPECT_EQ(shown.size(), 6u);

    // Five of the refused pods can read their logs again: the count moves in place, nothing new.
    const size_t before = all.size();
    // Pods 0–4 belong to the forbidden group, so that group drops from 20 to 15 sources.
    for (int i = 0; i < 5; ++i) status.running(pod(i) + "/app");
    at(40s);
    at(42s);
    // Between 40s and 42s the change settles, and exactly one notice follows: the forbidden notice
    // reworded with the new count.
    ASSERT_EQ(all.size(), before + 1);
    EXPECT_EQ(all.back().change, StreamNotice::Change::Reword);
    EXPECT_EQ(all.back().text, "Failed to load 15 streams (web-05/app, web-06/app, web-07/app and 12 more): " + forbidden);

    // All back: every failure withdrawn, one notice for the sixty.
    for (int i = 5; i < 60; ++i) status.running(pod(i) + "/app");
    at(50s);
    at(52s);
    // Every failure notice has been withdrawn, leaving only the single back notice on screen.
    ASSERT_EQ(shown.size(), 1u);
    // The back notice names the first three of the sixty sources and counts the other 57.
    EXPECT_EQ(shown.begin()->second, "60 streams are back (web-00/app, web-01/app, web-02/app and 57 more)");
    // Even counting failures that do not last, no group remains once every source is running.
    EXPECT_TRUE(failure_groups(status.snapshot(), false).empty());
}
