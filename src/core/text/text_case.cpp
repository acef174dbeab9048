#include "core/text/text_case.hpp"

#include <unicode/ucasemap.h>

#include <cstdint>
#include <memory>

#include "core/text/utf8.hpp"

namespace corvane::text_case {

namespace {

bool is_ascii(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

struct CaseMapDeleter {
    void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

UCaseMap* case_map() {
    // One per thread: a UCaseMap may not be shared between threads while it is used.
    thread_local std::unique_ptr<UCaseMap, CaseMapDeleter> map = [] {
        UErrorCode err = U_ZERO_ERROR;
        std::unique_ptr<UCaseMap, CaseMapDeleter> m(ucasemap_open("", 0, &err));
        if (U_FAILURE(err)) m.reset();
        return m;
    }();
    return map.get();
}

}  // namespace

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::string_view trim_space(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view text) {
    if (is_ascii(text)) return ascii_lower(text);
    std::string valid = utf8::is_valid(text) ? std::string(text) : utf8::repair(text);
    UCaseMap* map = case_map();
    // ICU counts in int32_t; a text it cannot take is folded in its ASCII part only.
    if (map == nullptr || valid.size() > size_t(INT32_MAX / 3)) return ascii_lower(valid);
    const auto src_len = int32_t(valid.size());
    // Lower-casing can grow a text (U+0130 takes three bytes for two); start with room for that.
    std::string out(valid.size() + valid.size() / 2 + 4, '\0');
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(map, out.data(), int32_t(out.size()), valid.data(), src_len, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(size_t(n), '\0');
        err = U_ZERO_ERROR;
        n = ucasemap_utf8ToLower(map, out.data(), int32_t(out.size()), valid.data(), src_len, &err);
    }
    if (U_FAILURE(err) || n < 0) return ascii_lower(valid);
    out.resize(size_t(n));
    return out;
}

bool contains_lowered(std::string_view haystack, std::string_view lowered_needle) {
    if (lowered_needle.empty()) return true;
    return lower(haystack).find(lowered_needle) != std::string::npos;
}

}  // namespace corvane::text_case
