// Freed memory given back once a closed tab's stores are gone.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/runtime/system/memory_return.hpp"
#include "core/runtime/system/background.hpp"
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

// Quitting while a trim runs: the owner goes at once, the trim finishes on its own and its thread
// is joined off the owner's thread.
TEST(MemoryReturn, GoesAtOnceWhileATrimRuns) {
    corvane::testing::Gate trim_running;
    std::atomic<int> trims{0};
    auto r = std::make_unique<MemoryReturn>([&] {
        trim_running.pass();
        ++trims;
    });
    r->release_after({std::weak_ptr<int>()});  // gone already: trimmed at once
    ASSERT_TRUE(trim_running.wait_entered());

    r.reset();  // would wait for the gate's time limit if it joined the trim
    EXPECT_FALSE(trim_running.timed_out()) << "the owner waited for the trim";
    EXPECT_EQ(trims, 0);

    trim_running.open();
    Background::join_all();
    EXPECT_EQ(trims, 1);
    EXPECT_EQ(Background::pending(), 0u);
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
// (The sanitizers bring heaps of their own.) Bytes of small blocks this thread allocates and frees
// that the heap keeps apart (in fast bins). Counted as growth: blocks other threads freed into
// their own arenas' fast bins earlier stay there whatever the switch.
static size_t free_small_blocks() {
    const size_t before = mallinfo2().fsmblks;
    std::vector<void*> blocks;
    for (int i = 0; i < 2000; ++i) blocks.push_back(std::malloc(48));
    for (void* b : blocks) std::free(b);
    const size_t after = mallinfo2().fsmblks;
    return after > before ? after - before : 0;
}

// While a closed tab's memory is freed, small freed blocks merge at once instead of waiting apart
// for reuse (where no trim would reach them in a worker thread's arena); once it is given back,
// the heap keeps them apart again, as it loads faster that way.
TEST(MemoryReturn, FreedBlocksMergeAtOnceOnlyUntilTheTrim) {
    std::atomic<int> trims{0};
    MemoryReturn r([&] { ++trims; });
    auto tab = std::make_shared<int>(1);
    r.release_after({tab});
    EXPECT_EQ(free_small_blocks(), 0u);
    tab.reset();
    ASSERT_TRUE(corvane::testing::eventually([&] { return r.trims() == 1; }, 10s));
    EXPECT_GT(free_small_blocks(), 0u);
}

// Two windows' memory returns, and a tab of each closed: the first one's trim leaves the blocks
// merging while the second tab's memory is still being freed, and only the last trim puts them
// apart again.
TEST(MemoryReturn, FreedBlocksMergeUntilTheLastPendingTrimOfAnyOwner) {
    MemoryReturn first([] {});
    MemoryReturn second([] {});
    auto tab1 = std::make_shared<int>(1);
    auto tab2 = std::make_shared<int>(2);
    first.release_after({tab1});
    second.release_after({tab2});
    tab1.reset();
    ASSERT_TRUE(corvane::testing::eventually([&] { return first.trims() == 1; }, 10s));
    EXPECT_EQ(free_small_blocks(), 0u) << "the first trim put blocks apart while a second tab's memory goes";
    tab2.reset();
    ASSERT_TRUE(corvane::testing::eventually([&] { return second.trims() == 1; }, 10s));
    EXPECT_GT(free_small_blocks(), 0u);
}
#endif
