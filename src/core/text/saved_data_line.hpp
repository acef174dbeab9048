#pragma once
// The data lines of a saved log file: the values of a line's saved columns joined by the separator
// text, and how a value that would not come back whole is written.
//
// A plain file writes its values as they are. That reads back exactly as long as no value holds a
// line break or a carriage return, and no value but a last Content column holds the separator
// text or ends in a separator character (it would run into the separator after it).
//
// A file whose values do not all fit that says so on its first line ("# CORVANE_METADATA_V1
// ESCAPED"; a reader that does not know the word still takes the line as the header) and escapes
// every value with a backslash: "\\" a backslash, "\n" a line feed, "\r" a carriage return, "\t"
// a tab, a backslash before a separator character that character, and "\e" alone a value that is
// there but empty (an absent custom value is written as nothing). The writer escapes separator
// characters only where they would make up the separator text, so a file with the usual four
// blanks stays readable.
//
// Pure functions; any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::saved_data_line {

// The word after the first header marker that tells escaped data lines.
inline constexpr std::string_view kEscapedMark = "ESCAPED";
// An escaped custom value that is there but empty.
inline constexpr std::string_view kEmptyValue = "\\e";

// Whether a first header line marks escaped data lines: the marker, blanks, then the word.
bool marks_escaped(std::string_view first_line, std::string_view marker);

// Whether `value` cannot be written plainly. `rest_of_line`: the reader gives the value the whole
// rest of its line (a Content column that comes last).
bool needs_escaping(std::string_view value, std::string_view separator, bool rest_of_line);

// Appends the escaped form of `value` (empty stays empty; see kEmptyValue).
void append_escaped(std::string& out, std::string_view value, std::string_view separator);

// The value of an escaped part.
std::string unescape(std::string_view part);

// Splits a data line at the separator text into its parts. An empty separator gives an empty first
// part, one part per character and an empty last part. In an escaped line a separator character
// after a backslash belongs to the value.
class Splitter {
public:
    Splitter(std::string_view line, std::string_view separator, bool escaped)
        : line_(line), sep_(separator), escaped_(escaped) {}

    // The next part and where it starts in the line; false when there is none left.
    bool next(std::string_view& part, size_t& start);

private:
    std::string_view line_;
    std::string_view sep_;
    bool escaped_;
    size_t pos_ = 0;
    bool started_ = false;
    bool done_ = false;
};

}  // namespace corvane::saved_data_line
