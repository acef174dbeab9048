// Per-line extraction of the processing task: the values a column set extracts from a line's
// content (a regular expression's named groups, or field paths into a JSON line), whether a search
// matches a JSON value, and the timestamp prefix of a pod line with its timeline minute.
//
// Pure functions of their arguments: called on the task and on its worker pool's threads at once.
// They take no lock; the regular expressions come from per-thread clones.
#include "core/pipeline/log_processor.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>

#include "core/model/util.hpp"
#include "core/text/regex_local.hpp"
#include "core/text/utf8.hpp"

namespace corvane {

// Column names are the regex's non-empty group names, each kept once, in group order. Example:
// groups a, b, a give [a, b]. An invalid regex gives no names.
ExtractionConfig ExtractionConfig::regex(corvane::Regex r) {
    std::vector<std::string> names;
    if (r.valid()) {
        for (const auto& n : r.group_names()) {
            if (!n.empty() && std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
        }
    }
    ExtractionConfig c{Regex{std::move(r)}, {}};
    c.names = ColumnNamesRef(new ColumnNames(std::move(names)));
    return c;
}

// Names are the paths, each kept once, in first-seen order. The rule keeps `paths` as given,
// duplicates included.
ExtractionConfig ExtractionConfig::json(std::vector<std::string> paths) {
    std::vector<std::string> names;
    for (const auto& p : paths) {
        if (std::find(names.begin(), names.end(), p) == names.end()) names.push_back(p);
    }
    ExtractionConfig c{Json{std::move(paths)}, {}};
    c.names = ColumnNamesRef(new ColumnNames(std::move(names)));
    return c;
}

}  // namespace corvane

namespace corvane::log_processor {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether a JSON document could start here; most log lines are not JSON and are turned away
// without a parse (a failed parse costs an exception).
bool may_be_json(std::string_view text) {
    // Skips leading blanks. The next character must be able to start an object, array, string,
    // number, or true/false/null. Empty or all-blank text is rejected.
    size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    if (i == text.size()) return false;
    const char c = text[i];
    return c == '{' || c == '[' || c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' || c == 'n';
}

// Recurses through arrays and objects. Strings are matched as they are; numbers, booleans and null
// are matched against their `json_value_text`.
bool matches_value(const Json& v, const re2::RE2& re, int depth) {
    switch (v.type()) {
        case Json::value_t::string: return regex_local::is_match(re, v.get_ref<const std::string&>());
        case Json::value_t::array:
        case Json::value_t::object:
            // Values nested at `kMaxJsonDepth` or deeper never match.
            if (depth >= kMaxJsonDepth) return false;
            for (const auto& item : v) {
                if (matches_value(item, re, depth + 1)) return true;
            }
            return false;
        default: return regex_local::is_match(re, json_value_text(v));
    }
}

}  // namespace

// The path is split at dots. Each segment is a key, a key with an index, or only an index.
// Example: "spec.items[2].name" reads key spec, key items, element 2, then key name.
const Json* walk_json_path(const Json& root, std::string_view path) {
    const Json* cur = &root;
    for (;;) {
        const size_t dot = path.find('.');
        const std::string_view seg = path.substr(0, dot);
        const size_t bracket = seg.find('[');
        const std::string_view key = seg.substr(0, bracket);
        // A segment without a bracket is always a key, so an empty segment, as in "a..b", looks up
        // the key "".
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
            // Empty, non-decimal or partly numeric indexes give null. `from_chars` into `size_t`
            // also rejects a leading minus.
            if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return nullptr;
            if (!cur->is_array() || index >= cur->size()) return nullptr;
            cur = &(*cur)[index];
        }
        if (dot == std::string_view::npos) return cur;
        path.remove_prefix(dot + 1);
    }
}

