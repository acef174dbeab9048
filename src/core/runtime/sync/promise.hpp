#pragma once
// One-shot hand-over of a result from a task to whoever waits for it. The user-interface thread
// polls a Promise each frame without blocking; the task delivers through its PromiseSender exactly
// once. Either end may be dropped at any time: a promise whose sender went without delivering
// reports Abandoned, a delivery to a dropped promise goes nowhere.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/runtime/sync/channel.hpp"

namespace corvane {

enum class PromiseState { Pending, Ready, Abandoned };

namespace detail {

template <class T>
struct PromiseShared {
    // Written once by the sender before `state` becomes Ready; only the promise's owner touches it
    // after that.
    std::optional<T> value;
    std::atomic<PromiseState> state{PromiseState::Pending};
    std::atomic<bool> receiver_alive{true};
    std::mutex mu;
    std::condition_variable cv;

    void settle(PromiseState s) {
        {
            std::lock_guard l(mu);
            state.store(s, std::memory_order_release);
        }
        cv.notify_all();
    }
};

}  // namespace detail

template <class T>
class PromiseSender;

template <class T>
class Promise {
public:
    Promise() = default;
    Promise(Promise&&) noexcept = default;
    Promise& operator=(Promise&& o) noexcept {
        if (this != &o) {
            reset();
            st_ = std::move(o.st_);
        }
        return *this;
    }
    Promise(const Promise&) = delete;
    Promise& operator=(const Promise&) = delete;
    ~Promise() { reset(); }

    // An empty (default-constructed or moved-from) promise reports Abandoned.
    PromiseState state() const { return st_ ? st_->state.load(std::memory_order_acquire) : PromiseState::Abandoned; }
    bool ready() const { return state() == PromiseState::Ready; }
    bool abandoned() const { return state() == PromiseState::Abandoned; }

    // The delivered value, or nullptr while pending, when abandoned, or after take(). Never waits.
    T* poll() { return ready() && st_->value ? &*st_->value : nullptr; }
    const T* poll() const { return ready() && st_->value ? &*st_->value : nullptr; }

    // Moves the delivered value out (once); none while pending or when abandoned.
    std::optional<T> take() {
        if (!ready() || !st_->value) return std::nullopt;
        return std::exchange(st_->value, std::nullopt);
    }

    // Waits until the promise is settled or `timeout` passes; returns the state then.
    PromiseState wait_for(std::chrono::nanoseconds timeout) const {
        if (!st_) return PromiseState::Abandoned;
        auto deadline = detail::deadline_after(timeout);
        std::unique_lock l(st_->mu);
        auto settled = [&] { return st_->state.load(std::memory_order_acquire) != PromiseState::Pending; };
        if (deadline) {
            st_->cv.wait_until(l, *deadline, settled);
        } else {
            st_->cv.wait(l, settled);
        }
        return st_->state.load(std::memory_order_acquire);
    }

    PromiseState wait() const {
        if (!st_) return PromiseState::Abandoned;
        std::unique_lock l(st_->mu);
        st_->cv.wait(l, [&] { return st_->state.load(std::memory_order_acquire) != PromiseState::Pending; });
        return st_->state.load(std::memory_order_acquire);
    }

private:
    template <class U>
    friend std::pair<PromiseSender<U>, Promise<U>> make_promise();
    explicit Promise(std::shared_ptr<detail::PromiseShared<T>> st) : st_(std::move(st)) {}

    void reset() {
        if (st_) {
            st_->receiver_alive.store(false, std::memory_order_release);
            st_.reset();
        }
    }

    std::shared_ptr<detail::PromiseShared<T>> st_;
};

template <class T>
class PromiseSender {
public:
    PromiseSender() = default;
    PromiseSender(PromiseSender&&) noexcept = default;
    PromiseSender& operator=(PromiseSender&& o) noexcept {
        if (this != &o) {
            reset();
            st_ = std::move(o.st_);
        }
        return *this;
    }
    PromiseSender(const PromiseSender&) = delete;
    PromiseSender& operator=(const PromiseSender&) = delete;
    ~PromiseSender() { reset(); }

    // Delivers the value; the sender is spent afterwards and later calls do nothing. Returns
    // whether a promise was still there to receive it.
    bool deliver(T value) {
        if (!st_) return false;
        auto st = std::move(st_);
        st->value.emplace(std::move(value));
        st->settle(PromiseState::Ready);
        return st->receiver_alive.load(std::memory_order_acquire);
    }

    // Not delivered yet and nobody waits for the result any more.
    bool receiver_gone() const { return st_ && !st_->receiver_alive.load(std::memory_order_acquire); }

private:
    template <class U>
    friend std::pair<PromiseSender<U>, Promise<U>> make_promise();
    explicit PromiseSender(std::shared_ptr<detail::PromiseShared<T>> st) : st_(std::move(st)) {}

    void reset() {
        if (st_) {
            st_->settle(PromiseState::Abandoned);
            st_.reset();
        }
    }

    std::shared_ptr<detail::PromiseShared<T>> st_;
};

template <class T>
std::pair<PromiseSender<T>, Promise<T>> make_promise() {
    auto st = std::make_shared<detail::PromiseShared<T>>();
    return {PromiseSender<T>(st), Promise<T>(st)};
}

}  // namespace corvane
