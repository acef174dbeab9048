// Reader of levels: a level word of the common logging libraries, one at most per line (a level
// word after the line's level is a word of its message), standing alone or framed ("[info]",
// "WARN:"), written in two words ("Fatal error:"), as the severity letter of klog's kin after the
// time stamp, or as the mark of a key-value store there. Where a word that is also an ordinary
// word counts as a level is decided where the line (line.cpp) or a bracket (segments.cpp) is read.
#include "core/text/pattern/reader.hpp"

namespace corvane::regex_helper::pattern {

const LogPattern* TokenReader::typed(std::string_view text) const {
    const std::vector<LogPattern>& rows = table_.rows;
    for (size_t i = 0; i + 2 < rows.size(); ++i)
        if (!(groups_.level_taken() && rows[i].name == "Level") && rows[i].regex.is_match(text)) return &rows[i];
    return nullptr;
}

bool TokenReader::level_alone(std::string_view t) const {
    while (!t.empty() && std::string_view("[(<").find(t.front()) != std::string_view::npos) t.remove_prefix(1);
    while (!t.empty() && std::string_view("]):>,").find(t.back()) != std::string_view::npos) t.remove_suffix(1);
    return t.size() > 1 && table_.level.is_match(trim_separators(t));
}

std::optional<size_t> TokenReader::level_of_two_words(std::string_view text, const std::vector<Span>& tokens, size_t i,
                                                      size_t window) const {
    if (groups_.level_taken() || i + 1 >= window || tokens[i + 1].start != tokens[i].end + 1 ||
        text[tokens[i].end] != ' ')
        return std::nullopt;
    size_t end = tokens[i + 1].end;
    while (end > tokens[i + 1].start && is_trailing_frame(text[end - 1])) --end;
    if (!table_.level.is_match(text.substr(tokens[i].start, end - tokens[i].start))) return std::nullopt;
    return end;
}

bool TokenReader::level_word(std::string_view t) const {
    return table_.level.is_match(t) || table_.ordinary_level.is_match(t);
}

bool TokenReader::severity_letter(std::string_view t) {
    return t.size() == 1 && kSeverityLetters.find(t[0]) != std::string_view::npos;
}

bool TokenReader::level_mark(std::string_view t) {
    return t.size() == 1 && std::string_view(".-*#").find(t[0]) != std::string_view::npos;
}

}  // namespace corvane::regex_helper::pattern
