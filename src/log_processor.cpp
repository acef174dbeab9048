/*
 * Pulls custom-column fields out of a line's content, either from named regex groups or from
 * dotted JSON paths, and tests searches against JSON values. extract_fields does the work for both
 * rules. The two extract_custom_column_data functions each wrap one rule and store the result on
 * the line. JSON content is screened by its first non-space character before any parse, and both
 * the parser and the recursive value search stop at kMaxJsonDepth levels.
 */
#include "log_processor.hpp"

#include <charconv>

#include "logging.hpp"

namespace corvane::log_processor {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether a JSON document could start here; most log lines are not JSON and are turned away
// without a parse (a failed parse costs an exception).
bool may_be_json(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    // An empty or all-blank content is not JSON.
    if (i == text.size()) return false;
    const char c = text[i];
    return c == '{' || c == '[' || c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' ||
           c == 'n';
}

// Strings are tested as they are, and other scalars through json_value_text. Arrays and objects
// recurse into their values; past kMaxJsonDepth they count as no match.
bool matches_value(const Json& v, const Search& search, int depth) {
    switch (v.type()) {
        case Json::value_t::string: return search.regex().is_match(v.get_ref<const std::string&>());
        case Json::value_t::array:
        case Json::value_t::object:
            if (depth >= kMaxJsonDepth) return false;
            for (const auto& item : v) {
                if (matches_value(item, search, depth + 1)) return true;
            }
            return false;
        default: return search.regex().is_match(json_value_text(v));
    }
}

}  // namespace

const Json* walk_json_path(const Json& root, std::string_view path) {
    const Json* cur = &root;
    for (;;) {
        const size_t dot = path.find('.');
        const std::string_view seg = path.substr(0, dot);
        const size_t bracket = seg.find('[');
        const std::string_view key = seg.substr(0, bracket);
        // A segment without a bracket, or with a name before it, looks that name up in an object.
        // A bare "[0]" indexes the current value itself, e.g. a root array. An empty segment, as
        // in "a..b", looks up the key "".
        if (bracket == std::string_view::npos || !key.empty()) {
            if (!cur->is_object()) return nullptr;
            auto it = cur->find(key);
            if (it == cur->end()) return nullptr;
            cur = &*it;
        }
        if (bracket != std::string_view::npos) {
            if (bracket + 1 >= seg.size()) return nullptr;  // "[" is the last character
            // Between "[" and the last character, which is dropped unread (meant to be "]").
            const std::string_view digits = seg.substr(bracket + 1, seg.size() - bracket - 2);
            size_t index = 0;
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
            // Rejects an empty index (as in "a[]"), a non-numeric one, or a partly numeric one
            // such as "[2x]".
            if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return nullptr;
            if (!cur->is_array() || index >= cur->size()) return nullptr;
            cur = &(*cur)[index];
        }
        // Last segment done; otherwise the walk continues from after the dot.
        if (dot == std::string_view::npos) return cur;
        path.remove_prefix(dot + 1);
    }
}

std::vector<std::pair<std::string, Json>> extract_fields(const ExtractionConfig& config, std::string_view content) {
    std::vector<std::pair<std::string, Json>> out;
    if (const auto* rule = std::get_if<ExtractionConfig::Regex>(&config.rule)) {
        if (!rule->regex.valid()) return out;
        const auto& names = rule->regex.group_names();
        bool named = false;
        // Without any named group there is nothing to name a column by.
        for (const auto& n : names) named = named || !n.empty();
        if (!named) return out;
        auto groups = rule->regex.captures(content);
        if (groups.empty()) return out;
        // Pairs names[i] with groups[i + 1], because groups[0] is the whole match. Unnamed groups
        // and groups that took no part in the match are skipped.
        for (size_t i = 0; i < names.size() && i + 1 < groups.size(); ++i) {
            if (names[i].empty() || !groups[i + 1]) continue;
            out.emplace_back(names[i], Json(std::string(*groups[i + 1])));
        }
    } else if (const auto* rule = std::get_if<ExtractionConfig::Json>(&config.rule)) {
        // Without paths, or with a first character no JSON can start with, the parse is skipped.
        if (rule->paths.empty() || !may_be_json(content)) return out;
        auto doc = parse_json(content);
        if (!doc) return out;
        for (const auto& path : rule->paths) {
            // Each path that resolves becomes a field named by the whole path, holding a copy of
            // the value; unresolved paths add nothing.
            if (const Json* v = walk_json_path(*doc, path)) out.emplace_back(path, *v);
        }
    }
    return out;
}

void extract_custom_column_data_regex(LogData& line, const Regex& regex) {
    line.set_custom_fields(extract_fields(ExtractionConfig::regex(regex), line.content()));
}

void extract_custom_column_data_json(LogData& line, const std::vector<std::string>& paths) {
    auto fields = extract_fields(ExtractionConfig::json(paths), line.content());
    line.set_custom_fields(std::move(fields));
}

// The nesting count starts at the top value.
bool any_value_matches(const Json& value, const Search& search) { return matches_value(value, search, 0); }

}  // namespace corvane::log_processor
