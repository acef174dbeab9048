// Reader of time stamps: a date or time of one token or several ("Mar 12 14:22:01", "Tue, 12 Mar
// 2024 14:22:01 GMT"), the zone written after the time of day, which belongs to its column, a
// syslog priority glued to the date ("<34>Oct 11 22:14:15"), seconds or milliseconds since the
// epoch at the line's start, and the age of a Kubernetes event before its type.
#include <algorithm>

#include <fmt/format.h>

#include "core/text/pattern/reader.hpp"

namespace corvane::regex_helper::pattern {

std::optional<std::pair<const Temporal*, size_t>> TokenReader::temporal_at(std::string_view text,
                                                                           bool in_line_only) const {
    for (const Temporal& t : table_.temporals) {
        if (in_line_only && !t.in_line) continue;
        const std::optional<MatchRange> m = t.start.find(text);
        if (!m || m->end == 0) continue;
        if (m->end < text.size() && is_word_byte(text[m->end])) continue;
        return std::make_pair(&t, m->end);
    }
    return std::nullopt;
}

std::optional<Stamp> TokenReader::stamp_at(std::string_view text, const std::vector<Span>& tokens, size_t i,
                                           size_t window) {
    const std::string_view t = text.substr(tokens[i].start, tokens[i].end - tokens[i].start);
    const auto zone_after = [&](size_t k) {
        return k < window && table_.zone.is_match(text.substr(tokens[k].start, tokens[k].end - tokens[k].start));
    };
    const size_t priority = i == 0 ? table_.priority.find(t).value_or(MatchRange{0, 0}).end : 0;
    // A mark before the stamp that says the clock is not synchronised ("*Mar  1 18:46:11").
    const size_t mark = i == 0 && priority == 0 && t.size() > 1 && (t[0] == '*' || t[0] == '.') ? 1 : 0;
    const size_t stamp_start = tokens[i].start + priority + mark;
    // A date may stretch over several tokens, but ends where one does, or where a ":" or "|" glued
    // to it ends the stamp ("18:46:11: %SYS-5-...", "14:22:01|web-01|app").
    const auto date = temporal_at(text.substr(stamp_start), true);
    size_t last = i;
    if (date) {
        const size_t end = stamp_start + date->second;
        while (last < window && tokens[last].end < end) ++last;
        if (last == window || tokens[last].start > end ||
            (tokens[last].end != end && std::string_view(":|").find(text[end]) == std::string_view::npos))
            last = window;
    }
    if (date && last < window) {
        const size_t end = stamp_start + date->second;
        Stamp out;
        out.consumed = last - i + 1;
        std::string body = date->first->body;
        if (tokens[last].end == end && zone_after(last + 1)) {
            body += fmt::format(R"((?:\s+{})?)", kZoneBody);
            ++out.consumed;
        }
        std::string prefix =
            priority > 0 ? literal("<") + groups_.group("Priority", R"(\d{1,3})") + literal(">") : std::string();
        if (mark > 0) prefix += R"([*.]?)";
        std::string after;
        if (tokens[last].end != end) {
            // The delimiter, then the rest of the token read as a token of its own.
            after = literal(text.substr(end, 1));
            const std::string_view rest = text.substr(end + 1, tokens[last].end - end - 1);
            if (!rest.empty()) after += token(rest, "", false).text;
        }
        out.fragment = {prefix + groups_.group(date->first->name, body) + after, Weight::Structural};
        return out;
    }
    if (const LogPattern* row = typed(t);
        row && (row->name == "Time" || (row->name == "Date" && t.find(':') != std::string_view::npos)) &&
        zone_after(i + 1)) {
        // The zone after a time of day is part of it ("14:22:01 UTC"); other lines may leave it out.
        return Stamp{{groups_.group(row->name, fmt::format(R"({}(?:\s+{})?)", row->body, kZoneBody)),
                      Weight::Structural},
                     2};
    }
    if (i != 0) return std::nullopt;
    // Seconds or milliseconds since the epoch at the line's start are its time stamp, also with a
    // colon after them ("1710253321: New connection ...").
    const std::string_view epoch = t.ends_with(':') ? t.substr(0, t.size() - 1) : t;
    if (table_.epoch.is_match(epoch))
        return Stamp{{groups_.group("Date", kEpochBody) + literal(t.substr(epoch.size())), Weight::Structural}, 1};
    // The age of a Kubernetes event stands before its type, where other logs write their stamp.
    if (table_.age.is_match(t) && i + 1 < window &&
        level_word(text.substr(tokens[i + 1].start, tokens[i + 1].end - tokens[i + 1].start)))
        return Stamp{{groups_.group("Age", kAgeBody), Weight::Structural}, 1};
    return std::nullopt;
}

}  // namespace corvane::regex_helper::pattern
