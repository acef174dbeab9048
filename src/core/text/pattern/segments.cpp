// Reader of segments: a bracketed segment (a level, a date and the words after it, parts joined by
// ":", or its text whole), a quoted one (an HTTP request line, a value of a known kind, or its text
// whole), a token made of several elements, and a run of words. Each segment reads whatever other
// lines put between its delimiters.
#include <algorithm>

#include <fmt/format.h>

#include "core/text/pattern/reader.hpp"

namespace corvane::regex_helper::pattern {

// A text of several words (the rest of a token after its key's value, the rest of a bracketed
// segment after its date): blanks as "\s+", each word a token of its own.
std::string TokenReader::words(std::string_view text, std::string_view stop) {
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
        out += token(text.substr(s.start, s.end - s.start), stop, false).text;
        pos = s.end;
    }
    if (pos < text.size()) out += kSeparator;
    return out;
}

// A bracketed segment: its content without the padding, as one value when it is one (a level, a
// date and time written with blanks, a number) or a few joined by ":" ("core:error"), as a date
// and the words after it ("2024-03-12T14:22:01.123456 #4821"), and otherwise whole as Brackets.
// A value alone in brackets reads whatever other lines put there up to the closing bracket (a
// level the list does not know, a thread id with a dash), named after its kind.
Fragment TokenReader::bracketed(std::string_view content) {
    constexpr std::string_view kAny = R"([^\]]*?)";
    const std::string_view text = trim_separators(content);
    const auto temporal = temporal_at(text, false);
    std::string inner;
    if (text.empty()) {
        inner = groups_.group(kBracketsName, kAny);
    } else if (temporal && temporal->second == text.size()) {
        inner = groups_.group(temporal->first->name, kAny);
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
        inner += words(text.substr(temporal->second), "]");
    } else {
        inner = groups_.group(kBracketsName, kAny);
    }
    return {R"(\[\s*)" + inner + R"(\s*\])", Weight::Structural};
}

// A quoted segment: an HTTP request line as method, path and protocol (or "-"), a value of a
// known kind, or the quoted text whole. Each reads whatever other lines quote there.
Fragment TokenReader::quoted(std::string_view content, char quote) {
    const std::string q = literal(std::string_view(&quote, 1));
    const std::string any = fmt::format("[^{}]*", q);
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

}  // namespace corvane::regex_helper::pattern
