#pragma once
// Watch channel: one sender publishes a value, any number of receivers see its latest state and
// wait for changes. A tab's stop signal is one: each reading thread holds its own receiver and takes
// a change, or the sender's disappearance, as the order to stop.
//
// Every send bumps a version; a receiver remembers the version it has seen. A copy of a receiver
// starts with the original's seen version, so a copy made before a send still sees that change.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "core/runtime/sync/channel.hpp"
#include "core/base/error.hpp"

namespace corvane {

inline constexpr std::string_view kWatchClosedText = "channel closed";

enum class WatchStatus { Changed, Closed, Timeout };

namespace detail {

template <class T>
struct WatchState {
    explicit WatchState(T v) : value(std::move(v)) {}

    // Takes the stop source of the current version; the caller requests it after unlocking, since
    // requesting runs stop callbacks, which may come back to this channel.
    std::optional<std::stop_source> take_pending_stop() { return std::exchange(pending_stop, std::nullopt); }

    std::mutex mu;
    std::condition_variable cv;
    T value;
    uint64_t version = 0;
    bool sender_alive = true;
    size_t receivers = 1;
    // Handed out by WatchReceiver::stop_token() to receivers that have seen the current version;
    // requested at the next change or when the sender goes.
    std::optional<std::stop_source> pending_stop;
};

}  // namespace detail

template <class T>
class WatchSender;

// Receiving end of a watch channel; copyable (each copy counts as a receiver).
template <class T>
class WatchReceiver {
public:
    WatchReceiver() = default;
    WatchReceiver(const WatchReceiver& o) : st_(o.st_), seen_(o.seen_) {
        if (st_) {
            std::lock_guard l(st_->mu);
            ++st_->receivers;
        }
    }
    WatchReceiver(WatchReceiver&& o) noexcept : st_(std::move(o.st_)), seen_(o.seen_) {}
    WatchReceiver& operator=(const WatchReceiver& o) {
        if (this != &o) *this = WatchReceiver(o);
        return *this;
    }
    WatchReceiver& operator=(WatchReceiver&& o) noexcept {
        if (this != &o) {
            reset();
            st_ = std::move(o.st_);
            seen_ = o.seen_;
        }
        return *this;
    }
    ~WatchReceiver() { reset(); }

    // A copy of the current value; does not mark it seen.
    T borrow() const {
        std::lock_guard l(st_->mu);
        return st_->value;
    }

    // A copy of the current value, which now counts as seen.
    T borrow_and_update() {
        std::lock_guard l(st_->mu);
        seen_ = st_->version;
        return st_->value;
    }

    // The value was sent since this receiver (or the one it was copied from) last saw it.
    bool has_changed() const {
        if (!st_) return false;
        std::lock_guard l(st_->mu);
        return st_->version != seen_;
    }

    // The sending end is gone; the value will not change any more.
    bool is_closed() const {
        if (!st_) return true;
        std::lock_guard l(st_->mu);
        return !st_->sender_alive;
    }

    // Waits for a change not seen yet (Changed, and it now counts as seen) or for the sender to go
    // (Closed); Timeout when `timeout` passes first. An unseen change wins over Closed.
    WatchStatus changed(RecvTimeout timeout = std::nullopt) {
        if (!st_) return WatchStatus::Closed;
        auto deadline = detail::deadline_after(timeout);
        std::unique_lock l(st_->mu);
        auto done = [&] { return st_->version != seen_ || !st_->sender_alive; };
        if (deadline) {
            if (!st_->cv.wait_until(l, *deadline, done)) return WatchStatus::Timeout;
        } else {
            st_->cv.wait(l, done);
        }
        if (st_->version != seen_) {
            seen_ = st_->version;
            return WatchStatus::Changed;
        }
        return WatchStatus::Closed;
    }

    // A stop token that is requested at the first change this receiver has not seen, or when the
    // sender goes; already requested when either has happened. Lets a stop signal interrupt
    // Sender::send, sleep_for and anything else that takes a std::stop_token.
    std::stop_token stop_token() const {
        if (!st_) return stopped_token();
        std::lock_guard l(st_->mu);
        if (st_->version != seen_ || !st_->sender_alive) return stopped_token();
        if (!st_->pending_stop) st_->pending_stop.emplace();
        return st_->pending_stop->get_token();
    }

private:
    friend class WatchSender<T>;
    template <class U>
    friend std::pair<WatchSender<U>, WatchReceiver<U>> watch_channel(U initial);
    WatchReceiver(std::shared_ptr<detail::WatchState<T>> st, uint64_t seen) : st_(std::move(st)), seen_(seen) {}

    static std::stop_token stopped_token() {
        std::stop_source s;
        s.request_stop();
        return s.get_token();
    }

    void reset() {
        if (!st_) return;
        {
            std::lock_guard l(st_->mu);
            --st_->receivers;
        }
        st_.reset();
    }

    std::shared_ptr<detail::WatchState<T>> st_;
    uint64_t seen_ = 0;
};

// Sending end of a watch channel; one owner. Dropping it wakes every waiting receiver.
template <class T>
class WatchSender {
public:
    WatchSender() = default;
    WatchSender(WatchSender&&) noexcept = default;
    WatchSender& operator=(WatchSender&& o) noexcept {
        if (this != &o) {
            reset();
            st_ = std::move(o.st_);
        }
        return *this;
    }
    WatchSender(const WatchSender&) = delete;
    WatchSender& operator=(const WatchSender&) = delete;
    ~WatchSender() { reset(); }

    // Stores the value and wakes the receivers. Fails with kWatchClosedText when no receiver is
    // left; the value is then not stored.
    Result<void> send(T value) {
        if (!st_) return fail(std::string(kWatchClosedText));
        std::optional<std::stop_source> stop;
        {
            std::lock_guard l(st_->mu);
            if (st_->receivers == 0) return fail(std::string(kWatchClosedText));
            st_->value = std::move(value);
            ++st_->version;
            stop = st_->take_pending_stop();
        }
        st_->cv.notify_all();
        if (stop) stop->request_stop();
        return {};
    }

    T value() const {
        std::lock_guard l(st_->mu);
        return st_->value;
    }

    // A new receiver that has seen the current value.
    WatchReceiver<T> subscribe() {
        std::lock_guard l(st_->mu);
        ++st_->receivers;
        return WatchReceiver<T>(st_, st_->version);
    }

    size_t receiver_count() const {
        if (!st_) return 0;
        std::lock_guard l(st_->mu);
        return st_->receivers;
    }

private:
    template <class U>
    friend std::pair<WatchSender<U>, WatchReceiver<U>> watch_channel(U initial);
    explicit WatchSender(std::shared_ptr<detail::WatchState<T>> st) : st_(std::move(st)) {}

    void reset() {
        if (!st_) return;
        std::optional<std::stop_source> stop;
        {
            std::lock_guard l(st_->mu);
            st_->sender_alive = false;
            stop = st_->take_pending_stop();
        }
        st_->cv.notify_all();
        if (stop) stop->request_stop();
        st_.reset();
    }

    std::shared_ptr<detail::WatchState<T>> st_;
};

template <class T>
std::pair<WatchSender<T>, WatchReceiver<T>> watch_channel(T initial) {
    auto st = std::make_shared<detail::WatchState<T>>(std::move(initial));
    return {WatchSender<T>(st), WatchReceiver<T>(st, 0)};
}

}  // namespace corvane
