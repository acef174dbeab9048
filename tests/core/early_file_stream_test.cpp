// The stream of the file named on the command line, opened before its tab exists.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/app/early_file_stream.hpp"

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// Opens file streams only: records the call, holds it until the test lets it go, and answers with
// a handle of its own (or fails).
class OpeningSvc final : public KubeSvcImpl {
public:
    // What one opening received, including the thread it ran on and the repaint callback, so the
    // test can call it later.
    struct Call {
        std::thread::id thread;
        std::string path;
        std::vector<SavedSearch> searches;
        ColumnSeparatorConfig separator;
        RepaintCallback repaint;
    };

    // The opening waits on gate until the test sets go; the future is shared so the opener thread
    // can wait on its own copy.
    std::promise<void> go;
    std::shared_future<void> gate = go.get_future().share();
    bool fail_open = false;
    bool throw_open = false;
    // Set after the wait ends; atomic because the opener writes it while the test reads it.
    mutable std::atomic<bool> returned{false};
    // Returned in every successful handle, so the test can check that the same store came through.
    SharedLineStore store = std::make_shared<LineStore>();

    // Copies under the lock, since the opener thread writes call_.
    std::optional<Call> call() const {
        std::lock_guard l(mu_);
        return call_;
    }

    // The other services fail or return nothing; only the opening of a file is exercised.
    Result<std::vector<std::string>> get_cluster_context_list() const override { return fail("none"); }
    ListPromise<NamespaceData> get_namespaces(std::string, std::optional<ProxyConfig>) const override { return {}; }
    ListPromise<PodData> get_pods(std::vector<NamespaceData>, std::string, std::optional<ProxyConfig>) const override {
        return {};
    }
    Result<LogStreamData> get_k8s_log_stream(std::string, std::vector<PodData>, int64_t, std::vector<SavedSearch>, bool,
                                             RepaintCallback, std::optional<ProxyConfig>) const override {
        return fail("none");
    }
    Result<LogStreamData> get_file_log_stream(std::vector<SavedSearch> searches, RepaintCallback repaint,
                                              std::string path, ColumnSeparatorConfig separator) const override {
        {
            std::lock_guard l(mu_);
            // Recorded before waiting, so the test can inspect the call while the opening is still
            // held.
            call_ = Call{std::this_thread::get_id(), path, searches, separator, repaint};
        }
        gate.wait();
        returned = true;
        // A throw takes precedence over a refusal when both are set.
        if (throw_open) throw std::runtime_error("the disk is on fire");
        if (fail_open) return fail("no such file");
        LogStreamData handle;
        handle.all_lines = store;
        return handle;
    }
    Promise<Result<UpdateCheckResponse>> get_version(CompletionCallback, std::optional<Uuid>,
                                                     std::optional<ProxyConfig>) const override {
        return {};
    }

private:
    mutable std::mutex mu_;
    mutable std::optional<Call> call_;
};

// Polls every millisecond for up to ten seconds and returns false on timeout, so a failing test
// ends instead of hanging.
bool wait_for(const std::function<bool()>& done) {
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
        if (done()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

}  // namespace

TEST(EarlyFileStream, OpensOnAThreadOfItsOwnAndHandsTheStreamOverWithItsRepaints) {
    OpeningSvc svc;
    const SavedSearch search{Uuid::new_v4(), "errors", *Regex::compile("error"), Color32::rgb(200, 0, 0)};
    auto early = EarlyFileStream::start(svc, "/var/log/app.log", {search},
                                        ColumnSeparatorConfig{SeparatorType::Tab, 1});
    // start() came back while the opening is still held.
    ASSERT_TRUE(wait_for([&] { return svc.call().has_value(); }));
    const auto call = *svc.call();
    // The opening ran on a thread other than the test's.
    EXPECT_NE(call.thread, std::this_thread::get_id());
    EXPECT_EQ(call.path, "/var/log/app.log");
    EXPECT_EQ(early.path(), "/var/log/app.log");
    ASSERT_EQ(call.searches.size(), 1u);
    EXPECT_EQ(call.searches[0].name, "errors");
    EXPECT_EQ(call.separator, (ColumnSeparatorConfig{SeparatorType::Tab, 1}));

    // Before there is a window, the stream's repaint requests go nowhere; then to the window.
    int repaints = 0;
    // This request comes before any window exists and is not counted; only the one after
    // repaint_through is.
    call.repaint();
    early.repaint_through([&] { ++repaints; });
    call.repaint();
    EXPECT_EQ(repaints, 1);

    svc.go.set_value();
    Result<LogStreamData> stream = early.take();
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->all_lines, svc.store);
    // Taken once.
    EXPECT_FALSE(early.take());
}

TEST(EarlyFileStream, TheServicesRefusalIsHandedOver) {
    OpeningSvc svc;
    svc.fail_open = true;
    // Released before start, so the opening returns as soon as it runs.
    svc.go.set_value();
    auto early = EarlyFileStream::start(svc, "/nowhere.log", {}, ColumnSeparatorConfig::default_());
    Result<LogStreamData> stream = early.take();
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().message, "no such file");
}

TEST(EarlyFileStream, AnExceptionOfTheOpeningIsHandedOverAsAnError) {
    OpeningSvc svc;
    svc.throw_open = true;
    svc.go.set_value();
    auto early = EarlyFileStream::start(svc, "/var/log/app.log", {}, ColumnSeparatorConfig::default_());
    Result<LogStreamData> stream = early.take();
    ASSERT_FALSE(stream);
    // The error message contains the exception's text.
    EXPECT_NE(stream.error().message.find("the disk is on fire"), std::string::npos) << stream.error().message;
}

// The window never opened, so nobody takes the stream: the owner still waits for its opener.
TEST(EarlyFileStream, NotTakenItsOpenerIsJoinedWhenItGoes) {
    OpeningSvc svc;
    std::thread release;
    {
        auto early = EarlyFileStream::start(svc, "/var/log/app.log", {}, ColumnSeparatorConfig::default_());
        ASSERT_TRUE(wait_for([&] { return svc.call().has_value(); }));
        // Released from another thread while early is destroyed at the closing brace, so the
        // destructor waits on an opener that is still held.
        release = std::thread([&] { svc.go.set_value(); });
    }
    // The opening had finished by the time the scope ended, so the destructor waited for it.
    EXPECT_TRUE(svc.returned);
    release.join();
}
