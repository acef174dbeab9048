/*
 * Cuts a sample line at three levels: split_tokens finds the blank-separated tokens, elements_of
 * splits one token into its bracketed, braced, parenthesised and quoted segments and the bare text
 * between them, and split_parts splits bare text at ":", "#" or "|". Token and element cutting
 * both ask a Segments built over the text they scan where a segment opening at a position ends.
 * The date and clock tests keep a timestamp whole before the part split runs. Every result is a
 * view into the caller's text, which must outlive it.
 */
#include "core/text/pattern/cut.hpp"

#include <algorithm>
#include <cctype>

namespace corvane::regex_helper::pattern {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool is_word_byte(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    // Every byte of 0x80 and above counts, so the bytes of a UTF-8 letter also make a following
    // quote or brace come after a word.
    return c >= 0x80 || std::isalnum(c) || c == '_';
}

bool is_leading_frame(char c) { return std::string_view("([{<*#%:,;|=>!?\"'`").find(c) != std::string_view::npos; }
bool is_trailing_frame(char c) { return std::string_view(")]}>:,;|!?\"'`").find(c) != std::string_view::npos; }

std::string_view trim_separators(std::string_view s) {
    while (!s.empty() && is_separator(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_separator(s.back())) s.remove_suffix(1);
    return s;
}

bool has_separator(std::string_view s) { return std::any_of(s.begin(), s.end(), is_separator); }

namespace {

// The character at `pos` follows an odd number of backslashes.
bool escaped(std::string_view text, size_t pos) {
    size_t n = 0;
    while (n < pos && text[pos - 1 - n] == '\\') ++n;
    return n % 2 == 1;
}

// The last `c` of the text that no backslash escapes.
size_t last_unescaped(std::string_view text, char c) {
    size_t at = text.rfind(c);
    while (at != std::string_view::npos && escaped(text, at))
        at = at == 0 ? std::string_view::npos : text.rfind(c, at - 1);
    return at;
}

}  // namespace

// The last position of each closing character is found once, so end_at can turn down an opener
// with no closer after it without scanning; a quotation mark's last position ignores escaped ones.
Segments::Segments(std::string_view text)
    : text_(text),
      last_bracket_(text.rfind(']')),
      last_brace_(text.rfind('}')),
      last_double_(last_unescaped(text, '"')),
      last_single_(last_unescaped(text, '\'')),
      last_paren_(text.rfind(')')) {}

size_t Segments::end_at(size_t pos, size_t token_start) const {
    const char c = text_[pos];
    size_t last = std::string_view::npos;
    char close = c;
    if (c == '[') {
        last = last_bracket_;
        close = ']';
    } else if (c == '{') {
        // At a token's start, or after a name when it holds blanks ("request{id=7 path=/a}:").
        if (pos != token_start) {
            if (!is_word_byte(text_[pos - 1]) || last_brace_ == std::string_view::npos || last_brace_ <= pos)
                return std::string_view::npos;
            const size_t end = text_.find('}', pos + 1);
            // Only a braced value holding a blank needs keeping whole, so "db{id=7}" gives npos
            // and stays bare text, while "request{id=7 path=/a}" ends just past its "}".
            return has_separator(text_.substr(pos, end - pos)) ? end + 1 : std::string_view::npos;
        }
        last = last_brace_;
        close = '}';
    } else if (c == '(') {
        // A parenthesised value that is a token of its own ("(ServerService Thread Pool -- 46)"):
        // it starts a token and its closing parenthesis ends one.
        if (pos != token_start || last_paren_ == std::string_view::npos || last_paren_ <= pos)
            return std::string_view::npos;
        const size_t end = text_.find(')', pos + 1);
        // The first ")" after the opener closes it; when a non-blank follows, as in "(a b)c", no
        // segment opens.
        if (end + 1 < text_.size() && !is_separator(text_[end + 1])) return std::string_view::npos;
        return end + 1;
    } else if (c == '"' || c == '\'') {
        // A quote glued to a word byte inside the token, like the apostrophe of "it's", or one
        // escaped by a backslash, opens nothing.
        if ((pos > token_start && is_word_byte(text_[pos - 1])) || escaped(text_, pos)) return std::string_view::npos;
        last = c == '"' ? last_double_ : last_single_;
    } else {
        return std::string_view::npos;
    }
    // No closing character further on: nothing to look for (keeps the scan linear).
    if (last == std::string_view::npos || last <= pos) return std::string_view::npos;
    size_t end = text_.find(close, pos + 1);
    if (c == '"' || c == '\'')
        while (escaped(text_, end)) end = text_.find(close, end + 1);
    return end + 1;
}

size_t cef_header_end(std::string_view text) {
    if (!text.starts_with("CEF:")) return 0;
    size_t i = 4;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == 4 || i >= text.size() || text[i] != '|') return 0;
    // The pipe after the version is the first counted: in "CEF:0|a|b|c|d|e|f|msg" the seventh pipe
    // sits at index 17, so 18 is returned.
    int pipes = 0;
    for (; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '|' && ++pipes == 7) {
            return i + 1;
        }
    }
    return 0;
}

