#pragma once
// Per-thread clones of compiled patterns for scans on several threads.
//
// RE2 takes a lock on the shared cache of a compiled pattern for every search, so threads that
// search with one pattern at once queue on that lock: eight threads scanning a tab's lines with
// one search go slower than one. The pipeline's parallel scans (matching a batch, a new search
// over the stored lines, match ranges) search through a clone of the pattern owned by the calling
// thread instead. Results are the same as with the shared pattern.
#include <cstddef>
#include <optional>
#include <string_view>

#include "regex.hpp"

namespace re2 {
class RE2;
}

namespace corvane::regex_local {

// This thread's clone of the pattern (compiled on first use, kept while the thread uses it).
const re2::RE2& clone(const Regex& regex);
bool is_match(const re2::RE2& re, std::string_view text);
// First match at or after byte offset `from`.
std::optional<MatchRange> find(const re2::RE2& re, std::string_view text, size_t from);

}  // namespace corvane::regex_local
