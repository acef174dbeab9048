#pragma once
// Shared test helpers. Every test binary runs with a private HOME and no usable
// KUBECONFIG (see test_main.cpp), so nothing touches the user's real files.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace corvane::testing {

// A fresh directory, removed with its contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// An environment variable set to a value, or unset without one, for the object's lifetime.
class EnvVar {
public:
    EnvVar(std::string name, const std::optional<std::string>& value);
    EnvVar(std::string name, const char* value)
        : EnvVar(std::move(name), value ? std::optional<std::string>(value) : std::nullopt) {}
    ~EnvVar();
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

void write_file(const std::filesystem::path& p, const std::string& content);
std::string read_file(const std::filesystem::path& p);

// Makes file modes apply to this process, as to a user's program: tests run as root in containers,
// and root reads any file whatever its mode. Gives up the capabilities that override modes and checks
// that a file of mode 0 then cannot be read. Capabilities belong to each thread, so this must run
// while the process has no other thread (at a test's start, before any window or pipeline exists):
// otherwise it fails and says so, rather than leave threads that still read everything.
// Returns why file modes do not apply, or the empty text when they do.
std::string make_file_modes_apply();

// The private HOME of this test process.
const std::filesystem::path& test_home();

// Polls `pred` until it holds or `limit` has passed; its last answer.
template <class P>
bool eventually(P pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

// Holds the threads that call pass() until open(). A thread is held at most `limit`, then let
// through with timed_out() set: a test in which something waits for a held thread that it should
// not wait for fails instead of hanging.
class Gate {
public:
    explicit Gate(std::chrono::milliseconds limit = std::chrono::seconds(30)) : limit_(limit) {}

    void pass() {
        std::unique_lock l(mu_);
        ++entered_;
        cv_.notify_all();
        if (!cv_.wait_for(l, limit_, [&] { return open_; })) timed_out_ = true;
    }
    // Waits until `n` threads have come to the gate; false when they did not within `limit`.
    bool wait_entered(int n = 1, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock l(mu_);
        return cv_.wait_for(l, limit, [&] { return entered_ >= n; });
    }
    void open() {
        std::lock_guard l(mu_);
        open_ = true;
        cv_.notify_all();
    }
    bool timed_out() const {
        std::lock_guard l(mu_);
        return timed_out_;
    }

private:
    const std::chrono::milliseconds limit_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    int entered_ = 0;
    bool open_ = false;
    bool timed_out_ = false;
};

}  // namespace corvane::testing
