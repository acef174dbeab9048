/*
 * Computes relative luminance and contrast ratios, and owns the single process-wide colour cache.
 */
#include "core/text/color_util.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::color_util {

namespace {

// Turns a gamma-encoded channel from 0 to 1 into linear light: a straight line below the
// threshold, the power curve above it.
float linear(float c) { return c <= 0.03928f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

float luminance_of(Color32 c) { return luminance(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f); }

}  // namespace

float luminance(float r, float g, float b) {
    return 0.2126f * linear(r) + 0.7152f * linear(g) + 0.0722f * linear(b);
}

float contrast(Color32 a, Color32 b) {
    const float l1 = luminance_of(a);
    const float l2 = luminance_of(b);
    return (std::max(l1, l2) + 0.05f) / (std::min(l1, l2) + 0.05f);
}

ColorCache& COLOR_MAP() {
    // Created with new and never deleted, so no destructor runs at exit; the function-local static
    // is initialised once even across threads.
    static ColorCache* const cache = new ColorCache();
    return *cache;
}

}  // namespace corvane::color_util
