#include "core/model/line_arena.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/model/log_data.hpp"

using namespace corvane;

namespace {

// Whether the page at `p` is mapped in this process.
bool mapped(const void* p) {
    unsigned char v = 0;
    const auto page = reinterpret_cast<uintptr_t>(p) & ~uintptr_t(4095);
    return mincore(reinterpret_cast<void*>(page), 1, &v) == 0;
}

const void* block_of(const LogData& line) {
    return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(&line) & ~(LineArena::kBlockBytes - 1));
}

LogDataPtr make(LineArena& arena, uint64_t id, const std::string& text) {
    LogData::Init init;
    init.id = id;
    init.raw = text;
    init.arena = &arena;
    return LogData::create(init);
}

}  // namespace

TEST(LineArena, LinesOutliveTheirArenaAndTheBlockGoesBackWithItsLastLine) {
    const size_t blocks_before = LineArena::blocks_mapped();
    auto arena = std::make_unique<LineArena>();
    // Lines built on several threads at once, as the pool builds a batch.
    constexpr int kThreads = 4;
    constexpr int kPer = 20'000;
    std::vector<std::vector<LogDataPtr>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPer; ++i)
                made[size_t(t)].push_back(make(*arena, uint64_t(t * kPer + i + 1), "line " + std::to_string(i)));
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_LE(arena->blocks_made(), size_t(kThreads) * 2);  // blocks, not a heap allocation per line
    EXPECT_TRUE(mapped(block_of(*made[0][0])));
    EXPECT_EQ(LineArena::blocks_mapped(), blocks_before + arena->blocks_made());

    arena.reset();  // the tab is gone; its lines are still held
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kPer; i += 997) {
            const LogData& l = *made[size_t(t)][size_t(i)];
            EXPECT_EQ(l.content(), "line " + std::to_string(i));
            EXPECT_EQ(l.id(), uint64_t(t * kPer + i + 1));
        }
    }
    // Let go of them on other threads, in another order.
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] { made[size_t(kThreads - 1 - t)].clear(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(LineArena::blocks_mapped(), blocks_before);  // every block went back
}

TEST(LineArena, ARecordTooLargeForABlockComesFromTheHeap) {
    LineArena arena;
    const std::string big(LineArena::kMaxRecordBytes + 1, 'x');
    LogDataPtr l = make(arena, 1, big);
    EXPECT_EQ(l->content(), big);
    EXPECT_EQ(arena.blocks_made(), 0u);
    LogDataPtr small = make(arena, 2, "small");
    EXPECT_EQ(arena.blocks_made(), 1u);
    EXPECT_EQ(small->content(), "small");
}

TEST(LineArena, BlocksMadeReadyForALoadGoBackWhenItIsOver) {
    using namespace std::chrono_literals;
    // A load in earnest: blocks taken one after another, well past a small tab's first ones. The
    // largest records, left empty, so that blocks follow each other quickly even under a sanitizer.
    auto arena = std::make_unique<LineArena>();
    constexpr size_t kBytes = LineArena::kMaxRecordBytes;
    std::vector<void*> records;
    while (arena->blocks_made() < 40) records.push_back(arena->allocate(kBytes));
    bool some_ready = false;
    for (int i = 0; i < 2000 && !some_ready; ++i) {
        some_ready = LineArena::blocks_ready() > 0;
        if (!some_ready) std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(some_ready) << "blocks are made ready while a load takes them";
    for (void* r : records) LineArena::release(r, kBytes);
    arena.reset();
    // Nothing taken any more: an idle program holds no block.
    bool none = false;
    for (int i = 0; i < 300 && !none; ++i) {
        std::this_thread::sleep_for(10ms);
        none = LineArena::blocks_ready() == 0;
    }
    EXPECT_TRUE(none);
}
