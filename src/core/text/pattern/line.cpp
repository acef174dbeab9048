// Reader of the line as a whole: the tokens in order, each read by the reader of its kind; the
// line's header (its time stamp and the key=value pairs around it, which other lines write
// differently); where the line's structure ends (two loose tokens in a row, or the cap on groups);
// which pieces other lines may leave out; and the pattern put together, compiled and checked
// against its own sample.
#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "core/text/pattern/reader.hpp"
#include "core/text/utf8.hpp"

namespace corvane::regex_helper::pattern {

namespace {

struct Piece {
    std::string text;
    bool optional;  // may be missing alone
};

// Each piece after the first may be missing together with the ones after it: a line that
// differs from the sample from some token on (a shorter message, another key) still gives
// the columns before that token, its rest going to the tail. A bracketed segment standing
// alone may also be missing by itself. The pattern reads a line from its start: met in the
// middle of a line of another shape, it would leave the text before it in no column, while a
// line it does not read shows whole in the tail's column.
std::string assembled(const std::vector<Piece>& pieces) {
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
    return pattern;
}

}  // namespace

Result<GeneratedRegex> read_line(std::string_view line) {
    const Table table;
    Groups groups;
    TokenReader reader(table, groups);

    // The pattern reads the line as stored; parts of tokens go into it as literals, and a pattern
    // must be valid UTF-8.
    const std::string text = utf8::repair(line);
    const std::vector<Span> tokens = split_tokens(text);
    const size_t window = std::min(tokens.size(), kMaxExaminedTokens);
    const auto token_text = [&](size_t i) {
        return std::string_view(text).substr(tokens[i].start, tokens[i].end - tokens[i].start);
    };
    const LogPattern& method = table.row("HttpMethod");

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
    for (size_t i = 0; i < window;) {
        const std::string_view t = token_text(i);
        // A request (a method and its target) further on is the structure of an access line, whatever
        // loose fields stand before it ("TCP_MISS/200 1234 GET http://...").
        const bool request = loose_in_a_row > 1 && i + 1 < window && method.regex.is_match(t) &&
                             table.request_target.is_match(token_text(i + 1));
        if ((loose_in_a_row > 1 && !request) || groups.full()) break;
        size_t consumed = 1;
        Fragment f;
        bool optional = false;
        bool stamp = false;
        bool keyed_token = false;
        const bool level_before = groups.level_taken();
        if (i == 0) {
            const LogPattern* row = reader.typed(t);
            time_first = row != nullptr && row->name == "Time";
        }
        if (std::optional<Stamp> s = reader.stamp_at(text, tokens, i, window)) {
            f = std::move(s->fragment);
            consumed = s->consumed;
            stamp = true;
        } else if (request) {
            // Any method (CONNECT, PROPFIND) and any target: a URL, a path, a host and port.
            const std::string_view target = token_text(i + 1);
            std::string out = groups.group(method.name, "[A-Z]+", method.facet, method.visible) + std::string(kSeparator);
            f = {out + groups.group(target.starts_with("/") ? "Path" : "Url", R"(\S+)"), Weight::Structural};
            consumed = 2;
        } else if (const std::optional<size_t> two = reader.level_of_two_words(text, tokens, i, window)) {
            // "Fatal error:", one level in two words.
            consumed = 2;
            f = {groups.group(table.row("Level"), "") + literal(std::string_view(text).substr(*two, tokens[i + 1].end - *two)),
                 Weight::Structural};
        } else if (const size_t cef_end = cef_header_end(t)) {
            f = reader.cef(t, cef_end);
        } else if (after_stamp && TokenReader::severity_letter(t)) {
            // The severity letter of klog's and its kin's headers, standing alone after the time
            // stamp ("2024-03-12T14:22:01.123+0000 I NETWORK ...").
            f = {groups.group("Level", "[A-Z]", true, true), Weight::Structural};
        } else if (const std::optional<std::string> key = reader.key_of(t)) {
            f = reader.keyed(t, *key);
            keyed_token = true;
        } else if (t.size() == 1 && !is_word_byte(t[0])) {
            // A mark standing alone varies as often as it does not (the level mark of "* Ready",
            // "# Lost"): a column that reads any, with no weight for the end of the structure.
            f = {groups.group(table.row("Other"), ""), Weight::Neutral};
        } else if (table.tag.is_match(t)) {
            // A program and its pid: "sshd[812]:", also read without the pid ("kernel:").
            f = {groups.group("Tag", R"([^\s\[\]:]+(?:\[\d+\])?)") + R"(\:)", Weight::Structural};
        } else {
            f = reader.token(t, "", i == 0);
            // A bracketed segment standing alone may be left out by other lines ("[client ...]"):
            // the last of a run of them, so that the others keep their columns.
            optional = i > 0 && bracket_alone(t) && !(i + 1 < window && bracket_alone(token_text(i + 1)));
        }
        if (f.weight == Weight::Structural) loose_in_a_row = 0;
        if (f.weight == Weight::Loose) ++loose_in_a_row;
        if (const LogPattern* row = stamp ? nullptr : reader.typed(t)) stamp = row->name == "Date" || row->name == "Time";
        after_stamp = stamp && (i == 0 || after_stamp);
        const bool level_here = !level_before && groups.level_taken() && header && reader.level_alone(t);
        if (level_here && !header_pairs.empty()) {
            // Each pair of the header may be missing, and pairs the sample does not have are read
            // together: the level stays in its column whatever pairs a line writes.
            for (const size_t k : header_pairs) pieces[k].optional = true;
            pieces.push_back({groups.group("Pairs", kHeaderPairs), true});
        } else if (level_here && time_first && pieces.size() == 1 && t.starts_with("[")) {
            // Pairs the sample does not have, before its level: other lines of this layout write them.
            pieces.push_back({groups.group("Pairs", kHeaderPairs), true});
        }
        pieces.push_back({std::move(f.text), optional});
        stamp_seen = stamp_seen || stamp;
        if (keyed_token && header && stamp_seen) header_pairs.push_back(pieces.size() - 1);
        header = header && (stamp || keyed_token);
        i += consumed;
    }

    Result<Regex> compiled = Regex::compile(assembled(pieces));
    if (!compiled) return fail(compiled.error().context("generated pattern"));
    // The engine lets a name stand for two groups; a column set cannot.
    std::unordered_set<std::string_view> seen;
    for (const std::string& n : compiled->group_names())
        if (!n.empty() && !seen.insert(n).second) return fail(fmt::format("generated pattern: group {} twice", n));
    if (!compiled->is_match(text)) return fail("the generated pattern does not read its own sample line");
    return GeneratedRegex{std::move(*compiled), groups.take_infos()};
}

}  // namespace corvane::regex_helper::pattern
