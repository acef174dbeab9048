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
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <span>
#include <vector>
#include <string_view>

#include "core/runtime/sync/per_thread.hpp"
#include "core/text/regex.hpp"

namespace re2 {
class RE2;
}

namespace corvane::regex_local {

// This thread's clone of the pattern (compiled on first use, kept while both the pattern and
// the thread last: see Regex::re2_for_this_thread).
inline const re2::RE2& clone(const Regex& regex) { return regex.re2_for_this_thread(); }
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

// A matcher per thread for one list of patterns, kept by the owner of the list (the processing
// task, for the searches it matches new lines with): each is built the first time its thread asks
// and goes when this object or its thread goes, whichever is first (see PerThread).
class ThreadMatchers {
public:
    // The patterns must outlive this object.
    explicit ThreadMatchers(std::vector<const Regex*> patterns);
    ~ThreadMatchers();
    ThreadMatchers(const ThreadMatchers&) = delete;
    ThreadMatchers& operator=(const ThreadMatchers&) = delete;

    // This thread's matcher; valid while this object lives.
    const MultiMatcher& get();
    // Matchers alive now (for tests).
    size_t alive() const;

private:
    std::vector<const Regex*> patterns_;
    PerThread<MultiMatcher> per_thread_;
    // Threads beyond the per-thread slots.
    mutable std::mutex overflow_mu_;
    std::unordered_map<std::thread::id, std::unique_ptr<MultiMatcher>> overflow_;
};

}  // namespace corvane::regex_local
