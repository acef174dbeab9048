// The message bus's channel: order, closing, waking; and a randomized stress of senders and a
// receiver using every way to send and receive.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/sync/unbounded_channel.hpp"
#include "stress_share.hpp"

using namespace corvane;
using namespace std::chrono_literals;

TEST(UnboundedChannel, PollsInOrderWithoutWaiting) {
    auto [tx, rx] = unbounded_channel<std::string>();
    EXPECT_FALSE(rx.poll());
    ASSERT_TRUE(tx.send("a"));
    ASSERT_TRUE(tx.send("b"));
    auto tx2 = tx;
    ASSERT_TRUE(tx2.send("c"));
    EXPECT_EQ(rx.len(), 3u);
    EXPECT_EQ(*rx.poll(), "a");
    { auto gone = std::move(tx); }
    { auto gone = std::move(tx2); }
    // Queued before the senders went: still delivered, then closed.
    EXPECT_EQ(*rx.try_recv(), "b");
    EXPECT_EQ(*rx.recv(1s), "c");
    EXPECT_EQ(rx.try_recv().error(), RecvError::Closed);
    EXPECT_FALSE(rx.poll());
}

TEST(UnboundedChannel, SendFailsOnceTheReceiverIsGone) {
    auto [tx, rx] = unbounded_channel<int>();
    EXPECT_FALSE(tx.is_closed());
    { auto gone = std::move(rx); }
    EXPECT_TRUE(tx.is_closed());
    auto r = tx.send(1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "sending on a closed channel");
}

TEST(UnboundedChannel, BlockingReceiveWakesOnSendAndTimesOut) {
    auto [tx, rx] = unbounded_channel<int>();
    EXPECT_EQ(rx.recv(5ms).error(), RecvError::Timeout);
    std::thread t([tx = tx]() mutable {
        std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(tx.send(9));
    });
    EXPECT_EQ(*rx.recv(), 9);
    t.join();
}

// Randomized, millions of messages: senders (and copies they go on through) send while the
// receiver picks at random how to take (poll, try_recv, a wait with or without a time-out).
// Every message arrives once, each sender's in the order sent. Seeds are fixed.
TEST(UnboundedChannel, RandomMixOfReceivesLosesNothingAndKeepsEachSendersOrder) {
    constexpr int kSenders = 4;
    constexpr uint32_t kPerSender = 500'000 / corvane::testing::kSanitizedShare;
    auto [tx, rx] = unbounded_channel<uint64_t>();
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([s, tx = tx, rng = std::mt19937(100 + s)]() mutable {
            for (uint32_t i = 0; i < kPerSender; ++i) {
                if (rng() % 4096 == 0) tx = UnboundedSender<uint64_t>(tx);  // the copy goes on
                ASSERT_TRUE(tx.send(uint64_t(s) << 32 | i));
            }
        });
    }
    { auto mine = std::move(tx); }

    std::mt19937 rng(7);
    std::vector<uint32_t> next(kSenders, 0);
    uint64_t total = 0;
    for (;;) {
        std::expected<uint64_t, RecvError> m = std::unexpected(RecvError::Empty);
        switch (rng() % 4) {
            case 0:
                if (std::optional<uint64_t> p = rx.poll()) m = *p;
                break;
            case 1:
                m = rx.try_recv();
                break;
            case 2:
                m = rx.recv(10s);
                break;
            default:
                m = rx.recv();
        }
        if (!m) {
            ASSERT_NE(m.error(), RecvError::Timeout);
            if (m.error() == RecvError::Closed) break;
            continue;
        }
        const auto s = size_t(*m >> 32);
        ASSERT_LT(s, next.size());
        ASSERT_EQ(uint32_t(*m), next[s]) << "sender " << s;
        ++next[s];
        ++total;
    }
    for (auto& t : senders) t.join();
    EXPECT_EQ(total, uint64_t(kSenders) * kPerSender);
}
