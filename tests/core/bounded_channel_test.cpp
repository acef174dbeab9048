#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/sync/bounded_channel.hpp"
#include "stress_share.hpp"

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// Sleeps just long enough that a thread which should block has had every chance to get through
// wrongly. Only ever used to check that something did NOT happen, so it cannot fail spuriously.
void settle() { std::this_thread::sleep_for(30ms); }

}  // namespace

TEST(BoundedChannel, BatchesTakeWhatIsReadyUpToTheLimitInOrder) {
    auto [tx, rx] = bounded_channel<int>(16);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(tx.send(i));
    EXPECT_EQ(tx.len(), 10u);

    std::vector<int> got;
    std::vector<size_t> sizes;
    while (got.size() < 10) {
        auto n = rx.recv_batch(got, 4);
        ASSERT_TRUE(n);
        sizes.push_back(*n);
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{4, 4, 2}));
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(rx.len(), 0u);
    EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
    EXPECT_EQ(rx.recv_batch(got, 4, 10ms).error(), RecvError::Timeout);
}

TEST(BoundedChannel, WrapsAroundTheRingManyTimes) {
    // Capacity 3 rounds the ring up to 4 slots: tickets and slots drift apart at every lap.
    auto [tx, rx] = bounded_channel<std::string>(3);
    std::vector<std::string> out;
    for (int i = 0; i < 1000; ++i) {
        std::vector<std::string> two{std::to_string(i), "x"};
        ASSERT_EQ(*tx.send_batch(two), 2u);
        out.clear();
        ASSERT_EQ(*rx.recv_batch(out, 10), 2u);
        ASSERT_EQ(out[0], std::to_string(i));
    }
}

TEST(BoundedChannel, SendBlocksWhileFullAndWakesWhenRoomFrees) {
    auto [tx, rx] = bounded_channel<int>(2);
    ASSERT_TRUE(tx.send(1));
    ASSERT_TRUE(tx.send(2));
    int three = 3;
    EXPECT_EQ(tx.try_send(std::move(three)), TrySend::Full);
    EXPECT_EQ(tx.len(), 2u);

    std::atomic<bool> sent{false};
    std::thread t([&, tx = tx]() mutable {
        EXPECT_TRUE(tx.send(3));
        sent = true;
    });
    settle();
    EXPECT_FALSE(sent);
    EXPECT_EQ(*rx.recv(), 1);
    t.join();
    EXPECT_TRUE(sent);
    std::vector<int> rest;
    EXPECT_EQ(*rx.recv_batch(rest, 10), 2u);
    EXPECT_EQ(rest, (std::vector<int>{2, 3}));
}

TEST(BoundedChannel, SendBatchLargerThanCapacityStreamsThrough) {
    auto [tx, rx] = bounded_channel<int>(8);
    std::thread producer([tx = std::move(tx)]() mutable {
        std::vector<int> v(1000);
        for (int i = 0; i < 1000; ++i) v[i] = i;
        EXPECT_EQ(*tx.send_batch(v), 1000u);
    });
    std::vector<int> got;
    for (;;) {
        auto n = rx.recv_batch(got, 5);
        if (!n) {
            EXPECT_EQ(n.error(), RecvError::Closed);
            break;
        }
        EXPECT_LE(*n, 5u);
    }
    producer.join();
    ASSERT_EQ(got.size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(got[i], i);
}

TEST(BoundedChannel, ReceiverGoneFailsEverySendWithTheChannelText) {
    auto [tx, rx] = bounded_channel<int>(1);
    ASSERT_TRUE(tx.send(1));
    std::optional<Result<void>> blocked;
    std::thread t([&, tx = tx]() mutable { blocked = tx.send(2); });
    settle();
    EXPECT_FALSE(blocked.has_value());
    { auto gone = std::move(rx); }
    t.join();
    ASSERT_TRUE(blocked.has_value());
    ASSERT_FALSE(*blocked);
    EXPECT_EQ(blocked->error().message, "sending on a closed channel");

    EXPECT_EQ(tx.send(3).error().message, "sending on a closed channel");
    std::vector<int> batch{1, 2};
    EXPECT_EQ(tx.send_batch(batch).error().message, "sending on a closed channel");
    int four = 4;
    EXPECT_EQ(tx.try_send(std::move(four)), TrySend::Closed);
    EXPECT_TRUE(tx.is_closed());
    EXPECT_EQ(Sender<int>().send(1).error().message, "sending on a closed channel");
}

TEST(BoundedChannel, DroppingTheReceiverReleasesQueuedMessages) {
    auto payload = std::make_shared<int>(7);
    auto [tx, rx] = bounded_channel<std::shared_ptr<int>>(4);
    ASSERT_TRUE(tx.send(payload));
    ASSERT_TRUE(tx.send(payload));
    EXPECT_EQ(payload.use_count(), 3);
    { auto gone = std::move(rx); }
    EXPECT_EQ(payload.use_count(), 1);
}

TEST(BoundedChannel, ClosesForTheReceiverOnlyAfterTheLastSenderAndTheLastMessage) {
    auto [tx, rx] = bounded_channel<int>(4);
    auto tx2 = tx;
    ASSERT_TRUE(tx.send(1));
    ASSERT_TRUE(tx2.send(2));
    { auto gone = std::move(tx); }
    EXPECT_FALSE(rx.senders_gone());
    { auto gone = std::move(tx2); }
    EXPECT_TRUE(rx.senders_gone());
    EXPECT_EQ(*rx.recv(), 1);
    EXPECT_EQ(*rx.try_recv(), 2);
    EXPECT_EQ(rx.try_recv().error(), RecvError::Closed);
    std::vector<int> out;
    EXPECT_EQ(rx.recv_batch(out, 8).error(), RecvError::Closed);
}

TEST(BoundedChannel, LastSenderLeavingWakesABlockedReceiver) {
    auto [tx, rx] = bounded_channel<int>(4);
    std::optional<std::expected<size_t, RecvError>> r;
    std::vector<int> out;
    std::thread t([&, rx = std::move(rx)]() mutable { r = rx.recv_batch(out, 8); });
    settle();
    EXPECT_FALSE(r.has_value());
    { auto gone = std::move(tx); }
    t.join();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->error(), RecvError::Closed);
}