std::vector<Span> split_tokens(std::string_view text) {
    const Segments segments(text);
    std::vector<Span> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_separator(text[i])) ++i;
        const size_t start = i;
        // A CEF header is one token whatever blanks its fields hold.
        i += cef_header_end(text.substr(start));
        while (i < text.size() && !is_separator(text[i])) {
            // A segment's end may lie past blanks, which the token then keeps; a byte that opens
            // nothing advances by one, so each position is visited once or jumped over.
            const size_t end = segments.end_at(i, start);
            i = end == std::string_view::npos ? i + 1 : end;
        }
        if (i > start) out.push_back({start, i});
    }
    return out;
}

std::vector<Element> elements_of(std::string_view token) {
    const Segments segments(token);
    std::vector<Element> out;
    size_t bare = 0;
    for (size_t i = 0; i < token.size();) {
        const size_t end = segments.end_at(i, 0);
        if (end == std::string_view::npos) {
            ++i;
            continue;
        }
        if (i > bare) out.push_back({Element::Kind::Bare, token.substr(bare, i - bare)});
        const auto kind = token[i] == '['   ? Element::Kind::Bracket
                          : token[i] == '{' ? Element::Kind::Brace
                          : token[i] == '(' ? Element::Kind::Paren
                                            : Element::Kind::Quote;
        // end is one past the closer, so end - i - 2 drops both delimiters: in "a[bc]d", i is 1
        // and end is 5, giving "bc"; open tells a double quote from a single one.
        out.push_back({kind, token.substr(i + 1, end - i - 2), token[i]});
        i = bare = end;
    }
    if (bare < token.size()) out.push_back({Element::Kind::Bare, token.substr(bare)});
    return out;
}

bool bracket_alone(std::string_view token) {
    const std::vector<Element> elements = elements_of(token);
    return elements.size() == 1 && elements[0].kind == Element::Kind::Bracket;
}

namespace {

// Length of a time of day ("14:22:01", "14:22:01.1234") at the start of `text` that a delimiter or
// the end follows; 0 when there is none.
size_t clock_at(std::string_view text) {
    const auto digits = [&](size_t at, size_t min, size_t max) {
        size_t n = 0;
        while (at + n < text.size() && n < max && std::isdigit(static_cast<unsigned char>(text[at + n]))) ++n;
        return n >= min ? n : 0;
    };
    // The hour takes one or two digits and exactly two ":" groups of two digits must follow, so
    // "14:22" alone gives 0.
    size_t i = digits(0, 1, 2);
    for (int k = 0; k < 2 && i > 0; ++k) {
        const size_t n = i < text.size() && text[i] == ':' ? digits(i + 1, 2, 2) : 0;
        i = n == 0 ? 0 : i + 1 + n;
    }
    if (i == 0) return 0;
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        const size_t n = digits(i + 1, 1, 9);
        if (n > 0) i += 1 + n;
    }
    // For "14:22:01.123:INFO" the hour reaches 2, the minutes 5, the seconds 8, the fraction 12,
    // and the ":" at 12 is a delimiter, so 12 is returned.
    return i == text.size() || kPartDelimiters.find(text[i]) != std::string_view::npos ? i : 0;
}

}  // namespace

// Length of a date and time ("2024-03-12T14:22:01.123Z") at the start of `text` that a delimiter
// follows; 0 when there is none.
size_t date_time_at(std::string_view text) {
    // ":" cannot end it since the time holds colons; end of at least 19 also keeps the reads at 4,
    // 7 and 10 inside the text.
    const size_t end = text.find_first_of("|#");
    if (end == std::string_view::npos || end < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T') return 0;
    for (size_t k = 0; k < end; ++k) {
        const char c = text[k];
        const bool digit = std::isdigit(static_cast<unsigned char>(c)) != 0;
        if (!digit && std::string_view("-T:.,Z+").find(c) == std::string_view::npos) return 0;
    }
    // The eight characters after "T" must be a full "HH:MM:SS"; for "2024-03-12T14:22:01.123Z|x"
    // end is 24, so the first part is the whole timestamp.
    return clock_at(text.substr(11, 8)) == 8 ? end : 0;
}

Parts split_parts(std::string_view text) {
    Parts out;
    size_t start = 0;
    if (const size_t date = date_time_at(text); date > 0) {
        out.parts.push_back(text.substr(0, date));
        out.delimiters += text[date];
        start = date + 1;
    } else if (const size_t clock = clock_at(text); clock > 0 && clock < text.size()) {
        out.parts.push_back(text.substr(0, clock));
        out.delimiters += text[clock];
        start = clock + 1;
    }
    for (size_t i = start; i < text.size(); ++i) {
        if (kPartDelimiters.find(text[i]) == std::string_view::npos) continue;
        out.parts.push_back(text.substr(start, i - start));
        out.delimiters += text[i];
        start = i + 1;
    }
    out.parts.push_back(text.substr(start));
    return out;
}

}  // namespace corvane::regex_helper::pattern
