#include <gtest/gtest.h>

#include "core/text/utf8.hpp"

using namespace corvane;

namespace {

constexpr char R[] = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8Repair, OneReplacementPerMaximalSubpart) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xFF", R},
        {"a\x80z", std::string("a") + R + "z"},
        {"\xE2\x82z", std::string(R) + "z"},              // truncated sequence: one replacement
        {"\xE2\x82", R},                                  // cut off by the end
        {"\xC0\xAF", std::string(R) + R},                 // overlong lead is never valid
        {"\xED\xA0\x80", std::string(R) + R + R},         // surrogate
        {"\xF4\x90\x80\x80", std::string(R) + R + R + R}, // beyond U+10FFFF
        {"\xF0\x9F\x98", R},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(utf8::repair(in), out);
        EXPECT_EQ(utf8::is_valid(in), in == out);
        EXPECT_TRUE(utf8::is_valid(utf8::repair(in)));
    }
}

TEST(Utf8Repair, AnyByteInLongAsciiRunsIsSeen) {
    // Long ASCII runs are passed many bytes at a time: a byte at any place of such a run (the
    // first or second half of a step, a step's last byte, the short tail) is still checked.
    for (size_t len : {7u, 8u, 31u, 32u, 33u, 64u, 100u}) {
        for (size_t at = 0; at < len; ++at) {
            std::string bad(len, 'a'), good(len, 'a');
            bad[at] = '\xFF';
            good.replace(at, 1, "\xC3\xA9");
            EXPECT_FALSE(utf8::is_valid(bad)) << len << " " << at;
            EXPECT_TRUE(utf8::is_valid(good)) << len << " " << at;
            EXPECT_EQ(utf8::ascii_prefix(bad), at) << len << " " << at;
            EXPECT_EQ(utf8::ascii_prefix(std::string(len, 'a')), len);
        }
    }
}

TEST(Utf8Repair, BoundaryNeverSplitsACharacter) {
    std::string s = "ab\xE2\x82\xAC" "c";
    EXPECT_EQ(utf8::boundary_at_or_before(s, 2), 2u);
    EXPECT_EQ(utf8::boundary_at_or_before(s, 3), 2u);
    EXPECT_EQ(utf8::boundary_at_or_before(s, 4), 2u);
    EXPECT_EQ(utf8::boundary_at_or_before(s, 5), 5u);
    EXPECT_EQ(utf8::boundary_at_or_before(s, 99), s.size());
}

}  // namespace
