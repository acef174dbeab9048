/*
 * Writes and reads the data lines of saved log files: it decides whether a value needs the escaped
 * form, escapes a value so it cannot merge with the separator or break the line, undoes that
 * escaping, and splits a line back into its parts. A writer tests values with needs_escaping and,
 * if any fails, marks the first header line and passes every value through append_escaped. A
 * reader tests that header with marks_escaped, walks each line with a Splitter built for that
 * choice, and unescapes each part.
 */
#include "core/text/saved_data_line.hpp"

#include <algorithm>
#include <cstring>

#include "core/text/utf8.hpp"

namespace corvane::saved_data_line {

bool marks_escaped(std::string_view first_line, std::string_view marker) {
    if (!first_line.starts_with(marker)) return false;
    // Blanks and tabs may stand between the marker and the word, and blanks, tabs or a carriage
    // return may follow it; anything else, or no word at all, gives false.
    std::string_view rest = first_line.substr(marker.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) rest.remove_suffix(1);
    return rest == kEscapedMark;
}

bool needs_escaping(std::string_view value, std::string_view separator, bool rest_of_line) {
    if (value.find_first_of("\n\r") != std::string_view::npos) return true;
    if (rest_of_line || separator.empty()) return false;
    // With the separator "    " the value "a " needs escaping because it ends in a blank, although
    // it holds no four blanks in a row.
    return value.find(separator) != std::string_view::npos || (!value.empty() && value.back() == separator.front());
}

void append_escaped(std::string& out, std::string_view value, std::string_view separator) {
    // The separator is one character repeated; no run of as many of it may stand unescaped in a
    // value, nor one at its end, where it would run into the separator that follows.
    const bool has_sep = !separator.empty();
    const char x = has_sep ? separator.front() : '\0';
    const size_t count = separator.size();
    size_t run = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (has_sep && c == x) {
            if (run + 1 == count || i + 1 == value.size()) {
                out += '\\';
                // unescape turns "\t" back into a tab; any other separator character simply
                // follows its backslash.
                out += x == '\t' ? 't' : x;
                run = 0;
            } else {
                out += c;
                ++run;
            }
            continue;
        }
        // Any other character ends the run, so separator characters apart from each other never
        // add up.
        run = 0;
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c; break;
        }
    }
}

std::string unescape(std::string_view part) {
    std::string out;
    out.reserve(part.size());
    for (size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        // A backslash that is the last byte has nothing to escape and is kept as it is.
        if (c != '\\' || i + 1 == part.size()) {
            out += c;
            continue;
        }
        switch (const char e = part[++i]) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            // "\e" yields nothing, so kEmptyValue unescapes to the empty string.
            case 'e': break;
            default: out += e; break;  // a backslash, a separator character
        }
    }
    return out;
}

bool Splitter::next(std::string_view& part, size_t& start) {
    if (done_) return false;
    // With no separator the line gives an empty part, then one UTF-8 character per call (an
    // ill-formed sequence as its maximal subpart), then an empty part at the end: "ab" gives "",
    // "a", "b", "".
    if (sep_.empty()) {
        if (!started_) {
            started_ = true;
            part = line_.substr(0, 0);
            start = 0;
            return true;
        }
        start = pos_;
        if (pos_ >= line_.size()) {
            part = line_.substr(line_.size());
            done_ = true;
            return true;
        }
        size_t p = pos_;
        (void)utf8::decode(line_, p);
        part = line_.substr(pos_, p - pos_);
        pos_ = p;
        return true;
    }
    start = pos_;
    size_t from = pos_;
    size_t s = line_.find(sep_, from);
    if (escaped_) {
        // Skip escaped characters before the separator found; one that was escaped itself starts
        // the search again behind it.
        for (;;) {
            const size_t limit = s == std::string_view::npos ? line_.size() : s;
            const void* b = limit > from ? std::memchr(line_.data() + from, '\\', limit - from) : nullptr;
            if (b == nullptr) break;
            // The cap keeps a backslash that is the last byte from moving the search start past
            // the line.
            from = std::min(size_t(static_cast<const char*>(b) - line_.data()) + 2, line_.size());
            if (s != std::string_view::npos && s < from) s = line_.find(sep_, from);
        }
    }
    // No separator is left, so the rest of the line is the last part, and the next call returns
    // false.
    if (s == std::string_view::npos) {
        part = line_.substr(pos_);
        done_ = true;
    } else {
        part = line_.substr(pos_, s - pos_);
        pos_ = s + sep_.size();
    }
    return true;
}

}  // namespace corvane::saved_data_line
