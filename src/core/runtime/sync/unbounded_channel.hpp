#pragma once
// An unbounded channel: the message bus's per-subscriber channel. Many senders (copies of one),
// one receiver; a locked deque, so a send never waits, and messages of one sender arrive in the
// order they were sent. The receiver polls (the UI thread, once a frame) or waits with a time-out.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/base/error.hpp"
#include "core/runtime/sync/channel.hpp"

namespace corvane {

namespace detail {

template <class T>
struct UnboundedState {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<T> queue;
    size_t senders = 1;
    bool rx_alive = true;
};

}  // namespace detail

template <class T>
class UnboundedReceiver;

// Sending end of an unbounded channel; copyable. A send never waits.
template <class T>
class UnboundedSender {
public:
    UnboundedSender() = default;
    UnboundedSender(const UnboundedSender& o) : st_(o.st_) {
        if (st_) {
            std::lock_guard l(st_->mu);
            ++st_->senders;
        }
    }
    UnboundedSender(UnboundedSender&&) noexcept = default;
    UnboundedSender& operator=(const UnboundedSender& o) {
        if (this != &o) *this = UnboundedSender(o);
        return *this;
    }
    UnboundedSender& operator=(UnboundedSender&& o) noexcept {
        if (this != &o) {
            reset();
            st_ = std::move(o.st_);
        }
        return *this;
    }
    ~UnboundedSender() { reset(); }

    // Fails with kSendClosedText when the receiving end is gone; the message is dropped.
    Result<void> send(T value) {
        if (!st_) return fail(std::string(kSendClosedText));
        {
            std::lock_guard l(st_->mu);
            if (!st_->rx_alive) return fail(std::string(kSendClosedText));
            st_->queue.push_back(std::move(value));
        }
        st_->cv.notify_one();
        return {};
    }

    bool is_closed() const {
        if (!st_) return true;
        std::lock_guard l(st_->mu);
        return !st_->rx_alive;
    }

private:
    template <class U>
    friend std::pair<UnboundedSender<U>, UnboundedReceiver<U>> unbounded_channel();
    explicit UnboundedSender(std::shared_ptr<detail::UnboundedState<T>> st) : st_(std::move(st)) {}

    void reset() {
        if (!st_) return;
        bool last;
        {
            std::lock_guard l(st_->mu);
            last = --st_->senders == 0;
        }
        if (last) st_->cv.notify_all();
        st_.reset();
    }

    std::shared_ptr<detail::UnboundedState<T>> st_;
};

// Receiving end of an unbounded channel; one owner. Messages queued before the senders went away
// are still delivered.
template <class T>
class UnboundedReceiver {
public:
    UnboundedReceiver() = default;
    UnboundedReceiver(UnboundedReceiver&&) noexcept = default;
    UnboundedReceiver& operator=(UnboundedReceiver&& o) noexcept {
        if (this != &o) {
            reset();
            st_ = std::move(o.st_);
        }
        return *this;
    }
    UnboundedReceiver(const UnboundedReceiver&) = delete;
    UnboundedReceiver& operator=(const UnboundedReceiver&) = delete;
    ~UnboundedReceiver() { reset(); }

    // The oldest message, without waiting: Empty, or Closed when no sender is left either.
    std::expected<T, RecvError> try_recv() {
        if (!st_) return std::unexpected(RecvError::Closed);
        std::lock_guard l(st_->mu);
        if (st_->queue.empty()) return std::unexpected(st_->senders == 0 ? RecvError::Closed : RecvError::Empty);
        T v = std::move(st_->queue.front());
        st_->queue.pop_front();
        return v;
    }

    // The oldest message or none; never waits.
    std::optional<T> poll() {
        auto r = try_recv();
        if (!r) return std::nullopt;
        return std::move(*r);
    }

    std::expected<T, RecvError> recv(RecvTimeout timeout = std::nullopt) {
        if (!st_) return std::unexpected(RecvError::Closed);
        auto deadline = detail::deadline_after(timeout);
        std::unique_lock l(st_->mu);
        auto has = [&] { return !st_->queue.empty() || st_->senders == 0; };
        if (deadline) {
            if (!st_->cv.wait_until(l, *deadline, has)) return std::unexpected(RecvError::Timeout);
        } else {
            st_->cv.wait(l, has);
        }
        if (st_->queue.empty()) return std::unexpected(RecvError::Closed);
        T v = std::move(st_->queue.front());
        st_->queue.pop_front();
        return v;
    }

    size_t len() const {
        if (!st_) return 0;
        std::lock_guard l(st_->mu);
        return st_->queue.size();
    }

private:
    template <class U>
    friend std::pair<UnboundedSender<U>, UnboundedReceiver<U>> unbounded_channel();
    explicit UnboundedReceiver(std::shared_ptr<detail::UnboundedState<T>> st) : st_(std::move(st)) {}

    void reset() {
        if (!st_) return;
        std::deque<T> dropped;
        {
            std::lock_guard l(st_->mu);
            st_->rx_alive = false;
            dropped.swap(st_->queue);
        }
        st_.reset();
    }

    std::shared_ptr<detail::UnboundedState<T>> st_;
};

template <class T>
std::pair<UnboundedSender<T>, UnboundedReceiver<T>> unbounded_channel() {
    auto st = std::make_shared<detail::UnboundedState<T>>();
    return {UnboundedSender<T>(st), UnboundedReceiver<T>(st)};
}

}  // namespace corvane
