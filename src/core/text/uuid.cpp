/*
 * Creates, parses and prints 16-byte UUIDs. new_v4 fills the bytes with uuid_generate_random.
 * parse reads 32 hex digits in either case, with or without the four hyphens. to_string writes the
 * hyphenated lower-case form.
 */
#include "core/text/uuid.hpp"

#include <uuid/uuid.h>

namespace corvane {

Uuid Uuid::new_v4() {
    uuid_t raw;
    uuid_generate_random(raw);
    return from_bytes(raw);
}

static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    Uuid u;
    size_t n = 0;
    // Only length 36, with hyphens at 8, 13, 18 and 23, or length 32 is accepted, so exactly 32
    // digits fill all 16 bytes.
    if (text.size() == 36) {
        for (size_t pos : {8u, 13u, 18u, 23u}) {
            if (text[pos] != '-') return std::nullopt;
        }
    } else if (text.size() != 32) {
        return std::nullopt;
    }
    int hi = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.size() == 36 && (i == 8 || i == 13 || i == 18 || i == 23)) continue;
        int v = hex_value(text[i]);
        if (v < 0) return std::nullopt;
        if (hi < 0) {
            hi = v;
        } else {
            // Two digits make one byte, high nibble first: "4f" gives 0x4F.
            u.bytes[n++] = uint8_t(hi << 4 | v);
            hi = -1;
        }
    }
    return u;
}

std::string Uuid::to_string() const {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(36);
    for (size_t i = 0; i < 16; ++i) {
        // Hyphens go before bytes 4, 6, 8 and 10, giving groups of 8-4-4-4-12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
        s.push_back(digits[bytes[i] >> 4]);
        s.push_back(digits[bytes[i] & 15]);
    }
    return s;
}

bool Uuid::is_nil() const {
    for (auto b : bytes) {
        if (b != 0) return false;
    }
    return true;
}

}  // namespace corvane
