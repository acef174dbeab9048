/*
 * Exercises the runtime's building blocks: one-shot promises and their senders, Runtime's spawn,
 * post and spawn_async on pool threads or on a thread of their own, shutdown that stops and joins
 * running tasks and abandons queued ones, a sleep that a stop token cuts short, and LinkedStop
 * joining two stop tokens. Each test builds its own Runtime, and several rely on its destructor to
 * perform the shutdown.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/sync/bounded_channel.hpp"
#include "core/runtime/sync/promise.hpp"
#include "core/runtime/system/runtime.hpp"

using namespace corvane;
using namespace std::chrono_literals;

TEST(Promise, DeliveredOnceAndPolledWithoutBlocking) {
    // make_promise returns the sending and the receiving half; before delivery poll gives null and
    // take gives an empty result.
    auto [tx, p] = make_promise<std::string>();
    EXPECT_EQ(p.state(), PromiseState::Pending);
    EXPECT_EQ(p.poll(), nullptr);
    EXPECT_FALSE(p.take());

    std::thread t([tx = std::move(tx)]() mutable {
        EXPECT_TRUE(tx.deliver("first"));
        // Only the first deliver succeeds; the sender is spent after it.
        EXPECT_FALSE(tx.deliver("second"));  // spent
    });
    EXPECT_EQ(p.wait_for(10s), PromiseState::Ready);
    t.join();
    ASSERT_NE(p.poll(), nullptr);
    EXPECT_EQ(*p.poll(), "first");
    // take moves the value out: poll gives null afterwards while the promise still counts as
    // ready.
    EXPECT_EQ(p.take(), "first");
    EXPECT_EQ(p.poll(), nullptr);
    EXPECT_TRUE(p.ready());
}

TEST(Promise, SenderDroppedWithoutDeliveringIsAbandoned) {
    auto [tx, p] = make_promise<int>();
    EXPECT_EQ(p.wait_for(1ms), PromiseState::Pending);
    // The thread destroys the captured sender without delivering, which turns the promise
    // Abandoned and wakes wait.
    std::thread t([tx = std::move(tx)] {});
    EXPECT_EQ(p.wait(), PromiseState::Abandoned);
    t.join();
    EXPECT_TRUE(p.abandoned());
    EXPECT_FALSE(p.ready());
    EXPECT_EQ(p.poll(), nullptr);
}

TEST(Promise, DeliveringToADroppedPromiseGoesNowhere) {
    auto payload = std::make_shared<int>(1);
    auto [tx, p] = make_promise<std::shared_ptr<int>>();
    { auto gone = std::move(p); }
    EXPECT_TRUE(tx.receiver_gone());
    EXPECT_FALSE(tx.deliver(payload));
    EXPECT_EQ(payload.use_count(), 1);
}

TEST(Runtime, SpawnAsyncDeliversResultsOfEveryShape) {
    Runtime rt;
    auto value = rt.spawn_async([] { return 6 * 7; });
    // spawn_async takes callables with or without a stop token; the token handed in can be
    // stopped, so stop_possible is true.
    auto with_token = rt.spawn_async([](std::stop_token st) { return st.stop_possible(); });
    std::atomic<bool> ran{false};
    auto nothing = rt.spawn_async([&] { ran = true; });
    auto on_thread = rt.spawn_async([] { return std::string("own thread"); }, Placement::Thread);

    EXPECT_EQ(value.wait(), PromiseState::Ready);
    EXPECT_EQ(*value.poll(), 42);
    EXPECT_EQ(with_token.wait(), PromiseState::Ready);
    EXPECT_TRUE(*with_token.poll());
    EXPECT_EQ(nothing.wait(), PromiseState::Ready);
    EXPECT_TRUE(ran);
    // A callable returning void yields a promise of std::monostate.
    static_assert(std::is_same_v<decltype(nothing), Promise<std::monostate>>);
    EXPECT_EQ(on_thread.wait(), PromiseState::Ready);
    EXPECT_EQ(*on_thread.poll(), "own thread");
}

TEST(RuntimeDeathTest, ExceptionEscapingATaskAbortsTheProcess) {
    // EXPECT_DEATH runs the block in a child process; the empty pattern accepts any message, so
    // only the abnormal end is checked.
    EXPECT_DEATH(
        {
            Runtime rt;
            auto fails = rt.spawn_async([]() -> int { throw std::runtime_error("boom"); });
            fails.wait();
        },
        "");
}

TEST(Runtime, DroppedPromiseDoesNotStopTheWork) {
    Runtime rt;
    std::promise<void> done;
    { auto ignored = rt.spawn_async([&] { done.set_value(); }); }
    EXPECT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
}

TEST(Runtime, ShutdownStopsAndJoinsEveryTask) {
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
    // Capacity one, filled by the first send, so the later send from a task blocks until the
    // runtime stops it.
    auto [tx, rx] = bounded_channel<int>(1);
    ASSERT_TRUE(tx.send(0));
    {
        Runtime rt;
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(rt.spawn([&](std::stop_token st) {
                ++started;
                // sleep_for returns true after a full sleep and false once stop is requested, so
                // this loop ends only at shutdown.
                while (sleep_for(10s, st)) {
                }
                ++ended;
            }));
        }
        // Waiting for room in a full queue, interrupted by the runtime's stop.
        ASSERT_TRUE(rt.spawn([&, tx = tx](std::stop_token st) mutable {
            ++started;
            // The stop cuts the blocked send short with this error message.
            EXPECT_EQ(tx.send(1, st).error().message, "send interrupted");
            ++ended;
        }));
        ASSERT_TRUE(rt.post([&](std::stop_token st) {
            ++started;
            while (sleep_for(10s, st)) {
            }
            ++ended;
        }));
        // Every task runs before the shutdown (queued work that never started is abandoned, which
        // is another test's case), however busy the machine.
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (started < 5 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
        ASSERT_EQ(started, 5);
        EXPECT_EQ(ended, 0);
        // task_count counts both spawned and posted tasks: five.
        EXPECT_EQ(rt.task_count(), 5u);
    }
    // Leaving the block destroyed rt, which stopped and joined all five tasks before returning.
    EXPECT_EQ(ended, 5);
}

TEST(Runtime, NothingRunsAfterShutdownAndQueuedWorkIsAbandoned) {
    // With one pool thread, the second spawn_async below waits in the queue behind busy.
    Runtime rt(RuntimeOptions{.name = "t", .pool_threads = 1});
    std::promise<void> started;
    auto busy = rt.spawn_async([&](std::stop_token st) {
        started.set_value();
        while (sleep_for(10s, st)) {
        }
        return 1;
    });
    started.get_future().wait();
    auto queued = rt.spawn_async([] { return 2; });  // the only pool thread is busy
    // shutdown stops busy, which returns 1 and becomes Ready; queued never started and is
    // Abandoned.
    rt.shutdown();
    EXPECT_EQ(busy.state(), PromiseState::Ready);
    EXPECT_EQ(queued.state(), PromiseState::Abandoned);
    EXPECT_TRUE(rt.stopping());

    // After shutdown spawn and post refuse work and spawn_async returns a promise that is already
    // abandoned.
    EXPECT_FALSE(rt.spawn([] {}));
    EXPECT_FALSE(rt.post([] {}));
    EXPECT_TRUE(rt.spawn_async([] { return 3; }).abandoned());
    rt.shutdown();  // again: nothing happens
}

TEST(Runtime, TaskIgnoringStopIsLeftRunningSafely) {
    auto release = std::make_shared<std::promise<void>>();
    auto finished = std::make_shared<std::promise<void>>();
    auto gate = release->get_future().share();
    {
        // The task ignores stop, so the shutdown waits only the 20 ms grace and leaves it running.
        Runtime rt(RuntimeOptions{.name = "t", .pool_threads = 0, .shutdown_grace = 20ms});
        ASSERT_TRUE(rt.spawn([gate, finished] {
            gate.wait();
            finished->set_value();
        }));
    }
    // The runtime is gone; the straggler still finishes without touching freed memory.
    release->set_value();
    EXPECT_EQ(finished->get_future().wait_for(10s), std::future_status::ready);
    std::this_thread::sleep_for(10ms);  // let the detached thread finish its exit path
}

TEST(Runtime, FinishedTasksAreReaped) {
    Runtime rt;
    std::atomic<int> runs{0};
    // Fifty spawned and fifty spawn_async tasks; once all have run, task_count must fall to zero
    // within about 100 ms.
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(rt.spawn([&] { ++runs; }));
    std::vector<Promise<int>> ps;
    for (int i = 0; i < 50; ++i) ps.push_back(rt.spawn_async([i] { return i; }));
    for (int i = 0; i < 50; ++i) ASSERT_EQ(ps[i].wait(), PromiseState::Ready);
    while (runs < 50) std::this_thread::sleep_for(1ms);
    for (int i = 0; i < 100 && rt.task_count() > 0; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(rt.task_count(), 0u);
}

TEST(Runtime, SleepIsInterruptible) {
    std::stop_source src;
    // A token never stopped and a default token, which can never be stopped, both let the sleep
    // run to its end.
    EXPECT_TRUE(sleep_for(1ms, src.get_token()));
    EXPECT_TRUE(sleep_for(1ms, std::stop_token{}));
    std::thread stopper([&] {
        std::this_thread::sleep_for(10ms);
        src.request_stop();
    });
    auto t0 = std::chrono::steady_clock::now();
    // Stopped about 10 ms in, the 60 s sleep returns false well inside 30 s.
    EXPECT_FALSE(sleep_for(60s, src.get_token()));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
    stopper.join();
    EXPECT_FALSE(sleep_for(60s, src.get_token()));  // already requested: at once
}

TEST(Runtime, LinkedStopFiresOnEitherSide) {
    std::stop_source a, b;
    // LinkedStop fires when either token is stopped; its own request_stop stops only its token,
    // never the sources.
    LinkedStop link(a.get_token(), b.get_token());
    EXPECT_FALSE(link.stop_requested());
    b.request_stop();
    EXPECT_TRUE(link.token().stop_requested());

    std::stop_source c;
    LinkedStop own(c.get_token(), std::stop_token{});
    own.request_stop();
    EXPECT_TRUE(own.stop_requested());
    EXPECT_FALSE(c.stop_requested());
}
