// Reader of pairs: a key=value (or word:value) token, its value quoted or a run of non-blank
// characters; a comma-joined list of pairs, a group per key; and a CEF header with the first pair
// of its extension. A key stands in the pattern as written, its value in a group named after it.
#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "core/text/pattern/reader.hpp"

namespace corvane::regex_helper::pattern {

namespace {

bool has_letter(std::string_view s) {
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; });
}

// Bytes at the start of `token` that `group` matches, 0 when it matches nothing there.
size_t covered(std::string_view group, std::string_view token) {
    Result<Regex> re = Regex::compile(fmt::format("^(?:{})", group));
    if (!re) return 0;
    const std::optional<MatchRange> m = re->find(token);
    return m ? m->end : 0;
}

}  // namespace

// The key of a key=value token. A would-be key without a letter is the hours of a time
// (11:44:49) or a piece of a date or an address, one followed by "//" is the scheme of a URL, and
// a level word is the level of "WARNING:root:..." : none is a key, or the pattern would hold that
// value as fixed text.
std::optional<std::string> TokenReader::key_of(std::string_view token) const {
    const auto caps = table_.key_value.captures(token);
    if (caps.size() < 5) return std::nullopt;
    const std::optional<std::string_view> key = caps[1] ? caps[1] : caps[3];
    const std::optional<std::string_view> value = caps[1] ? caps[2] : caps[4];
    if (!key || !value || !has_letter(*key) || value->starts_with("//") || value->starts_with(":") ||
        table_.level.is_match(*key))
        return std::nullopt;
    // Glued to a colon, a line number ("Main:124") or a name ("express:router") is no value of a
    // key: the word before it differs from line to line, and as a key it would stand in the
    // pattern as fixed text. Only a value of a kind ("level:info", "ts:2024-03-12T...") makes one.
    if (caps[3]) {
        const LogPattern* row = typed(*value);
        const auto is = [&](auto pred) { return std::all_of(value->begin(), value->end(), pred); };
        const bool plain = is([](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
                           is([](char c) {
                               return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ':' ||
                                      c == '.';
                           });
        // Nor is a function and its line after a module ("__main__:main:12").
        const size_t last_colon = value->rfind(':');
        const bool caller = last_colon != std::string_view::npos && last_colon + 1 < value->size() &&
                            std::all_of(value->begin() + long(last_colon) + 1, value->end(),
                                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
        // Nor a level after a program's name ("Zigbee2MQTT:info").
        if (caller || (plain && (row == nullptr || row->name == "Number" || row->name == "Level"))) return std::nullopt;
    }
    return std::string(*key);
}

// The group of a key=value token: the value is quoted text or a run of non-space characters. A
// bracketed value with blanks (tags=[a b]) is taken whole, and what the group still leaves of
// the token follows it, so that the pattern reads the line it was made from.
Fragment TokenReader::keyed(std::string_view token, std::string_view key) {
    if (std::optional<std::string> list = key_list(token)) return {std::move(*list), Weight::Structural};
    // The comma that ends a pair of a list written with blanks ("user=alice, action=login") is
    // punctuation, not part of the value; other lines' last pair has none.
    if (token.size() > key.size() + 2 && token.ends_with(',') && token[key.size() + 1] != '"' &&
        token[key.size() + 1] != '\'' && token.find('[') == std::string_view::npos) {
        const std::string k = literal(key);
        const std::string_view value = token.substr(key.size() + 1, token.size() - key.size() - 2);
        return {fmt::format(R"({}[=:](?<{}>[^\s,]*(?:,[^\s,]+)*),?)", k, key_group_name(key, value)),
                Weight::Structural};
    }
    // A stamp in seconds since the epoch with a serial number, in a record's header
    // ("msg=audit(1710253321.123:4821):"): the word before it under the key, the time and the
    // serial in columns of their own.
    if (const auto caps = table_.epoch_serial.captures(token.substr(key.size() + 1)); caps.size() == 5) {
        std::string out = literal(token.substr(0, key.size() + 1));
        out += fmt::format(R"((?<{}>\w+)\()", key_group_name(key, *caps[1]));
        out += groups_.group("Date", kEpochBody) + literal(":") + groups_.group("Serial", R"(\d+)") + literal(")");
        return {out + literal(*caps[4]), Weight::Structural, true};
    }
    std::string_view value = token.substr(key.size() + 1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    const std::string name = key_group_name(key, value);
    const std::string k = literal(key);

    // Other lines may leave the value empty ("uname=").
    std::string group = fmt::format("{}[=:](?<{}>{}|{}|\\S*)", k, name, kDoubleQuoted, kSingleQuoted);
    size_t end = covered(group, token);
    if (end != 0 && end != token.size()) {
        std::string bracketed =
            fmt::format(R"({}[=:](?<{}>\[[^\]]*\]|{}|{}|\S*))", k, name, kDoubleQuoted, kSingleQuoted);
        if (const size_t b = covered(bracketed, token); b > end) {
            group = std::move(bracketed);
            end = b;
        }
    }
    return {group + words(token.substr(end), ""), Weight::Structural};
}

// The group name of a key, and its entry among the columns to show: a facet when the value is of
// a kind that is one (a level, a method).
std::string TokenReader::key_group_name(std::string_view key, std::string_view value) {
    const LogPattern* row = typed(value);
    return groups_.key_name(key, row != nullptr && row->facet);
}

// A comma-joined list of pairs ("user=app,db=orders,app=psql,client=10.0.0.5"): a group per key.
// A value before a comma reads up to that comma, blanks included (an application named
// "pgAdmin 4"), or is quoted; the last one reads up to a blank (a quoted or bracketed one to its
// end); each may be empty. A comma inside a
// quoted value separates nothing. Past the token's share of groups the rest of the list is one
// group. None when the token is one pair.
std::optional<std::string> TokenReader::key_list(std::string_view token) {
    if (!table_.list_key.is_match(token)) return std::nullopt;
    const size_t allowed = groups_.parts_allowed();
    std::vector<size_t> starts{0};
    bool quoted = false;
    // One start past the share: where the rest begins.
    for (size_t i = 0; i < token.size() && starts.size() <= allowed; ++i) {
        if (token[i] == '"' && (i == 0 || token[i - 1] != '\\')) quoted = !quoted;
        if (token[i] == ',' && !quoted && table_.list_key.is_match(token.substr(i + 1))) starts.push_back(i + 1);
    }
    if (starts.size() < 2) return std::nullopt;
    const bool has_rest = starts.size() > allowed;
    const size_t pairs = has_rest ? allowed : starts.size();
    std::string out;
    for (size_t k = 0; k < pairs; ++k) {
        const bool last = k + 1 == starts.size();
        const size_t end = last ? token.size() : starts[k + 1] - 1;  // before the comma
        const std::string_view pair = token.substr(starts[k], end - starts[k]);
        const size_t eq = pair.find('=');
        const std::string_view key = pair.substr(0, eq);
        if (k > 0) out += literal(",");
        // Each value ends at a delimiter of its own: a lazy value that may run to the line's end
        // keeps the engine busy with one more thread per pair on every byte. A value may hold a
        // comma that no key follows ("roles=admin,ops,db=shop"): what follows such a comma holds no
        // "=", unless the sample's own value has one there.
        const std::string_view value = pair.substr(eq + 1);
        const bool eq_after_comma = value.find('=', std::min(value.find(','), value.size())) != std::string_view::npos;
        // The last value reads up to a blank, but for one quoted or bracketed: tags=[a b].
        out += fmt::format("{}=(?<{}>{})", literal(key), key_group_name(key, value),
                           last ? fmt::format(R"((?:{}|{}|\[[^\]]*\])?\S*)", kDoubleQuoted, kSingleQuoted)
                                : fmt::format("{}|[^,]*(?:,[^,{}]*)*", kDoubleQuoted, eq_after_comma ? "" : "="));
    }
    if (has_rest) out += literal(",") + groups_.rest("");
    return out;
}

// A CEF header: its seven fields, each read up to its pipe (blanks and escaped pipes included),
// the severity a facet; then the extension's first pair, which follows the header without a blank.
Fragment TokenReader::cef(std::string_view text, size_t header_end) {
    static constexpr std::string_view kFields[] = {"CefVersion",  "DeviceVendor", "DeviceProduct", "DeviceVersion",
                                                   "SignatureId", "Name",         "Severity"};
    constexpr std::string_view kField = R"((?:[^|\\]|\\.)*)";
    std::string out = literal("CEF:");
    for (const std::string_view field : kFields) {
        const bool severity = field == "Severity";
        out += groups_.group(field, field == kFields[0] ? R"(\d+)" : kField, severity, severity);
        out += literal("|");
    }
    // The extension's pairs differ from event to event: the first may be another or missing.
    if (const std::string_view rest = text.substr(header_end); !rest.empty()) {
        const std::optional<std::string> key = key_of(rest);
        out += "(?:" + (key ? keyed(rest, *key).text : token(rest, "", false).text) + ")?";
    }
    return {std::move(out), Weight::Structural};
}

}  // namespace corvane::regex_helper::pattern
