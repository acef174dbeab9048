#pragma once
// Helpers of the custom-column editor: the token pattern type of its regex generator, JSON sample
// lines (detection and flattening into key paths) and column-name capitalisation.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json.hpp"
#include "regex.hpp"

namespace corvane {

// One named token pattern of the generator's table.
struct LogPattern {
    Regex regex;
    std::string_view name;  // a constant of the program, not owned
    bool facet = false;
    bool visible = false;
    bool structural = false;

    // Only the generator's fixed patterns come here; one that does not compile is a programming
    // error and aborts the process.
    static LogPattern new_(std::string_view name, std::string_view pattern, bool facet, bool visible,
                           bool structural);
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

}  // namespace regex_helper
}  // namespace corvane
