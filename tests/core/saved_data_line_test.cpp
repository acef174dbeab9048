// The values of a saved file's data lines: whatever the writer escapes comes back byte for byte,
// and whatever it would write plainly reads back whole without escapes.
#include "core/text/saved_data_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corvane::saved_data_line;

namespace {

const std::vector<std::string> kSeparators = {"    ", " ", "\t", "\t\t\t", ",", "||", ";"};

const std::vector<std::string> kValues = {
    "",           " ",          "    ",        "a    b",        "a     b",  "        ",     "x   ",
    "trailing ",  " leading",   "\t",          "a\tb\t",        "\\",       "ends in \\",   "\\n as two",
    "line\nfeed", "cr\r",       "\r\n",        "x|y",           "x||y|",    ",a,,b,",       ";",
    "a\\ b",      "\\e",        "caf\xc3\xa9 \xe2\x86\x92 ok", "\x1b[31mred\x1b[0m   ", "\\\\\\",
};

std::vector<std::string> split(const std::string& line, const std::string& sep, bool escaped) {
    std::vector<std::string> out;
    Splitter parts(line, sep, escaped);
    std::string_view part;
    size_t start = 0;
    while (parts.next(part, start)) out.push_back(escaped ? unescape(part) : std::string(part));
    return out;
}

std::string shown(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += "<LF>";
        else if (c == '\r') out += "<CR>";
        else if (c == '\t') out += "<TAB>";
        else out += c;
    }
    return "[" + out + "]";
}

}  // namespace

TEST(SavedDataLine, EscapedValuesComeBackByteForByte) {
    for (const std::string& sep : kSeparators) {
        for (const std::string& v : kValues) {
            // The value between two others, first and last, and beside itself.
            const std::vector<std::string> values = {"x", v, v, "y", v};
            std::string line;
            for (size_t i = 0; i < values.size(); ++i) {
                if (i > 0) line += sep;
                append_escaped(line, values[i], sep);
            }
            EXPECT_EQ(line.find_first_of("\n\r"), std::string::npos) << shown(sep) << shown(v);
            EXPECT_EQ(split(line, sep, true), values) << "separator " << shown(sep) << " value " << shown(v)
                                                       << " line " << shown(line);
        }
    }
}

TEST(SavedDataLine, ValuesWrittenPlainlyReadBackWhole) {
    // needs_escaping() is false only for values a plain line gives back: checked for every value
    // in every place, the last one taking the rest of the line as a last Content column does.
    for (const std::string& sep : kSeparators) {
        for (const std::string& v : kValues) {
            const std::vector<std::string> values = {v, "x", v};
            if (needs_escaping(v, sep, false)) continue;
            std::string line = values[0] + sep + values[1] + sep + values[2];
            std::vector<std::string> got = split(line, sep, false);
            ASSERT_GE(got.size(), 3u) << shown(sep) << shown(v);
            for (size_t i = 3; i < got.size(); ++i) got[2] += sep + got[i];
            got.resize(3);
            EXPECT_EQ(got, values) << "separator " << shown(sep) << " value " << shown(v);
        }
        // As the rest of the line only line ends need escaping.
        EXPECT_FALSE(needs_escaping("a" + sep + "b" + sep, sep, true));
        EXPECT_TRUE(needs_escaping("a\nb", sep, true));
        EXPECT_TRUE(needs_escaping("a\rb", sep, true));
    }
}

TEST(SavedDataLine, OnlyWhatWouldMakeASeparatorIsEscaped) {
    struct Case {
        std::string value, sep, want;
    };
    const Case cases[] = {
        {"a  b   c", "    ", "a  b   c"},           // shorter runs stay as they are
        {"a    b", "    ", "a   \\ b"},             // the fourth blank of a run
        {"a         b", "    ", "a   \\    \\  b"},  // every fourth
        {"ends  ", "    ", "ends \\ "},             // the last one, before the next separator
        {"a\tb", "    ", "a\tb"},
        {"a\tb", "\t", "a\\tb"},
        {"a,b", ";", "a,b"},
        {"C:\\new", "    ", "C:\\\\new"},
        {"two\nlines\r", "    ", "two\\nlines\\r"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_escaped(out, c.value, c.sep);
        EXPECT_EQ(out, c.want) << shown(c.value);
    }
    // An empty value that is there is told apart from a missing one (an empty part).
    EXPECT_EQ(unescape(kEmptyValue), "");
    EXPECT_EQ(split("a    \\e    ", "    ", true), (std::vector<std::string>{"a", "", ""}));
    // A lone backslash at the end stays.
    EXPECT_EQ(unescape("x\\"), "x\\");
}

TEST(SavedDataLine, TheMarkOnTheFirstLine) {
    const std::string_view marker = "# CORVANE_METADATA_V1";
    EXPECT_TRUE(marks_escaped("# CORVANE_METADATA_V1 ESCAPED", marker));
    EXPECT_TRUE(marks_escaped("# CORVANE_METADATA_V1\tESCAPED \r", marker));
    EXPECT_FALSE(marks_escaped("# CORVANE_METADATA_V1", marker));
    EXPECT_FALSE(marks_escaped("# CORVANE_METADATA_V1 escaped", marker));
    EXPECT_FALSE(marks_escaped("# CORVANE_METADATA_V1 ESCAPED and more", marker));
    EXPECT_FALSE(marks_escaped("# CORVANE_METADATA_V1ESCAPEDX", marker));
    EXPECT_FALSE(marks_escaped("ESCAPED", marker));
}
