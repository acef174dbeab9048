#pragma once
// How the generator cuts a sample line: into tokens at ASCII blanks (a bracketed or quoted segment,
// or a CEF header, stays whole whatever blanks it holds), a token into its bracketed, quoted and
// bare elements, and bare text into parts at ":", "#" or "|". Pure functions over the text, linear
// in its length.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::regex_helper::pattern {

// Only ASCII blanks separate tokens: they are what the generated "\s" matches, so that the
// pattern meets the line where its tokens were cut.
bool is_separator(char c);
bool is_word_byte(char c);

// Punctuation around a value that is the layout of the log, not part of the value: "(root)",
// "ERROR:", "*17", "%SYS-5-CONFIG_I:", "main.go:42]". A dash, a slash or a dot may start or end a value ("-",
// "/healthz", "example.org.") and stays in it.
bool is_leading_frame(char c);
bool is_trailing_frame(char c);

// Inside a token, these separate parts that are values of their own: "10.0.0.1:5432",
// "4821#4821", "INFO:app.db:ready".
inline constexpr std::string_view kPartDelimiters = ":#|";

std::string_view trim_separators(std::string_view s);
bool has_separator(std::string_view s);

// Where the bracketed or quoted segments of a text end. A square bracket opens one anywhere; a
// quotation mark only at the start of a token or after punctuation, so that the apostrophe of
// "don't" opens nothing; a brace only at the start of a token ("{40 vars in 650 bytes}") or after
// a name ("db{id=7}"); a parenthesis only at the start of a token, and only when its closing one
// ends a token ("(MSC service thread 1-2)"). A segment ends at the next closing character; a
// quotation mark escaped by a backslash neither
// opens nor ends one (msg="he said \"hi\"").
class Segments {
public:
    explicit Segments(std::string_view text);
    // End (one past the closing character) of the segment opening at `pos`, npos when none does.
    // `token_start` is where the token holding `pos` starts.
    size_t end_at(size_t pos, size_t token_start) const;

private:
    std::string_view text_;
    size_t last_bracket_, last_brace_, last_double_, last_single_, last_paren_;
};

struct Span {
    size_t start, end;
};

// The length of a CEF header at the start of `text` ("CEF:0|vendor|product|version|id|name|
// severity|"), through its seventh pipe; 0 when there is none. Its fields may hold blanks, and a
// pipe escaped as "\|".
size_t cef_header_end(std::string_view text);

std::vector<Span> split_tokens(std::string_view text);

// The parts of a token: bracketed, braced and quoted segments and the bare text between them.
struct Element {
    enum class Kind : uint8_t { Bare, Bracket, Brace, Paren, Quote } kind;
    std::string_view text;  // without the brackets, braces or quotation marks
    char open = 0;
};
std::vector<Element> elements_of(std::string_view token);
// The token is one bracketed segment.
bool bracket_alone(std::string_view token);

// Parts of a token split at ":", "#" or "|", with the delimiters between them.
struct Parts {
    std::vector<std::string_view> parts;
    std::string delimiters;
};
// A time glued to the fields after it ("14:22:01.123:INFO:...") is one part, not three numbers.
Parts split_parts(std::string_view text);

}  // namespace corvane::regex_helper::pattern
