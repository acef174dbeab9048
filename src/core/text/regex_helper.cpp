#include "core/text/regex_helper.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/base/logging.hpp"
#include "core/text/text_case.hpp"
#include "core/text/utf8.hpp"

namespace corvane {

LogPattern LogPattern::new_(std::string_view name, std::string_view pattern, bool facet, bool visible,
                            bool structural) {
    auto regex = Regex::compile(pattern);
    if (!regex) {
        LOG_ERROR("Built-in token pattern {} does not compile: {}", name, regex.error().message);
        std::abort();
    }
    return LogPattern{std::move(*regex), name, facet, visible, structural};
}

namespace regex_helper {

namespace {

// True when the nesting of containers inside `value` (the value itself counting as one level when it
// is a container) stays within `limit`. Iterative, so a value built deeper than any stack allows is
// still measured safely.
bool nesting_within(const Json& value, int limit) {
    if (!value.is_structured()) return true;
    std::vector<std::pair<const Json*, int>> stack{{&value, 1}};
    while (!stack.empty()) {
        auto [v, level] = stack.back();
        stack.pop_back();
        if (level > limit) return false;
        for (const auto& child : *v) {
            if (child.is_structured()) stack.emplace_back(&child, level + 1);
        }
    }
    return true;
}

std::string compact_text(const Json& value, int remaining_levels) {
    if (!nesting_within(value, remaining_levels)) return {};
    try {
        return to_json_text(value);
    } catch (const std::exception&) {
        return {};
    }
}

// `level` counts the containers entered so far, the same way the JSON reader counts its cap.
void flatten(std::string_view prefix, const Json& value, KeyValues& out, int level) {
    switch (value.type()) {
    case Json::value_t::null:
        out.emplace_back(prefix, "null");
        break;
    case Json::value_t::boolean:
        out.emplace_back(prefix, value.get<bool>() ? "true" : "false");
        break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        out.emplace_back(prefix, to_json_text(value));
        break;
    case Json::value_t::string:
        out.emplace_back(prefix, value.get_ref<const std::string&>());
        break;
    case Json::value_t::array:
    case Json::value_t::binary:
        out.emplace_back(prefix, compact_text(value, kMaxJsonDepth - level));
        break;
    case Json::value_t::object:
        if (level >= kMaxJsonDepth) {
            if (!value.empty()) out.emplace_back(prefix, std::string());
            break;
        }
        for (const auto& [key, member] : value.items()) {
            std::string path;
            if (prefix.empty()) {
                path = key;
            } else {
                path.reserve(prefix.size() + 1 + key.size());
                path.append(prefix).append(".").append(key);
            }
            flatten(path, member, out, level + 1);
        }
        break;
    case Json::value_t::discarded:
        break;
    }
}

// Length of the white-space character at the start of `s`, 0 if there is none.
size_t leading_space(std::string_view s) {
    if (s.empty()) return 0;
    UChar32 c;
    int32_t i = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, int32_t(std::min<size_t>(s.size(), 4)), c);
    return c >= 0 && u_isUWhiteSpace(c) ? size_t(i) : 0;
}

// Length of the white-space character at the end of `s`, 0 if there is none.
size_t trailing_space(std::string_view s) {
    if (s.empty()) return 0;
    const size_t window = std::min<size_t>(s.size(), 4);
    const auto* tail = reinterpret_cast<const uint8_t*>(s.data() + s.size() - window);
    UChar32 c;
    int32_t i = int32_t(window);
    U8_PREV(tail, 0, i, c);
    return c >= 0 && u_isUWhiteSpace(c) ? window - size_t(i) : 0;
}

}  // namespace

void flatten_json(std::string_view prefix, const Json& value, KeyValues& out) { flatten(prefix, value, out, 0); }

std::string capitalize_first(std::string_view text) {
    if (text.empty()) return {};
    UChar32 c;
    int32_t len = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), len, int32_t(std::min<size_t>(text.size(), 4)), c);
    if (c < 0) return std::string(text);

    // Full mapping of the root locale: no language-specific rules (a Turkish i stays out of it).
    UChar src[2];
    int32_t src_len = 0;
    U16_APPEND_UNSAFE(src, src_len, c);
    UChar upper[8];
    UErrorCode err = U_ZERO_ERROR;
    const int32_t upper_len = u_strToUpper(upper, 8, src, src_len, "", &err);
    if (U_FAILURE(err) || upper_len > 8) return std::string(text);

    std::string out;
    out.reserve(text.size() + 8);
    char buf[32];
    int32_t buf_len = 0;
    u_strToUTF8(buf, sizeof buf, &buf_len, upper, upper_len, &err);
    if (U_FAILURE(err)) return std::string(text);
    out.append(buf, size_t(buf_len));
    out.append(text.substr(size_t(len)));
    return out;
}

