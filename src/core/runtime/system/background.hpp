#pragma once
// Background work, and the one rule of a worker thread's life. A Background owns one thread: the
// owner starts it (at once, or lazily at its first request), tells it to stop through the stop
// token the thread is given, and lets go of it without waiting: the thread ends on its own and is
// joined by the process's joiner, off the owner's thread, so the window's thread never waits for
// work it dropped (a reading of a sample line a closed editor no longer wants, a memory trim under
// way when the window closed). An owner that needs what the thread made waits for it with join()
// (the fonts built ahead, a file opened before the window); it does so on purpose, and says so.
//
// What a thread let go of works on must outlive its owner (state shared with the thread), and its
// work must be bounded or watch the stop token. A thread that waits on a condition variable waits
// with the token (std::condition_variable_any), so that the stop wakes it. An owner whose thread
// must see the stop together with other state (no wake after the owner has gone) requests it
// under the lock that guards that state, before let_go().
//
// A Background is used by its owner's thread only. The joiner is process-wide, created on first
// use and never destroyed (a thread may be let go of while main's locals go): one mutex, never
// held while joining; a joiner thread, started by a hand-over and ending once nothing is left,
// joins the threads in the order they came. main calls join_all() once the window has gone, so
// that no thread runs into the exit handlers.
#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>

#include "core/base/error.hpp"
#include "core/runtime/system/owned_thread.hpp"

namespace corvane {

class Background {
public:
    Background() = default;
    Background(Background&&) noexcept = default;
    // Lets go of its own thread first.
    Background& operator=(Background&& other) noexcept;
    // let_go(): never waits.
    ~Background() { let_go(); }

    // Runs `fn` (callable with the thread's std::stop_token, or with nothing) on a new thread
    // named `name` unless this one's thread runs already. Fails when no thread can be started; the
    // caller says what is lost then.
    template <class F>
    Result<void> ensure_running(std::string name, F&& fn) {
        if (thread_.running()) return {};
        stop_ = std::stop_source();
        Result<OwnedThread> t =
            OwnedThread::start(std::move(name), [fn = std::forward<F>(fn), stop = stop_.get_token()]() mutable {
                if constexpr (std::is_invocable_v<std::decay_t<F>&, std::stop_token>) {
                    fn(std::move(stop));
                } else {
                    fn();
                }
            });
        if (!t) return fail(t.error());
        thread_ = std::move(*t);
        return {};
    }

    bool running() const { return thread_.running(); }
    // Tells the thread to stop; let_go() does too.
    void request_stop() { stop_.request_stop(); }
    // Waits for the thread to end, for an owner that needs what it made.
    void join() { thread_.join(); }
    // Tells the thread to stop and hands it to the joiner; returns at once.
    void let_go();

    // Waits until every thread let go of so far has ended and been joined, the joiner included.
    static void join_all();
    // Threads let go of and not yet joined. For tests.
    static size_t pending();

private:
    OwnedThread thread_;
    std::stop_source stop_{std::nostopstate};
};

// A worker: `State`, shared by an owner and its background thread, and that thread, which runs
// `state->run(stop_token)`, started lazily by ensure_running(). The state outlives the owner while
// the thread finishes; the owner lets go of the thread when it goes (Background).
template <class State>
class Worker {
public:
    template <class... Args>
    explicit Worker(std::string name, Args&&... args)
        : name_(std::move(name)), st_(std::make_shared<State>(std::forward<Args>(args)...)) {}
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() { thread_.let_go(); }

    State& operator*() const { return *st_; }
    State* operator->() const { return st_.get(); }

    // Starts the thread unless it runs; fails when it cannot be started.
    Result<void> ensure_running() {
        return thread_.ensure_running(name_, [st = st_](std::stop_token stop) { st->run(stop); });
    }
    // Tells the thread to stop (under the state's lock where the thread must see it with other
    // state); the destructor does too.
    void request_stop() { thread_.request_stop(); }

private:
    const std::string name_;
    std::shared_ptr<State> st_;
    Background thread_;
};

}  // namespace corvane
