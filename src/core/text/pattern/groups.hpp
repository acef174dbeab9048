#pragma once
// The groups a generation writes, and their caps: each group's name (its kind, or the key of its
// pair, made unique also without regard to letter case: Date, Date2, ...; never the tail's or a
// name the pipeline gives its own fields), the columns to show, and the bound on their number that
// keeps the pattern's cost and its list of columns small. Also how literal text and a value's stop
// are written into a group's body.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/text/regex_helper.hpp"

namespace corvane::regex_helper::pattern {

// Text that matches itself literally: ASCII punctuation is escaped, control characters are
// written by their code, everything else (the text is valid UTF-8) stands for itself.
std::string literal(std::string_view text);
// A body with its "%" replaced by the characters the value stops at.
std::string stopped(std::string_view body, std::string_view stop);
// The base of a key's group name: its characters other than ASCII letters and digits as "_", and
// "_" in front when it would be empty or start with a digit.
std::string base_name_of_key(std::string_view key);

// Names of the groups, unique also when compared without regard to letter case: Date, Date2, ...
class Names {
public:
    Names();
    std::string take(std::string_view base, bool capitalise);

private:
    std::map<std::string, size_t> used_;
    std::unordered_set<std::string> taken_;
};

class Groups {
public:
    // "(?<name>body)" with the next free name of `base`; listed among the columns to show when
    // `facet` or `visible`. A Level group marks the line's level as taken.
    std::string group(std::string_view base, std::string_view body, bool facet = false, bool visible = false);
    // A group of a row of the token table, its value stopping at `stop`.
    std::string group(const LogPattern& row, std::string_view stop);
    // The name of a key's group (capitalised), always listed among the columns to show.
    std::string key_name(std::string_view key, bool facet);
    // A name only, for a group written by hand (a Rust span).
    std::string name(std::string_view base) { return names_.take(base, false); }
    // The rest of a token past its share of groups, up to `stop` (or a blank).
    std::string rest(std::string_view stop);

    // How many values of one token (pairs of a list, parts split at ":", words) get a group of
    // their own; the rest of the token is one more group.
    size_t parts_allowed() const;
    // Once this many groups are written, the rest of the line goes to the tail.
    bool full() const { return count_ >= kMaxGeneratedGroups; }
    size_t count() const { return count_; }
    // The line has its level: a level word further on is a word of its message.
    bool level_taken() const { return level_taken_; }
    // The line's message has begun: a level word further on is a word of it.
    void close_level() { level_taken_ = true; }
    // A Level group was written, or the group of a pair named level.
    bool has_level() const { return has_level_; }

    std::vector<RegexInfo> take_infos() { return std::move(infos_); }

private:
    Names names_;
    std::vector<RegexInfo> infos_;
    size_t count_ = 0;
    bool level_taken_ = false;
    bool has_level_ = false;
};

}  // namespace corvane::regex_helper::pattern