static std::string_view trim_space(std::string_view text) {
    while (size_t n = leading_space(text)) text.remove_prefix(n);
    while (size_t n = trailing_space(text)) text.remove_suffix(n);
    return text;
}

bool is_json(std::string_view text) {
    text = trim_space(text);
    if (text.empty() || text.front() != '{') return false;
    return parse_json(text).has_value();
}

KeyValues json_columns(std::string_view line) {
    Result<Json> value = parse_json(trim_space(line));
    if (!value) return {};
    KeyValues pairs;
    flatten_json("", *value, pairs);
    KeyValues out;
    out.reserve(pairs.size());
    std::unordered_set<std::string> seen;
    for (auto& p : pairs)
        if (seen.insert(p.first).second) out.push_back(std::move(p));
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Each field becomes a row of the editor, drawn every frame, and a field the pipeline extracts
    // from every line; a line of thousands of fields would make the editor crawl.
    if (out.size() > kMaxJsonColumns) out.resize(kMaxJsonColumns);
    return out;
}

// ------------------------------------------------------------------------------ generation

namespace {

constexpr std::string_view kSpacePlaceholder = "_#_#_#_";
constexpr std::string_view kBrackets = R"(\[.*?\])";
constexpr std::string_view kDoubleQuoted = R"("[^"]*")";
constexpr std::string_view kSingleQuoted = R"('[^']*')";
constexpr std::string_view kKeyValue = R"(^([\w_]+)[=:](.+)$)";
constexpr std::string_view kSeparator = R"(\s+)";
constexpr std::string_view kTailName = "Message";

Regex fixed(std::string_view pattern) {
    auto re = Regex::compile(pattern);
    if (!re) {
        LOG_ERROR("Built-in pattern {} does not compile: {}", pattern, re.error().message);
        std::abort();
    }
    return std::move(*re);
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    if (from.empty()) return std::string(text);
    out.reserve(text.size());
    size_t pos = 0;
    while (true) {
        const size_t at = text.find(from, pos);
        if (at == std::string_view::npos) break;
        out.append(text.substr(pos, at - pos)).append(to);
        pos = at + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

// The separators of tokens are the characters the generated "\s" matches, so that the pattern
// meets the line where its tokens were cut.
bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::vector<std::string_view> split_tokens(std::string_view text) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_separator(text[i])) ++i;
        const size_t start = i;
        while (i < text.size() && !is_separator(text[i])) ++i;
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

// Keys are ASCII word characters (the key test's "\w"), so letters and digits are ASCII here.
std::string base_name_of_key(std::string_view key) {
    std::string out(key);
    for (char& c : out)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    if (out.empty() || (out[0] >= '0' && out[0] <= '9')) out.insert(out.begin(), '_');
    return out;
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The key of a key=value token. A would-be key made only of digits is the hours of a time
// (11:44:49) or a piece of a date or an address, and one followed by "//" is the scheme of a URL:
// neither is a key, or the pattern would hold that value as fixed text.
std::optional<std::string> key_of(const Regex& key_value, std::string_view token) {
    const auto caps = key_value.captures(token);
    if (caps.size() < 3 || !caps[1] || !caps[2]) return std::nullopt;
    if (all_digits(*caps[1]) || caps[2]->starts_with("//")) return std::nullopt;
    return std::string(*caps[1]);
}

// Text that matches itself literally: ASCII punctuation is escaped, control characters are
// written by their code, everything else (the text is valid UTF-8) stands for itself.
std::string literal(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\x{{{:02x}}}", c);
        } else if (c < 0x80 && !std::isalnum(c) && c != '_' && c != ' ') {
            out += '\\';
            out += ch;
        } else {
            out += ch;
        }
    }
    return out;
}

enum class CharClass : uint8_t { Letter, Digit, Word, Space, Other };

CharClass class_of(char32_t c) {
    if (c >= '0' && c <= '9') return CharClass::Digit;
    if (c == '_') return CharClass::Word;
    if (c == ' ' || c == '\t') return CharClass::Space;
    if (c < 0x80) return std::isalpha(int(c)) ? CharClass::Letter : CharClass::Other;
    if (u_isalpha(UChar32(c))) return CharClass::Letter;
    if (u_isdigit(UChar32(c))) return CharClass::Word;
    return CharClass::Other;
}

// The part of a token around its group, made to fit the same part of other lines: punctuation
// stays as written (it is the layout of the log: brackets, colons, dots), while runs of letters
// and digits, which are the values that change from line to line (a level letter, a day, a
// thread id, a source file), become classes. A run right beside the group takes the narrowest
// class that covers it, so that it cannot eat into the group's own value.
//   side: where the group stands, Before (the text precedes the group) or After.
enum class Side : uint8_t { Before, After };
std::string generalised(std::string_view text, Side side) {
    enum class Kind : uint8_t { Word, Blank, Mark };
    struct Run {
        size_t start, end;
        Kind kind;
        bool letters_only, digits_only;
    };
    std::vector<Run> runs;
    for (size_t pos = 0; pos < text.size();) {
        const size_t start = pos;
        const CharClass k = class_of(utf8::decode(text, pos));
        const Kind kind = k == CharClass::Space ? Kind::Blank : k == CharClass::Other ? Kind::Mark : Kind::Word;
        if (!runs.empty() && runs.back().kind == kind) {
            Run& r = runs.back();
            r.end = pos;
            r.letters_only = r.letters_only && k == CharClass::Letter;
            r.digits_only = r.digits_only && k == CharClass::Digit;
        } else {
            runs.push_back({start, pos, kind, k == CharClass::Letter, k == CharClass::Digit});
        }
    }
    std::string out;
    for (size_t i = 0; i < runs.size(); ++i) {
        const Run& r = runs[i];
        if (r.kind == Kind::Blank) {
            out += R"(\s+)";
            continue;
        }
        if (r.kind == Kind::Mark) {
            out += literal(text.substr(r.start, r.end - r.start));
            continue;
        }
        const bool beside_group = side == Side::Before ? i + 1 == runs.size() : i == 0;
        if (!beside_group) {
            out += R"([\pL\pN_]+)";
        } else if (r.letters_only) {
            out += R"(\pL+)";
        } else if (r.digits_only) {
            out += R"(\d+)";
        } else {
            // Before the group as little as will do, so that the group keeps its whole value.
            out += side == Side::Before ? R"([\pL\pN_]+?)" : R"([\pL\pN_]+)";
        }
    }
    return out;
}

// Bytes at the start of `token` that `group` matches, 0 when it matches nothing there.
size_t covered(std::string_view group, std::string_view token) {
    Result<Regex> re = Regex::compile(fmt::format("^(?:{})", group));
    if (!re) return 0;
    const std::optional<MatchRange> m = re->find(token);
    return m ? m->end : 0;
}

// The group of a key=value token: the value is quoted text or a run of non-space characters. A
// value whose spaces were protected may be neither (tags=[a b], msg="a b",): a bracketed
// value is then taken whole, and what the group still leaves of the token follows it, so that the
// pattern reads the line it was made from.
std::string key_group(std::string_view token, std::string_view key, std::string_view name) {
    std::string group = fmt::format("{}[=:](?<{}>{}|{}|\\S+)", key, name, kDoubleQuoted, kSingleQuoted);
    size_t end = covered(group, token);
    if (end == 0 || end == token.size()) return group;
    std::string bracketed =
        fmt::format(R"({}[=:](?<{}>\[[^\]]*\]|{}|{}|\S+))", key, name, kDoubleQuoted, kSingleQuoted);
    if (const size_t b = covered(bracketed, token); b > end) {
        group = std::move(bracketed);
        end = b;
    }
    return group + generalised(token.substr(end), Side::After);
}

// The body of the Level group: every level word, also those the token table does not classify by,
// so that the pattern made from an INFO line also reads the WARNING and CRITICAL lines of its log.
constexpr std::string_view kLevelBody = "(?i)TRACE|DEBUG|INFO|NOTICE|WARNING|WARN|ERROR|CRITICAL|CRIT|FATAL";

// Group names that the tail and the pipeline's own fields of pod lines take.
constexpr std::string_view kTakenNames[] = {kTailName, "Pod", "Container"};

}  // namespace