TEST(BoundedChannel, StopInterruptsOnlyAWaitingSend) {
    auto [tx, rx] = bounded_channel<int>(2);
    std::stop_source stop;
    // Room: the stop token is not even looked at.
    ASSERT_TRUE(tx.send(1, stop.get_token()));
    ASSERT_TRUE(tx.send(2, stop.get_token()));

    std::optional<Result<void>> single;
    std::optional<Result<size_t>> batch;
    std::thread a([&, tx = tx]() mutable { single = tx.send(3, stop.get_token()); });
    std::thread b([&, tx = tx]() mutable {
        std::vector<int> v{4, 5, 6};
        batch = tx.send_batch(v, stop.get_token());
    });
    settle();
    EXPECT_FALSE(single.has_value());
    EXPECT_FALSE(batch.has_value());
    stop.request_stop();
    a.join();
    b.join();
    EXPECT_EQ(single->error().message, "send interrupted");
    EXPECT_EQ(**batch, 0u);
    EXPECT_EQ(rx.len(), 2u);

    // Already requested and the channel full: fails at once.
    EXPECT_EQ(tx.send(7, stop.get_token()).error().message, "send interrupted");
}

TEST(BoundedChannel, ReceiverWakesForAMessageWithoutATimeout) {
    auto [tx, rx] = bounded_channel<int>(4);
    std::vector<int> out;
    std::thread t([&, rx = std::move(rx)]() mutable {
        auto n = rx.recv_batch(out, 8);
        EXPECT_TRUE(n);
    });
    settle();
    ASSERT_TRUE(tx.send(42));
    t.join();
    EXPECT_EQ(out, (std::vector<int>{42}));
}

namespace {

struct SmallMsg {
    int producer;
    int seq;
};
// Large enough that a segment of the ring holds only a few: senders and the receiver cross from
// one segment to the next all the time.
struct LargeMsg {
    LargeMsg(int p, int s) : producer(p), seq(s) {}
    int producer;
    int seq;
    char pad[3000] = {};
};

// Several senders mixing every way of sending into a small channel, so sends wait for room all the
// time (plain sends claim ahead of the room, the others only into room), while the receiver takes
// batches. Every message arrives once, in each sender's order.
template <class Msg>
void many_producers_keep_order(size_t capacity) {
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 40000;
    constexpr size_t kMaxBatch = 100;
    auto [tx, rx] = bounded_channel<Msg>(capacity);

    std::stop_source never;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([p, &never, tx = tx]() mutable {
            int i = 0;
            std::vector<Msg> batch;
            while (i < kPerProducer) {
                switch ((i / 7 + p) % 4) {
                    case 0:
                        ASSERT_TRUE(tx.send(Msg{p, i}));
                        ++i;
                        break;
                    case 1:
                        ASSERT_TRUE(tx.send(Msg{p, i}, never.get_token()));
                        ++i;
                        break;
                    case 2: {
                        Msg m{p, i};
                        if (tx.try_send(std::move(m)) == TrySend::Sent) ++i;
                        break;
                    }
                    default: {
                        batch.clear();
                        for (int k = 0; k < 13 && i < kPerProducer; ++k) batch.push_back(Msg{p, i++});
                        ASSERT_EQ(*tx.send_batch(batch), batch.size());
                    }
                }
            }
        });
    }
    { auto mine = std::move(tx); }

