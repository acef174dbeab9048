// Per-thread objects kept by their owner: one per thread, gone with the owner, and not more of
// them for threads that come and go.
#include "core/runtime/per_thread.hpp"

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

struct Counted {
    static inline std::atomic<int> alive{0};
    Counted() { ++alive; }
    ~Counted() { --alive; }
};

}  // namespace

TEST(PerThread, OneObjectPerThreadAllGoneWithTheOwner) {
    auto make = [] { return std::make_unique<Counted>(); };
    {
        PerThread<Counted> owner;
        Counted* mine = owner.get(make);
        EXPECT_EQ(owner.get(make), mine) << "the same thread finds its own";
        std::vector<Counted*> theirs(4);
        std::atomic<bool> go{false};
        std::atomic<int> done{0};
        std::vector<std::thread> threads;
        // Alive at the same time: each must get an object of its own.
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&, i] {
                while (!go) std::this_thread::yield();
                theirs[size_t(i)] = owner.get(make);
                ++done;
                while (done < 4) std::this_thread::yield();
            });
        }
        go = true;
        for (auto& t : threads) t.join();
        std::set<Counted*> distinct(theirs.begin(), theirs.end());
        distinct.insert(mine);
        EXPECT_EQ(distinct.size(), 5u);
        EXPECT_EQ(owner.made(), 5u);
        EXPECT_EQ(Counted::alive, 5);
    }
    EXPECT_EQ(Counted::alive, 0) << "made on five threads, destroyed with their owner";
}

TEST(PerThread, ThreadsThatComeAndGoReuseWhatTheirPredecessorsMade) {
    PerThread<Counted> owner;
    auto make = [] { return std::make_unique<Counted>(); };
    for (int i = 0; i < 100; ++i) std::thread([&] { owner.get(make); }).join();
    EXPECT_EQ(owner.made(), 1u);
    EXPECT_EQ(Counted::alive, 1);
}

TEST(PerThread, IndexesAreDistinctAmongLiveThreads) {
    std::vector<size_t> seen(8);
    std::atomic<int> arrived{0};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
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
    const re2::RE2* mine = &regex_local::clone(re);
    EXPECT_EQ(&regex_local::clone(re), mine);
    EXPECT_EQ(&regex_local::clone(Regex(re)), mine) << "copies of a Regex share them";
    const re2::RE2* theirs = nullptr;
    std::thread([&] { theirs = &regex_local::clone(re); }).join();
    EXPECT_NE(theirs, mine);
    EXPECT_NE(mine, &re.re2());
    EXPECT_TRUE(regex_local::is_match(*mine, "abbbc"));
    EXPECT_EQ(regex_local::find(*mine, "abbbc", 0), (MatchRange{1, 5}));
    EXPECT_FALSE(regex_local::is_match(*mine, "abbb"));
}

TEST(PerThread, MatchersOfAListArePerThreadAndAgree) {
    const Regex a = *Regex::compile("error");
    const Regex b = *Regex::compile("time(out)?");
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
    EXPECT_EQ(matchers.built(), 2u);
}
