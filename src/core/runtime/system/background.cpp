#include "core/runtime/system/background.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace corvane {

namespace {

struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<OwnedThread> waiting;
    // Taken from `waiting` and being joined now.
    size_t joining = 0;
    // The joiner runs until `waiting` is empty; a later hand-over starts the next one.
    bool joiner_running = false;
    OwnedThread joiner;
};

State& state() {
    // Never destroyed: a thread may be handed over while the exit handlers run.
    static State* s = new State;
    return *s;
}

void run_joiner() {
    State& s = state();
    std::unique_lock l(s.mu);
    while (!s.waiting.empty()) {
        OwnedThread t = std::move(s.waiting.front());
        s.waiting.pop_front();
        ++s.joining;
        l.unlock();
        t.join();
        l.lock();
        --s.joining;
    }
    s.joiner_running = false;
    s.cv.notify_all();
}

// Takes `thread` and joins it on the joiner's thread. Where no joiner thread can be started, the
// thread is joined by join_all().
void hand_over(OwnedThread thread) {
    if (!thread.running()) return;
    State& s = state();
    // The joiner that ran before has ended, or is about to: joined once the mutex is let go.
    OwnedThread finished;
    std::lock_guard l(s.mu);
    s.waiting.push_back(std::move(thread));
    if (s.joiner_running) return;
    finished = std::exchange(s.joiner, OwnedThread());
    Result<OwnedThread> joiner = OwnedThread::start("thread joiner", run_joiner);
    if (!joiner) {
        LOG_WARN("Threads left to finish are joined at exit: {}", joiner.error().message);
        return;
    }
    s.joiner = std::move(*joiner);
    s.joiner_running = true;
}

}  // namespace

Background& Background::operator=(Background&& other) noexcept {
    if (this != &other) {
        let_go();
        thread_ = std::move(other.thread_);
        stop_ = std::move(other.stop_);
    }
    return *this;
}

void Background::let_go() {
    stop_.request_stop();
    hand_over(std::move(thread_));
}

void Background::join_all() {
    State& s = state();
    std::unique_lock l(s.mu);
    s.cv.wait(l, [&] { return !s.joiner_running; });
    // Left here where no joiner could be started.
    while (!s.waiting.empty()) {
        OwnedThread t = std::move(s.waiting.front());
        s.waiting.pop_front();
        l.unlock();
        t.join();
        l.lock();
    }
    OwnedThread joiner = std::exchange(s.joiner, OwnedThread());
    l.unlock();
    joiner.join();
}

size_t Background::pending() {
    State& s = state();
    std::lock_guard l(s.mu);
    return s.waiting.size() + s.joining;
}

}  // namespace corvane
