#pragma once
// Per-thread clones of compiled patterns for scans on several threads.
//
// RE2 takes a lock on the shared cache of a compiled pattern for every search, so threads that
// search with one pattern at once queue on that lock: eight threads scanning a tab's lines with
// one search go slower than one. The pipeline's parallel scans (matching a batch, a new search
// over the stored lines, match ranges) search through a clone of the pattern owned by the calling
// thread instead. Results are the same as with the shared pattern.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>
#include <string_view>

#include "core/text/regex.hpp"

namespace re2 {
class RE2;
}

namespace corvane::regex_local {

// This thread's clone of the pattern (compiled on first use, kept while the thread uses it).
const re2::RE2& clone(const Regex& regex);
bool is_match(const re2::RE2& re, std::string_view text);
// First match at or after byte offset `from`.
std::optional<MatchRange> find(const re2::RE2& re, std::string_view text, size_t from);

// Which of several patterns match a text, in one pass over it where it can. One thread's own (see
// matcher()); the results equal testing each pattern on its own.
//
// When every pattern needs some literal text of three or more ASCII characters to match (as
// worked out by re2::FilteredRE2), a text is first scanned for those literals, ignoring case,
// sixteen bytes at a time; a pattern is tried only when its literals are there. A text that is
// not ASCII is scanned so only when no literal holds "k" or "s" (which the Kelvin sign and the
// long s match when case is ignored). Otherwise patterns compiled with the same options share one
// automaton that reports every pattern that matches.
class MultiMatcher {
public:
    explicit MultiMatcher(std::span<const Regex* const> patterns);
    ~MultiMatcher();
    MultiMatcher(const MultiMatcher&) = delete;
    MultiMatcher& operator=(const MultiMatcher&) = delete;

    size_t size() const { return count_; }
    // Sets bit i of `mask` (words of 64 bits) for each pattern i that matches in `text`.
    void match(std::string_view text, uint64_t* mask) const;

private:
    struct Group;
    struct Prefilter;
    void match_groups(std::string_view text, uint64_t* mask) const;
    std::vector<std::unique_ptr<Group>> groups_;
    std::unique_ptr<Prefilter> prefilter_;
    size_t count_ = 0;
};

// A number that names a list of patterns for matcher(); never handed out twice.
uint64_t new_list_key();
// This thread's matcher for the list named `key` (built on first use from `patterns`, which must
// be the same whenever the key is). Valid until this thread's next call.
const MultiMatcher& matcher(uint64_t key, std::span<const Regex* const> patterns);

}  // namespace corvane::regex_local
