// Reader of values: a run of text without blanks or segments, read as the first row of the token
// table that fits it whole (a date, an address, a caller, a number, ...), as klog's level and date
// glued together, as a channel and its level ("app.INFO"), as parts split at ":", "#" or "|" of
// which one is of a known kind, or else as a plain word; and the punctuation that frames it.
#include <algorithm>

#include <fmt/format.h>

#include "core/text/pattern/reader.hpp"

namespace corvane::regex_helper::pattern {

const LogPattern& TokenReader::loose_row(std::string_view text) const {
    return table_.row(!text.empty() && is_word_byte(text.front()) ? "String" : "Other");
}

// A value without blanks, framing or segments: a row that fits it whole, or parts split at
// ":", "#" or "|" of which one is a known kind, or else a word taking the whole of it.
//   stop: the character after the value, which it must not take (unless the value holds it).
Fragment TokenReader::core(std::string_view text, std::string_view stop, bool first) {
    if (text.find_first_of(stop) != std::string_view::npos) stop = {};
    if (first && table_.klog.is_match(text)) {
        std::string level = groups_.group("Level", "[DIWEF]", true, true);
        return {level + groups_.group("Date", R"(\d{4}(?:\d{2})?)"), Weight::Structural};
    }
    // "-" stands for an empty value: a column, but no sign of where the line's structure ends.
    if (text == "-") return {groups_.group(table_.row("Other"), stop), Weight::Neutral};
    // A channel and its level: "app.INFO".
    if (!groups_.level_taken() && table_.channel_level.is_match(text)) {
        std::string out = groups_.group("Channel", R"([^\s.:]+)");
        return {out + R"(\.)" + groups_.group(table_.row("Level"), stop), Weight::Structural};
    }
    if (table_.address_port.is_match(text)) {
        return {groups_.group("IpAddress", kAddressBody) + literal(":") + groups_.group("Number", R"(\d+)"),
                Weight::Structural};
    }
    if (const LogPattern* row = typed(text)) {
        std::string out;
        // Lines inside a span write it before the target.
        if (row->name == "Target") out = fmt::format(kSpans, groups_.name("Span"));
        return {out + groups_.group(*row, stop), row->structural ? Weight::Structural : Weight::Loose};
    }
    if (std::optional<std::string> parts = composite(text, stop)) return {std::move(*parts), Weight::Structural};
    // After the level, a name before a colon is a logger or a target, which other lines may write
    // as a path joined by "::" ("app:" beside "hyper::proto::h1::conn:").
    if (stop == ":" && groups_.has_level()) {
        // A name that could be a target may have spans before it in other lines.
        const bool target = std::all_of(text.begin(), text.end(), is_word_byte);
        const std::string spans = target ? fmt::format(kSpans, groups_.name("Span")) : std::string();
        return {spans + groups_.group(loose_row(text).name, R"((?:[^\s:]|::)+)"), Weight::Loose};
    }
    return {groups_.group(loose_row(text), stop), Weight::Loose};
}

// Only the parts that would get a group of their own are looked at.
bool TokenReader::splits(const Parts& p) const {
    const auto end = p.parts.begin() + std::ptrdiff_t(std::min(p.parts.size(), kMaxTokenGroups));
    return !p.delimiters.empty() &&
           std::any_of(p.parts.begin(), end, [&](std::string_view part) { return typed(part) != nullptr; });
}

bool TokenReader::known(std::string_view text, bool first) const {
    return text == "-" || typed(text) || table_.address_port.is_match(text) || (first && table_.klog.is_match(text)) ||
           table_.channel_level.is_match(text) || splits(split_parts(text));
}

std::optional<std::string> TokenReader::composite(std::string_view text, std::string_view stop) {
    const Parts p = split_parts(text);
    if (!splits(p)) return std::nullopt;
    const size_t allowed = groups_.parts_allowed();
    std::string out;
    // Each delimiter may be missing with its part and the ones after it: "[main]" beside
    // "[ScheduledTasks:1]", "10.0.0.1" beside "10.0.0.1:5432".
    size_t open = 0;
    for (size_t k = 0; k < p.parts.size(); ++k) {
        if (k > 0) {
            out += "(?:" + literal(p.delimiters.substr(k - 1, 1));
            ++open;
        }
        if (k == allowed) {
            out += groups_.rest(stop);
            break;
        }
        const std::string_view part = p.parts[k];
        const std::string_view part_stop = k < p.delimiters.size() ? std::string_view(p.delimiters).substr(k, 1) : stop;
        if (part.empty()) {
            // Empty in the sample ("[myid:]"), filled in other lines.
            out += groups_.group(table_.row("Other").name, stopped(R"([^\s%]*)", part_stop));
        } else {
            const LogPattern* row = part == "-" ? &table_.row("Other") : typed(part);
            if (row == nullptr) row = &loose_row(part);
            // A closed list of words (levels, methods) between delimiters reads any word there:
            // "[core:trace5]" beside "[core:error]". Any part may be empty in other lines.
            const std::string_view body = row->facet ? R"([^\s%]+)" : std::string_view(row->body);
            out += groups_.group(row->name, "(?:" + stopped(body, part_stop) + ")?", row->facet, row->visible);
        }
    }
    for (; open > 0; --open) out += ")?";
    return out;
}

Fragment TokenReader::bare(std::string_view text, std::string_view stop, bool first) {
    // zerolog's "???".
    if (!groups_.level_taken() && table_.level.is_match(text))
        return {groups_.group(table_.row("Level"), stop), Weight::Structural};
    // An empty pair of braces, parentheses or angle brackets is a field left empty ("{}", the
    // query id of a line outside a query): other lines fill it.
    for (const std::string_view pair : {"{}", "()", "<>"}) {
        if (text != pair) continue;
        const std::string close = literal(pair.substr(1));
        return {literal(pair.substr(0, 1)) + groups_.group(kBracketsName, fmt::format("[^{}]*", close)) + close,
                Weight::Neutral};
    }
    // An address keeps the colons it starts with ("::1", "::ffff:10.0.0.7").
    if (const LogPattern* row = typed(text);
        (row != nullptr && row->name == "IpAddress") || table_.address_port.is_match(text))
        return core(text, stop, first);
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
        // "InnoDB:") is often followed by one, the same word of other lines is not. A percent sign
        // before a device's message code is no part of it ("%SYS-5-CONFIG_I:").
        a = text.size() > 1 && text[0] == '%' && is_word_byte(text[1]) ? 1 : 0;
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
    // The punctuation after a level differs from line to line ("ERR!" beside "WARN"), and so does
    // the one after parts joined by delimiters, any of which other lines may leave out.
    const std::string_view inner = text.substr(a, b - a);
    if (optional_from == text.size() &&
        ((!groups_.level_taken() && table_.level.is_match(inner)) ||
         (!typed(inner) && !table_.address_port.is_match(inner) && splits(split_parts(inner)))))
        optional_from = b;
    Fragment f;
    if (paired && !known(text.substr(a, b - a), false)) {
        // A word in parentheses or brackets reads up to the closing one, blanks included, as other
        // lines write there ("(null)" beside "(request 42)").
        const std::string close = literal(text.substr(b, 1));
        f = {groups_.group(loose_row(text.substr(a, b - a)).name, fmt::format("[^{}]*", close)), Weight::Loose};
    } else {
        f = core(text.substr(a, b - a), b < text.size() ? text.substr(b, 1) : stop, first && a == 0);
    }
    // Other lines may leave the pair empty ("{}" beside "{a1b2}").
    if (paired) f.text = "(?:" + f.text + ")?";
    // Before the line's first value, other lines write other marks ("<28" beside ">28").
    const std::string lead = first && a > 0 ? std::string(R"([^\s\w]*)") : literal(text.substr(0, a));
    f.text = lead + f.text + literal(text.substr(b, optional_from - b));
    if (optional_from < text.size()) f.text += "(?:" + literal(text.substr(optional_from)) + ")?";
    return f;
}

}  // namespace corvane::regex_helper::pattern
