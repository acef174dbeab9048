// Reader of the line as a whole: the tokens in order, each read by the reader of its kind; the
// line's header (its time stamp and the key=value pairs around it, which other lines write
// differently, its level where loggers put it, the marks between its fields); where the line's
// structure ends (two loose tokens in a row, unless a request, a level or a dash before the
// message follows, or the cap on groups); which pieces other lines may leave out; and the pattern
// put together, compiled and checked against its own sample.
#include <algorithm>
#include <cctype>
#include <unordered_set>

#include <fmt/format.h>

#include "core/text/pattern/reader.hpp"
#include "core/text/utf8.hpp"

namespace corvane::regex_helper::pattern {

namespace {

struct Piece {
    std::string text;
    bool optional = false;  // may be missing alone
    bool leading = false;   // the line's level before a colon, which other lines leave out
    bool joined = false;    // in the nest of the piece before it: missing only with it (or alone, if optional)
    bool tight = false;     // may follow the piece before it without a blank ("ERROR:" beside "INFO :")
};

// Each piece after the first may be missing together with the ones after it: a line that
// differs from the sample from some token on (a shorter message, another key) still gives
// the columns before that token, its rest going to the tail. A bracketed segment standing
// alone may also be missing by itself, and a level before a colon at the line's start too
// ("WARNING: Checking for jobs" beside "Checking for jobs"). The pattern reads a line from its
// start: met in the middle of a line of another shape, it would leave the text before it in no
// column, while a line it does not read shows whole in the tail's column.
std::string assembled(const std::vector<Piece>& pieces) {
    std::string pattern = R"(^\s*)";
    size_t first = 0;
    size_t open = 0;
    if (pieces.size() > 1 && pieces[0].leading) {
        // After a level that other lines leave out, the rest may differ too: such a line keeps
        // the level at least ("ERROR: /src/BUILD:12:10: ..." beside "INFO: Found 1 target").
        pattern += fmt::format("(?:{}{})?(?:", pieces[0].text, kSeparator);
        first = 1;
        ++open;
    }
    for (size_t k = first; k < pieces.size(); ++k) {
        const std::string_view separator = pieces[k].tight ? R"(\s*)" : kSeparator;
        if (k == first) {
            pattern += pieces[k].text;
        } else if (pieces[k].joined) {
            const std::string piece = std::string(separator) + pieces[k].text;
            pattern += pieces[k].optional ? "(?:" + piece + ")?" : piece;
        } else if (pieces[k].optional) {
            pattern += fmt::format("(?:(?:{}{})?", separator, pieces[k].text);
            ++open;
        } else {
            pattern += fmt::format("(?:{}{}", separator, pieces[k].text);
            ++open;
        }
    }
    for (; open > 0; --open) pattern += ")?";
    if (pieces.empty()) return fmt::format("(?<{}>.*)", kTailName);
    return pattern + fmt::format("\\s?(?<{}>.*)", kTailName);
}

// The value of a key=value token, without its quotation marks.
std::string_view trim_colon(std::string_view t) { return t.ends_with(':') ? t.substr(0, t.size() - 1) : t; }

std::string_view value_of(std::string_view token, std::string_view key) {
    std::string_view value = token.substr(key.size() + 1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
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
    // A level word further on: then a mark after the stamp is punctuation, not the level.
    const auto level_after = [&](size_t i) {
        for (size_t k = i + 1; k < window; ++k)
            if (reader.level_alone(token_text(k))) return true;
        return false;
    };

    const auto lone_mark = [&](size_t k) {
        return k < window && tokens[k].end - tokens[k].start == 1 && !is_word_byte(text[tokens[k].start]);
    };
    // A name of a job, a thread or a record rather than a word of a sentence: "TID-ovhixq4xs",
    // "HardWorker", "worker_3".
    const auto name_like = [&](std::string_view t) {
        const auto marked = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '_'; };
        const auto upper = [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; };
        return std::any_of(t.begin(), t.end(), marked) || std::any_of(t.begin() + (t.empty() ? 0 : 1), t.end(), upper);
    };
    // A line without a level yet whose level stands a few names further on ("7 TID-ovhixq4xs
    // HardWorker JID-b8d8c1 INFO: start"): those names are fields of its header, not the first
    // words of its message.
    const auto level_ahead = [&](size_t i) {
        if (groups.level_taken()) return false;
        for (size_t k = i; k < std::min(window, i + 3); ++k) {
            const std::string_view t = token_text(k);
            if (reader.level_alone(t) && std::isupper(static_cast<unsigned char>(t[0]))) return true;
            if (!name_like(t)) return false;
        }
        return false;
    };
    // A word in capitals standing where loggers put their level ("SUCCESS", "AUDIT").
    const auto capitals = [](std::string_view t) {
        return t.size() >= 3 && t.size() <= 10 &&
               std::all_of(t.begin(), t.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    };
    const auto letters = [](std::string_view t) {
        const auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
        return !t.empty() && std::all_of(t.begin(), t.end(), letter);
    };

    std::vector<Piece> pieces;
    size_t loose_in_a_row = 0;
    // Right after the time stamp, or after a mark that follows it: where loggers put their level.
    bool level_place = false;
    // The pieces of the key=value tokens just before this one.
    std::vector<size_t> pair_run;
    // The piece before is a program's tag; the host after a stamp.
    bool last_tag = false;
    bool host_before = false;
    // The pieces since the last structural one follow an HTTP request.
    bool after_request = false;
    // Names before the level were read on the strength of the level further on.
    bool ahead_names = false;
    // Only dates and times so far: the line's time stamp, after which a severity letter may stand.
    bool after_stamp = false;
    // The piece before this one is a time stamp: the place where loggers put their level.
    bool last_stamp = false;
    // Only the time stamp and key=value pairs so far: the line's header, in which other lines
    // write other pairs before the level ("pid=1 tid=2 class=Job INFO:", "request_id=F3 [info]")
    // or before the stamp ("logger=context userId=1 t=... level=info"). Only a sample with such
    // pairs, or of the layout below, gets the column that reads the others.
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
        // Nor do the fields between the level and a dash before the message ("INFO  MyApp.Orders
        // (null) - Starting"): the logger and its context.
        const bool dash_ahead = groups.has_level() && t == "-" && !lone_mark(i + 1) && !lone_mark(i - 1);
        const bool names_before_level = loose_in_a_row > 1 && !request && !dash_ahead && level_ahead(i);
        if ((loose_in_a_row > 1 && !request && !names_before_level && !dash_ahead) || groups.full()) break;
        size_t consumed = 1;
        Fragment f;
        bool optional = false;
        bool stamp = false;
        bool keyed_token = false;
        bool joined = false;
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
        } else if (after_stamp && (TokenReader::severity_letter(t) ||
                                   (t.size() == 2 && TokenReader::severity_letter(t.substr(0, 1)) && t[1] == '!'))) {
            // The severity letter of klog's and its kin's headers, standing alone after the time
            // stamp ("2024-03-12T14:22:01.123+0000 I NETWORK ...", "... 14:22:01.123456 N | etcdserver"),
            // also as a mark ("I!", "W!").
            f = {groups.group("Level", "[A-Z]", true, true) + literal(t.substr(1)), Weight::Structural};
        } else if (i == 0 && letters(t) && (reader.level_alone(t) || capitals(t)) && window > 1 &&
                   reader.temporal_at(std::string_view(text).substr(tokens[1].start), true)) {
            // A level that starts the line, before its stamp ("CONNECT   Mar 12 14:22:05.456 [8]:"):
            // other lines write any word there.
            f = {groups.group("Level", "[A-Za-z]+", true, true), Weight::Structural};
        } else if (!level_before && level_place && letters(t) && !method.regex.is_match(t) &&
                   (reader.level_alone(t) || (capitals(t) && !level_after(i))) &&
                   !(i + 2 < window && lone_mark(i + 1) && reader.level_alone(token_text(i + 2))) &&
                   lone_mark(i + 1) && (text[tokens[i + 1].start] == '|' || text[tokens[i + 1].start] == '-')) {
            // The level between the marks of a header ("... | SUCCESS  | ..."): other lines write
            // any word there, also one no list of levels holds.
            f = {groups.group("Level", "[A-Za-z]+", true, true), Weight::Structural};
        } else if (!level_before && level_place && letters(t) && i + 2 < window && lone_mark(i + 1) &&
                   reader.level_alone(token_text(i + 2))) {
            // A field between the marks of a header before the level's ("| TRACE | ERROR |"): a
            // component named like a level is no level.
            f = {groups.group(reader.loose_row(t), ""), Weight::Loose};
        } else if (table.spans.is_match(t) && i + 1 < window &&
                   table.row("Target").regex.is_match(trim_colon(token_text(i + 1)))) {
            // A Rust target after its spans: the spans are read with the target, which other lines
            // write without them.
            f = reader.token(token_text(i + 1), "", false);
            consumed = 2;
        } else if (i + 1 < window && table.row("Number").regex.is_match(t) && table.unit.is_match(token_text(i + 1))) {
            // A number and its unit apart ("12.345 ms").
            f = {groups.group("Duration", R"((?:\d+(?:\.\d+)?|-)\s+(?:[a-z]|µ)+)"), Weight::Structural};
            consumed = 2;
        } else if (last_stamp && !level_before && table.ordinary_level.is_match(t)) {
            // A level word that is also an ordinary word, in the level's place ("2m  Normal  Pulled").
            f = {groups.group(table.row("Level"), ""), Weight::Structural};
        } else if (const std::optional<std::string> key = reader.key_of(t)) {
            f = reader.keyed(t, *key);
            keyed_token = true;
            // A pair whose value is a date or time is the line's stamp ("t=2024-03-12T14:22:01Z").
            const LogPattern* row = reader.typed(value_of(t, *key));
            stamp = f.stamp || (row != nullptr && (row->name == "Date" || row->name == "Time"));
        } else if (last_stamp && !level_before && TokenReader::level_mark(t) && !level_after(i)) {
            // The level mark of a key-value store after its time stamp ("* Ready", "# Lost"), where
            // no level word follows (a dash between the fields of "14:22:01 - app - INFO - ...").
            f = {groups.group("Level", kLevelMarks, true, true), Weight::Structural};
        } else if (t == "|" || t == ":") {
            // A bar or a colon standing alone is the layout of the line; a bar separates the fields
            // of a header ("| 200 |  1.2ms |"), so that the words between are no run of loose words.
            f = {literal(t), t == "|" ? Weight::Structural : Weight::Neutral};
        } else if (t == "-" && !lone_mark(i + 1) && !(i > 0 && lone_mark(i - 1)) &&
                   (last_stamp || groups.has_level() || (i + 1 < window && reader.level_alone(token_text(i + 1))))) {
            // A dash between the stamp, the level and the message is layout ("INFO - Started",
            // "c.e.Service - Order placed"). Before it, after the level, loggers write their context's
            // pairs, which differ from line to line: each may be missing, and others are read together.
            if (groups.has_level()) {
                for (const size_t k : pair_run) pieces[k].optional = true;
                pieces.push_back({groups.group("Pairs", kContext), true});
                joined = true;
            }
            f = {literal(t), Weight::Neutral};
        } else if (t.size() > 1 && std::none_of(t.begin(), t.end(), is_word_byte) && elements_of(t).size() == 1 &&
                   elements_of(t)[0].kind == Element::Kind::Bare) {
            // Marks alone as a field ("--------" beside an id, "<--" beside "-->"): a column, as a
            // dash alone is, with no weight for the end of the structure.
            f = {groups.group(table.row("Other"), ""), Weight::Neutral};
        } else if (t.size() == 1 && !is_word_byte(t[0])) {
            // A mark standing alone varies as often as it does not: a column that reads any, with
            // no weight for the end of the structure.
            f = {groups.group(table.row("Other"), ""), Weight::Neutral};
        } else if ((table.tag.is_match(t) && !reader.level_alone(t.substr(0, t.find('[')))) ||
                   (host_before && t.size() > 1 && t.ends_with(':') && !reader.level_alone(t) &&
                    std::any_of(t.begin(), t.end(), [](char c) { return c >= 'a' && c <= 'z'; }) &&
                    std::all_of(t.begin(), t.end() - 1,
                                [](char c) { return is_word_byte(c) || c == '-' || c == '.' || c == '/'; }))) {
            // A program and its pid: "sshd[812]:", also read without the pid ("kernel:") or with a
            // name in its place ("haproxy[worker]:"); after a syslog stamp and host, also a program
            // written without its pid ("sudo:").
            f = {groups.group("Tag", R"([^\s\[\]:]+(?:\[[^\s\]]*\])?)") + R"(\:)", Weight::Structural};
        } else {
            // A level word in title case among the words of a line ("[oauthproxy.go:866] Error
            // loading cookied session") starts its message: loggers write levels in capitals, in
            // their level's place or framed ("Error:", "[Error]").
            if (!level_before && !level_place && i > 0 && t.size() > 1 && letters(t) &&
                std::islower(static_cast<unsigned char>(t[1])) &&
                std::isupper(static_cast<unsigned char>(t[0])) && reader.level_alone(t))
                groups.close_level();
            // After a program's tag a line may start again with a header of its own ("kubelet[1234]:
            // I0312 14:22:01.123456 ...").
            f = reader.token(t, "", i == 0 || last_tag);
            // A bracketed segment standing alone may be left out by other lines ("[client ...]"):
            // the last of a run of them, so that the others keep their columns.
            optional = i > 0 && bracket_alone(t) && !(i + 1 < window && bracket_alone(token_text(i + 1)));
            // So may a parenthesised text with blanks ("(ServerService Thread Pool -- 46)").
            optional = optional || (i > 0 && t.starts_with('(') && t.ends_with(')') && has_separator(t));
        }
        // A request's status and size, and the numbers among the quoted and bracketed fields after them,
        // are fields of an access line, not words of a message.
        const bool is_request = f.text.find("(?<HttpMethod") != std::string::npos;
        if (after_request && f.weight == Weight::Loose && (t == "-" || table.row("Number").regex.is_match(t))) {
            f.weight = Weight::Structural;
        } else if (f.weight != Weight::Structural) {
            after_request = false;
        }
        after_request = after_request || is_request;
        if (f.weight == Weight::Structural) loose_in_a_row = 0;
        if (f.weight == Weight::Loose) ++loose_in_a_row;
        // A plain word before a colon starts the message ("http: panic serving ..."): a level word
        // after it is a word of the message, but for a level before a colon of its own, after a
        // service's name ("master: Info: ...").
        if (f.weight == Weight::Loose && text[tokens[i + consumed - 1].end - 1] == ':' &&
            !(i + consumed < window && token_text(i + consumed).ends_with(':') &&
              reader.level_alone(token_text(i + consumed))))
            groups.close_level();
        if (const LogPattern* row = stamp ? nullptr : reader.typed(trim_colon(t)))
            stamp = row->name == "Date" || row->name == "Time";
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
        if (stamp && header && !stamp_seen && !pieces.empty()) {
            // Pairs before the stamp, the same rule: each may be missing, and those the sample does
            // not have are read together. They join the stamp's piece, the first of the pattern.
            std::string before;
            for (const Piece& p : pieces) before += fmt::format("(?:{}{})?", p.text, kSeparator);
            before += fmt::format("(?:{}{})?", groups.group("Pairs", kHeaderPairs), kSeparator);
            f.text = before + f.text;
            pieces.clear();
        }
        // The line's level before a colon at its start, which other lines leave out.
        const bool leading = i == 0 && !level_before && groups.level_taken() &&
                             text[tokens[i + consumed - 1].end - 1] == ':' && reader.level_alone(t);
        const bool layout = f.weight != Weight::Loose && f.text == literal(t);
        last_tag = f.text.starts_with("(?<Tag");
        // A word right after a syslog stamp is the host; a program's name may follow.
        host_before = last_stamp && f.weight == Weight::Loose && consumed == 1 &&
                      std::all_of(t.begin(), t.end(), [](char c) { return is_word_byte(c) || c == '-' || c == '.'; });
        // The names before a level further on may be missing, each alone, but the level stays
        // where it is: they and the level are one piece of the pattern.
        const bool name_before_level = names_before_level && f.weight == Weight::Loose;
        if (name_before_level) optional = true;
        joined = joined || (ahead_names && (name_before_level || (groups.level_taken() && !level_before)));
        ahead_names = name_before_level || (ahead_names && !groups.level_taken());
        pieces.push_back({std::move(f.text), optional, leading, joined, t == ":"});
        if (keyed_token && header && !stamp && stamp_seen) header_pairs.push_back(pieces.size() - 1);
        if (keyed_token && !stamp) {
            pair_run.push_back(pieces.size() - 1);
        } else {
            pair_run.clear();
        }
        level_place = stamp || (level_place && layout);
        stamp_seen = stamp_seen || stamp;
        header = header && (stamp || keyed_token);
        last_stamp = stamp;
        i += consumed;
    }

    // A sample without a stamp or a level that starts with a sentence ("Checking for jobs...
    // received  job=1"): its logger writes a level only on some lines, before a colon ("WARNING:
    // Checking for jobs... failed"). Those lines keep the columns, their level in its own.
    if (!pieces.empty() && !stamp_seen && !groups.has_level() && !pieces.front().leading) {
        const std::string_view first = token_text(0);
        if (first.size() > 1 && std::isupper(static_cast<unsigned char>(first[0])) &&
            std::islower(static_cast<unsigned char>(first[1])) && std::all_of(first.begin(), first.end(), is_word_byte))
            pieces.insert(pieces.begin(), Piece{groups.group(table.row("Level"), ":") + literal(":"), false, true});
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
