#include "core/text/utf8.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane::utf8 {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at p (0 when ill-formed); `bad` receives how many
// bytes form the maximal ill-formed subpart in that case (at least 1).
size_t sequence_length(const unsigned char* p, size_t n, size_t& bad) {
    unsigned char c = p[0];
    bad = 1;
    if (c < 0x80) return 1;
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (size_t i = 1; i < need; ++i) {
        if (i >= n) return 0;
        unsigned char b = p[i];
        unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
        if (b < l || b > h) return 0;
        bad = i + 1;
    }
    return need;
}

}  // namespace

size_t ascii_prefix(std::string_view bytes) {
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
#if defined(__SSE2__)
    // Log text is mostly ASCII: 32 bytes at a time, one test of their high bits.
    for (; i + 32 <= n; i += 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
        if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) break;
    }
#endif
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ull) break;
    }
    while (i < n && p[i] < 0x80) ++i;
    return i;
}

bool is_valid(std::string_view bytes) {
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size(), i = 0, bad;
    while (i < n) {
        if (p[i] < 0x80) {
            // A few other characters here and there in ASCII: the runs between them in one step.
            i += ascii_prefix(bytes.substr(i));
            continue;
        }
        size_t len = sequence_length(p + i, n - i, bad);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string repair(std::string_view bytes) {
    if (is_valid(bytes)) return std::string(bytes);
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size(), i = 0, bad;
    std::string out;
    out.reserve(n + 8);
    while (i < n) {
        size_t len = sequence_length(p + i, n - i, bad);
        if (len == 0) {
            out.append(kReplacement);
            // One replacement per maximal subpart: a lead byte with the continuation bytes
            // that were valid so far, cut short by the end or by a wrong byte.
            i += bad;
            continue;
        }
        out.append(bytes.substr(i, len));
        i += len;
    }
    return out;
}

size_t boundary_at_or_before(std::string_view bytes, size_t limit) {
    if (limit >= bytes.size()) return bytes.size();
    size_t i = limit;
    // Step back over at most three continuation bytes to the start of a character.
    for (int k = 0; k < 3 && i > 0 && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80; ++k) --i;
    return i == 0 ? limit : i;
}

std::string encode(char32_t cp) {
    std::string s;
    append(s, cp);
    return s;
}

std::string clip(std::string_view text, size_t limit) {
    std::string valid = repair(text);
    if (valid.size() <= limit) return valid;
    valid.resize(boundary_at_or_before(valid, limit));
    return valid + "\u2026";
}

char32_t decode(std::string_view bytes, size_t& pos) {
    auto p = reinterpret_cast<const unsigned char*>(bytes.data()) + pos;
    size_t bad;
    size_t len = sequence_length(p, bytes.size() - pos, bad);
    if (len == 0) {
        pos += bad;
        return 0xFFFD;
    }
    pos += len;
    switch (len) {
        case 1: return p[0];
        case 2: return char32_t(p[0] & 0x1F) << 6 | (p[1] & 0x3F);
        case 3: return char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        default:
            return char32_t(p[0] & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 |
                   (p[3] & 0x3F);
    }
}

size_t char_at(std::string_view bytes, size_t pos, char32_t& cp) {
    if (pos >= bytes.size()) return 0;
    size_t at = pos;
    char32_t c = decode(bytes, at);
    if (c == 0xFFFD && bytes.substr(pos, 3) != kReplacement) return 0;
    cp = c;
    return at - pos;
}

void append(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | cp >> 6));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | cp >> 12));
        out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | cp >> 18));
        out.push_back(char(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

}  // namespace corvane::utf8
