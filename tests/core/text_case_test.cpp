#include "core/text/text_case.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace corvane;

TEST(TextCase, LowerIsTheFullUnicodeMapping) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"", ""},
        {"Web-1 API", "web-1 api"},
        {"\xC3\x84PFEL \xC3\x96L", "\xC3\xA4pfel \xC3\xB6l"},  // ÄPFEL ÖL
        {"\xCE\xA3\xCE\x97", "\xCF\x83\xCE\xB7"},              // ΣΗ -> ση (not final position)
        {"\xC4\xB0", "i\xCC\x87"},                             // İ grows from two bytes to three
        {"a\xFF"
         "B",
         "a\xEF\xBF\xBD"
         "b"},  // invalid byte repaired
    };
    for (const auto& c : cases) EXPECT_EQ(text_case::lower(c.in), c.want) << c.in;
    // A long run of ill-formed bytes: each becomes U+FFFD, three bytes for one.
    EXPECT_EQ(text_case::lower(std::string(300, '\xC4') + "A").size(), 901u);
    // Many İ: the result is longer than the input.
    std::string many;
    for (int i = 0; i < 1000; ++i) many += "\xC4\xB0";
    EXPECT_EQ(text_case::lower(many).size(), 3000u);
}

TEST(TextCase, ContainsLowered) {
    EXPECT_TRUE(text_case::contains_lowered("anything", ""));
    EXPECT_TRUE(text_case::contains_lowered("Web-1", "web"));
    EXPECT_TRUE(text_case::contains_lowered("\xC3\x84pfel", "\xC3\xA4p"));
    EXPECT_FALSE(text_case::contains_lowered("Web-1", "WEB"));  // the needle is lower-cased by the caller
    EXPECT_FALSE(text_case::contains_lowered("db", "web"));
}