std::vector<LogPattern> log_patterns() {
    std::vector<LogPattern> t;
    t.reserve(16);
    t.push_back(LogPattern::new_("Date", R"(\d{4}-\d{2}-\d{2}\S*)", false, false, true));
    t.push_back(LogPattern::new_("Date", R"(\d{4}/\d{2}/\d{2}\S*)", false, false, true));
    t.push_back(LogPattern::new_("Date", R"(\d{2}/\d{2}/\d{4}\S*)", false, false, true));
    t.push_back(LogPattern::new_("Date", R"(\d{2}\.\d{2}\.\d{4}\S*)", false, false, true));
    t.push_back(LogPattern::new_("Time", R"(\d{2}:\d{2}:\d{2}\S*)", false, false, true));
    t.push_back(LogPattern::new_("Time", R"(\d{1,2}:\d{2} (AM|PM))", false, false, true));
    t.push_back(LogPattern::new_("Level", R"((?i)INFO|WARN|ERROR|DEBUG|TRACE)", true, true, true));
    t.push_back(LogPattern::new_("Email", R"([a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,})", false, false, true));
    t.push_back(LogPattern::new_(
        "IpAddress", R"(\b(?:\d{1,3}\.){3}\d{1,3}\b|\b([a-fA-F0-9]{1,4}:){7}[a-fA-F0-9]{1,4}\b)", false, false, true));
    t.push_back(LogPattern::new_("HttpMethod", R"(GET|POST|PUT|DELETE|HEAD|OPTIONS|PATCH)", true, true, true));
    t.push_back(LogPattern::new_("Url", R"(https?://[a-zA-Z0-9.-]+(:\d+)?(/[a-zA-Z0-9._%+-]*)*)", false, false, true));
    t.push_back(LogPattern::new_("Hex", R"(0x[a-fA-F0-9]+|[a-fA-F0-9]{32})", false, false, true));
    t.push_back(LogPattern::new_("Brackets", R"(\[.*\])", false, false, true));
    t.push_back(LogPattern::new_("Number", R"(\d+)", false, false, false));
    t.push_back(LogPattern::new_("String", R"(\w+\S*)", false, false, false));
    t.push_back(LogPattern::new_("Other", R"(\S+)", false, false, false));
    return t;
}

