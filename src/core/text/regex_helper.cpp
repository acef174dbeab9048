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

LogPattern LogPattern::new_(std::string_view name, std::string_view pattern, std::string_view body, bool facet,
                            bool visible, bool structural) {
    auto regex = Regex::compile(fmt::format("^(?:{})$", pattern));
    if (!regex) {
        LOG_ERROR("Built-in token pattern {} does not compile: {}", name, regex.error().message);
        std::abort();
    }
    return LogPattern{std::move(*regex), std::string(body), name, facet, visible, structural};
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
//
// A sample line is cut into tokens at white space; a bracketed or quoted segment stays in its
// token whatever blanks it holds. Each token becomes a piece of the pattern in which every value
// (every run of letters and digits) lies in a named group and only punctuation and blanks stand
// as written, so that the columns show everything that varies. A group reads the whole family of
// its value, not the sample's shape of it: any path, any dotted name, "-" for an empty value, a
// bracketed segment that other lines leave out.

namespace {

constexpr std::string_view kTailName = "Message";
constexpr std::string_view kBracketsName = "Brackets";
constexpr std::string_view kSeparator = R"(\s+)";
// A key before "=" may hold dots and hyphens (audit-ID=..., http.status=...); before ":" it is a
// word, so that a host and port or a file and line is no key and value.
constexpr std::string_view kKeyValue = R"(^(?:(\w[\w.\-]*)=|(\w+):)(.+)$)";
// Where the next pair of a comma-joined list starts: "user=app,db=orders".
constexpr std::string_view kListKey = R"(^\w[\w.\-]*=)";
constexpr std::string_view kDoubleQuoted = R"("[^"]*")";
constexpr std::string_view kSingleQuoted = R"('[^']*')";

// Every level word of the common logging libraries, so that the pattern made from an INFO line
// also reads the other lines of its log: syslog's names, Python's, Java's (log4j and logback,
// java.util.logging), Go's (zap's DPANIC, logrus's four-letter cuts such as ERRO and DEBU), and
// .NET's (its full names, its console's trce/dbug/fail and the three-letter VRB, WRN, FTL). Whole
// words only: INFORMATION is no INFO followed by more. java.util.logging's FINE and CONFIG and
// .NET's fail are levels only as those libraries write them; in other cases they are words of a
// message ("fine", "Config").
// zerolog's console writes TRC, PNC and "???" (no level), winston's npm levels add http and silly
// (lower case only: "HTTP" is a word of messages), PHP writes "Fatal error", "Parse error" and
// Deprecated.
constexpr std::string_view kLevelBody =
    "(?:(?:Fatal error|Parse error|(?i:TRACE|TRAC|TRCE|TRC|VERBOSE|VRB|DEBUG|DEBU|DBUG|DBG|INFORMATIONAL|INFORMATION|"
    "INFO|INF|NOTICE|WARNING|WARN|WRN|ERROR|ERRO|ERR|CRITICAL|CRIT|FATAL|FATA|FTL|SEVERE|ALERT|EMERGENCY|EMERG|"
    "DPANIC|PANIC|PANI|PNC)|FINEST|FINER|FINE|CONFIG|FAIL|fail|Deprecated|DEPRECATED|http|silly)\\b|\\?\\?\\?)";

// A time stamp in seconds since the epoch (with a fraction, or written as a float by a JSON-less
// encoder) or in milliseconds.
constexpr std::string_view kEpochBody = R"(\d{13}|\d{10}(?:\.\d+)?|\d\.\d+e\+\d{2})";
// A zone written after the time of day ("14:22:01 UTC", "14:22:01 +0100"): the common abbreviations
// only, so that a level word ("WARN") or a plain word after a time is never read as one.
constexpr std::string_view kZoneBody =
    R"((?:UTC|GMT|Z|[ECW]ES?T|[ECMP][SD]T|BST|IST|MSK|JST|KST|HKT|SGT|AE[SD]T|NZ[SD]T|[+-]\d{2}:?\d{2})\b)";
// Key=value pairs of a header, however many, read together.
constexpr std::string_view kHeaderPairs = R"([\w.\-]+=\S*(?:\s+[\w.\-]+=\S*)*)";
// A Rust target, "crate::module::item".
constexpr std::string_view kTargetBody = R"(\w+(?:::\w+)*)";
// The spans before a Rust target: "request{id=7 path=/a}:db{}:".
constexpr std::string_view kSpans = R"((?:(?<{}>[^\s{{}}:]*\{{[^}}]*\}}(?::[^\s{{}}:]*\{{[^}}]*\}})*):\s+)?)";

// The time of day after a date, with its fraction and zone.
constexpr std::string_view kClockTail = R"((?:T\d{1,2}:\d{2}(?::\d{2}(?:[.,]\d+)?)?(?:Z|[+-]\d{2}(?::?\d{2})?)?)?)";
constexpr std::string_view kClock = R"(\d{1,2}:\d{2}:\d{2}(?:[.,]\d+)?)";
constexpr std::string_view kMonth = "(?i:(?:jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*)";
constexpr std::string_view kWeekday = "(?i:(?:mon|tue|wed|thu|fri|sat|sun)[a-z]*)";

// Group names that the tail and the pipeline's own fields of pod lines take.
constexpr std::string_view kTakenNames[] = {kTailName, "Pod", "Container"};

// Only ASCII blanks separate tokens: they are what the generated "\s" matches, so that the
// pattern meets the line where its tokens were cut.
bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool is_word_byte(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c >= 0x80 || std::isalnum(c) || c == '_';
}

// Punctuation around a value that is the layout of the log, not part of the value: "(root)",
// "ERROR:", "*17", "main.go:42]". A dash, a slash or a dot may start or end a value ("-",
// "/healthz", "example.org.") and stays in it.
bool is_leading_frame(char c) { return std::string_view("([{<*#:,;|=>!?\"'`").find(c) != std::string_view::npos; }
bool is_trailing_frame(char c) { return std::string_view(")]}>:,;|!?\"'`").find(c) != std::string_view::npos; }

// Inside a token, these separate parts that are values of their own: "10.0.0.1:5432",
// "4821#4821", "INFO:app.db:ready".
constexpr std::string_view kPartDelimiters = ":#|";

std::string_view trim_separators(std::string_view s) {
    while (!s.empty() && is_separator(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_separator(s.back())) s.remove_suffix(1);
    return s;
}

bool has_separator(std::string_view s) { return std::any_of(s.begin(), s.end(), is_separator); }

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

// A body with its "%" replaced by the characters the value stops at.
std::string stopped(std::string_view body, std::string_view stop) {
    const size_t at = body.find('%');
    if (at == std::string_view::npos) return std::string(body);
    return std::string(body.substr(0, at)) + literal(stop) + std::string(body.substr(at + 1));
}

// Keys are ASCII word characters (the key test's "\w"), so letters and digits are ASCII here.
std::string base_name_of_key(std::string_view key) {
    std::string out(key);
    for (char& c : out)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    if (out.empty() || (out[0] >= '0' && out[0] <= '9')) out.insert(out.begin(), '_');
    return out;
}

bool has_letter(std::string_view s) {
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; });
}

Regex fixed(std::string_view pattern) {
    auto re = Regex::compile(pattern);
    if (!re) {
        LOG_ERROR("Built-in pattern {} does not compile: {}", pattern, re.error().message);
        std::abort();
    }
    return std::move(*re);
}

// Bytes at the start of `token` that `group` matches, 0 when it matches nothing there.
size_t covered(std::string_view group, std::string_view token) {
    Result<Regex> re = Regex::compile(fmt::format("^(?:{})", group));
    if (!re) return 0;
    const std::optional<MatchRange> m = re->find(token);
    return m ? m->end : 0;
}

// Where the bracketed or quoted segments of a text end. A square bracket opens one anywhere; a
// quotation mark only at the start of a token or after punctuation, so that the apostrophe of
// "don't" opens nothing. A segment ends at the next closing character.
class Segments {
public:
    explicit Segments(std::string_view text)
        : text_(text), last_bracket_(text.rfind(']')), last_double_(text.rfind('"')), last_single_(text.rfind('\'')) {}

    // End (one past the closing character) of the segment opening at `pos`, npos when none does.
    // `token_start` is where the token holding `pos` starts.
    size_t end_at(size_t pos, size_t token_start) const {
        const char c = text_[pos];
        size_t last = std::string_view::npos;
        if (c == '[') {
            last = last_bracket_;
        } else if (c == '"' || c == '\'') {
            if (pos > token_start && is_word_byte(text_[pos - 1])) return std::string_view::npos;
            last = c == '"' ? last_double_ : last_single_;
        } else {
            return std::string_view::npos;
        }
        // No closing character further on: nothing to look for (keeps the scan linear).
        if (last == std::string_view::npos || last <= pos) return std::string_view::npos;
        return text_.find(c == '[' ? ']' : c, pos + 1) + 1;
    }

private:
    std::string_view text_;
    size_t last_bracket_, last_double_, last_single_;
};

struct Span {
    size_t start, end;
};

// The length of a CEF header at the start of `text` ("CEF:0|vendor|product|version|id|name|
// severity|"), through its seventh pipe; 0 when there is none. Its fields may hold blanks, and a
// pipe escaped as "\|".
size_t cef_header_end(std::string_view text) {
    if (!text.starts_with("CEF:")) return 0;
    size_t i = 4;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == 4 || i >= text.size() || text[i] != '|') return 0;
    int pipes = 0;
    for (; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '|' && ++pipes == 7) {
            return i + 1;
        }
    }
    return 0;
}

