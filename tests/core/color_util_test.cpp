/*
 * Tests of colour helpers. contrast and luminance follow the WCAG relative-luminance formulas on
 * sRGB channels, and ColorCache remembers one chosen colour per background while many threads fill
 * it. COLOR_MAP is the process-wide cache, and UpgradableMutex lets a holder that started as a
 * reader become a writer without another writer getting in between.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/text/color_util.hpp"

using namespace corvane;
using namespace corvane::color_util;

TEST(Contrast, KnownRatios) {
    const Color32 white = Color32::hex(0xffffff);
    const Color32 black = Color32::hex(0x000000);
    const Color32 grey = Color32::hex(0xa0a0a0);
    struct Case {
        Color32 a, b;
        float ratio;
    };
    // The ratio is (lighter + 0.05) / (darker + 0.05) whichever argument is lighter. White against
    // black gives 1.05 / 0.05 = 21, and grey a0, with luminance about 0.3515, gives 1.05 / 0.4015
    // ≈ 2.615 against white.
    const Case cases[] = {
        {white, black, 21.0f},
        {black, white, 21.0f},
        {grey, grey, 1.0f},
        {grey, white, 2.61498f},
        {white, grey, 2.61498f},
        {Color32::rgba(10, 200, 30, 0), Color32::rgba(10, 200, 30, 255), 1.0f},  // alpha plays no part
    };
    for (const auto& c : cases) EXPECT_NEAR(contrast(c.a, c.b), c.ratio, 1e-4f) << c.a.packed() << " " << c.b.packed();
}

TEST(Luminance, EndsAndBothBranches) {
    // The three channel weights sum to one, so white comes out at exactly one.
    EXPECT_NEAR(luminance(1, 1, 1), 1.0f, 1e-6f);
    EXPECT_EQ(luminance(0, 0, 0), 0.0f);
    // 160/255 lies above the knee: ((0.6275 + 0.055) / 1.055)^2.4 ≈ 0.3515, the grey used in the
    // contrast table.
    EXPECT_NEAR(luminance(160 / 255.0f, 160 / 255.0f, 160 / 255.0f), 0.3515f, 5e-5f);
    // 10/255 lies below the knee (linear part), 11/255 above it (power part); the other branch
    // would be off by about 8e-6 for 11.
    EXPECT_NEAR(luminance(10 / 255.0f, 10 / 255.0f, 10 / 255.0f), 0.00303527f, 1e-7f);
    // 10/255 ≈ 0.0392 is divided by 12.92 to give 0.003035, while 11/255 ≈ 0.0431 goes through ((c
    // + 0.055) / 1.055)^2.4 to give 0.003347.
    EXPECT_NEAR(luminance(11 / 255.0f, 11 / 255.0f, 11 / 255.0f), 0.00334654f, 1e-7f);
    // Channel weights.
    EXPECT_NEAR(luminance(1, 0, 0), 0.2126f, 1e-6f);
    EXPECT_NEAR(luminance(0, 1, 0), 0.7152f, 1e-6f);
    EXPECT_NEAR(luminance(0, 0, 1), 0.0722f, 1e-6f);
}

TEST(ColorCache, StoresTheFirstChoiceAndNeverChangesIt) {
    ColorCache cache;
    const Color32 bg = Color32::hex(0x123456);
    EXPECT_EQ(cache.find(bg), std::nullopt);
    int calls = 0;
    auto choose = [&](Color32) {
        ++calls;
        return Color32::hex(calls == 1 ? 0xffffff : 0x000000);
    };
    // The chooser runs only on a miss; later calls return the stored colour even though the
    // chooser would now answer black.
    EXPECT_EQ(cache.get_or_insert_with(bg, choose), Color32::hex(0xffffff));
    EXPECT_EQ(cache.get_or_insert_with(bg, choose), Color32::hex(0xffffff));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(cache.find(bg), Color32::hex(0xffffff));
    // Alpha is part of the key.
    EXPECT_EQ(cache.find(Color32::rgba(0x12, 0x34, 0x56, 0)), std::nullopt);
}

TEST(ColorCache, ConcurrentMissesChooseOncePerColour) {
    ColorCache cache;
    constexpr int kColours = 64;
    std::vector<std::atomic<int>> calls(kColours);
    std::vector<std::thread> threads;
    std::atomic<bool> mismatch{false};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                for (int k = 0; k < kColours; ++k) {
                    // Stride 7 is coprime to 64, so each thread visits all 64 indices every round,
                    // with each thread and round starting at a different offset.
                    const int idx = (k * 7 + t * 13 + round) % kColours;
                    const Color32 bg = Color32::rgb(uint8_t(idx), 0, 0);
                    // Each thread would choose differently: any second call would show in the result.
                    const Color32 got = cache.get_or_insert_with(bg, [&](Color32) {
                        calls[idx].fetch_add(1);
                        return Color32::rgb(uint8_t(idx), uint8_t(t), 0);
                    });
                    // find right after insertion must agree with what get_or_insert_with returned,
                    // even while other threads insert.
                    if (cache.find(bg) != got) mismatch = true;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int k = 0; k < kColours; ++k) EXPECT_EQ(calls[k].load(), 1) << k;
    EXPECT_FALSE(mismatch);
    EXPECT_EQ(cache.size(), size_t(kColours));
}

TEST(ColorCache, ProcessWideCacheIsOneObject) {
    // Both calls return the same address, and an entry made through one call is seen through the
    // next.
    EXPECT_EQ(&COLOR_MAP(), &COLOR_MAP());
    const Color32 bg = Color32::rgba(1, 2, 3, 4);
    COLOR_MAP().get_or_insert_with(bg, [](Color32) { return Color32::hex(0); });
    EXPECT_EQ(COLOR_MAP().find(bg), Color32::hex(0));
}

TEST(UpgradableMutex, UpgradeAdmitsNoOtherWriter) {
    // A writer that asks while the upgradable hold exists must run after the upgraded write, never
    // between the read and the write.
    UpgradableMutex m;
    int value = 0;
    std::atomic<bool> writer_waiting{false};
    std::thread writer;
    {
        UpgradableLock lock(m);
        const int seen = value;
        writer = std::thread([&] {
            writer_waiting = true;
            std::lock_guard<UpgradableMutex> w(m);
            value = 100;
        });
        while (!writer_waiting) std::this_thread::yield();
        // Plain readers still get in alongside the upgradable hold.
        std::thread reader([&] { std::shared_lock<UpgradableMutex> r(m); });
        reader.join();
        lock.upgrade();
        value = seen + 1;
    }
    writer.join();
    EXPECT_EQ(value, 100);
}
