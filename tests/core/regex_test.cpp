/*
 * Checks the Regex wrapper: rewriting of angle-bracket named groups into the (?P<name>...) form,
 * group names and captures in pattern order, find_all stepping past empty matches by whole
 * characters, parse errors returned as error values, and case-insensitive compilation.
 */
#include <gtest/gtest.h>

#include "core/text/regex.hpp"

using corvane::MatchRange;
using corvane::Regex;

TEST(Regex, RewritesAngleNamedGroupsOnlyOutsideClassesAndEscapes) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A group inside a character class or after an escaped parenthesis stays as written; "[]"
    // opens a class whose first "]" is literal, so the group after the class is rewritten; (?<=
    // and (?<! are lookbehinds, not names.
    const Case cases[] = {
        {"(?<level>\\w+)", "(?P<level>\\w+)"},
        {"(?P<a>x)(?<b>y)", "(?P<a>x)(?P<b>y)"},
        {"[(?<x>]", "[(?<x>]"},
        {"\\(?<x>", "\\(?<x>"},
        {"[]](?<n>a)", "[]](?P<n>a)"},
        {"(?<=a)", "(?<=a)"},
        {"(?<!a)", "(?<!a)"},
    };
    for (const auto& c : cases) EXPECT_EQ(Regex::rewrite_named_groups(c.in), c.out) << c.in;
}

TEST(Regex, NamedGroupsInPatternOrder) {
    auto re = Regex::compile("(?<ts>\\d+) (\\w+) (?P<msg>.*)");
    ASSERT_TRUE(re.has_value()) << re.error().message;
    // The unnamed group shows as an empty name, so names stay aligned with capture indices;
    // captures holds one more entry, index 0 being the whole match.
    EXPECT_EQ(re->group_names(), (std::vector<std::string>{"ts", "", "msg"}));
    auto caps = re->captures("12 INFO hello there");
    ASSERT_EQ(caps.size(), 4u);
    EXPECT_EQ(*caps[1], "12");
    EXPECT_EQ(*caps[3], "hello there");
    // as_str gives back the pattern as written, with the angle form, not the rewritten one.
    EXPECT_EQ(re->as_str(), "(?<ts>\\d+) (\\w+) (?P<msg>.*)");
}

TEST(Regex, FindAllAdvancesOneCharacterPastEmptyMatch) {
    auto re = Regex::compile("x*");
    ASSERT_TRUE(re);
    // "é" is two bytes: the empty match after it must land on a character boundary.
    auto ms = re->find_all("\xC3\xA9xx");
    // Empty match at 0, then a step over the whole two-byte character to 2, "xx" from 2 to 4, and
    // an empty match at the end.
    std::vector<MatchRange> want{{0, 0}, {2, 4}, {4, 4}};
    EXPECT_EQ(ms, want);
}

TEST(Regex, BadPatternIsAnError) {
    auto re = Regex::compile("(unclosed");
    ASSERT_FALSE(re);
    EXPECT_NE(re.error().message.find("regex parse error"), std::string::npos);
}

TEST(Regex, CaseInsensitive) {
    auto re = Regex::compile_case_insensitive("error");
    ASSERT_TRUE(re);
    EXPECT_TRUE(re->is_match("An ERROR here"));
    EXPECT_FALSE(Regex::compile("error")->is_match("An ERROR here"));
}
