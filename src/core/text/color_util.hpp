#pragma once
// Contrast between colours (WCAG 2.x relative luminance) and the process-wide cache of the text
// colour chosen for each background, so the power functions run once per colour, not per frame.
#include <cstddef>
#include <optional>
#include <unordered_map>

#include "core/text/color.hpp"
#include "core/runtime/sync/upgradable_mutex.hpp"

namespace corvane::color_util {

// Relative luminance of an sRGB colour with channels from 0 to 1: 0 for black, 1 for white.
float luminance(float r, float g, float b);

// Contrast ratio from 1 (equal luminance) to 21 (black on white); symmetric; alpha is ignored.
float contrast(Color32 a, Color32 b);

// Background colour -> chosen text colour. Entries are added, never changed or removed.
class ColorCache {
public:
    std::optional<Color32> find(Color32 background) const {
        std::shared_lock lock(mutex_);
        auto it = map_.find(background);
        if (it == map_.end()) return std::nullopt;
        return it->second;
    }

    // The stored colour for `background`; on a miss `choose(background)` is computed and stored.
    // Lookup and store happen under one upgradable hold, so `choose` runs at most once per
    // background even when several threads ask at the same time.
    template <class Choose>
    Color32 get_or_insert_with(Color32 background, Choose&& choose) {
        UpgradableLock lock(mutex_);
        if (auto it = map_.find(background); it != map_.end()) return it->second;
        const Color32 chosen = choose(background);
        lock.upgrade();
        map_.emplace(background, chosen);
        return chosen;
    }

    size_t size() const {
        std::shared_lock lock(mutex_);
        return map_.size();
    }

private:
    mutable UpgradableMutex mutex_;
    std::unordered_map<Color32, Color32> map_;
};

// The process-wide cache, created empty on first use and never destroyed (threads may still use it
// while static objects are torn down at exit).
ColorCache& COLOR_MAP();

}  // namespace corvane::color_util