    std::vector<int> next(kProducers, 0);
    std::vector<Msg> out;
    size_t total = 0;
    size_t max_len_seen = 0;
    for (;;) {
        out.clear();
        auto n = rx.recv_batch(out, kMaxBatch, 10s);
        if (!n) {
            ASSERT_EQ(n.error(), RecvError::Closed);
            break;
        }
        ASSERT_GE(*n, 1u);
        ASSERT_LE(*n, kMaxBatch);
        for (const Msg& m : out) {
            ASSERT_EQ(m.seq, next[m.producer]) << "producer " << m.producer;
            ++next[m.producer];
        }
        total += *n;
        max_len_seen = std::max(max_len_seen, rx.len());
    }
    for (auto& t : producers) t.join();
    EXPECT_EQ(total, size_t{kProducers} * kPerProducer);
    EXPECT_LE(max_len_seen, capacity);
}

}  // namespace

TEST(BoundedChannel, ManyProducersKeepPerSenderOrderAndLoseNothing) { many_producers_keep_order<SmallMsg>(64); }

TEST(BoundedChannel, ManyProducersAcrossManySegmentsKeepOrderAndLoseNothing) {
    auto [tx, rx] = bounded_channel<LargeMsg>(100);
    ASSERT_EQ(rx.allocated_slots(), 0u);
    LargeMsg m{0, 0};
    ASSERT_TRUE(tx.send(m));
    ASSERT_LT(rx.allocated_slots(), 20u) << "the test needs segments of a few messages";
    many_producers_keep_order<LargeMsg>(100);
}

// A quiet channel of a large capacity holds memory for a few messages only; a full one for all of
// them; and once drained, it is back to a few.
TEST(BoundedChannel, RingGrowsWithWhatIsQueuedAndShrinksBack) {
    auto [tx, rx] = bounded_channel<LargeMsg>(5000);
    EXPECT_EQ(rx.allocated_slots(), 0u);
    ASSERT_TRUE(tx.send(LargeMsg{0, 0}));
    const size_t segment = rx.allocated_slots();
    ASSERT_GE(segment, 1u);
    ASSERT_LT(segment, 100u);

    std::vector<LargeMsg> out;
    ASSERT_EQ(*rx.recv_batch(out, 10), 1u);
    // A steady trickle, taken as it comes, laps the ring many times on the same few segments.
    for (int i = 1; i < 20000; ++i) {
        ASSERT_TRUE(tx.send(LargeMsg{0, i}));
        out.clear();
        ASSERT_EQ(*rx.recv_batch(out, 10), 1u);
        ASSERT_EQ(out[0].seq, i);
        ASSERT_LE(rx.allocated_slots(), 4 * segment) << "after " << i;
    }

    // Filled to the capacity: room for every queued message, and not much more.
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(tx.try_send(LargeMsg{1, i}), TrySend::Sent);
    LargeMsg one_more{1, 5000};
    EXPECT_EQ(tx.try_send(std::move(one_more)), TrySend::Full);
    EXPECT_GE(rx.allocated_slots(), 5000u);
    EXPECT_LE(rx.allocated_slots(), 5000u + 4 * segment);

    // Drained, it keeps its segments while it may fill again at once...
    size_t taken = 0;
    while (taken < 5000) {
        out.clear();
        taken += *rx.recv_batch(out, 700);
        ASSERT_EQ(out.back().seq, int(taken) - 1);
    }
    EXPECT_GE(rx.allocated_slots(), 5000u);
    // ...and once it has stayed empty for a moment, it is back to a few.
    EXPECT_EQ(rx.recv_batch(out, 10, 500ms).error(), RecvError::Timeout);
    EXPECT_LE(rx.allocated_slots(), 4 * segment);

    // A second burst fills it again, and the next quiet moment empties it again.
    for (int i = 0; i < 3000; ++i) ASSERT_TRUE(tx.send(LargeMsg{2, i}));
    EXPECT_GE(rx.allocated_slots(), 3000u);
    out.clear();
    ASSERT_EQ(*rx.recv_batch(out, 5000), 3000u);
    EXPECT_EQ(rx.recv_batch(out, 10, 500ms).error(), RecvError::Timeout);
    EXPECT_LE(rx.allocated_slots(), 4 * segment);
}

