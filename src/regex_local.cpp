/*
 * Gives each thread its own compiled copies of patterns, so parallel scans never search through
 * one shared RE2 object. clone() keeps a per-thread map from the shared pattern's address to that
 * thread's copy. MultiMatcher tests a whole list of patterns in one pass by grouping them by
 * options into RE2::Set automata. It falls back to matching one by one when a group has a single
 * member, its set fails to build, or a match runs out of memory. matcher() keeps each thread's
 * eight most recent matchers under keys from new_list_key(), and matches are reported as bits in a
 * caller's mask indexed by pattern position.
 */
#include "regex_local.hpp"

#include <re2/re2.h>
#include <re2/set.h>

#include <atomic>
#include <tuple>

#include <memory>
#include <unordered_map>

namespace corvane::regex_local {

namespace {

struct Entry {
    Regex keep;  // keeps the original alive, so its address names no other pattern meanwhile
    std::unique_ptr<re2::RE2> clone;
};

// Clones this thread made; cleared when it grows large (patterns come and go with searches).
constexpr size_t kMaxClones = 256;

}  // namespace

const re2::RE2& clone(const Regex& regex) {
    thread_local std::unordered_map<const re2::RE2*, Entry> clones;
    const re2::RE2* key = &regex.re2();
    auto it = clones.find(key);
    if (it != clones.end()) return *it->second.clone;
    // The whole map is dropped at the limit, which destroys every clone this thread holds, so a
    // reference from an earlier clone() call must not be used after a later call that may add an
    // entry.
    if (clones.size() >= kMaxClones) clones.clear();
    auto copy = std::make_unique<re2::RE2>(key->pattern(), key->options());
    auto& e = clones[key];
    e.keep = regex;
    e.clone = std::move(copy);
    return *e.clone;
}

bool is_match(const re2::RE2& re, std::string_view text) {
    // Unanchored search over the whole text that asks for no submatch, only whether one exists.
    return re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, nullptr, 0);
}

std::optional<MatchRange> find(const re2::RE2& re, std::string_view text, size_t from) {
    // A start equal to the size is still searched, so an empty match at the very end can be found.
    if (from > text.size()) return std::nullopt;
    re2::StringPiece m;
    if (!re.Match(re2::StringPiece(text.data(), text.size()), from, text.size(), RE2::UNANCHORED, &m, 1)) {
        return std::nullopt;
    }
    // The match points into the text, so its offset is its distance from the start: "b+" in "abba"
    // from 0 gives {1, 3}.
    const size_t start = size_t(m.data() - text.data());
    return MatchRange{start, start + m.size()};
}

// ---- several patterns at once

struct MultiMatcher::Group {
    std::unique_ptr<re2::RE2::Set> set;       // none: test the members one by one
    std::vector<size_t> members;              // pattern positions, in the set's order
    std::vector<std::unique_ptr<re2::RE2>> own;  // this thread's copies, for the one-by-one way
};

namespace {

// An RE2::Set compiles all its patterns under one Options, so patterns share a group only when
// every option listed here is equal.
auto option_key(const RE2::Options& o) {
    return std::make_tuple(int(o.encoding()), o.posix_syntax(), o.longest_match(), o.literal(), o.never_nl(),
                           o.dot_nl(), o.never_capture(), o.case_sensitive(), o.perl_classes(), o.word_boundary(),
                           o.one_line(), o.max_mem());
}

}  // namespace

MultiMatcher::MultiMatcher(std::span<const Regex* const> patterns) : count_(patterns.size()) {
    std::vector<std::pair<decltype(option_key(RE2::Options())), Group*>> by_options;
    for (size_t i = 0; i < patterns.size(); ++i) {
        const re2::RE2& re = patterns[i]->re2();
        const auto key = option_key(re.options());
        Group* g = nullptr;
        for (auto& [k, grp] : by_options) {
            if (k == key) g = grp;
        }
        if (!g) {
            groups_.push_back(std::make_unique<Group>());
            g = groups_.back().get();
            by_options.emplace_back(key, g);
        }
        g->members.push_back(i);
        // Each pattern is compiled again for this matcher, so its one-by-one path never uses the
        // shared pattern.
        g->own.push_back(std::make_unique<re2::RE2>(re.pattern(), re.options()));
    }
    for (auto& g : groups_) {
        // A lone pattern is matched directly, without a set.
        if (g->members.size() < 2) continue;
        RE2::Options o = g->own.front()->options();
        // Errors are not logged: a set that fails to build leaves the group on the one-by-one
        // path.
        o.set_log_errors(false);
        auto set = std::make_unique<re2::RE2::Set>(o, RE2::UNANCHORED);
        bool ok = true;
        for (size_t j = 0; ok && j < g->members.size(); ++j) {
            // Add returns the index the set will report for the pattern; requiring it to equal j
            // keeps each hit j mapped to members[j], and the first failure stops the loop.
            ok = set->Add(g->own[j]->pattern(), nullptr) == int(j);
        }
        if (ok && set->Compile()) g->set = std::move(set);
    }
}

MultiMatcher::~MultiMatcher() = default;

// Bits are only ever set, never cleared, so the caller passes at least (count + 63) / 64 words
// cleared beforehand.
void MultiMatcher::match(std::string_view text, uint64_t* mask) const {
    thread_local std::vector<int> hits;
    const re2::StringPiece piece(text.data(), text.size());
    for (const auto& g : groups_) {
        if (g->set) {
            hits.clear();
            re2::RE2::Set::ErrorInfo err{};
            if (g->set->Match(piece, &hits, &err)) {
                for (int j : hits) {
                    const size_t i = g->members[size_t(j)];
                    // Pattern position 70, for example, sets bit 6 of mask[1].
                    mask[i / 64] |= uint64_t(1) << (i % 64);
                }
                continue;
            }
            if (err.kind == re2::RE2::Set::kNoError) continue;  // no pattern matches
            // The automaton ran out of memory on this text: the patterns one by one.
        }
        for (size_t j = 0; j < g->members.size(); ++j) {
            if (is_match(*g->own[j], text)) {
                const size_t i = g->members[j];
                mask[i / 64] |= uint64_t(1) << (i % 64);
            }
        }
    }
}

// Keys start at 1 and 0 is never handed out; relaxed order is enough because only the uniqueness
// of the values matters.
uint64_t new_list_key() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// The patterns are read only when no matcher for the key is cached, so a key must always stand for
// the same list.
const MultiMatcher& matcher(uint64_t key, std::span<const Regex* const> patterns) {
    // Lists come and go with searches; a thread keeps the few it used last.
    constexpr size_t kKeep = 8;
    thread_local std::vector<std::pair<uint64_t, std::unique_ptr<MultiMatcher>>> cache;
    for (auto& [k, m] : cache) {
        if (k == key) return *m;
    }
    // The matcher inserted first is dropped, and references to it become invalid.
    if (cache.size() >= kKeep) cache.erase(cache.begin());
    cache.emplace_back(key, std::make_unique<MultiMatcher>(patterns));
    return *cache.back().second;
}

}  // namespace corvane::regex_local
