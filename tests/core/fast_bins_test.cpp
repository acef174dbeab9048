// glibc's fast bins: one owner counts who needs them off, and on again means the size that was in
// force before, the user's own included.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "core/runtime/system/fast_bins.hpp"

using namespace corvane;

// Off with the first hold, on again (at the size from before) only with the last one gone, however
// the holds cross; a moved hold is let go of once.
TEST(FastBins, OffWhileAnyHoldLastsThenBackAtTheSizeFromBefore) {
    std::vector<size_t> thrown;
    FastBinsSwitch sw([&](size_t size) { thrown.push_back(size); }, 96);
    {
        FastBinsOff first(sw);
        EXPECT_EQ(thrown, std::vector<size_t>{0});
        {
            FastBinsOff second(sw);
            FastBinsOff moved = std::move(second);
            first.release();  // the first owner is done while the second still needs them off
            EXPECT_EQ(thrown, std::vector<size_t>{0});
            EXPECT_EQ(sw.holds(), 1u);
        }
        EXPECT_EQ(thrown, (std::vector<size_t>{0, 96}));
    }
    EXPECT_EQ(sw.holds(), 0u);
    FastBinsOff again(sw);
    EXPECT_EQ(thrown, (std::vector<size_t>{0, 96, 0}));
}

// glibc has no getter for the size: it is read from GLIBC_TUNABLES as glibc reads it, and
// otherwise is glibc's default.
TEST(FastBins, SizeAtStartIsTheUsersTunableWhereGlibcTakesItElseTheDefault) {
    constexpr size_t kDefault = 64 * sizeof(size_t) / 4;
    struct Case {
        const char* name;
        std::optional<std::string_view> tunables;
        size_t want;
    };
    const Case cases[] = {
        {"unset", std::nullopt, kDefault},
        {"empty", "", kDefault},
        {"set alone", "glibc.malloc.mxfast=64", 64},
        {"off", "glibc.malloc.mxfast=0", 0},
        {"among others, in hex", "glibc.malloc.check=3:glibc.malloc.mxfast=0x20:glibc.malloc.arena_max=2", 32},
        {"in octal", "glibc.malloc.mxfast=010", 8},
        {"the last one counts", "glibc.malloc.mxfast=32:glibc.malloc.mxfast=48", 48},
        {"above glibc's largest", "glibc.malloc.mxfast=1000", kDefault},
        {"not a number", "glibc.malloc.mxfast=lots", kDefault},
        {"no value", "glibc.malloc.mxfast=", kDefault},
        {"another tunable's name", "glibc.malloc.mxfastx=16:xglibc.malloc.mxfast=16", kDefault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fast_bins_size_at_start(c.tunables), c.want);
    }
    const char* env = std::getenv("GLIBC_TUNABLES");
    EXPECT_EQ(fast_bins().on_value(),
              fast_bins_size_at_start(env ? std::optional<std::string_view>(env) : std::nullopt));
}
