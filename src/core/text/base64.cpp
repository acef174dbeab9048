/*
 * Encodes bytes as padded base64 and decodes it back strictly. Both encode overloads hand raw
 * bytes to encode_bytes, which turns each three input bytes into four characters and pads the last
 * group. decode reads four characters at a time through kTable, the reverse of the same alphabet
 * built at compile time, and rejects bad length, characters or padding.
 */
#include "core/text/base64.hpp"

#include <array>

namespace corvane::base64 {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet stays -1, which decode reports as an invalid character; '=' is
// not in the alphabet, so it too reads -1 wherever padding is not allowed.
constexpr std::array<int8_t, 256> make_table() {
    std::array<int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = int8_t(i);
    return t;
}
constexpr auto kTable = make_table();

std::string encode_bytes(const unsigned char* p, size_t n) {
    std::string out;
    // Exact result length, e.g. 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((n + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        out.push_back(kAlphabet[v >> 18 & 63]);
        out.push_back(kAlphabet[v >> 12 & 63]);
        out.push_back(kAlphabet[v >> 6 & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    // One leftover byte gives two characters and "==", e.g. 0x4D: 0x4D >> 2 = 19 is 'T', (0x4D &
    // 3) << 4 = 16 is 'Q', so "TQ==".
    if (n - i == 1) {
        uint32_t v = uint32_t(p[i]) << 16;
        out.push_back(kAlphabet[v >> 18 & 63]);
        out.push_back(kAlphabet[v >> 12 & 63]);
        out.append("==");
    } else if (n - i == 2) {
        uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8;
        out.push_back(kAlphabet[v >> 18 & 63]);
        out.push_back(kAlphabet[v >> 12 & 63]);
        out.push_back(kAlphabet[v >> 6 & 63]);
        out.push_back('=');
    }
    return out;
}
}  // namespace

std::string encode(std::string_view bytes) {
    return encode_bytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string encode(const std::vector<uint8_t>& bytes) { return encode_bytes(bytes.data(), bytes.size()); }

Result<std::string> decode(std::string_view text) {
    if (text.size() % 4 != 0) return fail("base64: length is not a multiple of 4");
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + size_t(k)];
            // '=' counts as padding only in the last group and only in its third or fourth place,
            // so "A===" fails as an invalid character and "AB=C" as data after padding.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad > 0) return fail("base64: data after padding");
            v[k] = kTable[static_cast<unsigned char>(c)];
            if (v[k] < 0) return fail("base64: invalid character");
        }
        uint32_t n = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
        out.push_back(char(n >> 16 & 0xFF));
        // Padded places add zero bits; one '=' leaves two output bytes, two leave one.
        if (pad < 2) out.push_back(char(n >> 8 & 0xFF));
        if (pad < 1) out.push_back(char(n & 0xFF));
    }
    return out;
}

}  // namespace corvane::base64