// Randomized, millions of messages: each sender picks at random how to send (a plain send, one
// with a stop token, try_send until it goes, a batch of random length) and now and then goes on
// through a copy of itself; the receiver picks at random how to take (batches of random size with
// and without waiting, one message with and without waiting). Capacities from one slot, where
// every send meets a full ring, to thousands spread over many segments. Every message arrives
// once, each sender's in the order sent. Seeds are fixed: a failure reproduces.
TEST(BoundedChannel, RandomMixOfSendsAndReceivesLosesNothingAndKeepsEachSendersOrder) {
    struct Case {
        size_t capacity;
        int senders;
        uint32_t per_sender;
    };
    const Case cases[] = {{1, 3, 20'000 / corvane::testing::kSanitizedShare}, {61, 4, 250'000 / corvane::testing::kSanitizedShare}, {4000, 6, 200'000 / corvane::testing::kSanitizedShare}};
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE("capacity " + std::to_string(c.capacity));
        auto [tx, rx] = bounded_channel<uint64_t>(c.capacity);
        std::stop_source never;
        std::vector<std::thread> senders;
        for (int s = 0; s < c.senders; ++s) {
            senders.emplace_back([s, &c, &never, tx = tx, rng = std::mt19937(seed++)]() mutable {
                const auto msg = [s](uint32_t i) { return uint64_t(s) << 32 | i; };
                std::vector<uint64_t> batch;
                for (uint32_t i = 0; i < c.per_sender;) {
                    switch (rng() % 8) {
                        case 0:
                        case 1:
                            ASSERT_TRUE(tx.send(msg(i++)));
                            break;
                        case 2:
                            ASSERT_TRUE(tx.send(msg(i++), never.get_token()));
                            break;
                        case 3: {
                            TrySend r;
                            while ((r = tx.try_send(msg(i))) == TrySend::Full) std::this_thread::yield();
                            ASSERT_EQ(r, TrySend::Sent);
                            ++i;
                            break;
                        }
                        case 4:
                            if (rng() % 64 == 0) tx = Sender<uint64_t>(tx);  // the copy goes on
                            break;
                        default: {
                            batch.clear();
                            for (uint32_t n = 1 + rng() % 50; n > 0 && i < c.per_sender; --n) batch.push_back(msg(i++));
                            ASSERT_EQ(*tx.send_batch(batch), batch.size());
                        }
                    }
                }
            });
        }
        { auto mine = std::move(tx); }

        std::mt19937 rng(seed++);
        std::vector<uint32_t> next(c.senders, 0);
        std::vector<uint64_t> out;
        uint64_t total = 0;
        auto take = [&](uint64_t m) {
            const auto s = size_t(m >> 32);
            ASSERT_LT(s, next.size());
            ASSERT_EQ(uint32_t(m), next[s]) << "sender " << s;
            ++next[s];
            ++total;
        };
        for (bool closed = false; !closed && !::testing::Test::HasFatalFailure();) {
            out.clear();
            std::expected<size_t, RecvError> n = size_t{0};
            switch (rng() % 5) {
                case 0:
                    n = rx.recv_batch(out, 1 + rng() % 300, 10s);
                    break;
                case 1:
                    n = rx.recv_batch(out, 1 + rng() % 300, 10s, never.get_token());
                    break;
                case 2:
                    n = rx.try_recv_batch(out, 1 + rng() % 300);
                    break;
                case 3:
                    if (auto m = rx.recv(10s)) out.push_back(*m);
                    else n = std::unexpected(m.error());
                    break;
                default:
                    if (auto m = rx.try_recv()) out.push_back(*m);
                    else n = std::unexpected(m.error());
            }
            if (!n) {
                ASSERT_NE(n.error(), RecvError::Timeout);
                closed = n.error() == RecvError::Closed;
            }
            for (uint64_t m : out) take(m);
        }
        for (auto& t : senders) t.join();
        EXPECT_EQ(total, uint64_t(c.senders) * c.per_sender);
    }
}
