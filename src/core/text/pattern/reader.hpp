#pragma once
// The readers of the generator, one per kind of token: each turns a piece of the sample line into
// the piece of the pattern that reads it and its kin in other lines, its values in named groups
// and only its punctuation as written. They call one another for what a token holds (a pair's
// value, a bracket's words), so they share one object; each kind is written in its own file:
//   stamps.cpp    dates, times and their zones, epoch stamps, a syslog priority, a mark before
//                 the stamp and a delimiter glued after it
//   levels.cpp    level words, where the logger puts them
//   pairs.cpp     key=value pairs, comma-joined lists of them, a CEF header, an epoch stamp in a
//                 record's header
//   segments.cpp  bracketed, braced, parenthesised and quoted segments, tokens of several
//                 elements, runs of words
//   values.cpp    a value without blanks or segments: a row of the table, an address and its port,
//                 parts split at ":", "#" or "|", a plain word and its frame
// The line as a whole (its header, the order and optional pieces) is read by `read_line`
// (line.cpp). A generation is one call on one thread; the readers keep its state only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/pattern/cut.hpp"
#include "core/text/pattern/groups.hpp"
#include "core/text/pattern/table.hpp"

namespace corvane::regex_helper::pattern {

// How a piece counts for the rule that ends the assembly after two loose tokens in a row.
enum class Weight : uint8_t { Neutral, Loose, Structural };

struct Fragment {
    std::string text;
    Weight weight = Weight::Neutral;
    bool stamp = false;  // holds the line's time stamp
};

// A time stamp read at the line's level: its fragment and the tokens it took.
struct Stamp {
    Fragment fragment;
    size_t consumed = 1;
};

class TokenReader {
public:
    TokenReader(const Table& table, Groups& groups) : table_(table), groups_(groups) {}

    // ---- stamps.cpp
    // The first date or time at the start of `text` that ends where a word ends; its length.
    std::optional<std::pair<const Temporal*, size_t>> temporal_at(std::string_view text, bool in_line_only) const;
    // The time stamp that starts at token `i` of the line (`window`: the tokens examined): a date
    // of one or several tokens with the zone after it, a time of day with its zone, or at the
    // line's start an epoch stamp; none when there is none there.
    std::optional<Stamp> stamp_at(std::string_view text, const std::vector<Span>& tokens, size_t i, size_t window);

    // ---- levels.cpp
    // The first row other than the two that take any token (String, Other) that fits all of `text`.
    // Once the line has its level, a level word further on is a word of the message ("Uncaught
    // Error: ..."), not a second level.
    const LogPattern* typed(std::string_view text) const;
    // A level word standing alone as a token, framed or not ("INFO", "[info]", "WARN:").
    bool level_alone(std::string_view t) const;
    // Where the punctuation after a level of two words at token `i` starts ("Fatal error:").
    std::optional<size_t> level_of_two_words(std::string_view text, const std::vector<Span>& tokens, size_t i,
                                             size_t window) const;
    // A level word, ordinary ones included.
    bool level_word(std::string_view t) const;
    // A severity letter (kSeverityLetters).
    static bool severity_letter(std::string_view t);
    // A mark that a key-value store writes as its level (".", "-", "*", "#").
    static bool level_mark(std::string_view t);

    // ---- pairs.cpp
    std::optional<std::string> key_of(std::string_view token) const;
    Fragment keyed(std::string_view token, std::string_view key);
    Fragment cef(std::string_view token, size_t header_end);

    // ---- segments.cpp
    Fragment token(std::string_view text, std::string_view stop, bool first);
    // In a bracket, a word of fields joined by "/" is read as those fields.
    std::string words(std::string_view text, std::string_view stop, bool in_bracket = false);

    // ---- values.cpp
    const LogPattern& loose_row(std::string_view text) const;

    const Table& table() const { return table_; }
    Groups& groups() { return groups_; }

private:
    // pairs.cpp
    std::string key_group_name(std::string_view key, std::string_view value);
    std::optional<std::string> key_list(std::string_view token);
    // segments.cpp
    Fragment bracketed(std::string_view content);
    std::optional<std::string> slashed(std::string_view text, std::string_view stop);
    std::optional<std::string> led_by_level(std::string_view text);
    Fragment braced();
    Fragment quoted(std::string_view content, char quote);
    // values.cpp
    Fragment bare(std::string_view text, std::string_view stop, bool first);
    Fragment core(std::string_view text, std::string_view stop, bool first);
    std::optional<std::string> composite(std::string_view text, std::string_view stop);
    // Whether `core` makes of `text` more than a plain word.
    bool known(std::string_view text, bool first) const;
    bool splits(const Parts& p) const;

    const Table& table_;
    Groups& groups_;
};

// The pattern for a sample line (already cut to its bounded length), as `generate_regex` returns it.
Result<GeneratedRegex> read_line(std::string_view line);

}  // namespace corvane::regex_helper::pattern
