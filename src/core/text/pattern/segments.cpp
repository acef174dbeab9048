// Reader of segments: a bracketed segment (a level, a date and the words after it, parts joined by
// ":", fields joined by "/" or led by a level, as a line's header is, or its text whole), a braced
// one, a quoted one (an HTTP request line, a value of a known kind, or its text whole), a token
// made of several elements, and a run of words. Each segment reads whatever other lines put
// between its delimiters.
#include <algorithm>

#include <fmt/format.h>

#include "core/text/pattern/reader.hpp"

namespace corvane::regex_helper::pattern {

// A text of several words (the rest of a token after its key's value, the rest of a bracketed
// segment after its date): blanks as "\s+", each word a token of its own.
std::string TokenReader::words(std::string_view text, std::string_view stop, bool in_bracket) {
    std::string out;
    size_t pos = 0;
    const size_t allowed = groups_.parts_allowed();
    size_t count = 0;
    for (const Span& s : split_tokens(text)) {
        if (s.start > pos) out += kSeparator;
        if (++count > allowed) {
            // The rest, blanks and segments included, up to the stop.
            out += groups_.group("Rest",
                                 stop.empty() ? std::string(R"((?:\[[^\]]*\]|"[^"]*"|\S)*)") : stopped("[^%]*", stop));
            return out;
        }
        const std::string_view word = text.substr(s.start, s.end - s.start);
        if (std::optional<std::string> fields = in_bracket ? slashed(word, stop) : std::nullopt) {
            out += *fields;
        } else {
            out += token(word, stop, false).text;
        }
        pos = s.end;
    }
    if (pos < text.size()) out += kSeparator;
    return out;
}

// Fields joined by "/" in a bracket, one of them the line's level: "Server thread/INFO",
// "INFO/MainProcess". The level reads any word, each other field anything up to its slash.
std::optional<std::string> TokenReader::slashed(std::string_view text, std::string_view stop) {
    if (groups_.level_taken() || text.find('/') == std::string_view::npos) return std::nullopt;
    std::vector<std::string_view> fields;
    for (size_t start = 0;;) {
        const size_t slash = text.find('/', start);
        fields.push_back(text.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos || fields.size() > kMaxTokenGroups) break;
        start = slash + 1;
    }
    if (fields.size() > kMaxTokenGroups) return std::nullopt;
    const auto level =
        std::find_if(fields.begin(), fields.end(), [&](std::string_view f) { return level_word(trim_separators(f)); });
    if (level == fields.end()) return std::nullopt;
    std::string out;
    for (auto f = fields.begin(); f != fields.end(); ++f) {
        if (f != fields.begin()) out += literal("/");
        const std::string_view field_stop = f + 1 == fields.end() ? stop : "/";
        if (f == level) {
            out += R"(\s*)" + groups_.group("Level", stopped(R"([^\s/%]+)", field_stop), true, true) + R"(\s*)";
        } else {
            out += groups_.group(kBracketsName, stopped(R"([^/\]%]*)", field_stop));
        }
    }
    return out;
}

// A bracket led by a level, as a line's header is: a severity letter or a level word, then the date
// and time, then the other fields ("I 240312 14:22:01 web:2348").
std::optional<std::string> TokenReader::led_by_level(std::string_view text) {
    const size_t blank = text.find_first_of(" \t");
    if (groups_.level_taken() || blank == std::string_view::npos) return std::nullopt;
    const std::string_view head = text.substr(0, blank);
    if (!severity_letter(head) && !level_word(head)) return std::nullopt;
    const std::string_view rest = trim_separators(text.substr(blank));
    const auto temporal = temporal_at(rest, false);
    if (!temporal) return std::nullopt;
    std::string out = groups_.group("Level", R"([^\s\]]+)", true, true) + std::string(kSeparator);
    out += groups_.group(temporal->first->name, temporal->first->body);
    return out + words(rest.substr(temporal->second), "]", true);
}

// A bracketed segment: its content without the padding, as one value when it is one (a level, a
// date and time written with blanks, a number, an epoch stamp) or a few joined by ":"
// ("core:error"), as fields joined by "/" or led by a level, as a date and the words after it
// ("2024-03-12T14:22:01.123456 #4821"), and otherwise whole as Brackets. A value alone in brackets
// reads whatever other lines put there up to the closing bracket (a level the list does not know,
// a thread id with a dash), named after its kind.
Fragment TokenReader::bracketed(std::string_view content) {
    constexpr std::string_view kAny = R"([^\]]*?)";
    const std::string_view text = trim_separators(content);
    const auto temporal = temporal_at(text, false);
    std::string inner;
    if (text.empty()) {
        inner = groups_.group(kBracketsName, kAny);
    } else if (temporal && temporal->second == text.size()) {
        inner = groups_.group(temporal->first->name, kAny);
    } else if (!groups_.level_taken() && (severity_letter(text) || table_.ordinary_level.is_match(text))) {
        // A level alone in its brackets, also a letter or an ordinary word: "[I]", "[Note]".
        inner = groups_.group("Level", kAny, true, true);
    } else if (table_.epoch.is_match(text)) {
        inner = groups_.group("Date", kAny);
    } else if (std::optional<std::string> fields = slashed(text, "]")) {
        inner = std::move(*fields);
    } else if (std::optional<std::string> fields = led_by_level(text)) {
        inner = std::move(*fields);
    } else if (!has_separator(text)) {
        if (const LogPattern* row = typed(text)) {
            inner = groups_.group(row->name, kAny, row->facet, row->visible);
        } else if (std::optional<std::string> parts = composite(text, "]")) {
            inner = std::move(*parts);
        } else {
            inner = groups_.group(kBracketsName, kAny);
        }
    } else if (temporal) {
        inner = groups_.group(temporal->first->name, temporal->first->body);
        std::string_view rest = text.substr(temporal->second);
        const size_t word = rest.find_first_not_of(" \t");
        const size_t word_end = std::min(rest.find_first_of(" \t", word), rest.size());
        const std::string_view w =
            word == std::string_view::npos ? std::string_view() : rest.substr(word, word_end - word);
        const bool capitals =
            w.size() >= 3 && std::all_of(w.begin(), w.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        if (word > 0 && !w.empty() && !groups_.level_taken() && !table_.row("HttpMethod").regex.is_match(w) &&
            !table_.zone.is_match(w) && (level_word(w) || capitals)) {
            // The level after the date in a bracket ("[2024-03-12 14:22:01Z INFO JobDispatcher]"):
            // other lines write any word there ("VERB").
            inner += R"(\s+)" + groups_.group("Level", R"([^\s\]]+)", true, true);
            rest = rest.substr(word_end);
        }
        inner += words(rest, "]", true);
    } else {
        inner = groups_.group(kBracketsName, kAny);
    }
    return {R"(\[\s*)" + inner + R"(\s*\])", Weight::Structural};
}

// A braced segment with blanks ("{40 vars in 650 bytes}", "{"addr": ":8080"}"): its text whole.
Fragment TokenReader::braced() {
    return {R"(\{\s*)" + groups_.group(kBracketsName, R"([^}]*?)") + R"(\s*\})", Weight::Structural};
}

// A quoted segment: an HTTP request line as method, path and protocol (or "-"), a value of a
// known kind, or the quoted text whole. Each reads whatever other lines quote there.
Fragment TokenReader::quoted(std::string_view content, char quote) {
    const std::string q = literal(std::string_view(&quote, 1));
    // Inside double quotes a backslash escapes a quotation mark.
    const std::string any = quote == '"' ? R"((?:[^"\\]|\\.)*)" : fmt::format("[^{}]*", q);
    std::vector<std::string_view> parts;
    for (const Span& s : split_tokens(content)) parts.push_back(content.substr(s.start, s.end - s.start));
    const LogPattern& method = table_.row("HttpMethod");
    std::string inner;
    if ((parts.size() == 2 || parts.size() == 3) && method.regex.is_match(parts[0])) {
        const std::string word = fmt::format(R"([^\s{}]+)", q);
        // Names are taken in the order the groups stand in.
        std::string request = groups_.group(method.name, word, method.facet, method.visible);
        request += kSeparator;
        request += groups_.group("Path", word);
        if (parts.size() == 3) request += fmt::format(R"((?:\s+{})?)", groups_.group("Protocol", word));
        inner = fmt::format("(?:{}|-)", request);
    } else if (const auto t = temporal_at(content, false); t && t->second == content.size()) {
        inner = groups_.group(t->first->name, any);
    } else if (const LogPattern* row = has_separator(content) ? nullptr : typed(content)) {
        inner = groups_.group(row->name, any, row->facet, row->visible);
    } else {
        inner = groups_.group(loose_row(content).name, any);
    }
    return {q + inner + q, Weight::Structural};
}

