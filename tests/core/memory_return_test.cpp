// Freed memory given back once a closed tab's stores are gone.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/runtime/memory_return.hpp"
#include "test_support.hpp"

using namespace corvane;
using namespace std::chrono_literals;

// One trim per closed tab, each only once all of that tab's stores are gone, on the watch's thread.
TEST(MemoryReturn, TrimsOnceEveryStoreOfTheClosedTabIsGone) {
    std::atomic<int> trims{0};
    MemoryReturn r([&] { ++trims; });
    auto lines = std::make_shared<std::vector<int>>(1000);
    auto filtered = std::make_shared<std::vector<int>>(10);
    auto other = std::make_shared<int>(1);
    r.release_after({lines, filtered});
    r.release_after({other});

    other.reset();
    ASSERT_TRUE(corvane::testing::eventually([&] { return trims == 1; }, 10s));
    filtered.reset();  // one store of the first tab still held (a save in progress)
    EXPECT_FALSE(corvane::testing::eventually([&] { return trims > 1; }, 200ms));
    lines.reset();
    ASSERT_TRUE(corvane::testing::eventually([&] { return trims == 2; }, 10s));
    EXPECT_EQ(r.trims(), 2u);
}

// Destroyed while a store is still held: the watch ends without a trim, and its thread is joined.
TEST(MemoryReturn, GoesWithoutWaitingForStoresStillHeld) {
    auto held = std::make_shared<int>(1);
    std::atomic<int> trims{0};
    {
        MemoryReturn r([&] { ++trims; });
        r.release_after({held});
    }
    EXPECT_EQ(trims, 0);
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// (The sanitizers bring heaps of their own.) While a closed tab's memory is freed, small freed blocks merge at once instead of waiting apart
// for reuse (where no trim would reach them in a worker thread's arena); once it is given back,
// the heap keeps them apart again, as it loads faster that way.
TEST(MemoryReturn, FreedBlocksMergeAtOnceOnlyUntilTheTrim) {
    auto free_small_blocks = [] {
        std::vector<void*> blocks;
        for (int i = 0; i < 2000; ++i) blocks.push_back(std::malloc(48));
        for (void* b : blocks) std::free(b);
        return mallinfo2().fsmblks;  // bytes in blocks kept apart
    };
    std::atomic<int> trims{0};
    MemoryReturn r([&] { ++trims; });
    auto tab = std::make_shared<int>(1);
    r.release_after({tab});
    EXPECT_EQ(free_small_blocks(), 0u);
    tab.reset();
    ASSERT_TRUE(corvane::testing::eventually([&] { return r.trims() == 1; }, 10s));
    EXPECT_GT(free_small_blocks(), 0u);
}
#endif
