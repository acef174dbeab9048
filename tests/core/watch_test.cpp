#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/runtime/sync/bounded_channel.hpp"
#include "core/runtime/system/runtime.hpp"
#include "core/runtime/sync/watch.hpp"

using namespace corvane;
using namespace std::chrono_literals;

TEST(Watch, ACopyMadeBeforeTheSendSeesTheChange) {
    auto [tx, rx] = watch_channel<bool>(false);
    WatchReceiver<bool> copy = rx;
    EXPECT_FALSE(copy.has_changed());
    ASSERT_TRUE(tx.send(true));
    WatchReceiver<bool> later = copy;  // copied after: inherits "not seen yet"
    auto fresh = tx.subscribe();       // subscribed after: has seen it

    EXPECT_TRUE(rx.has_changed());
    EXPECT_TRUE(copy.has_changed());
    EXPECT_TRUE(later.has_changed());
    EXPECT_FALSE(fresh.has_changed());

    EXPECT_TRUE(copy.borrow());
    EXPECT_TRUE(copy.has_changed());  // borrow() does not mark it seen
    EXPECT_TRUE(copy.borrow_and_update());
    EXPECT_FALSE(copy.has_changed());
    EXPECT_TRUE(later.has_changed());  // each copy keeps its own mark
    EXPECT_EQ(copy.changed(0ms), WatchStatus::Timeout);
    EXPECT_EQ(rx.changed(0ms), WatchStatus::Changed);
    EXPECT_FALSE(rx.has_changed());
}

TEST(Watch, SendWithoutReceiversFailsWithChannelClosed) {
    auto [tx, rx] = watch_channel<int>(1);
    auto copy = rx;
    EXPECT_EQ(tx.receiver_count(), 2u);
    { auto gone = std::move(rx); }
    ASSERT_TRUE(tx.send(2));
    { auto gone = std::move(copy); }
    EXPECT_EQ(tx.receiver_count(), 0u);
    auto r = tx.send(3);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "channel closed");
    EXPECT_EQ(tx.value(), 2);  // a failed send stores nothing
}

TEST(Watch, WaitersWakeOnChangeAndOnSenderDrop) {
    auto [tx, rx] = watch_channel<int>(0);
    auto a = rx;
    auto b = rx;
    std::atomic<int> a_status{-1};
    std::atomic<int> b_status{-1};
    std::thread ta([&] { a_status = static_cast<int>(a.changed()); });
    ASSERT_TRUE(tx.send(5));
    ta.join();
    EXPECT_EQ(a_status, static_cast<int>(WatchStatus::Changed));
    EXPECT_EQ(a.borrow(), 5);

    ASSERT_TRUE(b.changed() == WatchStatus::Changed);  // unseen change is taken first
    std::thread tb([&] { b_status = static_cast<int>(b.changed(10s)); });
    { auto gone = std::move(tx); }
    tb.join();
    EXPECT_EQ(b_status, static_cast<int>(WatchStatus::Closed));
    EXPECT_TRUE(b.is_closed());
    // An unseen change wins over the closing.
    EXPECT_EQ(rx.changed(), WatchStatus::Changed);
    EXPECT_EQ(rx.changed(), WatchStatus::Closed);
}

TEST(Watch, StopTokenFollowsTheSignal) {
    auto [tx, rx] = watch_channel<bool>(false);
    auto before = rx;
    std::stop_token t1 = rx.stop_token();
    std::stop_token t2 = before.stop_token();
    EXPECT_FALSE(t1.stop_requested());
    ASSERT_TRUE(tx.send(true));
    EXPECT_TRUE(t1.stop_requested());
    EXPECT_TRUE(t2.stop_requested());
    // Asked for after the change but not seen yet: already requested.
    EXPECT_TRUE(rx.stop_token().stop_requested());

    rx.borrow_and_update();
    std::stop_token t3 = rx.stop_token();
    EXPECT_FALSE(t3.stop_requested());
    { auto gone = std::move(tx); }
    EXPECT_TRUE(t3.stop_requested());
    EXPECT_TRUE(rx.stop_token().stop_requested());
}

// The reading-task shape: a send waiting for room in a full queue ends when the tab's stop signal
// fires, and so does a pause.
TEST(Watch, StopSignalInterruptsAWaitingSendAndASleep) {
    auto [stop_tx, stop_rx] = watch_channel<bool>(false);
    auto [tx, rx] = bounded_channel<int>(1);
    ASSERT_TRUE(tx.send(0));

    std::optional<Result<void>> send_result;
    std::optional<bool> slept;
    std::thread reader([&, stop = stop_rx, tx = tx]() mutable {
        std::stop_token token = stop.stop_token();
        send_result = tx.send(1, token);
        slept = sleep_for(10s, token);
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(send_result.has_value());
    ASSERT_TRUE(stop_tx.send(true));
    reader.join();
    EXPECT_EQ(send_result->error().message, "send interrupted");
    EXPECT_EQ(slept, false);
    EXPECT_EQ(rx.len(), 1u);
}
