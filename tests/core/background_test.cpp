// The owner of a background thread: started once, told to stop, let go of without waiting and
// joined off the owner's thread.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>

#include "core/runtime/system/background.hpp"
#include "test_support.hpp"

using namespace corvane;

// A thread waiting for work wakes at the stop; one in the middle of work is not waited for. Either
// way the owner returns at once and the joiner joins the thread.
TEST(Background, LetGoNeverWaitsAndTheJoinerJoins) {
    Background::join_all();
    corvane::testing::Gate working;
    std::atomic<int> ended{0};
    {
        Background idle;
        Background busy;
        auto shared = std::make_shared<std::pair<std::mutex, std::condition_variable_any>>();
        ASSERT_TRUE(idle.ensure_running("idle", [shared, &ended](std::stop_token stop) {
            std::unique_lock l(shared->first);
            shared->second.wait(l, stop, [] { return false; });
            ++ended;
        }));
        ASSERT_TRUE(busy.ensure_running("busy", [&] {
            working.pass();
            ++ended;
        }));
        ASSERT_TRUE(working.wait_entered());
    }  // both let go: would wait for the gate's time limit if it joined the busy one
    EXPECT_FALSE(working.timed_out()) << "the owner waited for its thread";
    EXPECT_GE(Background::pending(), 1u);
    working.open();
    Background::join_all();
    EXPECT_EQ(Background::pending(), 0u);
    EXPECT_EQ(ended, 2);
}

// A running thread is not started again; once joined, the next call starts a new one.
TEST(Background, EnsureRunningStartsOneThreadAtATime) {
    std::atomic<int> runs{0};
    Background b;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(b.ensure_running("once", [&](std::stop_token stop) {
        ++runs;
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock l(m);
        cv.wait(l, stop, [] { return false; });
    }));
    b.request_stop();
    b.join();
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(b.ensure_running("again", [&] { ++runs; }));
    b.join();
    EXPECT_EQ(runs, 2);
}
