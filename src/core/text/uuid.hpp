#pragma once
// UUIDs: random (version 4); text form hyphenated lower case, binary form 16 bytes.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct Uuid {
    std::array<uint8_t, 16> bytes{};

    static Uuid new_v4();
    static std::optional<Uuid> parse(std::string_view text);  // hyphenated or simple, any case
    static Uuid from_bytes(const uint8_t* p) {
        Uuid u;
        for (size_t i = 0; i < 16; ++i) u.bytes[i] = p[i];
        return u;
    }
    std::string to_string() const;  // hyphenated, lower case
    bool is_nil() const;

    auto operator<=>(const Uuid&) const = default;
};

}  // namespace corvane

template <>
struct std::hash<corvane::Uuid> {
    size_t operator()(const corvane::Uuid& u) const noexcept {
        uint64_t a = 0;
        uint64_t b = 0;
        for (size_t i = 0; i < 8; ++i) a = a << 8 | u.bytes[i];
        for (size_t i = 8; i < 16; ++i) b = b << 8 | u.bytes[i];
        return std::hash<uint64_t>{}(a ^ (b * 0x9E3779B97F4A7C15ull));
    }
};
