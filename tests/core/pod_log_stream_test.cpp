/*
 * Tests for following one container's log. The first two tests cover the line splitter and the
 * resume point on their own. The rest run stream_container_log against a fake Kubernetes server
 * through a fixture: it points KUBECONFIG at the server, builds a client and sets short retry
 * pacing, and follow runs each stream on a std::async thread that feeds a Lines sink. A test loads
 * logs and queues faults on the server, waits for lines or requests, stops the streams through a
 * shared stop source, and then checks the lines, the query parameters of each request, the
 * captured log text and the tab's status.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <thread>

#include <sys/stat.h>

#include "kube_test_env.hpp"
#include "log_capture.hpp"
#include "test_support.hpp"
#include "core/sources/pod_log_stream.hpp"
#include "core/text/rfc3339.hpp"

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono;

namespace {

// ---------------------------------------------------------------- parts

TEST(LogLineSplitter, SplitsAcrossChunksAndRepairs) {
    // Each case's chunks are fed in order to a splitter that cuts at max bytes. lines is what the
    // sink must receive, and rest is what finish returns for text after the last newline, or
    // nullopt when the input ended on a newline.
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        size_t max;
        std::vector<std::string> lines;
        std::optional<std::string> rest;
    } cases[] = {
        {"CRLF split over chunks, empty line, unended rest", {"ab\r", "\nc\n\nd"}, 100, {"ab", "c", ""}, "d"},
        {"a lone CR stays", {"a\rb\n"}, 100, {"a\rb"}, std::nullopt},
        {"character split over chunks stays whole", {"\xE2\x82", "\xAC\n"}, 100, {"\xE2\x82\xAC"}, std::nullopt},
        {"invalid bytes become U+FFFD", {"x\xFF\xFEy\xE2\x82\n"}, 100, {"x\xEF\xBF\xBD\xEF\xBF\xBDy\xEF\xBF\xBD"},
         std::nullopt},
        {"long line cut", {"abcdefghij\n"}, 8, {"abcdefgh", "ij"}, std::nullopt},
        {"cut before a character", {"ab\xE2\x82\xAC\n"}, 4, {"ab", "\xE2\x82\xAC"}, std::nullopt},
    };
    // A fresh splitter for each case, so no partial line carries over from one case to the next.
    for (const auto& c : cases) {
        LogLineSplitter s(c.max);
        std::vector<std::string> got;
        // The sink gets each completed line by value. With max 8, "abcdefghij\n" arrives as
        // "abcdefgh" and then "ij". With max 4, the case "ab" plus a character's bytes is cut
        // after "ab", because cutting at byte 4 would split the character.
        for (const auto& chunk : c.chunks) s.feed(chunk, [&](std::string l) { got.push_back(std::move(l)); });
        EXPECT_EQ(got, c.lines) << c.what;
        // finish hands back the unended tail, "d" in the first case.
        EXPECT_EQ(s.finish(), c.rest) << c.what;
    }
}

// The filter must drop every line up to the last delivered one. That includes the untimestamped
// line before it, and b and c, which share the last second. d has the same second but was never
// delivered, so it is accepted. After that point everything passes, even a line without a
// timestamp or with an earlier one.
TEST(ResumePoint, SkipsWhatWasDeliveredIncludingEqualTimestamps) {
    ResumePoint p;
    for (const char* l : {"2024-05-01T10:00:00.5Z a", "2024-05-01T10:00:01Z b", "2024-05-01T10:00:01Z c"}) {
        p.delivered(l);
    }
    ResumePoint::Filter f(p);
    std::vector<std::string> accepted;
    for (const char* l : {"2024-05-01T10:00:00.5Z a", "no timestamp", "2024-05-01T10:00:01Z b", "2024-05-01T10:00:01Z c",
                          "2024-05-01T10:00:01Z d", "no timestamp after", "2024-05-01T10:00:00Z late"}) {
        if (f.accept(l)) accepted.push_back(l);
    }
    EXPECT_EQ(accepted, (std::vector<std::string>{"2024-05-01T10:00:01Z d", "no timestamp after",
                                                  "2024-05-01T10:00:00Z late"}));
    // A resume point with nothing delivered filters nothing.
    ResumePoint fresh;
    ResumePoint::Filter all(fresh);
    EXPECT_TRUE(all.accept("anything"));
}

// ---------------------------------------------------------------- against the fake server

class Lines {
public:
    // Lines are appended under the lock, and the notify comes after the lock is released. The sink
    // returns true for every line.
    LogLineSink sink() {
        return [this](std::string l) {
            {
                std::lock_guard g(m_);
                lines_.push_back(std::move(l));
            }
            cv_.notify_all();
            return true;
        };
    }
    // Returns true once at least n lines have arrived, or false on timeout. The predicate is
    // re-checked under the lock, so spurious wakeups are harmless.
    bool wait_for(size_t n, milliseconds timeout = seconds(20)) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, timeout, [&] { return lines_.size() >= n; });
    }
    // Returns a copy, so callers can compare it without holding the lock.
    std::vector<std::string> get() {
        std::lock_guard g(m_);
        return lines_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
};

// Builds the "timestamp text" form in which the sink receives each fake line.
std::vector<std::string> formatted(const std::vector<FakeLogLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.timestamp + " " + l.text);
    return out;
}

// Cuts a timestamp down to whole seconds, the precision a resume request sends as sinceTime.
std::string rfc3339_seconds_of(const std::string& timestamp) {
    return rfc3339::format_seconds(*rfc3339::parse(timestamp));
}

// "<absent>" lets a test assert that a query parameter was not sent at all.
std::string param(const RecordedRequest& r, const std::string& name) {
    auto it = r.params.find(name);
    return it == r.params.end() ? "<absent>" : it->second;
}

class PodLogStreamTest : public ::testing::Test {
protected:
    // Saves KUBECONFIG so the destructor can restore it. A client that cannot be built throws,
    // which fails the test before any stream starts.
    PodLogStreamTest() : saved_(std::getenv("KUBECONFIG")) {
        env_.use_kubeconfig(env_.kubeconfig(env_.token_user()));
        auto c = get_kube_client("test", std::nullopt, std::nullopt);
        if (!c) throw std::runtime_error(c.error().message);
        client_ = *c;
        // Short waits, so each retry happens within milliseconds.
        options_.pacing = RetryPacing{Millis(20), Millis(5), Millis(5), Millis(50), Millis(20), {}};
        options_.since_seconds = 86400;  // the server's clock stands two hours after the first fake line
        // Every follow that uses control_, or a control from new_control, ends when stop() is
        // called.
        control_.stop = stop_.get_token();
    }
    // The order matters. stop() comes first, and then clearing running_ blocks in each std::async
    // future's destructor until its thread has returned. Only after that is the environment
    // restored.
    ~PodLogStreamTest() override {
        // Also after a failed assertion: the readers end before what they use goes.
        stop();
        running_.clear();
        ::setenv("KUBECONFIG", saved_.c_str(), 1);
    }

    // Follows a container on a thread of its own.
    // Follows a container on a thread of its own, with control_ or a control of its own.
    std::future<void>& follow(const ContainerLogTarget& target, Lines& lines, LogStreamControl* control = nullptr) {
        // Without an explicit control, every follow shares control_ and its stopped flag.
        LogStreamControl& c = control ? *control : control_;
        // lines and c are captured by reference. They live in deques, and emplace_back on a deque
        // keeps references to earlier elements valid while more are added.
        running_.push_back(std::async(std::launch::async, [this, target, &lines, &c] {
            stream_container_log(*client_, target, options_, lines.sink(), c);
        }));
        // The returned reference stays valid for the same reason. Tests call get or wait_for on
        // it.
        return running_.back();
    }
    void stop() { stop_.request_stop(); }
    // Each sink gets a stable address in sinks_.
    Lines& new_lines() { return sinks_.emplace_back(); }
    // A control with the tab's stop and a stopped flag of its own.
    LogStreamControl& new_control() {
        // A control of its own that still follows the fixture's stop.
        LogStreamControl& c = controls_.emplace_back();
        c.stop = stop_.get_token();
        return c;
    }

    std::string saved_;
    KubeTestEnv env_;
    KubeClientPtr client_;
    ContainerLogOptions options_;
    std::stop_source stop_;
    LogStreamControl control_;
    // Collects the stream's log messages, which the tests search by level and wording.
    LogCapture log_;
    std::deque<Lines> sinks_;
    std::deque<LogStreamControl> controls_;
    // Declared last, so the futures are also destroyed before the sinks and controls that their
    // threads use.
    std::deque<std::future<void>> running_;
};

// Namespace, pod and container of the target most tests follow.
const ContainerLogTarget kCoredns{"kube-system", "coredns-1", "coredns"};

TEST_F(PodLogStreamTest, FirstRequestAsksForTheWindowThenResumesFromTheLastLine) {
    // Clock at 12:00, a line per minute from 10:00: a window of ten minutes holds lines 110..120.
    auto all = fake_lines(121, {}, minutes(1));
    env_.server.set_log("kube-system", "coredns-1", "coredns", all);
    env_.server.end_follow("kube-system", "coredns-1", "coredns");  // every stream ends: reattach after reattach
    options_.since_seconds = 600;
    Lines& lines = new_lines();
    auto& done = follow(kCoredns, lines);
    // Eleven lines are 110 through 120.
    ASSERT_TRUE(lines.wait_for(11));
    // The stream ends after each answer. Three requests mean the stream has resumed at least twice
    // before the late line is appended.
    ASSERT_TRUE(env_.server.wait_for_log_requests("coredns", 3));
    env_.server.append_log("kube-system", "coredns-1", "coredns", {fake_timestamp(minutes(121)), "late line"});
    ASSERT_TRUE(lines.wait_for(12));
    ASSERT_TRUE(env_.server.wait_for_log_requests("coredns", 6));
    stop();
    done.get();

    auto expected = formatted({all.begin() + 110, all.end()});
    expected.push_back(fake_timestamp(minutes(121)) + " late line");
    EXPECT_EQ(lines.get(), expected);
    auto reqs = env_.server.log_requests("coredns");
    EXPECT_EQ(param(reqs[0], "sinceSeconds"), "600");
    EXPECT_EQ(param(reqs[0], "follow"), "true");
    EXPECT_EQ(param(reqs[0], "timestamps"), "true");
    EXPECT_EQ(param(reqs[0], "previous"), "<absent>");
    EXPECT_EQ(param(reqs[0], "tailLines"), "<absent>");
    EXPECT_EQ(param(reqs[1], "sinceSeconds"), "<absent>");
    EXPECT_EQ(param(reqs[1], "sinceTime"), "2024-05-01T12:00:00Z");
    // A stop during following sets the control's stopped flag.
    EXPECT_TRUE(*control_.stopped);
}

TEST_F(PodLogStreamTest, DroppedStreamsLoseAndRepeatNothing) {
    auto all = fake_lines(10);
    // Three lines share one timestamp, and the first drop falls between them.
    all[4].timestamp = all[3].timestamp;
    all[5].timestamp = all[3].timestamp;
    env_.server.set_log("kube-system", "coredns-1", "coredns", all);
    // The faults are queued in this order. Each one applies to a single request, and the fourth
    // request gets the rest of the log.
    env_.server.push_fault("kube-system", "coredns-1", "coredns", {LogFault::Kind::DropAfter, 0, "", 4});
    env_.server.push_fault("kube-system", "coredns-1", "coredns", {LogFault::Kind::DropAfter, 0, "", 0});
    env_.server.push_fault("kube-system", "coredns-1", "coredns", {LogFault::Kind::DropAfter, 0, "", 3});
    Lines& lines = new_lines();
    auto& done = follow(kCoredns, lines);
    ASSERT_TRUE(lines.wait_for(10));
    ASSERT_TRUE(env_.server.wait_for_log_requests("coredns", 4));
    // Gives a duplicated or extra line time to appear before the check.
    std::this_thread::sleep_for(milliseconds(100));  // room for a wrong extra line to show
    stop();
    done.get();
    EXPECT_EQ(lines.get(), formatted(all));
    EXPECT_NE(log_.text().find("error Failed to read log data"), std::string::npos) << log_.text();
    auto reqs = env_.server.log_requests("coredns");
    EXPECT_EQ(param(reqs[1], "sinceTime"), rfc3339_seconds_of(all[3].timestamp));
}

TEST_F(PodLogStreamTest, FailedRequestsRepeatTheFirstRequestUntilALineArrived) {
    auto all = fake_lines(5);
    env_.server.set_log("kube-system", "coredns-1", "coredns", all);
    env_.server.push_fault("kube-system", "coredns-1", "coredns", {LogFault::Kind::Status, 500, "etcd is down", 0});
    env_.server.push_fault("kube-system", "coredns-1", "coredns", {LogFault::Kind::EndAfter, 0, "", 0});
    env_.server.push_fault("kube-system", "coredns-1", "coredns", {LogFault::Kind::Status, 503, "try later", 0});
    options_.since_seconds = 86400;
    Lines& lines = new_lines();
    auto& done = follow(kCoredns, lines);
    ASSERT_TRUE(lines.wait_for(5));
    stop();
    done.get();
    EXPECT_EQ(lines.get(), formatted(all));
    auto reqs = env_.server.log_requests("coredns");
    ASSERT_GE(reqs.size(), 4u);
    // No line arrived before the fourth request, so no resume point exists yet and every retry
    // repeats the original window.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(param(reqs[i], "sinceSeconds"), "86400") << i;
    std::string text = log_.text();
    EXPECT_NE(text.find("error Failed to load stream"), std::string::npos) << text;
    EXPECT_NE(text.find("etcd is down"), std::string::npos) << text;
    // The credential must never appear in the log text.
    EXPECT_EQ(text.find(kGoodToken), std::string::npos);
}

TEST_F(PodLogStreamTest, WaitingContainerOfAPendingPodIsRetried) {
    env_.server.set_log("team-a", "api-1", "api", fake_lines(2));
    // Two requests are answered with a waiting container, and the third gets the log.
    for (int i = 0; i < 2; ++i) env_.server.push_fault("team-a", "api-1", "api", {LogFault::Kind::Waiting, 0, "", 0});
    Lines& lines = new_lines();
    auto& done = follow({"team-a", "api-1", "api"}, lines);
    ASSERT_TRUE(lines.wait_for(2));
    stop();
    done.get();
    EXPECT_EQ(lines.get(), formatted(fake_lines(2)));
    std::string text = log_.text();
    EXPECT_NE(text.find("is waiting to start"), std::string::npos) << text;
    EXPECT_NE(text.find("debug Pod is in a pending state, waiting before trying to reattach.."), std::string::npos);
}

TEST_F(PodLogStreamTest, InvalidUtf8IsRepairedNotAReasonToReconnect) {
    env_.server.set_log("kube-system", "coredns-1", "coredns",
                        {{fake_timestamp({}), "bad \xFF\xFE ok \xE2\x82"}, {fake_timestamp(seconds(1)), "next"}});
    Lines& lines = new_lines();
    auto& done = follow(kCoredns, lines);
    ASSERT_TRUE(lines.wait_for(2));
    stop();
    done.get();
    EXPECT_EQ(lines.get(), (std::vector<std::string>{fake_timestamp({}) + " bad \xEF\xBF\xBD\xEF\xBF\xBD ok \xEF\xBF\xBD",
                                                     fake_timestamp(seconds(1)) + " next"}));
    // A single request shows that repaired bytes did not trigger a reattach.
    EXPECT_EQ(env_.server.log_requests("coredns").size(), 1u);
    EXPECT_EQ(log_.text().find("Failed to read"), std::string::npos) << log_.text();
}

TEST_F(PodLogStreamTest, PreviousModeReadsToTheEndOnceAndAContainerWithoutOneCloses) {
    auto previous = fake_lines(6, {}, seconds(1), "old ");
    env_.server.set_previous_log("default", "web-1", "app", previous);
    env_.server.push_fault("default", "web-1", "app", {LogFault::Kind::DropAfter, 0, "", 2});
    options_.previous = true;
    Lines& app = new_lines();
    Lines& sidecar = new_lines();
    // Each container has a flag of its own, as in a tab: the sidecar's end must not close app.
    LogStreamControl& sidecar_control = new_control();
    auto& app_done = follow({"default", "web-1", "app"}, app);
    auto& sidecar_done = follow({"default", "web-1", "sidecar"}, sidecar, &sidecar_control);  // no previous instance
    // Both end by themselves, without a stop.
    ASSERT_EQ(app_done.wait_for(seconds(20)), std::future_status::ready);
    ASSERT_EQ(sidecar_done.wait_for(seconds(20)), std::future_status::ready);
    EXPECT_EQ(app.get(), formatted(previous));
    EXPECT_TRUE(sidecar.get().empty());
    // A single request shows the stream gave up after the first answer instead of retrying.
    EXPECT_EQ(env_.server.log_requests("sidecar").size(), 1u);  // the answer "no previous instance" is final
    EXPECT_TRUE(*control_.stopped);
    EXPECT_TRUE(*sidecar_control.stopped);
    // Every app request, including the one after the drop, keeps the previous-mode parameters: a
    // tail instead of a time window.
    for (const auto& r : env_.server.log_requests("app")) {
        EXPECT_EQ(param(r, "previous"), "true");
        EXPECT_EQ(param(r, "tailLines"), "50000");
        EXPECT_EQ(param(r, "sinceSeconds"), "<absent>");
    }
    std::string text = log_.text();
    EXPECT_NE(text.find("info Closing stream for pod/container: web-1/app"), std::string::npos) << text;
    EXPECT_NE(text.find("info Closing stream for pod/container: web-1/sidecar"), std::string::npos) << text;
}

TEST_F(PodLogStreamTest, StopInterruptsAStalledStream) {
    env_.server.set_log("kube-system", "coredns-1", "coredns", fake_lines(5));
    // The server sends two lines and then holds the stream open without sending more.
    env_.server.push_fault("kube-system", "coredns-1", "coredns", {LogFault::Kind::StallAfter, 0, "", 2});
    Lines& lines = new_lines();
    auto& done = follow(kCoredns, lines);
    ASSERT_TRUE(lines.wait_for(2));
    stop();
    // Stop must end a stream that is blocked reading, within ten seconds.
    ASSERT_EQ(done.wait_for(seconds(10)), std::future_status::ready);
    EXPECT_EQ(lines.get().size(), 2u);
    EXPECT_NE(log_.text().find("Closing stream for pod/container: coredns-1/coredns"), std::string::npos);
    // Lets the fake server's stalled handler finish.
    env_.server.release_stalls();
}

TEST_F(PodLogStreamTest, OddNamesReachTheServerIntact) {
    // The pod and container names contain characters that have meaning in a URL, so they must be
    // escaped in the request path. The line arriving shows the server matched both names.
    env_.server.add_pod({"default", "we?ird#1", "Running", std::nullopt, {}, {"x&y=z"}});
    env_.server.set_log("default", "we?ird#1", "x&y=z", fake_lines(1));
    Lines& lines = new_lines();
    auto& done = follow({"default", "we?ird#1", "x&y=z"}, lines);
    ASSERT_TRUE(lines.wait_for(1));
    stop();
    done.get();
    EXPECT_EQ(lines.get(), formatted(fake_lines(1)));
}

TEST_F(PodLogStreamTest, AnEndedContainerIsAskedLessAndLessOften) {
    // The container ended: every stream sends what the request asks for and ends at once, and
    // every reattach brings the last line again, which is no progress.
    auto all = fake_lines(3);
    env_.server.set_log("kube-system", "coredns-1", "coredns", all);
    env_.server.end_follow("kube-system", "coredns-1", "coredns");
    // The real pacing, with its waits counted instead of waited: one minute of them.
    options_.pacing = RetryPacing{};
    std::vector<long> waits;
    long waited = 0;
    // Counts each wait instead of sleeping. The wait that brings the total to a minute or more
    // stops the stream and returns false, so stream_container_log returns on this thread.
    options_.pacing.wait = [&](Millis d, const std::stop_token&) {
        waits.push_back(long(d.count()));
        waited += long(d.count());
        if (waited < 60000) return true;
        stop();
        return false;
    };
    Lines& lines = new_lines();
    stream_container_log(*client_, kCoredns, options_, lines.sink(), control_);

    EXPECT_EQ(lines.get(), formatted(all));
    // 100 ms after the first attempt, 100 ms more after each attempt in a row that kept nothing,
    // up to 2 s: 40 requests in the minute instead of 600.
    std::vector<long> expected;
    // The waits rise by 100 ms from 100 to 2000, which is 20 waits totalling 21000 ms. Twenty more
    // waits of 2000 ms bring the total from 59000 to 61000, stopping the loop at 40. Each wait is
    // preceded by one request, so 40 requests.
    for (long w = 100, sum = 0; sum < 60000; sum += w, w = std::min(w + 100, 2000L)) expected.push_back(w);
    EXPECT_EQ(waits, expected);
    EXPECT_EQ(env_.server.log_requests("coredns").size(), expected.size());
    EXPECT_EQ(expected.size(), 40u);

    std::string text = log_.text();
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    };
    // The first start is logged at info, and the 39 reattaches at debug.
    EXPECT_EQ(count("info Starting stream for pod/container: coredns-1/coredns"), 1u) << text;
    EXPECT_EQ(count("debug Starting stream for pod/container: coredns-1/coredns"), expected.size() - 1) << text;
    // An ended container is not treated as a failure.
    EXPECT_EQ(count("error "), 0u) << text;
}

TEST_F(PodLogStreamTest, APodThatCannotBeReadBeforeAReattachIsNoError) {
    int waits = 0;
    // The third wait stops the stream.
    options_.pacing.wait = [&](Millis, const std::stop_token&) {
        if (++waits < 3) return true;
        stop();
        return false;
    };
    Lines& lines = new_lines();
    // gone-1 does not exist on the fake server, so every request gets a 404.
    stream_container_log(*client_, {"default", "gone-1", "app"}, options_, lines.sink(), control_);
    std::string text = log_.text();
    EXPECT_NE(text.find("error Failed to load stream gone-1/app: 404 Not Found: pods \"gone-1\" not found"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("debug Failed to read pod gone-1: 404 Not Found"), std::string::npos) << text;
    // The failed pod read before a reattach is logged only at debug.
    EXPECT_EQ(text.find("error Failed to read pod"), std::string::npos) << text;
}

// A refusal that names each pod is one kind of failure for the tab: told without the pod's and
// the namespace's names, while the log keeps the server's own words. Once it is lifted the lines come.
TEST_F(PodLogStreamTest, OneRefusalOnManyPodsIsOneKindWhileTheLogKeepsTheServersWords) {
    const std::vector<FakeLogLine> own = fake_lines(2);
    auto status = std::make_shared<StreamStatus>();
    std::vector<ContainerLogTarget> targets;
    for (int i = 0; i < 6; ++i) {
        const std::string ns = i % 2 ? "team-b" : "team-a";
        const std::string pod = "web-" + std::to_string(i);
        targets.push_back({ns, pod, "app"});
        env_.server.add_pod({ns, pod, "Running", "2024-04-30T09:15:00Z", {}, {"app"}});
        env_.server.set_log(ns, pod, "app", own);
        const std::string refusal = "pods \"" + pod + "\" is forbidden: User \"u\" cannot get resource \"pods/log\" in API group \"\" in the namespace \"" + ns + "\"";
        // Each pod is refused twice, with a message that names both the pod and its namespace.
        for (int k = 0; k < 2; ++k) env_.server.push_fault(ns, pod, "app", {LogFault::Kind::Status, 403, refusal, 0});
    }
    // Every retry of every container waits for the test: the failures stay in place to be seen.
    std::mutex m;
    std::condition_variable_any cv;
    bool lifted = false;
    // Blocks until the test lifts the refusals or a stop is requested. It returns false on stop,
    // which ends the stream.
    options_.pacing.wait = [&](Millis, const std::stop_token& stop) {
        std::unique_lock l(m);
        cv.wait(l, stop, [&] { return lifted; });
        return !stop.stop_requested();
    };
    // The readers end before what their waits use goes, also after a failed assertion.
    struct Join {
        std::function<void()> f;
        ~Join() { f(); }
    } join{[this] {
        stop();
        running_.clear();
    }};
    std::vector<Lines*> sinks;
    for (const ContainerLogTarget& t : targets) {
        LogStreamControl& c = new_control();
        // All six controls report into one status.
        c.status = status;
        sinks.push_back(&new_lines());
        follow(t, *sinks.back(), &c);
    }
    // Waits until each of the six containers shows a failure in the status.
    ASSERT_TRUE(eventually([&] {
        const auto snapshot = status->snapshot();
        return snapshot.size() == targets.size() &&
               std::all_of(snapshot.begin(), snapshot.end(), [](const auto& e) { return e.failure.has_value(); });
    }));
    // The six refusals differ only in pod and namespace names, so with those names removed they
    // make one group.
    const auto groups = failure_groups(status->snapshot(), false);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].sources.size(), targets.size());
    EXPECT_EQ(groups[0].reason,
              R"(403 Forbidden: pods is forbidden: User "u" cannot get resource "pods/log" in API group "" in the namespace)");
    // The log keeps the server's full message, including the pod's name.
    EXPECT_NE(log_.text().find(R"(Failed to load stream web-3/app: 403 Forbidden: pods "web-3" is forbidden)"),
              std::string::npos)
        << log_.text();
    {
        // lifted is set under the mutex, so a waiter checking the predicate cannot miss it.
        std::lock_guard g(m);
        lifted = true;
    }
    cv.notify_all();
    std::vector<std::string> want;
    for (const FakeLogLine& l : own) want.push_back(l.timestamp + " " + l.text);
    // After the lift, each container meets its second queued refusal, passes the wait at once, and
    // then reads its lines.
    for (Lines* lines : sinks) {
        ASSERT_TRUE(lines->wait_for(own.size()));
        EXPECT_EQ(lines->get(), want);
    }
}


// The server's Retry-After is waited before the next request when it is longer than the stream's
// own wait after a failure (20 ms here).
TEST_F(PodLogStreamTest, TheWaitTheServerAsksForIsKept) {
    struct Case {
        int status;
        std::string retry_after;
        // The expected wait before the second request.
        Millis wait;
    } cases[] = {
        {429, "20", Millis(20000)},
        {503, "1", Millis(1000)},
        {429, "", Millis(20)},
        {429, "Wed, 21 Oct 2015 07:28:00 GMT", Millis(20)},  // a date gone by
        {429, "99999999999", Millis(3600000)},               // a slip: an hour at most
        {429, "soon", Millis(20)},
    };
    for (const Case& c : cases) {
        // Set before the fault is queued, so the fault's answer carries it.
        env_.server.set_fault_retry_after(c.retry_after);
        env_.server.push_fault("kube-system", "coredns-1", "coredns", {LogFault::Kind::Status, c.status, "slow down", 0});
        std::stop_source stop;
        std::optional<Millis> waited;
        // The first wait records its length, then stops this case's own stream and returns false,
        // so each case makes exactly one request.
        options_.pacing.wait = [&](Millis d, const std::stop_token&) {
            waited = d;
            stop.request_stop();
            return false;
        };
        LogStreamControl control;
        control.stop = stop.get_token();
        Lines& lines = new_lines();
        stream_container_log(*client_, kCoredns, options_, lines.sink(), control);
        EXPECT_EQ(waited, c.wait) << c.status << " " << c.retry_after;
    }
}

// A request that waits long for its answer, or for the credential it is to be sent with, is in
// the tab's status until it is answered.
TEST_F(PodLogStreamTest, ALongWaitForTheServerOrACredentialIsInTheStatus) {
    env_.server.set_log("kube-system", "coredns-1", "coredns", fake_lines(2));
    // The plugin polls for GO_FILE and only then prints a credential built from TOKEN. Creating
    // that file releases it.
    const auto plugin = env_.dir / "slow-plugin.sh";
    write_file(plugin,
               "#!/bin/sh\n"
               "while [ ! -f \"$GO_FILE\" ]; do sleep 0.02; done\n"
               "printf '{\"apiVersion\":\"client.authentication.k8s.io/v1\",\"kind\":\"ExecCredential\","
               "\"status\":{\"token\":\"%s\"}}' \"$TOKEN\"\n");
    ::chmod(plugin.c_str(), 0755);
    struct Case {
        const char* what;
        std::string user;  // the kubeconfig's user lines
        std::function<void()> hold, release;
        std::string told;
    } cases[] = {
        {"silent server", env_.token_user(),
         [&] { env_.server.push_fault("kube-system", "coredns-1", "coredns", {LogFault::Kind::Silent, 500, "", 0}); },
         [&] { env_.server.release_stalls(); }, "no answer from the server for 200 ms; still waiting"},
        {"slow plugin",
         "      exec:\n        apiVersion: client.authentication.k8s.io/v1\n        interactiveMode: Never\n"
         "        command: " + plugin.string() + "\n        env:\n"
         "          - name: GO_FILE\n            value: " + (env_.dir / "GO").string() + "\n"
         "          - name: TOKEN\n            value: " + kGoodToken + "\n",
         [] {}, [&] { write_file(env_.dir / "GO", ""); },
         "waiting for the credentials of user u: the credential plugin has given none for 200 ms"},
    };
    // After 200 ms without an answer, the wait is reported in the status.
    options_.pacing.tell_wait_after = Millis(200);
    for (const Case& c : cases) {
        // Each case gets its own kubeconfig and client. The first uses a token user, and the
        // second uses the exec plugin.
        env_.use_kubeconfig(env_.kubeconfig(c.user));
        auto client = get_kube_client("test", std::nullopt, std::nullopt);
        ASSERT_TRUE(client) << client.error().message;
        // Sets up the hold before the stream starts, so the first request meets it.
        c.hold();
        auto status = std::make_shared<StreamStatus>();
        std::stop_source stop;
        LogStreamControl control;
        control.stop = stop.get_token();
        control.status = status;
        Lines& lines = new_lines();
        // The stream runs on its own thread while this thread watches the status.
        auto done = std::async(std::launch::async, [&] {
            stream_container_log(**client, kCoredns, options_, lines.sink(), control);
        });
        // Releases the hold, stops the stream and waits for it even after a failed assertion, so
        // the thread never outlives control, lines or status.
        struct Join {
            std::function<void()> f;
            ~Join() { f(); }
        } join{[&] {
            c.release();
            stop.request_stop();
            done.wait();
        }};
        // The exact status entry the stream must report while it waits.
        const std::vector<StreamStatus::Entry> waiting{{"coredns-1/coredns", c.told, false, true}};
        ASSERT_TRUE(eventually([&] { return status->snapshot() == waiting; })) << c.what << "\n" << log_.text();
        c.release();
        ASSERT_TRUE(lines.wait_for(2)) << c.what;
        // Once the lines arrive, the status entry no longer holds a failure.
        EXPECT_EQ(status->snapshot(), (std::vector<StreamStatus::Entry>{{"coredns-1/coredns", std::nullopt}})) << c.what;
        EXPECT_NE(log_.text().find("warning Stream coredns-1/coredns waits: " + c.told), std::string::npos)
            << log_.text();
    }
}

}  // namespace
