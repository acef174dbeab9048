/*
 * Builds the text and the names of a generated pattern's named groups. literal and stopped write
 * regex bodies, Names hands out names unique without regard to case, and Groups counts each group
 * it writes, records the columns to show and tracks whether the line's level is taken.
 */
#include "core/text/pattern/groups.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "core/text/pattern/table.hpp"
#include "core/text/text_case.hpp"

namespace corvane::regex_helper::pattern {

std::string literal(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) {
            // Control bytes become "\x{hh}" with two hex digits; the doubled braces print single
            // ones.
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

std::string stopped(std::string_view body, std::string_view stop) {
    const size_t at = body.find('%');
    if (at == std::string_view::npos) return std::string(body);
    // Only the first "%" is replaced; with an empty stop it simply disappears, so "[^\s%]*"
    // becomes "[^\s]*".
    return std::string(body.substr(0, at)) + literal(stop) + std::string(body.substr(at + 1));
}

// Keys are ASCII word characters (the key test's "\w"), so letters and digits are ASCII here.
std::string base_name_of_key(std::string_view key) {
    std::string out(key);
    for (char& c : out)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    // "user-id" becomes "user_id", "2fa" becomes "_2fa", and an empty key "_".
    if (out.empty() || (out[0] >= '0' && out[0] <= '9')) out.insert(out.begin(), '_');
    return out;
}

Names::Names() {
    for (const std::string_view n : kTakenNames) taken_.insert(text_case::ascii_lower(n));
}

std::string Names::take(std::string_view base, bool capitalise) {
    // The counter for each exact base persists across calls, so a second take("Date") tries
    // "Date2" first; a candidate matching a taken name in any letter case is skipped.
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

std::string Groups::group(std::string_view base, std::string_view body, bool facet, bool visible) {
    ++count_;
    // Only the exact base "Level" sets both flags; a pair named level sets just has_level_, in
    // key_name.
    if (base == "Level") level_taken_ = has_level_ = true;
    std::string name = names_.take(base, false);
    if (facet || visible) infos_.push_back(RegexInfo{name, facet});
    return fmt::format("(?<{}>{})", name, body);
}

std::string Groups::group(const LogPattern& row, std::string_view stop) {
    return group(row.name, stopped(row.body, stop), row.facet, row.visible);
}

std::string Groups::key_name(std::string_view key, bool facet) {
    ++count_;
    // A pair that names the level ("level=info") is the line's level column.
    if (text_case::ascii_lower(key) == "level") has_level_ = true;
    std::string name = names_.take(base_name_of_key(key), true);
    infos_.push_back(RegexInfo{name, facet});
    return name;
}

std::string Groups::rest(std::string_view stop) { return group("Rest", stopped(R"([^\s%]*)", stop)); }

size_t Groups::parts_allowed() const {
    const size_t left = count_ < kMaxGeneratedGroups ? kMaxGeneratedGroups - count_ : 0;
    // Once no groups are left, left is 0 and the clamp still allows 2.
    return std::clamp<size_t>(left, 2, kMaxTokenGroups);
}

}  // namespace corvane::regex_helper::pattern
