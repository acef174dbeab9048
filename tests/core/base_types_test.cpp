/*
 * Checks UUID generation and text round trips, base64 against the standard test vectors and
 * malformed input, the JSON nesting depth cap, and the fact that bad JSON text returns an error
 * rather than throwing.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/text/base64.hpp"
#include "core/text/json.hpp"
#include "core/text/uuid.hpp"

using namespace corvane;

// The high nibble 4 of byte 6 marks a version-4 UUID, and the top bits 10 of byte 8 mark the RFC
// 4122 variant. 100 distinct strings out of 100 shows that the values are not repeated.
TEST(Uuid, V4TextRoundTripAndVersionBits) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        Uuid u = Uuid::new_v4();
        EXPECT_EQ(u.bytes[6] >> 4, 4);
        EXPECT_EQ(u.bytes[8] & 0xC0, 0x80);
        std::string s = u.to_string();
        ASSERT_EQ(s.size(), 36u);
        EXPECT_EQ(Uuid::parse(s), u);
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(Uuid, ParseRefusesMalformed) {
    for (const char* bad : {"", "123", "zzzzzzzz-zzzz-zzzz-zzzz-zzzzzzzzzzzz", "0123456789ab-cdef-0123-4567-89abcdef01",
                            "01234567-89ab-cdef-0123-456789abcdef0"}) {
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    }
    // Parsing accepts mixed-case hex and the 32-digit form without hyphens, but refuses wrong
    // grouping and extra digits.
    EXPECT_TRUE(Uuid::parse("01234567-89AB-cdef-0123-456789abcdef"));
    EXPECT_TRUE(Uuid::parse("0123456789abcdef0123456789abcdef"));
}

TEST(Base64, KnownVectorsBothWays) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (auto [plain, enc] : cases) {
        EXPECT_EQ(base64::encode(std::string_view(plain)), enc);
        auto d = base64::decode(enc);
        ASSERT_TRUE(d) << enc;
        EXPECT_EQ(*d, plain);
    }
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(char(i));
    EXPECT_EQ(*base64::decode(base64::encode(all)), all);
}

TEST(Base64, RefusesMalformed) {
    // Padding must complete a group of four, no whitespace is allowed, '=' cannot appear
    // mid-group, and nothing may follow the padding.
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v\n", "Zm 9v", "Zg==Zg==", "Zm=v", "Zm9*"}) {
        EXPECT_FALSE(base64::decode(bad)) << bad;
    }
}

// Exactly kMaxJsonDepth nested arrays still parse. Deeper input returns an error whose message
// mentions depth.
TEST(Json, DepthIsCapped) {
    std::string ok(kMaxJsonDepth, '[');
    ok += std::string(kMaxJsonDepth, ']');
    EXPECT_TRUE(parse_json(ok));
    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    auto r = parse_json(deep);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("deeper"), std::string::npos);
}

TEST(Json, BadInputIsAnErrorNotAnException) {
    for (const char* bad : {"", "{", "{\"a\":}", "[1,]", "nul", "\"\xff\""}) {
        EXPECT_FALSE(parse_json(bad)) << bad;
    }
    // A string holding invalid UTF-8 is written with U+FFFD (EF BF BD) in its place.
    Json j = std::string("\xff");
    EXPECT_EQ(to_json_text(j), "\"\xEF\xBF\xBD\"");
}
