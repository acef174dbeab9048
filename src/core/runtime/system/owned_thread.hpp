#pragma once
// A thread with an owner: whoever holds the OwnedThread joins it, at the latest in its destructor,
// on every path (a window that never opened, an error return, an exception unwinding). An
// exception that escapes the thread's function is logged with the thread's name instead of ending
// the process; functions that owe their caller an answer turn their own failures into error values
// before that.
//
// start(), join() and the destructor are called by the owner's thread; the function runs on the new
// one. No locks.
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/base/error.hpp"
#include "core/base/logging.hpp"

namespace corvane {

class OwnedThread {
public:
    OwnedThread() = default;
    OwnedThread(OwnedThread&&) noexcept = default;
    OwnedThread& operator=(OwnedThread&& other) noexcept {
        if (this != &other) {
            join();
            thread_ = std::move(other.thread_);
        }
        return *this;
    }
    ~OwnedThread() { join(); }

    // Runs `fn` on a new thread named `name` (for the log). Fails when no thread can be started.
    template <class F>
    static Result<OwnedThread> start(std::string name, F&& fn) {
        OwnedThread t;
        try {
            t.thread_ = std::thread([name = std::move(name), fn = std::forward<F>(fn)]() mutable {
                try {
                    fn();
                } catch (const std::exception& e) {
                    LOG_ERROR("The {} thread failed: {}", name, e.what());
                } catch (...) {
                    LOG_ERROR("The {} thread failed", name);
                }
            });
        } catch (const std::system_error& e) {
            return fail(std::string("cannot start a thread: ") + e.what());
        }
        return t;
    }

    bool running() const { return thread_.joinable(); }
    // Waits for the function to end; nothing to do once joined.
    void join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

}  // namespace corvane
