#include "core/text/regex_helper.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <unordered_set>

#include "core/text/pattern/reader.hpp"
#include "core/text/utf8.hpp"

namespace corvane {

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

Result<GeneratedRegex> generate_regex(std::string_view line) {
    return pattern::read_line(line.substr(0, utf8::boundary_at_or_before(line, kMaxSampleBytes)));
}

}  // namespace regex_helper
}  // namespace corvane