std::vector<Span> split_tokens(std::string_view text) {
    const Segments segments(text);
    std::vector<Span> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_separator(text[i])) ++i;
        const size_t start = i;
        // A CEF header is one token whatever blanks its fields hold.
        i += cef_header_end(text.substr(start));
        while (i < text.size() && !is_separator(text[i])) {
            const size_t end = segments.end_at(i, start);
            i = end == std::string_view::npos ? i + 1 : end;
        }
        if (i > start) out.push_back({start, i});
    }
    return out;
}

// The parts of a token: bracketed segments, quoted segments and the bare text between them.
struct Element {
    enum class Kind : uint8_t { Bare, Bracket, Quote } kind;
    std::string_view text;  // without the brackets or quotation marks
    char open = 0;
};

std::vector<Element> elements_of(std::string_view token) {
    const Segments segments(token);
    std::vector<Element> out;
    size_t bare = 0;
    for (size_t i = 0; i < token.size();) {
        const size_t end = segments.end_at(i, 0);
        if (end == std::string_view::npos) {
            ++i;
            continue;
        }
        if (i > bare) out.push_back({Element::Kind::Bare, token.substr(bare, i - bare)});
        const auto kind = token[i] == '[' ? Element::Kind::Bracket : Element::Kind::Quote;
        out.push_back({kind, token.substr(i + 1, end - i - 2), token[i]});
        i = bare = end;
    }
    if (bare < token.size()) out.push_back({Element::Kind::Bare, token.substr(bare)});
    return out;
}

// Parts of a token split at ":", "#" or "|", with the delimiters between them.
struct Parts {
    std::vector<std::string_view> parts;
    std::string delimiters;
};

// Length of a time of day ("14:22:01", "14:22:01.1234") at the start of `text` that a delimiter or
// the end follows; 0 when there is none.
size_t clock_at(std::string_view text) {
    const auto digits = [&](size_t at, size_t min, size_t max) {
        size_t n = 0;
        while (at + n < text.size() && n < max && std::isdigit(static_cast<unsigned char>(text[at + n]))) ++n;
        return n >= min ? n : 0;
    };
    size_t i = digits(0, 1, 2);
    for (int k = 0; k < 2 && i > 0; ++k) {
        const size_t n = i < text.size() && text[i] == ':' ? digits(i + 1, 2, 2) : 0;
        i = n == 0 ? 0 : i + 1 + n;
    }
    if (i == 0) return 0;
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        const size_t n = digits(i + 1, 1, 9);
        if (n > 0) i += 1 + n;
    }
    return i == text.size() || kPartDelimiters.find(text[i]) != std::string_view::npos ? i : 0;
}

Parts split_parts(std::string_view text) {
    Parts out;
    size_t start = 0;
    // A time glued to the fields after it ("14:22:01.123:INFO:...", "14:22:01.1234|INFO|...") is one
    // part, not three numbers.
    if (const size_t clock = clock_at(text); clock > 0 && clock < text.size()) {
        out.parts.push_back(text.substr(0, clock));
        out.delimiters += text[clock];
        start = clock + 1;
    }
    for (size_t i = start; i < text.size(); ++i) {
        if (kPartDelimiters.find(text[i]) == std::string_view::npos) continue;
        out.parts.push_back(text.substr(start, i - start));
        out.delimiters += text[i];
        start = i + 1;
    }
    out.parts.push_back(text.substr(start));
    return out;
}

bool bracket_alone(std::string_view token) {
    const std::vector<Element> elements = elements_of(token);
    return elements.size() == 1 && elements[0].kind == Element::Kind::Bracket;
}

// How a piece counts for the rule that ends the assembly after two loose tokens in a row.
enum class Weight : uint8_t { Neutral, Loose, Structural };

