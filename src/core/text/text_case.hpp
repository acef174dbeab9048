#pragma once
// Case folding for matching user-typed filters against values from logs, and the small ASCII
// helpers for names and settings (lower case, surrounding white space).
#include <string>
#include <string_view>

namespace corvane::text_case {

// The full Unicode lower-case mapping of the text (independent of the locale). Invalid UTF-8 is
// repaired first, so the result is always valid UTF-8.
std::string lower(std::string_view text);

// Whether `lower(haystack)` contains `lowered_needle` (already lower-cased by the caller, once for
// many haystacks). An empty needle is contained in every text.
bool contains_lowered(std::string_view haystack, std::string_view lowered_needle);

// Lower-cased ASCII letters; other bytes stay.
std::string ascii_lower(std::string_view text);

// `text` without the ASCII white space (space, \t, \n, \v, \f, \r) at its ends.
std::string_view trim_space(std::string_view text);

}  // namespace corvane::text_case
