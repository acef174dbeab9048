// Reading how many huge pages come free from the kernel's table of free blocks.
#include <gtest/gtest.h>

#include "core/runtime/big_alloc.hpp"

using namespace corvane;

TEST(BigAlloc, FreeHugeBlocksCountBlocksOfAHugePageOrMoreOutsideDma) {
    constexpr size_t kPage = 4096, kHuge = size_t(2) << 20;
    struct Case {
        const char* info;
        size_t blocks;
        const char* why;
    } cases[] = {
        {"Node 0, zone   Normal     21    322  13620  12912   4909   1206    247    125     49     14     32\n", 14 + 64,
         "order 9 counts once, order 10 twice"},
        {"Node 0, zone      DMA      0      0      0      0      0      0      0      0      1      1      3\n", 0,
         "the DMA zone serves no process"},
        {"Node 0, zone    DMA32      2      5      7      5      6      4      3      1      1      2    752\n"
         "Node 0, zone   Normal   1000   1000   1000   1000   1000   1000   1000   1000   1000      0      0\n"
         "Node 1, zone   Normal      0      0      0      0      0      0      0      0      0      3      1\n",
         2 + 1504 + 3 + 2, "every zone and node adds up"},
        {"Node 0, zone   Normal   5000   4000   3000   2000   1000    500    250    125     60      0      0\n", 0,
         "plenty free, all of it in holes smaller than a huge page"},
        {"", 0, "nothing to read"},
        {"garbage\nNode 0, zone Normal 0 0 0 0 0 0 0 0 0 5", 5, "other lines are skipped; no final line feed"},
    };
    for (const auto& c : cases) EXPECT_EQ(big_alloc::free_huge_blocks(c.info, kPage, kHuge), c.blocks) << c.why;
}