struct Fragment {
    std::string text;
    Weight weight = Weight::Neutral;
};

// A date or time written as several words ("Mar 12 14:22:01", "Tue Mar 12 14:22:01.123 2024",
// "12/Mar/2024:14:22:01 +0000"), or one of the table's, found at the start of a text.
struct Temporal {
    std::string_view name;
    Regex start;       // anchored at the start of the text
    std::string body;  // what the pattern reads: the family, not the sample's spelling
    bool in_line;      // tried on the tokens of the line (otherwise only inside brackets and quotes)
};

std::vector<Temporal> temporals(const std::vector<LogPattern>& table) {
    std::vector<Temporal> out;
    const auto add = [&](std::string_view name, const std::string& recognise, const std::string& body, bool in_line) {
        out.push_back({name, fixed("^(?:" + recognise + ")"), body, in_line});
    };
    // Names of days and months are read as ASCII letters: these logs write them in English, and a
    // Unicode letter class would cost milliseconds to compile in every pattern that holds it.
    const std::string clock(kClock), month(kMonth), weekday(kWeekday);
    // Each form is written twice, once to recognise it (real names of days and months) and once to
    // read it in other lines (any name); a form with the time of day comes before the same form
    // without it, so that a date and the time beside it are one column.
    const auto with_time = [&](const std::string& day, const std::string& day_body, const std::string& time) {
        add("Date", day + time, day_body + time, true);
        add("Date", day, day_body, true);
    };
    // "Tue, 12 Mar 2024 14:22:01 GMT", the date of mail and HTTP headers.
    add("Date", weekday + R"(,\s+\d{1,2}\s+)" + month + R"(\s+\d{4}\s+)" + clock + R"((?:\s+(?:GMT|UTC|[+-]\d{4}))?)",
        R"([A-Za-z]+,\s+\d{1,2}\s+[A-Za-z]+\s+\d{4}\s+)" + clock + R"((?:\s+(?:GMT|UTC|[+-]\d{4}))?)", true);
    add("Date", weekday + R"(\s+)" + month + R"(\s+\d{1,2}\s+)" + clock + R"((?:\s+\d{4})?)",
        R"([A-Za-z]+\s+[A-Za-z]+\s+\d{1,2}\s+)" + clock + R"((?:\s+\d{4})?)", true);
    // "Mar 12, 2024 2:22:01 PM", the first line of java.util.logging's default format.
    const std::string am_pm_clock = R"(\d{1,2}:\d{2}(?::\d{2})?(?:\s*(?i:AM|PM))?)";
    with_time(month + R"(\s+\d{1,2},\s+\d{4})", R"([A-Za-z]+\s+\d{1,2},\s+\d{4})", R"(\s+)" + am_pm_clock);
    // "Mar 12 2024 14:22:01".
    add("Date", month + R"(\s+\d{1,2}\s+\d{4}\s+)" + clock, R"([A-Za-z]+\s+\d{1,2}\s+\d{4}\s+)" + clock, true);
    add("Date", month + R"(\s+\d{1,2}\s+)" + clock, R"([A-Za-z]+\s+\d{1,2}\s+)" + clock, true);
    add("Date", R"(\d{1,2}\s+)" + month + R"(\s+\d{4}\s+)" + clock, R"(\d{1,2}\s+[A-Za-z]+\s+\d{4}\s+)" + clock, true);
    // "12-Mar-2024 14:22:01.123" and "2024-Mar-12 14:22:01".
    with_time(R"(\d{1,2}-)" + month + R"(-\d{4})", R"(\d{1,2}-[A-Za-z]+-\d{4})", R"((?:\s+|:))" + clock);
    with_time(R"(\d{4}-)" + month + R"(-\d{1,2})", R"(\d{4}-[A-Za-z]+-\d{1,2})", R"(\s+)" + clock);
    add("Date", R"(\d{1,2}/)" + month + R"(/\d{4}:)" + clock + R"(\s+[+-]\d{4})",
        R"(\d{1,2}/[A-Za-z]+/\d{4}:)" + clock + R"(\s+[+-]\d{4})", true);
    // "12/Mar/2024 14:22:01", a Python web server's access line.
    add("Date", R"(\d{1,2}/)" + month + R"(/\d{4}\s+)" + clock, R"(\d{1,2}/[A-Za-z]+/\d{4}\s+)" + clock, true);
    const std::string spaced = R"(\d{4}[-/.]\d{2}[-/.]\d{2}\s+)" + clock + R"((?:\s*(?:Z|[+-]\d{2}(?::?\d{2})?|UTC))?)";
    add("Date", spaced, spaced, false);
    const std::string am_pm = R"(\d{1,2}:\d{2}(?::\d{2})?\s*(?i:AM|PM))";
    add("Time", am_pm, am_pm, true);
    for (const LogPattern& p : table)
        if (p.name == "Date" || p.name == "Time") add(p.name, p.body, p.body, false);
    return out;
}

// Names of the groups, unique also when compared without regard to letter case: Date, Date2, ...
class Names {
public:
    Names() {
        for (const std::string_view n : kTakenNames) taken_.insert(text_case::ascii_lower(n));
    }
    std::string take(std::string_view base, bool capitalise) {
        size_t& count = used_[std::string(base)];
        std::string name;
        do {
            ++count;
            const std::string unique = count == 1 ? std::string(base) : fmt::format("{}{}", base, count);
            name = capitalise ? capitalize_first(unique) : unique;
        } while (taken_.contains(text_case::ascii_lower(name)));
        taken_.insert(text_case::ascii_lower(name));
        return name;
    }

private:
    std::map<std::string, size_t> used_;
    std::unordered_set<std::string> taken_;
};

class Generator {
public:
    Generator()
        : table_(log_patterns()),
          temporals_(temporals(table_)),
          key_value_(fixed(kKeyValue)),
          list_key_(fixed(kListKey)),
          level_(fixed(fmt::format("^(?:{})$", kLevelBody))),
          channel_level_(fixed(fmt::format(R"(^[^\s.:]+\.(?:{})$)", kLevelBody))),
          epoch_(fixed(fmt::format("^(?:{})$", kEpochBody))),
          tag_(fixed(R"(^[A-Za-z_][\w.\-/]*\[\d+\]:$)")),
          zone_(fixed(fmt::format("^(?:{})$", kZoneBody))),
          priority_(fixed(R"(^<\d{1,3}>)")),
          request_target_(fixed(R"(^(?:https?://\S+|/\S*|[\w.\-]+:\d+)$)")),
          klog_(fixed(R"(^[DIWEF]\d{4}$)")) {}

