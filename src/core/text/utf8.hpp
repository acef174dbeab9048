#pragma once
// Text from outside (log streams, files, servers) may hold bytes that are not UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::utf8 {

bool is_valid(std::string_view bytes);

// Every maximal ill-formed subsequence becomes one U+FFFD (the Unicode "substitution of
// maximal subparts" practice), so valid text passes through unchanged.
std::string repair(std::string_view bytes);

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
