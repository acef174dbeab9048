#pragma once
// Helpers of the custom-column editor: the regular expression it proposes for a sample line, JSON
// sample lines (detection, flattening into key paths, the columns they offer) and column-name
// capitalisation. Pure functions, no drawing; any thread. The generation itself is written in
// core/text/pattern/, a file per role: the token table (table), cutting the line (cut), group
// names and caps (groups), a reader per kind of token (reader.hpp) and the line as a whole (line).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/text/json.hpp"
#include "core/text/regex.hpp"

namespace corvane {

// One row of the generator's token table.
struct LogPattern {
    Regex regex;       // fits a whole token of this kind (anchored at both ends)
    std::string body;  // what a generated group reads for such a token: the family, not the sample's
                       // spelling of it; "%" stands for the characters the value stops at
    std::string_view name;  // a constant of the program, not owned
    bool facet = false;
    bool visible = false;
    bool structural = false;

    // Only the generator's fixed patterns come here; one that does not compile is a programming
    // error and aborts the process.
    static LogPattern new_(std::string_view name, std::string_view pattern, std::string_view body, bool facet,
                           bool visible, bool structural);
};

namespace regex_helper {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// Appends the leaves of `value` to `out` as (key path, value text): nested object members joined
// with "." in ascending name order, arrays whole as compact JSON, null as "null", booleans and
// numbers as their JSON text, strings unquoted; an empty object adds nothing. Containers nested
// deeper than kMaxJsonDepth (only possible for values built in code) are neither walked nor
// written: they give their key with an empty text.
void flatten_json(std::string_view prefix, const Json& value, KeyValues& out);

// The text with its first character replaced by its full upper-case mapping (ß becomes "SS").
// The empty text, and a text starting with an invalid UTF-8 byte, come back unchanged.
std::string capitalize_first(std::string_view text);

// True when the text, trimmed of Unicode white space at both ends, starts with "{" and parses
// completely as one JSON value.
bool is_json(std::string_view text);

// The fields a JSON sample line offers as columns: its (key path, value text) pairs, the first of
// each path, sorted by path byte-wise, at most kMaxJsonColumns of them (the first by that order).
// Empty when the trimmed line does not parse.
inline constexpr size_t kMaxJsonColumns = 256;
KeyValues json_columns(std::string_view line);

// A generated group whose column is to be shown.
struct RegexInfo {
    std::string name;  // the group's name in the pattern
    bool facet = false;
    bool operator==(const RegexInfo&) const = default;
};

// The tail group "Message" is always to be shown: every piece after the first is optional, so any
// line can put text there.
struct GeneratedRegex {
    Regex regex;
    std::vector<RegexInfo> infos;
};

// The token table of the generator, in the order tokens are tried against it.
std::vector<LogPattern> log_patterns();

// Proposes a pattern with named groups for a sample line, meant to read the other lines of its log
// too. The line is cut at blanks into tokens (a bracketed or quoted segment, or a CEF header, stays
// whole); in each token the values become groups named by their kind (dates and times, levels,
// addresses, paths, key=value pairs and comma-joined lists of them, ...) and only its punctuation
// stands as written; the rest of the line goes to the tail group "Message". The pattern reads a
// line from its start. A group reads every value of its family ("-" for an empty one, any level
// word of the common logging libraries and servers), a bracketed segment standing alone may be
// absent, the colon after a plain word too, a delimiter inside a token with the part after it, a
// level before a colon at the line's start, and the free words after the line's structure may be
// fewer. A level word that is also an ordinary word ("http", "Normal") is the level only where
// loggers put levels. A zone after the time of day belongs to its column; a request (method and
// target) keeps its columns after loose fields; a bracket's fields joined by "/" or led by a level
// are read as a header's; pairs before or after the time stamp that other lines leave out or add
// keep the header's columns, and so do the context a logger writes before the dash that starts
// its message and names before a level further on. A level is read where loggers put it (between
// the bars of a header, as a mark, after a service's name), whatever word other lines write there;
// a bar, colon or dash standing alone between fields is layout, no column. The pattern reads its
// own sample with all its columns. Fails
// when the generated text does not compile (two groups with the same name). Only the first
// kMaxSampleBytes of the line are read: the tail group takes the rest anyway. The pattern reads
// the line as repaired (ill-formed UTF-8 as U+FFFD), the form the pipeline stores.
// The pattern's cost and its list of columns are bounded: at most kMaxTokenGroups values of one
// token (pairs of a comma-joined list, parts split at ":", "#" or "|", words of a segment) get a
// group each, the rest of the token one more; once kMaxGeneratedGroups groups are written, the
// rest of the line goes to the tail. No group reads past the delimiter that ends its value, so
// that a line is read in time linear in its length whatever its shape.
inline constexpr size_t kMaxSampleBytes = 16 * 1024;
inline constexpr size_t kMaxExaminedTokens = 16;
inline constexpr size_t kMaxTokenGroups = 12;
inline constexpr size_t kMaxGeneratedGroups = 48;
Result<GeneratedRegex> generate_regex(std::string_view line);

}  // namespace regex_helper
}  // namespace corvane