// Regex: the first match's named groups that took part, as JSON strings. JSON: each path that
// resolves, with its value copied. A failed match or parse gives an empty result.
std::vector<std::pair<std::string, Json>> extract_fields(const ExtractionConfig& config, std::string_view content) {
    std::vector<std::pair<std::string, Json>> out;
    if (const auto* rule = std::get_if<ExtractionConfig::Regex>(&config.rule)) {
        if (!rule->regex.valid()) return out;
        const auto& names = rule->regex.group_names();
        bool named = false;
        // Without any named group, the regex is not run at all.
        for (const auto& n : names) named = named || !n.empty();
        if (!named) return out;
        const re2::RE2& re = regex_local::clone(rule->regex);
        // Slot 0 holds the whole match. Group i of `names` is read from slot i+1.
        std::vector<re2::StringPiece> groups(names.size() + 1);
        if (!re.Match(re2::StringPiece(content.data(), content.size()), 0, content.size(), RE2::UNANCHORED,
                      groups.data(), int(groups.size()))) {
            return out;
        }
        for (size_t i = 0; i < names.size(); ++i) {
            const auto& g = groups[i + 1];
            if (names[i].empty() || g.data() == nullptr) continue;
            out.emplace_back(names[i], Json(std::string(g.data(), g.size())));
        }
    } else if (const auto* rule = std::get_if<ExtractionConfig::Json>(&config.rule)) {
        if (rule->paths.empty() || !may_be_json(content)) return out;
        auto doc = parse_json(content);
        if (!doc) return out;
        for (const auto& path : rule->paths) {
            if (const Json* v = walk_json_path(*doc, path)) out.emplace_back(path, *v);
        }
    }
    return out;
}

bool extract_values(const ExtractionConfig& config, std::string_view content, std::vector<ExtractedValue>& values,
                    std::string& texts) {
    texts.clear();
    // `values` always gets one entry per column name, default ones, even when the function returns
    // early.
    const size_t n = config.names ? config.names->list.size() : 0;
    values.assign(n, ExtractedValue{});
    if (n == 0) return false;
    bool any = false;
    if (const auto* rule = std::get_if<ExtractionConfig::Regex>(&config.rule)) {
        if (!rule->regex.valid()) return false;
        const auto& names = rule->regex.group_names();
        const re2::RE2& re = regex_local::clone(rule->regex);
        // Reused between calls on the same thread.
        thread_local std::vector<re2::StringPiece> groups;
        groups.assign(names.size() + 1, re2::StringPiece());
        if (!re.Match(re2::StringPiece(content.data(), content.size()), 0, content.size(), RE2::UNANCHORED,
                      groups.data(), int(groups.size()))) {
            return false;
        }
        for (size_t i = 0; i < names.size(); ++i) {
            const auto& g = groups[i + 1];
            if (names[i].empty() || g.data() == nullptr) continue;
            // Repeated group names share one slot. When both take part, the later group's span
            // wins.
            const auto slot = config.names->find(names[i]);
            if (!slot) continue;
            values[*slot] = {ExtractedValue::Slice, uint32_t(g.data() - content.data()), uint32_t(g.size())};
            any = true;
        }
    } else if (const auto* rule = std::get_if<ExtractionConfig::Json>(&config.rule)) {
        if (rule->paths.empty() || !may_be_json(content)) return false;
        auto doc = parse_json(content);
        if (!doc) return false;
        for (const auto& path : rule->paths) {
            const Json* v = walk_json_path(*doc, path);
            if (!v) continue;
            const auto slot = config.names->find(path);
            if (!slot) continue;
            // Its text where the line holds it as it is (most strings and numbers), else its own.
            const std::string text = json_value_text(*v);
            // Takes the first place in the line where the same text appears, which may lie outside
            // the value itself. The text there is equal either way.
            const size_t at = content.find(text);
            if (at != std::string_view::npos) {
                values[*slot] = {ExtractedValue::Slice, uint32_t(at), uint32_t(text.size())};
            } else {
                // The offset is the length of `texts` before the text is appended to it.
                values[*slot] = {ExtractedValue::Text, uint32_t(texts.size()), uint32_t(text.size())};
                texts += text;
            }
            any = true;
        }
    }
    return any;
}

namespace {

// The line's fields are replaced only when something was extracted. Otherwise they stay as they
// are.
void extract_into(LogData& line, const ExtractionConfig& config) {
    std::vector<ExtractedValue> values;
    std::string texts;
    if (!extract_values(config, line.content(), values, texts)) return;
    line.set_fields(
        FieldSet::make_extracted(line.task_fields(), config.names, values, line.content(), texts));
}

}  // namespace

