#include "core/pipeline/stream_status.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

using namespace corvane;
using namespace std::chrono;

namespace {

using Entry = StreamStatus::Entry;
using Notices = std::vector<StreamNotice>;
const std::string kDown = "Failed to connect to kube.test port 6443: Connection refused";
const std::string kForbidden = "403 Forbidden: pods \"web-1\" is forbidden";

TEST(StreamStatus, ReportsChangesOnlyAndWakesTheView) {
    std::atomic<int> wakes{0};
    StreamStatus status([&] { ++wakes; });
    status.running("web-1/app");  // never failed: nothing to tell
    EXPECT_EQ(status.version(), 0u);
    status.failing("web-1/app", kDown);
    status.failing("web-1/app", kDown);  // the retry failed too: the failure lasts
    status.failing("web-1/app", kDown);  // every retry after it reports the same
    status.failing("api-1/api", kForbidden);
    EXPECT_EQ(status.version(), 3u);
    EXPECT_EQ(status.snapshot(),
              (std::vector<Entry>{{"api-1/api", kForbidden, false, false}, {"web-1/app", kDown, false, true}}));
    status.running("web-1/app");
    status.running("web-1/app");
    EXPECT_EQ(status.version(), 4u);
    EXPECT_EQ(status.snapshot(), (std::vector<Entry>{{"api-1/api", kForbidden}, {"web-1/app", std::nullopt}}));
    EXPECT_EQ(wakes, 4);
}

// A notice as "+3 failed: text" (shown), "~3 back: text" (reworded) or "-3" (withdrawn).
std::vector<std::string> told(const Notices& notices) {
    std::vector<std::string> out;
    for (const StreamNotice& n : notices) {
        const std::string kind = n.failure ? " failed: " : " back: ";
        switch (n.change) {
            case StreamNotice::Change::Show: out.push_back("+" + std::to_string(n.key) + kind + n.text); break;
            case StreamNotice::Change::Reword: out.push_back("~" + std::to_string(n.key) + kind + n.text); break;
            case StreamNotice::Change::Withdraw: out.push_back("-" + std::to_string(n.key)); break;
        }
    }
    return out;
}

// The notices of a tab over time: each step is a snapshot at a time, and what is told then. A
// source is named by one notice at most: what is told of it anew takes it out of the notice that
// named it, which is reworded, or withdrawn when it names no other.
TEST(StreamNotices, OncePerSourceAndReasonGroupedWhenTheyFailTogetherNeverContradicted) {
    const auto t0 = StreamNotices::Clock::time_point{} + hours(1);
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
        {"told once it settled; the first notice no longer names it", 11000ms,
         {{"api-1/api", kForbidden}, {"web-1/app", kDown}, {"web-1/side", kDown}},
         {"~1 failed: Failed to load 2 streams (web-1/app and web-1/side): " + kDown,
          "+2 failed: Failed to load stream api-1/api: " + kForbidden}},
        {"two streams start again", 12000ms,
         {{"api-1/api", kForbidden}, {"web-1/app", std::nullopt}, {"web-1/side", std::nullopt}}, {}},
        {"they are back: the failure that named them both is withdrawn", 13000ms,
         {{"api-1/api", kForbidden}, {"web-1/app", std::nullopt}, {"web-1/side", std::nullopt}},
         {"-1", "+3 back: 2 streams are back (web-1/app and web-1/side)"}},
        {"a short failure, over before it settled", 14000ms,
         {{"api-1/api", kForbidden}, {"web-1/app", kDown}, {"web-1/side", std::nullopt}}, {}},
        {"is not told", 14500ms,
         {{"api-1/api", kForbidden}, {"web-1/app", std::nullopt}, {"web-1/side", std::nullopt}}, {}},
        {"nor later", 20000ms,
         {{"api-1/api", kForbidden}, {"web-1/app", std::nullopt}, {"web-1/side", std::nullopt}}, {}},
        {"the same reason as told before, after a recovery, is news again", 21000ms,
         {{"api-1/api", kForbidden}, {"web-1/app", kDown}, {"web-1/side", kDown}}, {}},
        {"two reasons at once: a notice each, then the recovery", 22000ms,
         {{"api-1/api", std::nullopt}, {"web-1/app", kDown}, {"web-1/side", kForbidden}}, {}},
        {"told together; neither earlier notice holds any more", 23000ms,
         {{"api-1/api", std::nullopt}, {"web-1/app", kDown}, {"web-1/side", kForbidden}},
         {"-2", "-3", "+4 failed: Failed to load stream web-1/side: " + kForbidden,
          "+5 failed: Failed to load stream web-1/app: " + kDown, "+6 back: Stream api-1/api is back"}},
        {"one of two back again", 24000ms,
         {{"api-1/api", std::nullopt}, {"web-1/app", std::nullopt}, {"web-1/side", kForbidden}}, {}},
        {"its failure is withdrawn; the other stands", 25000ms,
         {{"api-1/api", std::nullopt}, {"web-1/app", std::nullopt}, {"web-1/side", kForbidden}},
         {"-5", "+7 back: Stream web-1/app is back"}},
    };
    StreamNotices notices;
    for (const Step& s : steps) EXPECT_EQ(told(notices.update(s.snapshot, t0 + s.at)), s.told) << s.what;
}

