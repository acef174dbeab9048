// Reading how many huge pages come free from the kernel's table of free blocks, and the big arrays'
// choice of huge pages from it.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/runtime/system/big_alloc.hpp"
#include "test_support.hpp"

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

namespace {

// The advice the kernel keeps for the mapping that holds `p` (/proc/self/smaps): "hg" for huge
// pages, "nh" for none, "" for neither.
std::string advice_at(const void* p) {
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<uintptr_t>(p);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        uintptr_t lo = 0, hi = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> lo >> dash >> hi && dash == '-') {
            inside = lo <= at && at < hi;
            continue;
        }
        if (!inside || !line.starts_with("VmFlags:")) continue;
        for (const char* flag : {" hg", " nh"})
            if (line.find(flag) != std::string::npos) return flag + 1;
        return "";
    }
    return "";
}

// Blocks of order 9 (2 MiB with 4 KiB pages) free in the Normal zone.
std::string buddyinfo_with(int huge_blocks) {
    return "Node 0, zone   Normal   100 100 100 100 100 100 100 100 100 " + std::to_string(huge_blocks) + " 0\n";
}

}  // namespace

// A big array asks for huge pages only while enough come free, and chooses again at every growth:
// the grown array is a new mapping, chosen from a new look.
TEST(BigAlloc, ArraysAskForHugePagesOnlyWhileEnoughComeFreeAndChooseAgainWhenTheyGrow) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under AddressSanitizer big arrays come from the heap";
#else
    {
        void* probe = big_alloc::map(big_alloc::kHugePageBytes, true);
        ASSERT_NE(probe, nullptr);
        const std::string advice = advice_at(probe);
        big_alloc::unmap(probe, big_alloc::kHugePageBytes);
        if (advice != "hg") GTEST_SKIP() << "this kernel keeps no huge-page advice";
    }
    corvane::testing::TempDir dir;
    const auto info = dir / "buddyinfo";
    std::vector<char, BigAllocator<char>> v;

    corvane::testing::write_file(info, buddyinfo_with(3));  // fewer than the spare blocks wanted
    big_alloc::read_buddyinfo_from(info.string());
    v.reserve(2 * big_alloc::kMinMappedBytes);
    EXPECT_EQ(advice_at(v.data()), "nh");

    corvane::testing::write_file(info, buddyinfo_with(500));
    big_alloc::read_buddyinfo_from(info.string());
    v.reserve(8 * big_alloc::kMinMappedBytes);
    EXPECT_EQ(advice_at(v.data()), "hg");

    corvane::testing::write_file(info, buddyinfo_with(0));
    big_alloc::read_buddyinfo_from(info.string());
    v.reserve(32 * big_alloc::kMinMappedBytes);
    EXPECT_EQ(advice_at(v.data()), "nh");

    // Where the table cannot be read, huge pages are asked for.
    big_alloc::read_buddyinfo_from((dir / "missing").string());
    v.reserve(64 * big_alloc::kMinMappedBytes);
    EXPECT_EQ(advice_at(v.data()), "hg");

    big_alloc::read_buddyinfo_from("/proc/buddyinfo");
#endif
}
