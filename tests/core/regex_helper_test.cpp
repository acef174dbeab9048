#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "regex_helper.hpp"

using namespace corvane;
using namespace corvane::regex_helper;

namespace {

KeyValues flat(std::string_view prefix, const Json& value) {
    KeyValues out;
    flatten_json(prefix, value, out);
    return out;
}

Json parsed(std::string_view text) {
    auto j = parse_json(text);
    EXPECT_TRUE(j.has_value()) << text;
    return j ? *j : Json();
}

}  // namespace

TEST(FlattenJson, LeavesByKindAndPath) {
    struct Case {
        const char* name;
        std::string prefix;
        std::string json;
        KeyValues want;
    };
    const Case cases[] = {
        {"nested object, sorted members", "", R"({"b":1,"a":{"y":null,"x":[1,2]}})",
         {{"a.x", "[1,2]"}, {"a.y", "null"}, {"b", "1"}}},
        {"bare string with prefix", "p", R"("say \"hi\" \u00e9")", {{"p", "say \"hi\" \xC3\xA9"}}},
        {"scalars", "", R"({"t":true,"f":false,"n":null,"i":-3,"u":18446744073709551615,"d":1.5})",
         {{"d", "1.5"}, {"f", "false"}, {"i", "-3"}, {"n", "null"}, {"t", "true"}, {"u", "18446744073709551615"}}},
        {"empty containers", "", R"({"e":{},"a":[],"o":{"inner":{}}})", {{"a", "[]"}}},
        {"array of objects stays whole", "", R"({"l":[{"z":1,"a":"x"}]})", {{"l", R"([{"a":"x","z":1}])"}}},
        {"prefix joins with a dot", "root", R"({"k":{"j":0}})", {{"root.k.j", "0"}}},
        {"byte-wise member order", "", "{\"\xC3\xA9\":1,\"a\":2,\"Z\":3,\"B\":4}",
         {{"B", "4"}, {"Z", "3"}, {"a", "2"}, {"\xC3\xA9", "1"}}},
        {"top-level array", "", "[1,\"x\"]", {{"", "[1,\"x\"]"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(flat(c.prefix, parsed(c.json)), c.want) << c.name;
}

TEST(FlattenJson, AppendsToWhatIsThere) {
    KeyValues out{{"before", "x"}};
    flatten_json("", parsed(R"({"a":1})"), out);
    EXPECT_EQ(out, (KeyValues{{"before", "x"}, {"a", "1"}}));
}

TEST(FlattenJson, EverythingTheReaderAcceptsIsWalkedAndNothingDeeper) {
    // The deepest value the JSON reader accepts flattens completely.
    const int cap = kMaxJsonDepth;
    std::string deep;
    for (int i = 0; i < cap; ++i) deep += "{\"k\":";
    deep += "1" + std::string(size_t(cap), '}');
    std::string path = "k";
    for (int i = 1; i < cap; ++i) path += ".k";
    EXPECT_EQ(flat("", parsed(deep)), (KeyValues{{path, "1"}}));

    std::string arrays = "{\"a\":" + std::string(size_t(cap - 1), '[') + std::string(size_t(cap - 1), ']') + "}";
    EXPECT_EQ(flat("", parsed(arrays)), (KeyValues{{"a", arrays.substr(5, arrays.size() - 6)}}));

    // Values built in code can go deeper than any reader allows: the part past the cap is neither
    // walked nor written, and the walk neither recurses without bound nor crashes.
    Json built = Json::object();
    Json* cur = &built;
    for (int i = 0; i < 100000; ++i) {
        (*cur)["k"] = Json::object();
        cur = &(*cur)["k"];
    }
    (*cur)["leaf"] = 1;
    auto out = flat("", built);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].first, path);
    EXPECT_EQ(out[0].second, "");

    Json deep_array = Json::array();
    Json* a = &deep_array;
    for (int i = 0; i < 100000; ++i) {
        a->push_back(Json::array());
        a = &a->back();
    }
    EXPECT_EQ(flat("x", deep_array), (KeyValues{{"x", ""}}));
}

TEST(IsJson, ObjectsOnlyTrimmedOfUnicodeWhiteSpace) {
    struct Case {
        std::string text;
        bool want;
    };
    const Case cases[] = {
        {"{\"a\":1}", true},
        {"{}", true},
        {"  \n\t{\"a\": [1, 2]}\r\n ", true},
        {"\xC2\xA0{}\xE3\x80\x80", true},                   // no-break space, ideographic space
        {"\xC2\x85\xE2\x80\xA8{}\xE2\x80\xA9\xE2\x80\x8A", true},  // NEL, line/paragraph separators, hair space
        {"\x0B\x0C{}\x1C", false},                          // U+001C is no white space
        {"\xE2\x80\x8B{}", false},                          // zero-width space neither
        {"\xE1\xA0\x8E{}", false},                          // Mongolian vowel separator neither
        {"{\"a\":1} trailing", false},
        {"{} {}", false},
        {"[1,2]", false},
        {"\"text\"", false},
        {"42", false},
        {"{", false},
        {"", false},
        {"   ", false},
        {"{\"a\":\"\xFF\"}", false},                        // invalid UTF-8 inside a string
        {"\xFF{}", false},
        {"{}\xC2", false},
        {std::string(200, '[') + std::string(200, ']'), false},
        {"{\"a\":" + std::string(300, '[') + std::string(300, ']') + "}", false},  // past the depth cap
    };
    for (const auto& c : cases) EXPECT_EQ(is_json(c.text), c.want) << c.text;
}

TEST(CapitalizeFirst, FullUpperCaseMappingOfTheFirstCharacter) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"level", "Level"},
        {"\xC3\xA9tat", "\xC3\x89tat"},                   // é -> É
        {"\xC3\x9F" "e", "SSe"},                          // ß -> SS
        {"\xEF\xAC\x81le", "FIle"},                       // the fi ligature -> F I
        {"\xC5\x89x", "\xCA\xBCNx"},                      // ŉ -> ʼN
        {"\xC7\x86" "a", "\xC7\x84" "a"},                 // ǆ -> Ǆ (upper case, not title case)
        {"istanbul", "Istanbul"},                         // no language rule: not the dotted İ
        {"already", "Already"},
        {"Already", "Already"},
        {"1st", "1st"},
        {"\xF0\x9F\x98\x80x", "\xF0\x9F\x98\x80x"},
        {"xyz rest stays lower", "Xyz rest stays lower"},
        {"", ""},
        {"\xFF" "abc", "\xFF" "abc"},                     // invalid first byte: unchanged
        {"\xC3", "\xC3"},                                 // truncated character
    };
    for (const auto& c : cases) EXPECT_EQ(capitalize_first(c.in), c.out) << c.in;
}

TEST(LogPattern, CompilesAndKeepsNameAndFlags) {
    static constexpr std::string_view kName = "ipv4";
    const LogPattern p = LogPattern::new_(kName, R"((?<ip>\d+\.\d+\.\d+\.\d+))", true, false, true);
    EXPECT_EQ(p.name.data(), kName.data());  // the constant itself, not a copy
    EXPECT_TRUE(p.facet);
    EXPECT_FALSE(p.visible);
    EXPECT_TRUE(p.structural);
    EXPECT_EQ(p.regex.group_names(), std::vector<std::string>{"ip"});
    EXPECT_TRUE(p.regex.is_match("from 10.0.0.1"));
}

TEST(LogPatternDeathTest, BrokenBuiltInPatternAborts) {
    EXPECT_DEATH(LogPattern::new_("bad", "(unclosed", false, false, false), "");
}