    Result<GeneratedRegex> run(std::string_view line);

private:
    struct Piece {
        std::string text;
        bool optional;  // may be missing alone
    };

    const LogPattern& row_named(std::string_view name) const {
        return *std::find_if(table_.begin(), table_.end(), [&](const LogPattern& p) { return p.name == name; });
    }
    // The first row other than the two that take any token (String, Other) that fits all of `text`.
    // Once the line has its level, a level word further on is a word of the message ("Uncaught
    // Error: ..."), not a second level.
    const LogPattern* typed(std::string_view text) const {
        for (size_t i = 0; i + 2 < table_.size(); ++i)
            if (!(level_taken_ && table_[i].name == "Level") && table_[i].regex.is_match(text)) return &table_[i];
        return nullptr;
    }
    const LogPattern& loose_row(std::string_view text) const {
        return row_named(!text.empty() && is_word_byte(text.front()) ? "String" : "Other");
    }

    std::string group(std::string_view base, std::string_view body, bool facet = false, bool visible = false) {
        ++groups_;
        if (base == "Level") level_taken_ = true;
        std::string name = names_.take(base, false);
        if (facet || visible) infos_.push_back(RegexInfo{name, facet});
        return fmt::format("(?<{}>{})", name, body);
    }
    std::string group(const LogPattern& row, std::string_view stop) {
        return group(row.name, stopped(row.body, stop), row.facet, row.visible);
    }

    // The first date or time at the start of `text` that ends where a word ends; its length.
    std::optional<std::pair<const Temporal*, size_t>> temporal_at(std::string_view text, bool in_line_only) const {
        for (const Temporal& t : temporals_) {
            if (in_line_only && !t.in_line) continue;
            const std::optional<MatchRange> m = t.start.find(text);
            if (!m || m->end == 0) continue;
            if (m->end < text.size() && is_word_byte(text[m->end])) continue;
            return std::make_pair(&t, m->end);
        }
        return std::nullopt;
    }

    std::optional<std::string> key_of(std::string_view token) const;
    // A level word standing alone as a token, framed or not ("INFO", "[info]", "WARN:").
    bool level_alone(std::string_view t) const {
        while (!t.empty() && std::string_view("[(<").find(t.front()) != std::string_view::npos) t.remove_prefix(1);
        while (!t.empty() && std::string_view("]):>,").find(t.back()) != std::string_view::npos) t.remove_suffix(1);
        return t.size() > 1 && level_.is_match(trim_separators(t));
    }
    // Where the punctuation after a level of two words at token `i` starts ("Fatal error:").
    std::optional<size_t> level_of_two_words(std::string_view text, const std::vector<Span>& tokens, size_t i,
                                             size_t window) const {
        if (level_taken_ || i + 1 >= window || tokens[i + 1].start != tokens[i].end + 1 || text[tokens[i].end] != ' ') return std::nullopt;
        size_t end = tokens[i + 1].end;
        while (end > tokens[i + 1].start && is_trailing_frame(text[end - 1])) --end;
        if (!level_.is_match(text.substr(tokens[i].start, end - tokens[i].start))) return std::nullopt;
        return end;
    }
    Fragment keyed(std::string_view token, std::string_view key);
    std::string key_group_name(std::string_view key, std::string_view value);
    std::optional<std::string> key_list(std::string_view token);
    Fragment cef(std::string_view token, size_t header_end);
    Fragment core(std::string_view text, std::string_view stop, bool first);
    std::optional<std::string> composite(std::string_view text, std::string_view stop);
    // Whether `core` makes of `text` more than a plain word.
    bool known(std::string_view text, bool first) const;
    bool splits(const Parts& p) const;
    Fragment bare(std::string_view text, std::string_view stop, bool first);
    Fragment bracketed(std::string_view content);
    Fragment quoted(std::string_view content, char quote);
    Fragment token(std::string_view text, std::string_view stop, bool first);
    std::string words(std::string_view text, std::string_view stop);

    const std::vector<LogPattern> table_;
    const std::vector<Temporal> temporals_;
    const Regex key_value_, list_key_, level_, channel_level_, epoch_, tag_, zone_, priority_, request_target_, klog_;
    Names names_;
    std::vector<RegexInfo> infos_;
    // Groups written so far: the pattern's cost and its list of columns are bounded by them.
    size_t groups_ = 0;
    bool level_taken_ = false;

    // How many values of one token (pairs of a list, parts split at ":", words) get a group of
    // their own; the rest of the token is one more group.
    size_t parts_allowed() const {
        const size_t left = groups_ < kMaxGeneratedGroups ? kMaxGeneratedGroups - groups_ : 0;
        return std::clamp<size_t>(left, 2, kMaxTokenGroups);
    }
    std::string rest_group(std::string_view stop);
};

// The key of a key=value token. A would-be key without a letter is the hours of a time
// (11:44:49) or a piece of a date or an address, one followed by "//" is the scheme of a URL, and
// a level word is the level of "WARNING:root:..." : none is a key, or the pattern would hold that
// value as fixed text.
std::optional<std::string> Generator::key_of(std::string_view token) const {
    const auto caps = key_value_.captures(token);
    if (caps.size() < 4 || !caps[3]) return std::nullopt;
    const std::optional<std::string_view> key = caps[1] ? caps[1] : caps[2];
    if (!key || !has_letter(*key) || caps[3]->starts_with("//") || caps[3]->starts_with(":") || level_.is_match(*key))
        return std::nullopt;
    return std::string(*key);
}

