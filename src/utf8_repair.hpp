#pragma once
// Text from outside (log streams, files, servers) may hold bytes that are not UTF-8.
#include <string>
#include <string_view>

namespace corvane::utf8 {

bool is_valid(std::string_view bytes);

// Every maximal ill-formed subsequence becomes one U+FFFD (the Unicode "substitution of
// maximal subparts" practice), so valid text passes through unchanged.
std::string repair(std::string_view bytes);

// Bytes of `bytes` that end on a character boundary, at most `limit` of them.
size_t boundary_at_or_before(std::string_view bytes, size_t limit);

}  // namespace corvane::utf8