// A token of the line: its segments and the bare text around them. A value in bare text stops
// at the character that follows it in the token, or at `stop` when it ends the token.
Fragment TokenReader::token(std::string_view text, std::string_view stop, bool first) {
    const std::vector<Element> elements = elements_of(text);
    Fragment out;
    const size_t allowed = groups_.parts_allowed();
    const size_t groups_before = groups_.count();
    size_t open_brackets = 0;
    for (size_t k = 0; k < elements.size(); ++k) {
        const Element& e = elements[k];
        if (k > 0 && groups_.count() - groups_before >= allowed) {
            // A token of many segments ("a,k0="x",k1="y",..."): the rest of it is one value.
            out.text += groups_.rest(stop);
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
            // Of brackets glued together, those after the first two may be missing with the ones
            // after them ("[date][INFO ][logger]" beside "[date][INFO ][logger][main]").
            if (k >= 2 && elements[k - 1].kind == Element::Kind::Bracket &&
                elements[k - 2].kind == Element::Kind::Bracket) {
                f.text = "(?:" + f.text;
                ++open_brackets;
            }
            break;
        case Element::Kind::Paren: {
            // With blanks, its text whole; without, read as any other text ("(root)", "(null)").
            const std::string_view whole(e.text.data() - 1, e.text.size() + 2);
            const std::string_view next = k + 1 < elements.size() ? std::string_view(&elements[k + 1].open, 1) : stop;
            f = has_separator(e.text)
                    ? Fragment{R"(\(\s*)" + groups_.group(kBracketsName, R"([^)]*?)") + R"(\s*\))", Weight::Loose}
                    : bare(whole, next, first && k == 0);
            break;
        }
        case Element::Kind::Brace: {
            // Without blanks it is read as any other text ("{}", "{a1b2}").
            const std::string_view whole(e.text.data() - 1, e.text.size() + 2);
            const std::string_view next = k + 1 < elements.size() ? std::string_view(&elements[k + 1].open, 1) : stop;
            f = has_separator(e.text) ? braced() : bare(whole, next, first && k == 0);
            break;
        }
        case Element::Kind::Quote:
            f = quoted(e.text, e.open);
            break;
        }
        out.text += f.text;
        out.weight = std::max(out.weight, f.weight);
        if (k + 1 == elements.size() || elements[k + 1].kind != Element::Kind::Bracket)
            for (; open_brackets > 0; --open_brackets) out.text += ")?";
    }
    for (; open_brackets > 0; --open_brackets) out.text += ")?";
    return out;
}

}  // namespace corvane::regex_helper::pattern