Result<GeneratedRegex> generate_regex(std::string_view line) {
    line = line.substr(0, utf8::boundary_at_or_before(line, kMaxSampleBytes));
    const std::vector<LogPattern> table = log_patterns();

    // 1. Quoted and bracketed segments keep their spaces through the split. The text is repaired
    // first: parts of tokens go into the pattern as literals, and a pattern must be valid UTF-8.
    const std::string repaired = utf8::repair(line);
    std::string text = repaired;
    std::vector<std::pair<std::string, std::string>> protections;  // (protected, original)
    for (const std::string_view pattern : {kBrackets, kDoubleQuoted, kSingleQuoted}) {
        const Regex re = fixed(pattern);
        const std::string before = text;
        std::unordered_set<std::string_view> done;
        re.for_each_match(before, [&](MatchRange m) {
            const std::string_view segment = std::string_view(before).substr(m.start, m.end - m.start);
            // Without a space the segment stays as it is; a repeated one was replaced everywhere.
            if (segment.find(' ') == std::string_view::npos || !done.insert(segment).second) return;
            std::string protected_ = replace_all(segment, " ", kSpacePlaceholder);
            text = replace_all(text, segment, protected_);
            protections.emplace_back(std::move(protected_), std::string(segment));
        });
    }

    // 2. Tokens.
    const std::vector<std::string_view> tokens = split_tokens(text);
    const Regex key_value = fixed(kKeyValue);

    // 3. and 4. Classification and assembly.
    std::vector<std::string> groups;
    std::vector<RegexInfo> infos;
    std::map<std::string, size_t> used;
    // Group names given so far, in lower case: a column set holds no two columns whose names
    // differ only in case, and the tail and the pipeline's fields have theirs already.
    std::unordered_set<std::string> taken;
    for (const std::string_view n : kTakenNames) taken.insert(text_case::ascii_lower(n));
    size_t loose_in_a_row = 0;
    for (size_t i = 0; i < tokens.size() && i < kMaxExaminedTokens; ++i) {
        if (loose_in_a_row > 1) break;
        // Undone in reverse: a segment protected inside an earlier protected one comes back first.
        std::string token(tokens[i]);
        for (auto it = protections.rbegin(); it != protections.rend(); ++it) token = replace_all(token, it->first, it->second);

        const std::optional<std::string> key = key_of(key_value, token);
        const LogPattern* row = nullptr;
        for (const LogPattern& p : table) {
            if (p.regex.is_match(token)) {
                row = &p;
                break;
            }
        }
        if (row == nullptr) row = &table.back();  // "\S+" fits every token; kept for safety

        loose_in_a_row = (key || row->structural) ? 0 : loose_in_a_row + 1;
        // Date, Date2, Date3, ...; a name already given (message=... and the tail, date=... and a
        // Date token) takes the next free number.
        const std::string base = key ? base_name_of_key(*key) : std::string(row->name);
        size_t& count = used[base];
        std::string group_name;
        do {
            ++count;
            const std::string unique = count == 1 ? base : fmt::format("{}{}", base, count);
            group_name = key ? capitalize_first(unique) : unique;
        } while (taken.contains(text_case::ascii_lower(group_name)));
        taken.insert(text_case::ascii_lower(group_name));

        if (key) {
            groups.push_back(key_group(token, *key, group_name));
        } else {
            // The row may fit only a part of the token ("[INFO]", "I1214", "main.go:42]"): the
            // rest stands around the group, made to fit the other lines of the log as well.
            const std::string_view body = row->name == "Level" ? kLevelBody : std::string_view(row->regex.as_str());
            std::string before, after;
            if (std::optional<MatchRange> m = fixed(body).find(token)) {
                before = generalised(std::string_view(token).substr(0, m->start), Side::Before);
                after = generalised(std::string_view(token).substr(m->end), Side::After);
            }
            groups.push_back(fmt::format("{}(?<{}>{}){}", before, group_name, body, after));
        }
        if (row->facet || row->visible || key) infos.push_back(RegexInfo{group_name, row->facet});
    }

    // 5. The tail and the whole.
    std::string pattern;
    if (groups.empty()) {
        pattern = fmt::format("(?<{}>.*)", kTailName);
    } else {
        for (size_t g = 0; g < groups.size(); ++g) {
            if (g > 0) pattern += kSeparator;
            pattern += groups[g];
        }
        pattern += fmt::format("\\s?(?<{}>.*)", kTailName);
    }
    Result<Regex> compiled = Regex::compile(pattern);
    if (!compiled) return fail(compiled.error().context("generated pattern"));
    // The engine lets a name stand for two groups; a column set cannot.
    std::unordered_set<std::string_view> names;
    for (const std::string& n : compiled->group_names())
        if (!n.empty() && !names.insert(n).second) return fail(fmt::format("generated pattern: group {} twice", n));
    if (!compiled->is_match(repaired)) return fail("the generated pattern does not read its own sample line");
    GeneratedRegex out{std::move(*compiled), std::move(infos), false};
    out.message_visible = tokens.size() > out.infos.size() + 1;
    return out;
}

}  // namespace regex_helper
}  // namespace corvane