TEST(StreamNotices, AFileIsToldOnItsOwnInItsOwnWords) {
    // A file and a stream failing for the same reason are not one group; the file's text is its
    // own, as the tab shows it.
    const auto t0 = StreamNotices::Clock::time_point{} + hours(1);
    const std::string cannot = "Could not read /var/log/app.log: Input/output error";
    StreamStatus status;
    status.file_failing("/var/log/app.log", cannot);
    status.failing("web-1/app", "Input/output error");
    EXPECT_EQ(status.snapshot()[0].failure_text(), cannot);
    EXPECT_EQ(status.snapshot()[1].failure_text(), "Failed to load stream web-1/app: Input/output error");
    StreamNotices notices;
    EXPECT_EQ(told(notices.update(status.snapshot(), t0)), std::vector<std::string>{});
    EXPECT_EQ(told(notices.update(status.snapshot(), t0 + 2s)),
              (std::vector<std::string>{"+1 failed: Failed to load stream web-1/app: Input/output error",
                                        "+2 failed: " + cannot}));
    status.running("/var/log/app.log");
    EXPECT_EQ(status.snapshot()[0], (Entry{"/var/log/app.log", std::nullopt, true}));
    EXPECT_EQ(told(notices.update(status.snapshot(), t0 + 4s)), std::vector<std::string>{});
    EXPECT_EQ(told(notices.update(status.snapshot(), t0 + 6s)),
              (std::vector<std::string>{"-2", "+3 back: /var/log/app.log can be read again"}));
}

TEST(StreamStatus, AnEndWithoutLinesIsToldOnce) {
    std::atomic<int> wakes{0};
    StreamStatus status([&] { ++wakes; });
    EXPECT_FALSE(status.is_ended_without_lines());
    status.ended_without_lines();
    status.ended_without_lines();
    EXPECT_TRUE(status.is_ended_without_lines());
    EXPECT_EQ(wakes, 1);
}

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
            ASSERT_TRUE(notices.next_due());
            EXPECT_LE(*notices.next_due(), t0 + StreamNotices::kLongestHold);
        } else {
            EXPECT_EQ(now, t0 + StreamNotices::kLongestHold);
        }
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text, "Failed to load 7 streams (pod-0/c, pod-1/c, pod-2/c and 4 more): " + kDown);
    EXPECT_FALSE(notices.next_due());
}

}  // namespace

// A failure lasts once the retry after it failed too (whatever its reason then), or when no retry
// follows; a stream that starts at its retry never lasted. Files fail for good at once.
TEST(StreamStatus, AFailureLastsOnlyOnceItsRetryFailedTooOrNoRetryFollows) {
    StreamStatus status;
    auto lasting = [&](const std::string& source) {
        for (const Entry& e : status.snapshot())
            if (e.source == source) return e.lasting;
        return false;
    };
    status.failing("web-1/app", "500 Internal Server Error");
    EXPECT_FALSE(lasting("web-1/app"));
    status.running("web-1/app");
    EXPECT_FALSE(lasting("web-1/app"));

    status.failing("web-1/app", "500 Internal Server Error");
    const uint64_t before = status.version();
    status.failing("web-1/app", "500 Internal Server Error");
    EXPECT_TRUE(lasting("web-1/app"));
    EXPECT_GT(status.version(), before) << "the view is to learn that it lasts";
    const uint64_t lasted = status.version();
    status.failing("web-1/app", "500 Internal Server Error");
    EXPECT_EQ(status.version(), lasted) << "nothing new";
    status.failing("web-1/app", "503 Service Unavailable");
    EXPECT_TRUE(lasting("web-1/app"));
    status.running("web-1/app");
    EXPECT_FALSE(lasting("web-1/app"));

    status.failing("old-1/app", "400 Bad Request: previous terminated container not found", true);
    EXPECT_TRUE(lasting("old-1/app"));
    status.file_failing("/var/log/app.log", "Could not open /var/log/app.log: Permission denied");
    EXPECT_TRUE(lasting("/var/log/app.log"));
}

TEST(StreamFailureGroups, ByReasonTheLargestFirstAsTheNoticesSayIt) {
    std::vector<Entry> snapshot;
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
    EXPECT_EQ(texts(failure_groups(snapshot, true)),
              (std::vector<std::string>{
                  fmt::format("Failed to load 17 streams (api-00/api, api-01/api, api-02/api and 14 more): {}", kDown),
                  fmt::format("Failed to load 2 streams (db-1/db and db-2/db): {}", kForbidden),
                  "Could not read /var/log/a.log: Input/output error"}));
    const auto all = failure_groups(snapshot, false);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2].text(), "Failed to load stream new-1/app: 500 Internal Server Error");
    EXPECT_TRUE(failure_groups({}, false).empty());
}
