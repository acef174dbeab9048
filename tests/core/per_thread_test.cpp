// Per-thread objects kept by their owner: one per thread, gone with the owner or with the thread,
// whichever goes first.
#include "core/runtime/sync/per_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "core/text/regex.hpp"
#include "core/text/regex_local.hpp"

using namespace corvane;

namespace {

// Each instance adds itself to `alive` and removes itself on destruction, so the tests can see
// objects actually destroyed, not only dropped by their owner. The count is shared by every test
// here, so each test must end with it back at zero.
struct Counted {
    static inline std::atomic<int> alive{0};
    Counted() { ++alive; }
    ~Counted() { --alive; }
};

// Handed to every `get` call; the tests expect a thread's second call to return its first object
// rather than a fresh one.
auto make_counted = [] { return std::make_unique<Counted>(); };

}  // namespace

TEST(PerThread, OneObjectPerThreadGoneWithTheThreadOrTheOwner) {
    {
        PerThread<Counted> owner;
        Counted* mine = owner.get(make_counted);
        EXPECT_EQ(owner.get(make_counted), mine) << "the same thread finds its own";
        std::vector<Counted*> theirs(4);
        // The threads report through `arrived` and then wait for `leave`, so all four objects
        // exist together; if a thread ended early, its object could be freed and its address
        // reused, and `distinct` would shrink.
        std::atomic<int> arrived{0};
        std::atomic<bool> leave{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&, i] {
                theirs[size_t(i)] = owner.get(make_counted);
                ++arrived;
                while (!leave) std::this_thread::yield();
            });
        }
        while (arrived < 4) std::this_thread::yield();
        std::set<Counted*> distinct(theirs.begin(), theirs.end());
        distinct.insert(mine);
        // Five is the four workers plus this test's own thread.
        EXPECT_EQ(distinct.size(), 5u) << "threads alive at once each have their own";
        EXPECT_EQ(owner.alive(), 5u);
        leave = true;
        for (auto& t : threads) t.join();
        // Joining ends the four workers, so only this thread's object is left.
        EXPECT_EQ(owner.alive(), 1u) << "the threads' objects went with them";
        EXPECT_EQ(Counted::alive, 1);
    }
    EXPECT_EQ(Counted::alive, 0) << "this thread's went with the owner";
}

TEST(PerThread, ThreadsThatComeAndGoLeaveNothingBehind) {
    PerThread<Counted> owner;
    // Each thread is joined before the next starts, so at most one extra thread is alive at a
    // time. After 100 of them, the owner should hold nothing.
    for (int i = 0; i < 100; ++i) std::thread([&] { ASSERT_NE(owner.get(make_counted), nullptr); }).join();
    EXPECT_EQ(owner.alive(), 0u);
    EXPECT_EQ(Counted::alive, 0);
}

TEST(PerThread, AnOwnerGoneBeforeItsThreadsTakesTheirObjects) {
    std::atomic<bool> got{false}, leave{false};
    auto owner = std::make_unique<PerThread<Counted>>();
    std::thread t([&] {
        owner->get(make_counted);
        got = true;
        while (!leave) std::this_thread::yield();
    });
    while (!got) std::this_thread::yield();
    // The worker is still spinning on `leave` here, so the owner is destroyed while the thread is
    // alive and must free that thread's object itself.
    owner.reset();
    EXPECT_EQ(Counted::alive, 0);
    leave = true;
    t.join();  // the thread's end finds no owner to drop from
    EXPECT_EQ(Counted::alive, 0);
}

TEST(PerThread, IndexesAreDistinctAmongLiveThreads) {
    std::vector<size_t> seen(8);
    std::atomic<int> arrived{0};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        // Every thread waits until all eight have read their index, so all eight are live at once;
        // indexes are only expected to differ among live threads.
        threads.emplace_back([&, i] {
            seen[i] = thread_index();
            ++arrived;
            while (arrived < int(seen.size())) std::this_thread::yield();
        });
    }
    for (auto& t : threads) t.join();
    const std::set<size_t> distinct(seen.begin(), seen.end());
    EXPECT_EQ(distinct.size(), seen.size());
    for (size_t i : seen) EXPECT_LT(i, kThreadIndexes);
}

// A pattern's per-thread copies: one per thread, the same one on every call, matching as the
// shared one does.
TEST(PerThread, APatternKeepsACopyPerThread) {
    const Regex re = *Regex::compile("(?<word>b+)c");
    // The clone is compared by address to tell whether the same per-thread copy comes back.
    const re2::RE2* mine = &regex_local::clone(re);
    EXPECT_EQ(&regex_local::clone(re), mine);
    EXPECT_EQ(&regex_local::clone(Regex(re)), mine) << "copies of a Regex share them";
    EXPECT_NE(mine, &re.re2());
    std::atomic<bool> got{false}, leave{false};
    const re2::RE2* theirs = nullptr;
    std::thread t([&] {
        theirs = &regex_local::clone(re);
        got = true;
        while (!leave) std::this_thread::yield();
    });
    while (!got) std::this_thread::yield();
    EXPECT_NE(theirs, mine);
    leave = true;
    t.join();
    EXPECT_TRUE(regex_local::is_match(*mine, "abbbc"));
    // In "abbbc", "bbbc" starts at byte 1 and ends before byte 5.
    EXPECT_EQ(regex_local::find(*mine, "abbbc", 0), (MatchRange{1, 5}));
    EXPECT_FALSE(regex_local::is_match(*mine, "abbb"));
}

TEST(PerThread, MatchersOfAListArePerThreadAndAgree) {
    const Regex a = *Regex::compile("error");
    const Regex b = *Regex::compile("time(out)?");
    // The list order sets the mask bits: `a` is bit 0 and `b` is bit 1. So "an error" gives 1,
    // both patterns give 3, and "timeout" alone gives 2.
    regex_local::ThreadMatchers matchers({&a, &b});
    auto mask_of = [&](std::string_view text) {
        uint64_t mask = 0;
        matchers.get().match(text, &mask);
        return mask;
    };
    EXPECT_EQ(mask_of("an error"), 1u);
    EXPECT_EQ(mask_of("error: timeout"), 3u);
    uint64_t other = 0;
    std::thread([&] { other = mask_of("timeout"); }).join();
    EXPECT_EQ(other, 2u);
    // The other thread has been joined, so only this thread's matchers remain.
    EXPECT_EQ(matchers.alive(), 1u) << "the other thread's went with it";
}
