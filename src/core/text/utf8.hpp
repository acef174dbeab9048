#pragma once
// Text from outside (log streams, files, servers) may hold bytes that are not UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::utf8 {

bool is_valid(std::string_view bytes);

// How many bytes at the start of `bytes` are ASCII.
size_t ascii_prefix(std::string_view bytes);

// Every maximal ill-formed subsequence becomes one U+FFFD (the Unicode "substitution of
// maximal subparts" practice), so valid text passes through unchanged.
std::string repair(std::string_view bytes);

// Whether `pos` starts a character (or lies at an end): the byte there is no continuation byte.
inline bool on_boundary(std::string_view bytes, size_t pos) {
    return pos == 0 || pos >= bytes.size() || (static_cast<unsigned char>(bytes[pos]) & 0xC0) != 0x80;
}

// Unicode White_Space: the ASCII blanks and controls \t \n \v \f \r, NEL, no-break and the other
// wide spaces, line and paragraph separators.
inline bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Bytes of `bytes` that end on a character boundary, at most `limit` of them.
size_t boundary_at_or_before(std::string_view bytes, size_t limit);

// `text` repaired and cut to at most `limit` bytes on a character boundary; an ellipsis marks a cut.
std::string clip(std::string_view text, size_t limit);

// Length of the well-formed character at `pos` (overlongs, surrogates and values beyond U+10FFFF
// refused), storing it in `cp`; 0 when the bytes there are ill-formed or `pos` is at the end.
size_t char_at(std::string_view bytes, size_t pos, char32_t& cp);

// Decodes the character at `pos` and moves `pos` past it. An ill-formed sequence gives U+FFFD and
// moves past its maximal subpart, as `repair` does. `pos` must be below `bytes.size()`.
char32_t decode(std::string_view bytes, size_t& pos);

// The UTF-8 form of `cp` (as `append` writes it).
std::string encode(char32_t cp);

// Appends the UTF-8 form of `cp`; a surrogate or a value beyond U+10FFFF is written as U+FFFD.
void append(std::string& out, char32_t cp);

}  // namespace corvane::utf8
