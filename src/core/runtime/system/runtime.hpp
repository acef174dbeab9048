#pragma once
// Task runtime: where the cluster service runs its work.
//
// Long-running tasks (a tab's processing loop, its reading tasks) get a thread each: they block in
// queue waits, network reads and sleeps, and must not starve one another. Short work (list calls,
// the update check) runs on a small pool that grows on demand up to a limit. Every task receives
// the runtime's stop token; the destructor requests it, drops pool work that has not started,
// and joins the tasks. A task that does not stop within the grace period is left to finish on its
// own (detached) rather than hanging the caller: the runtime's internals are shared with its
// threads, so a straggler never touches freed memory.
//
// Locks for shared data (line stores, search service, flags) are std::shared_mutex: glibc's
// rwlock lets readers in while a writer waits, which is harmless here (readers are the UI frame and
// short pool chunks, never continuous) and allows nested shared holds. It is 56 bytes, though: data
// with one lock per line (millions) should prefer a striped lock table or a smaller lock.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/runtime/sync/promise.hpp"

namespace corvane {

// Sleeps for `duration` unless `stop` is requested first; returns true when it slept the whole
// time, false when it was stopped (at once when `stop` was already requested).
bool sleep_for(std::chrono::nanoseconds duration, const std::stop_token& stop);

// A stop token that is requested as soon as either of two others is (for example the runtime's
// token and a tab's stop signal, see WatchReceiver::stop_token), or by request_stop().
class LinkedStop {
public:
    LinkedStop(const std::stop_token& a, const std::stop_token& b) : on_a_(a, Forward{src_}), on_b_(b, Forward{src_}) {}
    LinkedStop(const LinkedStop&) = delete;
    LinkedStop& operator=(const LinkedStop&) = delete;

    std::stop_token token() const { return src_.get_token(); }
    bool stop_requested() const { return src_.stop_requested(); }
    void request_stop() { src_.request_stop(); }

private:
    struct Forward {
        std::stop_source src;
        void operator()() { src.request_stop(); }
    };
    std::stop_source src_;
    std::stop_callback<Forward> on_a_;
    std::stop_callback<Forward> on_b_;
};

struct RuntimeOptions {
    // Prefix of the thread names (the system keeps 15 bytes of a name).
    std::string name = "corvane";
    // Upper limit of pool threads; 0: the number of hardware threads, clamped to 2..8.
    size_t pool_threads = 0;
    // How long the destructor waits for tasks to stop before leaving them to finish on their own.
    std::chrono::milliseconds shutdown_grace{5000};
};

enum class Placement { Pool, Thread };

namespace detail {

template <class F>
decltype(auto) invoke_task(F& f, std::stop_token stop) {
    if constexpr (std::is_invocable_v<F&, std::stop_token>) {
        return std::invoke(f, std::move(stop));
    } else {
        return std::invoke(f);
    }
}

template <class R>
struct PromiseValue {
    using type = std::remove_cvref_t<R>;
};
template <>
struct PromiseValue<void> {
    using type = std::monostate;
};

}  // namespace detail

class Runtime {
public:
    using Task = std::move_only_function<void(std::stop_token)>;

    explicit Runtime(RuntimeOptions options = {});
    // shutdown()
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Runs `task` on a thread of its own, detached from the caller. `task` is callable with a
    // std::stop_token (the runtime's) or with nothing. False when the runtime is shutting down or
    // no thread could be started; the task is then dropped without running.
    template <class F>
    bool spawn(F&& task) {
        return spawn_thread(wrap(std::forward<F>(task)));
    }

    // Runs short `task` on the pool; like spawn() otherwise.
    template <class F>
    bool post(F&& task) {
        return post_job(wrap(std::forward<F>(task)));
    }

    // Runs `work` (callable with a std::stop_token or with nothing) and returns at once with a
    // promise of its result (std::monostate for work without a result). The promise reports
    // Abandoned when the work never ran (shutdown) or ended with an exception.
    template <class F>
    auto spawn_async(F&& work, Placement where = Placement::Pool) {
        using Fn = std::decay_t<F>;
        using R = decltype(detail::invoke_task(std::declval<Fn&>(), std::declval<std::stop_token>()));
        using V = typename detail::PromiseValue<R>::type;
        auto [tx, rx] = make_promise<V>();
        Task job = [tx = std::move(tx), fn = Fn(std::forward<F>(work))](std::stop_token stop) mutable {
            if constexpr (std::is_void_v<R>) {
                detail::invoke_task(fn, std::move(stop));
                tx.deliver(std::monostate{});
            } else {
                tx.deliver(detail::invoke_task(fn, std::move(stop)));
            }
        };
        if (where == Placement::Pool) {
            post_job(std::move(job));
        } else {
            spawn_thread(std::move(job));
        }
        return std::move(rx);
    }

    // Requested when the runtime shuts down; every task receives it.
    std::stop_token stop_token() const;
    bool stopping() const;

    // Requests the stop token, drops pool work that has not started (its promises become
    // Abandoned), waits up to the grace period for every task to end and joins them. Idempotent;
    // spawn() and post() fail afterwards.
    void shutdown();

    // Tasks running or waiting to run.
    size_t task_count() const;

private:
    struct Inner;

    template <class F>
    static Task wrap(F&& f) {
        if constexpr (std::is_invocable_v<std::decay_t<F>&, std::stop_token>) {
            return Task(std::forward<F>(f));
        } else {
            return Task([fn = std::decay_t<F>(std::forward<F>(f))](std::stop_token) mutable { fn(); });
        }
    }

    bool spawn_thread(Task task);
    bool post_job(Task task);

    std::shared_ptr<Inner> inner_;
};

}  // namespace corvane
