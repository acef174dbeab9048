#pragma once
// A small process-wide pool for the work that touches every stored line of a tab (a new search, a
// new column set, new filters, the matching of a batch): the range is cut into chunks that the
// calling thread and the pool's threads take in turn. Results that must keep the store's order
// are collected per chunk and merged by the caller in chunk order.
//
// The pool is created on first use and never destroyed (its threads may outlive main()). Several
// tabs may use it at once; each call returns when all of its chunks are done.
#include <cstddef>
#include <type_traits>
#include <utility>

namespace corvane {

class WorkerPool {
public:
    static WorkerPool& instance();

    // Threads that work on a call, the caller included.
    size_t concurrency() const;

    // Calls f(begin, end) for consecutive chunks of [0, n) of at most `grain` elements each, in
    // any order and on any of the threads. The chunk of `begin` is begin / grain.
    template <class F>
    void parallel_for(size_t n, size_t grain, F&& f) {
        if (n == 0) return;
        if (grain == 0) grain = 1;
        if (n <= grain || concurrency() <= 1) {
            for (size_t b = 0; b < n; b += grain) f(b, b + grain < n ? b + grain : n);
            return;
        }
        using Fn = std::remove_reference_t<F>;
        run(
            n, grain, [](void* ctx, size_t b, size_t e) { (*static_cast<Fn*>(ctx))(b, e); }, &f);
    }

    // A call that the pool's threads start on while the caller does something else, and that the
    // caller then joins with wait(), working on the chunks still left. `f` must live until wait()
    // returns; an Async must be waited for before it goes.
    class Async {
    public:
        Async() = default;
        Async(const Async&) = delete;
        Async& operator=(const Async&) = delete;
        ~Async();
        bool running() const { return job_ != nullptr; }

    private:
        friend class WorkerPool;
        void* job_ = nullptr;
    };
    template <class F>
    void start(Async& a, size_t n, size_t grain, F& f) {
        using Fn = std::remove_reference_t<F>;
        start_impl(
            a, n, grain == 0 ? 1 : grain, [](void* ctx, size_t b, size_t e) { (*static_cast<Fn*>(ctx))(b, e); }, &f);
    }
    void wait(Async& a);

    // Chunks of a range worth spreading over the pool: about four per thread, at least `min_grain`.
    size_t grain_for(size_t n, size_t min_grain) const;

    struct Impl;

private:
    WorkerPool();
    void run(size_t n, size_t grain, void (*call)(void*, size_t, size_t), void* ctx);
    void start_impl(Async& a, size_t n, size_t grain, void (*call)(void*, size_t, size_t), void* ctx);
    Impl* impl_;
};

}  // namespace corvane
