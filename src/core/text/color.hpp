/*
 * Holds a colour as four bytes and makes it usable as an ordered and hashed map key.
 */
#pragma once
// 32-bit colour: one byte each for red, green, blue and alpha.
#include <compare>
#include <cstdint>
#include <functional>

namespace corvane {

struct Color32 {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    // A default colour is all zero, alpha included, so fully transparent; rgb and hex give alpha
    // 255.
    uint8_t a = 0;

    static constexpr Color32 rgb(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, 255}; }
    static constexpr Color32 rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return {r, g, b, a}; }
    // 0xRRGGBB, opaque
    static constexpr Color32 hex(uint32_t rgb) {
        return {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255};
    }
    // Red in the high byte down to alpha in the low one, e.g. hex(0x102030) packs to 0x102030FF;
    // the hash is taken of this value.
    constexpr uint32_t packed() const {
        return uint32_t(r) << 24 | uint32_t(g) << 16 | uint32_t(b) << 8 | uint32_t(a);
    }

    constexpr auto operator<=>(const Color32&) const = default;
};

}  // namespace corvane

template <>
struct std::hash<corvane::Color32> {
    size_t operator()(const corvane::Color32& c) const noexcept { return std::hash<uint32_t>{}(c.packed()); }
};
