// The lock-free queue of spare pointers: full and empty refuse at once, and under threads that
// push and pop at random every pointer comes out once, each producer's in its order.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/sync/spare_queue.hpp"
#include "stress_share.hpp"

using namespace corvane;

TEST(SpareQueue, RefusesAPushWhenFullAndAPopWhenEmptyAndKeepsOrder) {
    int items[5] = {};
    SpareQueue<int> q(3);  // room for 4
    EXPECT_EQ(q.pop(), nullptr);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(q.push(&items[i]));
    EXPECT_FALSE(q.push(&items[4]));
    EXPECT_EQ(q.size(), 4u);
    // Lap the ring a few times: first in, first out.
    for (int lap = 0; lap < 3; ++lap) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(q.pop(), &items[i]);
            ASSERT_TRUE(q.push(&items[i]));
        }
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(q.pop(), &items[i]);
    EXPECT_EQ(q.pop(), nullptr);
    EXPECT_EQ(q.size(), 0u);
}

// Millions of pointers through small queues that are full and empty all the time: threads that
// only push, threads that only pop, and threads that do either at random, each with its own
// seeded generator. Every pointer pushed comes out exactly once, and a popping thread sees each
// producer's pointers in the order they were pushed.
TEST(SpareQueue, RandomPushesAndPopsFromManyThreadsLoseNothingAndKeepEachProducersOrder) {
    struct Case {
        size_t capacity;
        int producers;
        int consumers;
        int mixed;  // push their own pointers and pop anyone's
    };
    const Case cases[] = {{2, 2, 2, 0}, {8, 3, 1, 2}, {64, 4, 3, 1}};
    constexpr uint32_t kPerProducer = 250'000 / corvane::testing::kSanitizedShare;
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE("capacity " + std::to_string(c.capacity));
        const int pushers = c.producers + c.mixed;
        // One pointer per message: producer p's i-th is &slots[p * kPerProducer + i].
        std::vector<char> slots(size_t(pushers) * kPerProducer);
        std::vector<std::atomic<uint8_t>> seen(slots.size());
        std::atomic<uint64_t> popped{0};
        const uint64_t total = uint64_t(pushers) * kPerProducer;
        SpareQueue<char> q(c.capacity);

        // What a popping thread checks: each producer's pointers come in order, none twice.
        auto take = [&](char* item, std::vector<int64_t>& last) {
            const auto at = size_t(item - slots.data());
            ASSERT_LT(at, slots.size());
            const size_t p = at / kPerProducer;
            ASSERT_GT(int64_t(at % kPerProducer), last[p]) << "producer " << p;
            last[p] = int64_t(at % kPerProducer);
            ASSERT_EQ(seen[at].fetch_add(1), 0) << "popped twice";
            popped.fetch_add(1);
        };
        auto push = [&](int p, uint32_t i) { return q.push(&slots[size_t(p) * kPerProducer + i]); };

        std::vector<std::thread> threads;
        for (int p = 0; p < c.producers; ++p) {
            threads.emplace_back([&, p] {
                for (uint32_t i = 0; i < kPerProducer; ++i) {
                    while (!push(p, i)) {
                        if (::testing::Test::HasFatalFailure()) return;
                        std::this_thread::yield();
                    }
                }
            });
        }
        for (int k = 0; k < c.consumers; ++k) {
            threads.emplace_back([&] {
                std::vector<int64_t> last(pushers, -1);
                while (popped.load() < total && !::testing::Test::HasFatalFailure()) {
                    if (char* item = q.pop()) take(item, last);
                    else std::this_thread::yield();
                }
            });
        }
        for (int m = 0; m < c.mixed; ++m) {
            threads.emplace_back([&, p = c.producers + m, rng = std::mt19937(seed++)]() mutable {
                std::vector<int64_t> last(pushers, -1);
                uint32_t i = 0;
                while ((i < kPerProducer || popped.load() < total) && !::testing::Test::HasFatalFailure()) {
                    if (i < kPerProducer && rng() % 2 == 0) {
                        if (push(p, i)) ++i;
                    } else if (char* item = q.pop()) {
                        take(item, last);
                    } else {
                        std::this_thread::yield();
                    }
                }
            });
        }
        for (auto& t : threads) t.join();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        EXPECT_EQ(popped.load(), total);
        EXPECT_EQ(q.pop(), nullptr);
    }
}