void extract_custom_column_data_regex(LogData& line, const Regex& regex) {
    extract_into(line, ExtractionConfig::regex(regex));
}

void extract_custom_column_data_json(LogData& line, const std::vector<std::string>& paths) {
    extract_into(line, ExtractionConfig::json(paths));
}

bool any_value_matches(const Json& value, const Search& search) {
    return matches_value(value, regex_local::clone(search.regex()), 0);
}

// ------------------------------------------------------------------------------ timestamp prefix

namespace {

// Exactly n ASCII digits from `pos`; `out` is untouched on failure. The caller guarantees the
// bytes exist (`split_timestamp_prefix` checks for 31).
bool digits_at(std::string_view s, size_t pos, size_t n, int64_t& out) {
    int64_t v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    // The year is counted from March, so February's leap day falls at its end. Example: 1970-01-01
    // gives y=1969, era=4, yoe=369, doy=306, doe=135080, and 584388 + 135080 − 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int64_t days_in_month(int64_t y, int64_t m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: leap every 4 years, except centuries not divisible by 400.
    if (m == 2 && (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0))) return 29;
    return kDays[m - 1];
}

// Bytes of the Unicode white-space character at `pos`, or 0.
size_t prefix_blank_at(std::string_view s, size_t pos) {
    const char c = s[pos];
    // Space and \t through \r count as one byte. Any other ASCII character is not blank.
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    if (static_cast<unsigned char>(c) < 0x80) return 0;
    char32_t cp = 0;
    const size_t n = utf8::char_at(s, pos, cp);
    // A non-ASCII byte is decoded as UTF-8 and accepted if its code point is Unicode white space.
    return n > 0 && utf8::is_white_space(cp) ? n : 0;
}

}  // namespace

std::optional<TimestampPrefix> split_timestamp_prefix(std::string_view s) {
    // 2024-01-02T03:04:05.123456789Z + blank = 31 bytes
    if (s.size() < 31) return std::nullopt;
    // The layout is fixed: exactly nine fraction digits and a trailing Z.
    if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != '.' || s[29] != 'Z')
        return std::nullopt;
    const size_t blank = prefix_blank_at(s, 30);
    if (blank == 0) return std::nullopt;
    int64_t y, mo, d, h, mi, se, frac;
    if (!digits_at(s, 0, 4, y) || !digits_at(s, 5, 2, mo) || !digits_at(s, 8, 2, d) || !digits_at(s, 11, 2, h) ||
        !digits_at(s, 14, 2, mi) || !digits_at(s, 17, 2, se) || !digits_at(s, 20, 9, frac)) {
        return std::nullopt;
    }
    // The day is checked against the month's length in that year. A second of 60 is accepted and
    // runs on into the next minute by the arithmetic.
    if (mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo) || h > 23 || mi > 59 || se > 60) return std::nullopt;
    const int64_t secs = days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + se;  // 60: a leap second
    TimestampPrefix p;
    p.time = WideTime{secs, uint32_t(frac)};
    // Computed in 128 bits because nanoseconds overflow 64 bits for dates past 2262, while a
    // four-digit year's seconds do not.
    const __int128 ns = __int128(secs) * 1'000'000'000 + frac;
    if (ns > INT64_MAX || ns < INT64_MIN) {
        // The prefix is still returned with its full `time`. Only `nanos` is unusable, and `fits`
        // tells the caller so.
        p.fits = false;
        p.nanos = 0;
    } else {
        p.nanos = int64_t(ns);
    }
    p.data_begin = 30 + blank;
    const size_t nl = s.find('\n', p.data_begin);
    // The data runs to the first newline after the prefix, or to the end of the text.
    p.data_end = nl == std::string_view::npos ? s.size() : nl;
    return p;
}

// Gives the minute's start in seconds since the epoch, rounded down. Example: 90'500'000'000 ns
// gives 60, and −1 ns gives −60.
int64_t minute_of(int64_t nanos) {
    return to_nanos(util::timestamp_without_seconds(from_nanos(nanos))) / 1'000'000'000;
}


}  // namespace corvane::log_processor