// The group of a key=value token: the value is quoted text or a run of non-space characters. A
// bracketed value with blanks (tags=[a b]) is taken whole, and what the group still leaves of
// the token follows it, so that the pattern reads the line it was made from.
Fragment Generator::keyed(std::string_view token, std::string_view key) {
    if (std::optional<std::string> list = key_list(token)) return {std::move(*list), Weight::Structural};
    std::string_view value = token.substr(key.size() + 1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    const std::string name = key_group_name(key, value);
    const std::string k = literal(key);

    std::string group = fmt::format("{}[=:](?<{}>{}|{}|\\S+)", k, name, kDoubleQuoted, kSingleQuoted);
    size_t end = covered(group, token);
    if (end != 0 && end != token.size()) {
        std::string bracketed =
            fmt::format(R"({}[=:](?<{}>\[[^\]]*\]|{}|{}|\S+))", k, name, kDoubleQuoted, kSingleQuoted);
        if (const size_t b = covered(bracketed, token); b > end) {
            group = std::move(bracketed);
            end = b;
        }
    }
    return {group + words(token.substr(end), ""), Weight::Structural};
}

// The group name of a key, and its entry among the columns to show: a facet when the value is of
// a kind that is one (a level, a method).
std::string Generator::key_group_name(std::string_view key, std::string_view value) {
    const LogPattern* row = typed(value);
    ++groups_;
    std::string name = names_.take(base_name_of_key(key), true);
    infos_.push_back(RegexInfo{name, row != nullptr && row->facet});
    return name;
}

// A comma-joined list of pairs ("user=app,db=orders,app=psql,client=10.0.0.5"): a group per key.
// A value before a comma reads up to that comma, blanks included (an application named
// "pgAdmin 4"), or is quoted; the last one reads up to a blank; each may be empty. A comma inside a
// quoted value separates nothing. Past the token's share of groups the rest of the list is one
// group. None when the token is one pair.
std::optional<std::string> Generator::key_list(std::string_view token) {
    if (!list_key_.is_match(token)) return std::nullopt;
    const size_t allowed = parts_allowed();
    std::vector<size_t> starts{0};
    bool quoted = false;
    // One start past the share: where the rest begins.
    for (size_t i = 0; i < token.size() && starts.size() <= allowed; ++i) {
        if (token[i] == '"') quoted = !quoted;
        if (token[i] == ',' && !quoted && list_key_.is_match(token.substr(i + 1))) starts.push_back(i + 1);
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
        // keeps the engine busy with one more thread per pair on every byte.
        out += fmt::format("{}=(?<{}>{})", literal(key), key_group_name(key, pair.substr(eq + 1)),
                           last ? R"(\S*)" : fmt::format("{}|[^,]*", kDoubleQuoted));
    }
    if (has_rest) out += literal(",") + rest_group("");
    return out;
}

// The rest of a token past its share of groups, up to `stop` (or a blank).
std::string Generator::rest_group(std::string_view stop) { return group("Rest", stopped(R"([^\s%]*)", stop)); }

// A CEF header: its seven fields, each read up to its pipe (blanks and escaped pipes included),
// the severity a facet; then the extension's first pair, which follows the header without a blank.
Fragment Generator::cef(std::string_view text, size_t header_end) {
    static constexpr std::string_view kFields[] = {"CefVersion",  "DeviceVendor", "DeviceProduct", "DeviceVersion",
                                                   "SignatureId", "Name",         "Severity"};
    constexpr std::string_view kField = R"((?:[^|\\]|\\.)*)";
    std::string out = literal("CEF:");
    for (const std::string_view field : kFields) {
        const bool severity = field == "Severity";
        out += group(field, field == kFields[0] ? R"(\d+)" : kField, severity, severity);
        out += literal("|");
    }
    if (const std::string_view rest = text.substr(header_end); !rest.empty()) {
        const std::optional<std::string> key = key_of(rest);
        out += key ? keyed(rest, *key).text : token(rest, "", false).text;
    }
    return {std::move(out), Weight::Structural};
}

// A text of several words (the rest of a token after its key's value, the rest of a bracketed
// segment after its date): blanks as "\s+", each word a token of its own.
std::string Generator::words(std::string_view text, std::string_view stop) {
    std::string out;
    size_t pos = 0;
    const size_t allowed = parts_allowed();
    size_t count = 0;
    for (const Span& s : split_tokens(text)) {
        if (s.start > pos) out += kSeparator;
        if (++count > allowed) {
            // The rest, blanks and segments included, up to the stop.
            out += group("Rest", stop.empty() ? std::string(R"((?:\[[^\]]*\]|"[^"]*"|\S)*)") : stopped("[^%]*", stop));
            return out;
        }
        out += token(text.substr(s.start, s.end - s.start), stop, false).text;
        pos = s.end;
    }
    if (pos < text.size()) out += kSeparator;
    return out;
}

// A value without blanks, framing or segments: a row that fits it whole, or parts split at
// ":", "#" or "|" of which one is a known kind, or else a word taking the whole of it.
//   stop: the character after the value, which it must not take (unless the value holds it).
Fragment Generator::core(std::string_view text, std::string_view stop, bool first) {
    if (text.find_first_of(stop) != std::string_view::npos) stop = {};
    if (first && klog_.is_match(text)) {
        std::string level = group("Level", "[DIWEF]", true, true);
        return {level + group("Date", R"(\d{4})"), Weight::Structural};
    }
    // "-" stands for an empty value: a column, but no sign of where the line's structure ends.
    if (text == "-") return {group(row_named("Other"), stop), Weight::Neutral};
    // A channel and its level: "app.INFO".
    if (!level_taken_ && channel_level_.is_match(text)) {
        std::string out = group("Channel", R"([^\s.:]+)");
        return {out + R"(\.)" + group(row_named("Level"), stop), Weight::Structural};
    }
    if (const LogPattern* row = typed(text)) {
        std::string out;
        // Lines inside a span write it before the target.
        if (row->name == "Target") out = fmt::format(kSpans, names_.take("Span", false));
        return {out + group(*row, stop), row->structural ? Weight::Structural : Weight::Loose};
    }
    if (std::optional<std::string> parts = composite(text, stop)) return {std::move(*parts), Weight::Structural};
    return {group(loose_row(text), stop), Weight::Loose};
}

// Only the parts that would get a group of their own are looked at.
bool Generator::splits(const Parts& p) const {
    const auto end = p.parts.begin() + std::ptrdiff_t(std::min(p.parts.size(), kMaxTokenGroups));
    return !p.delimiters.empty() && std::any_of(p.parts.begin(), end, [&](std::string_view part) { return typed(part) != nullptr; });
}

bool Generator::known(std::string_view text, bool first) const {
    return text == "-" || typed(text) || (first && klog_.is_match(text)) || channel_level_.is_match(text) ||
           splits(split_parts(text));
}

std::optional<std::string> Generator::composite(std::string_view text, std::string_view stop) {
    const Parts p = split_parts(text);
    if (!splits(p)) return std::nullopt;
    const size_t allowed = parts_allowed();
    std::string out;
    for (size_t k = 0; k < p.parts.size(); ++k) {
        if (k == allowed) {
            out += rest_group(stop);
            break;
        }
        const std::string_view part = p.parts[k];
        const std::string_view part_stop = k < p.delimiters.size() ? std::string_view(p.delimiters).substr(k, 1) : stop;
        if (part.empty()) {
            // Empty in the sample ("[myid:]"), filled in other lines.
            out += group(row_named("Other").name, stopped(R"([^\s%]*)", part_stop));
        } else {
            const LogPattern* row = part == "-" ? &row_named("Other") : typed(part);
            if (row == nullptr) row = &loose_row(part);
            // A closed list of words (levels, methods) between delimiters reads any word there:
            // "[core:trace5]" beside "[core:error]". Any part may be empty in other lines.
            const std::string_view body = row->facet ? R"([^\s%]+)" : std::string_view(row->body);
            out += group(row->name, "(?:" + stopped(body, part_stop) + ")?", row->facet, row->visible);
        }
        if (k < p.delimiters.size()) out += literal(p.delimiters.substr(k, 1));
    }
    return out;
}

Fragment Generator::bare(std::string_view text, std::string_view stop, bool first) {
    // zerolog's "???".
    if (!level_taken_ && level_.is_match(text)) return {group(row_named("Level"), stop), Weight::Structural};
    // An empty pair of braces, parentheses or angle brackets is a field left empty ("{}", the
    // query id of a line outside a query): other lines fill it.
    for (const std::string_view pair : {"{}", "()", "<>"}) {
        if (text != pair) continue;
        const std::string close = literal(pair.substr(1));
        return {literal(pair.substr(0, 1)) + group(kBracketsName, fmt::format("[^{}]*", close)) + close, Weight::Neutral};
    }
    // Punctuation alone within a token ("()", "--", "->") is layout; a dash alone is an empty value.
    if (text != "-" && std::none_of(text.begin(), text.end(), is_word_byte)) return {literal(text), Weight::Neutral};
    size_t a = 0, b = text.size();
    // Where the punctuation that other lines may leave out starts.
    size_t optional_from = text.size();
    bool paired = false;
    while (a < b && is_leading_frame(text[a])) ++a;
    while (b > a && is_trailing_frame(text[b - 1])) --b;
    if (!known(text.substr(a, b - a), first && a == 0)) {
        // A plain word keeps its punctuation ("open()", "#tag"), which differs from line to line,
        // but for a pair around it ("(root)") and the colon or comma after it ("kernel:"). That
        // colon or comma is the sample's own: the first word of a message ("Hostname:",
        // "InnoDB:") is often followed by one, the same word of other lines is not.
        a = 0;
        b = text.size();
        while (b > a && std::string_view(":,;").find(text[b - 1]) != std::string_view::npos) --b;
        optional_from = b;
        constexpr std::string_view kOpen = "([{<\"'", kClose = ")]}>\"'";
        const size_t pair = kOpen.find(text[a]);
        if (b - a >= 3 && pair != std::string_view::npos && pair == kClose.find(text[b - 1])) {
            ++a;
            --b;
            paired = true;
        }
    }
    Fragment f = core(text.substr(a, b - a), b < text.size() ? text.substr(b, 1) : stop, first && a == 0);
    // Other lines may leave the pair empty ("{}" beside "{a1b2}").
    if (paired) f.text = "(?:" + f.text + ")?";
    f.text = literal(text.substr(0, a)) + f.text + literal(text.substr(b, optional_from - b));
    if (optional_from < text.size()) f.text += "(?:" + literal(text.substr(optional_from)) + ")?";
    return f;
}

// A bracketed segment: its content without the padding, as one value when it is one (a level, a
// date and time written with blanks, a number) or a few joined by ":" ("core:error"), as a date
// and the words after it ("2024-03-12T14:22:01.123456 #4821"), and otherwise whole as Brackets.
// A value alone in brackets reads whatever other lines put there up to the closing bracket (a
// level the list does not know, a thread id with a dash), named after its kind.
Fragment Generator::bracketed(std::string_view content) {
    constexpr std::string_view kAny = R"([^\]]*?)";
    const std::string_view text = trim_separators(content);
    const auto temporal = temporal_at(text, false);
    std::string inner;
    if (text.empty()) {
        inner = group(kBracketsName, kAny);
    } else if (temporal && temporal->second == text.size()) {
        inner = group(temporal->first->name, kAny);
    } else if (!has_separator(text)) {
        if (const LogPattern* row = typed(text)) {
            inner = group(row->name, kAny, row->facet, row->visible);
        } else if (std::optional<std::string> parts = composite(text, "]")) {
            inner = std::move(*parts);
        } else {
            inner = group(kBracketsName, kAny);
        }
    } else if (temporal) {
        inner = group(temporal->first->name, temporal->first->body);
        inner += words(text.substr(temporal->second), "]");
    } else {
        inner = group(kBracketsName, kAny);
    }
    return {R"(\[\s*)" + inner + R"(\s*\])", Weight::Structural};
}

// A quoted segment: an HTTP request line as method, path and protocol (or "-"), a value of a
// known kind, or the quoted text whole. Each reads whatever other lines quote there.
Fragment Generator::quoted(std::string_view content, char quote) {
    const std::string q = literal(std::string_view(&quote, 1));
    const std::string any = fmt::format("[^{}]*", q);
    std::vector<std::string_view> parts;
    for (const Span& s : split_tokens(content)) parts.push_back(content.substr(s.start, s.end - s.start));
    const LogPattern& method = row_named("HttpMethod");
    std::string inner;
    if ((parts.size() == 2 || parts.size() == 3) && method.regex.is_match(parts[0])) {
        const std::string word = fmt::format(R"([^\s{}]+)", q);
        // Names are taken in the order the groups stand in.
        std::string request = group(method.name, word, method.facet, method.visible);
        request += kSeparator;
        request += group("Path", word);
        if (parts.size() == 3) request += fmt::format(R"((?:\s+{})?)", group("Protocol", word));
        inner = fmt::format("(?:{}|-)", request);
    } else if (const auto t = temporal_at(content, false); t && t->second == content.size()) {
        inner = group(t->first->name, any);
    } else if (const LogPattern* row = has_separator(content) ? nullptr : typed(content)) {
        inner = group(row->name, any, row->facet, row->visible);
    } else {
        inner = group(loose_row(content).name, any);
    }
    return {q + inner + q, Weight::Structural};
}

// A token of the line: its segments and the bare text around them. A value in bare text stops
// at the character that follows it in the token, or at `stop` when it ends the token.
Fragment Generator::token(std::string_view text, std::string_view stop, bool first) {
    const std::vector<Element> elements = elements_of(text);
    Fragment out;
    const size_t allowed = parts_allowed();
    const size_t groups_before = groups_;
    for (size_t k = 0; k < elements.size(); ++k) {
        const Element& e = elements[k];
        if (k > 0 && groups_ - groups_before >= allowed) {
            // A token of many segments ("a,k0="x",k1="y",..."): the rest of it is one value.
            out.text += rest_group(stop);
            break;
        }
        Fragment f;
        switch (e.kind) {
        case Element::Kind::Bare:
            f = bare(e.text, k + 1 < elements.size() ? std::string_view(&elements[k + 1].open, 1) : stop,
                     first && k == 0);
            break;
        case Element::Kind::Bracket:
            f = bracketed(e.text);
            break;
        case Element::Kind::Quote:
            f = quoted(e.text, e.open);
            break;
        }
        out.text += f.text;
        out.weight = std::max(out.weight, f.weight);
    }
    return out;
}

Result<GeneratedRegex> Generator::run(std::string_view line) {
    // The pattern reads the line as stored; parts of tokens go into it as literals, and a pattern
    // must be valid UTF-8.
    const std::string text = utf8::repair(line);
    const std::vector<Span> tokens = split_tokens(text);
    const size_t window = std::min(tokens.size(), kMaxExaminedTokens);
    const auto token_text = [&](size_t i) {
        return std::string_view(text).substr(tokens[i].start, tokens[i].end - tokens[i].start);
    };

    std::vector<Piece> pieces;
    size_t loose_in_a_row = 0;
    // Only dates and times so far: the line's time stamp, after which a severity letter may stand.
    bool after_stamp = false;
    // Only the time stamp and key=value pairs so far: the line's header, in which other lines
    // write other pairs before the level ("pid=1 tid=2 class=Job INFO:", "request_id=F3 [info]").
    // Only a sample with such pairs, or of the layout below, gets the column that reads the others.
    bool stamp_seen = false;
    bool header = true;
    std::vector<size_t> header_pairs;
    // The line starts with a time of day alone: a layout that writes its metadata pairs between
    // the time and a bracketed level ("12:00:01.456 request_id=F3 [info]"), on some lines only.
    bool time_first = false;
    const auto zone_after = [&](size_t k) { return k < window && zone_.is_match(token_text(k)); };
    for (size_t i = 0; i < window;) {
        const std::string_view t = token_text(i);
        // A request (a method and its target) further on is the structure of an access line, whatever
        // loose fields stand before it ("TCP_MISS/200 1234 GET http://...").
        const bool request = loose_in_a_row > 1 && i + 1 < window && row_named("HttpMethod").regex.is_match(t) &&
                             request_target_.is_match(token_text(i + 1));
        if ((loose_in_a_row > 1 && !request) || groups_ >= kMaxGeneratedGroups) break;
        size_t consumed = 1;
        Fragment f;
        bool optional = false;
        bool stamp = false;
        bool keyed_token = false;
        const bool level_before = level_taken_;
        // A syslog priority glued to the date: "<34>Oct 11 22:14:15".
        const size_t priority = i == 0 ? priority_.find(t).value_or(MatchRange{0, 0}).end : 0;
        const size_t stamp_start = tokens[i].start + priority;
        if (i == 0) {
            const LogPattern* row = typed(t);
            time_first = row != nullptr && row->name == "Time";
        }
        if (const auto date = temporal_at(std::string_view(text).substr(stamp_start), true);
            date && std::any_of(tokens.begin() + long(i), tokens.begin() + long(window), [&](const Span& s) {
                return s.end == stamp_start + date->second;
            })) {
            while (tokens[i + consumed - 1].end != stamp_start + date->second) ++consumed;
            std::string body = date->first->body;
            if (zone_after(i + consumed)) {
                body += fmt::format(R"((?:\s+{})?)", kZoneBody);
                ++consumed;
            }
            f.text = priority > 0 ? literal("<") + group("Priority", R"(\d{1,3})") + literal(">") : std::string();
            f = {f.text + group(date->first->name, body), Weight::Structural};
            stamp = true;
        } else if (const LogPattern* row = typed(t);
                   row && (row->name == "Time" || (row->name == "Date" && t.find(':') != std::string_view::npos)) &&
                   zone_after(i + 1)) {
            // The zone after a time of day is part of it ("14:22:01 UTC"); other lines may leave it out.
            f = {group(row->name, fmt::format(R"({}(?:\s+{})?)", row->body, kZoneBody)), Weight::Structural};
            consumed = 2;
            stamp = true;
        } else if (request) {
            // Any method (CONNECT, PROPFIND) and any target: a URL, a path, a host and port.
            const LogPattern& method = row_named("HttpMethod");
            const std::string_view target = token_text(i + 1);
            std::string out = group(method.name, "[A-Z]+", method.facet, method.visible) + std::string(kSeparator);
            f = {out + group(target.starts_with("/") ? "Path" : "Url", R"(\S+)"), Weight::Structural};
            consumed = 2;
        } else if (i == 0 && epoch_.is_match(t)) {
            // Seconds or milliseconds since the epoch at the line's start are its time stamp.
            f = {group("Date", kEpochBody), Weight::Structural};
            stamp = true;
        } else if (const std::optional<size_t> two = level_of_two_words(text, tokens, i, window)) {
            // "Fatal error:", one level in two words.
            consumed = 2;
            f = {group(row_named("Level"), "") + literal(text.substr(*two, tokens[i + 1].end - *two)), Weight::Structural};
        } else if (const size_t header = cef_header_end(t)) {
            f = cef(t, header);
        } else if (after_stamp && t.size() == 1 && std::string_view("DIWEF").find(t[0]) != std::string_view::npos) {
            // The severity letter of klog's and its kin's headers, standing alone after the time
            // stamp ("2024-03-12T14:22:01.123+0000 I NETWORK ...").
            f = {group("Level", "[A-Z]", true, true), Weight::Structural};
        } else if (const std::optional<std::string> key = key_of(t)) {
            f = keyed(t, *key);
            keyed_token = true;
        } else if (t.size() == 1 && !is_word_byte(t[0])) {
            // A mark standing alone varies as often as it does not (the level mark of "* Ready",
            // "# Lost"): a column that reads any, with no weight for the end of the structure.
            f = {group(row_named("Other"), ""), Weight::Neutral};
        } else if (tag_.is_match(t)) {
            // A program and its pid: "sshd[812]:", also read without the pid ("kernel:").
            f = {group("Tag", R"([^\s\[\]:]+(?:\[\d+\])?)") + R"(\:)", Weight::Structural};
        } else {
            f = token(t, "", i == 0);
            // A bracketed segment standing alone may be left out by other lines ("[client ...]"):
            // the last of a run of them, so that the others keep their columns.
            optional = i > 0 && bracket_alone(t) && !(i + 1 < window && bracket_alone(token_text(i + 1)));
        }
        if (f.weight == Weight::Structural) loose_in_a_row = 0;
        if (f.weight == Weight::Loose) ++loose_in_a_row;
        if (const LogPattern* row = stamp ? nullptr : typed(t))
            stamp = row->name == "Date" || row->name == "Time";
        after_stamp = stamp && (i == 0 || after_stamp);
        if (!level_before && level_taken_ && header && !header_pairs.empty() && level_alone(t)) {
            // Each pair of the header may be missing, and pairs the sample does not have are read
            // together: the level stays in its column whatever pairs a line writes.
            for (const size_t k : header_pairs) pieces[k].optional = true;
            pieces.push_back({group("Pairs", kHeaderPairs), true});
        } else if (!level_before && level_taken_ && header && header_pairs.empty() && time_first &&
                   pieces.size() == 1 && t.starts_with("[") && level_alone(t)) {
            // Pairs the sample does not have, before its level: other lines of this layout write them.
            pieces.push_back({group("Pairs", kHeaderPairs), true});
        }
        pieces.push_back({std::move(f.text), optional});
        stamp_seen = stamp_seen || stamp;
        if (keyed_token && header && stamp_seen) header_pairs.push_back(pieces.size() - 1);
        header = header && (stamp || keyed_token);
        i += consumed;
    }

    // Each piece after the first may be missing together with the ones after it: a line that
    // differs from the sample from some token on (a shorter message, another key) still gives
    // the columns before that token, its rest going to the tail. A bracketed segment standing
    // alone may also be missing by itself. The pattern reads a line from its start: met in the
    // middle of a line of another shape, it would leave the text before it in no column, while a
    // line it does not read shows whole in the tail's column.
    std::string pattern;
    for (size_t k = 0; k < pieces.size(); ++k) {
        if (k == 0) {
            pattern += R"(^\s*)" + pieces[k].text;
        } else if (pieces[k].optional) {
            pattern += fmt::format("(?:(?:{}{})?", kSeparator, pieces[k].text);
        } else {
            pattern += fmt::format("(?:{}{}", kSeparator, pieces[k].text);
        }
    }
    for (size_t k = 1; k < pieces.size(); ++k) pattern += ")?";
    pattern += pieces.empty() ? fmt::format("(?<{}>.*)", kTailName) : fmt::format("\\s?(?<{}>.*)", kTailName);

    Result<Regex> compiled = Regex::compile(pattern);
    if (!compiled) return fail(compiled.error().context("generated pattern"));
    // The engine lets a name stand for two groups; a column set cannot.
    std::unordered_set<std::string_view> seen;
    for (const std::string& n : compiled->group_names())
        if (!n.empty() && !seen.insert(n).second) return fail(fmt::format("generated pattern: group {} twice", n));
    if (!compiled->is_match(text)) return fail("the generated pattern does not read its own sample line");
    return GeneratedRegex{std::move(*compiled), std::move(infos_)};
}

}  // namespace

std::vector<LogPattern> log_patterns() {
    // Bodies: "%" stands for the character that ends the value where it stands (a closing
    // bracket, a colon), so that a value never takes its delimiter; "|-" reads an empty value.
    std::vector<LogPattern> t;
    t.reserve(16);
    const auto date = [&](std::string_view day) {
        const std::string p = std::string(day) + std::string(kClockTail);
        t.push_back(LogPattern::new_("Date", p, p, false, false, true));
    };
    date(R"(\d{4}-\d{2}-\d{2})");
    date(R"(\d{4}/\d{2}/\d{2})");
    date(R"(\d{2}/\d{2}/\d{4})");
    date(R"(\d{2}\.\d{2}\.\d{4})");
    date(R"(\d{4}\.\d{2}\.\d{2})");
    // "24/03/12", a two-digit year first.
    date(R"(\d{2}/\d{2}/\d{2})");
    const std::string access = std::string(R"(\d{1,2}/[A-Za-z]{3}/\d{4}:)") + std::string(kClock);
    t.push_back(LogPattern::new_("Date", access, access, false, false, true));
    const std::string time = std::string(kClock) + R"((?:Z|[+-]\d{2}(?::?\d{2})?)?)";
    t.push_back(LogPattern::new_("Time", time, time, false, false, true));
    t.push_back(LogPattern::new_("Level", kLevelBody, kLevelBody, true, true, true));
    constexpr std::string_view email = R"([a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,})";
    t.push_back(LogPattern::new_("Email", email, std::string(email) + "|-", false, false, true));
    constexpr std::string_view ip = R"((?:\d{1,3}\.){3}\d{1,3}|[a-fA-F0-9]{1,4}(?::[a-fA-F0-9]{1,4}){7}|)"
                                    R"((?:[a-fA-F0-9]{1,4}(?::[a-fA-F0-9]{1,4})*)?::)"
                                    R"((?:[a-fA-F0-9]{1,4}(?::[a-fA-F0-9]{1,4})*)?)";
    // Any address of either version, read more loosely than recognised: the pattern stays short.
    constexpr std::string_view any_ip = R"((?:\d{1,3}\.){3}\d{1,3}|[a-fA-F0-9]*:[a-fA-F0-9:.]+|-)";
    t.push_back(LogPattern::new_("IpAddress", ip, any_ip, false, false, true));
    constexpr std::string_view method = "GET|POST|PUT|DELETE|HEAD|OPTIONS|PATCH|CONNECT";
    t.push_back(LogPattern::new_("HttpMethod", method, method, true, true, true));
    t.push_back(LogPattern::new_("Url", R"(https?://\S+)", R"(https?://[^\s%]+|-)", false, false, true));
    constexpr std::string_view hex = R"(0x[a-fA-F0-9]+|[a-fA-F0-9]{32})";
    t.push_back(LogPattern::new_("Hex", hex, std::string(hex) + "|-", false, false, true));
    t.push_back(LogPattern::new_("Target", R"(\w+(?:::\w+)+)", kTargetBody, false, false, true));
    // A source file and line ("server/server.go:88"), whatever its folder.
    t.push_back(LogPattern::new_("Caller", R"([\w.\-/]*\w\.[A-Za-z]\w*:\d+)", R"([^\s%]+:\d+|-)", false, false, true));
    // A path of any depth.
    t.push_back(LogPattern::new_("Path", R"(/\S*)", R"(/[^\s%]*|-)", false, false, true));
    t.push_back(LogPattern::new_("Number", R"([-+]?\d+(?:\.\d+)?)", R"([-+]?\d+(?:\.\d+)?|-)", false, false, false));
    // The two that take any token come last.
    t.push_back(LogPattern::new_("String", R"((?:\w|[^\x00-\x7f]).*)", R"([^\s%]+)", false, false, false));
    t.push_back(LogPattern::new_("Other", R"(.+)", R"([^\s%]+)", false, false, false));
    return t;
}

Result<GeneratedRegex> generate_regex(std::string_view line) {
    return Generator().run(line.substr(0, utf8::boundary_at_or_before(line, kMaxSampleBytes)));
}

}  // namespace regex_helper
}  // namespace corvane
