#include "core/runtime/system/runtime.hpp"

#include <cstdlib>

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/base/logging.hpp"

namespace corvane {

bool sleep_for(std::chrono::nanoseconds duration, const std::stop_token& stop) {
    if (stop.stop_requested()) return false;
    if (!stop.stop_possible()) {
        std::this_thread::sleep_for(duration);
        return true;
    }
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock l(m);
    cv.wait_for(l, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

namespace {

void set_thread_name(const std::string& name) {
    // The kernel keeps 15 bytes and a terminator.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

// Tasks report failures as values; an exception escaping one is an unexpected state, and the
// process stops at once rather than run on with a half-finished pipeline.
void run_task(Runtime::Task& task, std::stop_token stop) {
    try {
        task(std::move(stop));
    } catch (const std::exception& e) {
        LOG_ERROR("Task failed: {}", e.what());
        spdlog::default_logger_raw()->flush();
        std::abort();
    } catch (...) {
        LOG_ERROR("Task failed with an unknown exception");
        spdlog::default_logger_raw()->flush();
        std::abort();
    }
}

}  // namespace

struct Runtime::Inner {
    struct Worker {
        std::thread thread;
        bool pool = false;
        bool done = false;  // under `mu`; the thread touches nothing of `Inner` after setting it
    };
    using WorkerIt = std::list<Worker>::iterator;

    std::string name;
    size_t pool_max = 2;
    std::chrono::milliseconds grace{5000};

    std::stop_source stop;
    mutable std::mutex mu;
    std::condition_variable work_cv;  // pool threads wait here for jobs
    std::condition_variable done_cv;  // shutdown waits here for threads to end
    std::deque<Task> jobs;
    size_t pool_threads = 0;
    size_t pool_idle = 0;
    std::list<Worker> workers;
    bool shutting_down = false;

    void finished(WorkerIt self) {
        std::lock_guard l(mu);
        self->done = true;
        done_cv.notify_all();
    }

    // Every thread holds a share of `Inner`, so a thread left running after shutdown stays safe.
    static void thread_main(std::shared_ptr<Inner> in, WorkerIt self, Task task) {
        set_thread_name(in->name + "-task");
        run_task(task, in->stop.get_token());
        task = nullptr;  // what the task captured goes before the thread counts as ended
        in->finished(self);
    }

    static void pool_main(std::shared_ptr<Inner> in, WorkerIt self) {
        set_thread_name(in->name + "-pool");
        std::stop_token token = in->stop.get_token();
        std::unique_lock l(in->mu);
        for (;;) {
            ++in->pool_idle;
            in->work_cv.wait(l, [&] { return in->shutting_down || !in->jobs.empty(); });
            --in->pool_idle;
            if (in->shutting_down) break;
            Task job = std::move(in->jobs.front());
            in->jobs.pop_front();
            l.unlock();
            run_task(job, token);
            job = nullptr;
            l.lock();
        }
        --in->pool_threads;
        l.unlock();
        in->finished(self);
    }

    // Joins threads that have ended, so a long run with many short-lived tabs keeps no dead ones.
    void reap() {
        std::list<Worker> ended;
        {
            std::lock_guard l(mu);
            for (auto it = workers.begin(); it != workers.end();) {
                auto next = std::next(it);
                if (it->done) ended.splice(ended.end(), workers, it);
                it = next;
            }
        }
        for (auto& w : ended) {
            if (w.thread.joinable()) w.thread.join();  // stragglers of a shutdown were detached
        }
    }
};

Runtime::Runtime(RuntimeOptions options) : inner_(std::make_shared<Inner>()) {
    inner_->name = std::move(options.name);
    size_t pool = options.pool_threads;
    if (pool == 0) pool = std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 8);
    inner_->pool_max = pool;
    inner_->grace = options.shutdown_grace;
}

Runtime::~Runtime() { shutdown(); }

std::stop_token Runtime::stop_token() const { return inner_->stop.get_token(); }

bool Runtime::stopping() const { return inner_->stop.stop_requested(); }

size_t Runtime::task_count() const {
    std::lock_guard l(inner_->mu);
    size_t n = inner_->jobs.size() + (inner_->pool_threads - inner_->pool_idle);
    for (const auto& w : inner_->workers) {
        if (!w.pool && !w.done) ++n;
    }
    return n;
}

bool Runtime::spawn_thread(Task task) {
    inner_->reap();
    std::unique_lock l(inner_->mu);
    if (inner_->shutting_down) {
        l.unlock();
        LOG_DEBUG("Runtime is shutting down; task not started");
        return false;
    }
    auto self = inner_->workers.emplace(inner_->workers.end());
    try {
        self->thread = std::thread(&Inner::thread_main, inner_, self, std::move(task));
    } catch (const std::system_error& e) {
        inner_->workers.erase(self);
        l.unlock();
        LOG_ERROR("Could not start a task thread: {}", e.what());
        return false;
    }
    return true;
}

bool Runtime::post_job(Task task) {
    std::unique_lock l(inner_->mu);
    if (inner_->shutting_down) {
        l.unlock();
        LOG_DEBUG("Runtime is shutting down; job not started");
        return false;
    }
    inner_->jobs.push_back(std::move(task));
    if (inner_->jobs.size() > inner_->pool_idle && inner_->pool_threads < inner_->pool_max) {
        auto self = inner_->workers.emplace(inner_->workers.end());
        self->pool = true;
        try {
            self->thread = std::thread(&Inner::pool_main, inner_, self);
            ++inner_->pool_threads;
        } catch (const std::system_error& e) {
            inner_->workers.erase(self);
            if (inner_->pool_threads == 0) {
                // Nobody would ever run it.
                Task dropped = std::move(inner_->jobs.back());
                inner_->jobs.pop_back();
                l.unlock();
                LOG_ERROR("Could not start a pool thread: {}", e.what());
                return false;
            }
            LOG_WARN("Could not add a pool thread: {}", e.what());
        }
    }
    inner_->work_cv.notify_one();
    return true;
}

void Runtime::shutdown() {
    std::deque<Task> dropped;
    {
        std::lock_guard l(inner_->mu);
        if (inner_->shutting_down) return;
        inner_->shutting_down = true;
        dropped.swap(inner_->jobs);
    }
    dropped.clear();  // outside the lock: their promises become Abandoned
    inner_->stop.request_stop();
    inner_->work_cv.notify_all();

    const auto me = std::this_thread::get_id();
    std::list<Inner::Worker> ended;
    size_t left = 0;
    {
        std::unique_lock l(inner_->mu);
        // A task that shuts its own runtime down cannot wait for itself.
        auto all_done = [&] {
            return std::all_of(inner_->workers.begin(), inner_->workers.end(),
                               [&](const Inner::Worker& w) { return w.done || w.thread.get_id() == me; });
        };
        inner_->done_cv.wait_for(l, inner_->grace, all_done);
        for (auto it = inner_->workers.begin(); it != inner_->workers.end();) {
            auto next = std::next(it);
            if (it->done) {
                ended.splice(ended.end(), inner_->workers, it);
            } else if (it->thread.joinable()) {
                // Its record stays in `workers`: the thread still marks it done on its way out.
                if (it->thread.get_id() != me) ++left;
                it->thread.detach();
            }
            it = next;
        }
    }
    for (auto& w : ended) w.thread.join();
    if (left > 0) {
        LOG_WARN("{} task(s) still running {} ms after shutdown; left to end on their own", left,
                 inner_->grace.count());
    }
}

}  // namespace corvane
