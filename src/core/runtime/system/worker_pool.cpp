#include "core/runtime/system/worker_pool.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/runtime/sync/cpu_relax.hpp"

namespace corvane {

namespace {

struct Job {
    size_t n = 0;
    size_t grain = 1;
    size_t chunks = 0;
    void (*call)(void*, size_t, size_t) = nullptr;
    void* ctx = nullptr;
    std::atomic<size_t> next{0};
    size_t active = 0;  // pool threads working on it; guarded by the pool's mutex

    // Takes chunks until none is left.
    void work() {
        for (;;) {
            const size_t c = next.fetch_add(1, std::memory_order_relaxed);
            if (c >= chunks) return;
            const size_t b = c * grain;
            call(ctx, b, std::min(n, b + grain));
        }
    }
    bool exhausted() const { return next.load(std::memory_order_relaxed) >= chunks; }
};

// After a job, a worker keeps looking for the next one this long before it sleeps: a tab's
// batches come every millisecond or so while lines stream, and waking a sleeping thread costs more
// than the chunk it would take.
constexpr auto kSpin = std::chrono::microseconds(200);

}  // namespace

struct WorkerPool::Impl {
    std::mutex mu;
    std::condition_variable work_cv;
    std::condition_variable idle_cv;
    std::deque<Job*> jobs;
    std::atomic<size_t> job_count{0};  // jobs.size(), readable without the lock
    size_t sleepers = 0;
    size_t threads = 0;

    void remove(Job* j) {
        auto it = std::find(jobs.begin(), jobs.end(), j);
        if (it != jobs.end()) {
            jobs.erase(it);
            job_count.store(jobs.size(), std::memory_order_relaxed);
        }
    }

    void spin_for_work() {
        const auto until = std::chrono::steady_clock::now() + kSpin;
        // Yields between looks: on a busy machine a looking thread must not keep the task that is
        // about to hand out the next job (or a reading task) off its core.
        for (int i = 0; job_count.load(std::memory_order_relaxed) == 0; ++i) {
            if (i < 64) {
                cpu_relax();
            } else {
                std::this_thread::yield();
            }
            if ((i & 15) == 15 && std::chrono::steady_clock::now() >= until) return;
        }
    }

    void worker() {
        std::unique_lock l(mu);
        for (;;) {
            if (jobs.empty()) {
                l.unlock();
                spin_for_work();
                l.lock();
            }
            if (jobs.empty()) {
                ++sleepers;
                work_cv.wait(l, [&] { return !jobs.empty(); });
                --sleepers;
            }
            Job* j = jobs.front();
            if (j->exhausted()) {
                remove(j);
                continue;
            }
            ++j->active;
            l.unlock();
            j->work();
            l.lock();
            remove(j);  // every chunk is taken: nobody else should pick it up
            if (--j->active == 0) idle_cv.notify_all();
        }
    }
};

WorkerPool& WorkerPool::instance() {
    static WorkerPool* pool = new WorkerPool();  // never destroyed
    return *pool;
}

WorkerPool::WorkerPool() : impl_(new Impl()) {
    const size_t hw = std::max(1u, std::thread::hardware_concurrency());
    impl_->threads = std::clamp<size_t>(hw, 1, 16) - 1;
    for (size_t i = 0; i < impl_->threads; ++i) {
        std::thread([impl = impl_] {
            pthread_setname_np(pthread_self(), "corvane-pool");
            impl->worker();
        }).detach();
    }
}

size_t WorkerPool::concurrency() const { return impl_->threads + 1; }

size_t WorkerPool::grain_for(size_t n, size_t min_grain) const {
    const size_t parts = concurrency() * 4;
    return std::max(min_grain, (n + parts - 1) / parts);
}

void WorkerPool::run(size_t n, size_t grain, void (*call)(void*, size_t, size_t), void* ctx) {
    Job job;
    job.n = n;
    job.grain = grain;
    job.chunks = (n + grain - 1) / grain;
    job.call = call;
    job.ctx = ctx;
    bool wake;
    {
        std::lock_guard l(impl_->mu);
        impl_->jobs.push_back(&job);
        impl_->job_count.store(impl_->jobs.size(), std::memory_order_relaxed);
        wake = impl_->sleepers > 0;
    }
    if (wake) impl_->work_cv.notify_all();
    job.work();
    std::unique_lock l(impl_->mu);
    impl_->remove(&job);
    impl_->idle_cv.wait(l, [&] { return job.active == 0; });
}

void WorkerPool::start_impl(Async& a, size_t n, size_t grain, void (*call)(void*, size_t, size_t), void* ctx) {
    auto* job = new Job();
    job->n = n;
    job->grain = grain;
    job->chunks = (n + grain - 1) / grain;
    job->call = call;
    job->ctx = ctx;
    a.job_ = job;
    if (n == 0 || impl_->threads == 0) return;  // wait() does it all
    bool wake;
    {
        std::lock_guard l(impl_->mu);
        impl_->jobs.push_back(job);
        impl_->job_count.store(impl_->jobs.size(), std::memory_order_relaxed);
        wake = impl_->sleepers > 0;
    }
    if (wake) impl_->work_cv.notify_all();
}

void WorkerPool::wait(Async& a) {
    auto* job = static_cast<Job*>(a.job_);
    if (!job) return;
    job->work();
    {
        std::unique_lock l(impl_->mu);
        impl_->remove(job);
        impl_->idle_cv.wait(l, [&] { return job->active == 0; });
    }
    delete job;
    a.job_ = nullptr;
}

WorkerPool::Async::~Async() {
    if (job_) WorkerPool::instance().wait(*this);
}

}  // namespace corvane
