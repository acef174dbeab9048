#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "regex_helper.hpp"
#include "utf8.hpp"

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

// ------------------------------------------------------------------------------ generation

namespace {

struct Generated {
    std::string pattern;
    std::vector<RegexInfo> infos;
    bool message_visible = false;
};

Generated generated(std::string_view line) {
    auto g = generate_regex(line);
    EXPECT_TRUE(g.has_value()) << line << ": " << (g ? "" : g.error().message);
    if (!g) return {};
    return {g->regex.as_str(), g->infos, g->message_visible};
}

// The groups the generated pattern takes from its own sample line, by name.
std::vector<std::pair<std::string, std::string>> extracted(std::string_view line) {
    auto g = generate_regex(line);
    EXPECT_TRUE(g.has_value()) << line;
    std::vector<std::pair<std::string, std::string>> out;
    if (!g) return out;
    const auto caps = g->regex.captures(line);
    const auto& names = g->regex.group_names();
    for (size_t i = 0; i < names.size() && i + 1 < caps.size(); ++i)
        if (!names[i].empty() && caps[i + 1]) out.emplace_back(names[i], std::string(*caps[i + 1]));
    return out;
}

constexpr std::string_view kKeyValue = R"([=:](?<{}>"[^"]*"|'[^']*'|\S+))";
std::string key_group(std::string_view key, std::string_view name) {
    std::string tail(kKeyValue);
    tail.replace(tail.find("{}"), 2, name);
    return std::string(key) + tail;
}

const std::string kLevel = R"((?<Level>(?i)INFO|WARN|ERROR|DEBUG|TRACE))";
const std::string kString = R"((?<String>\w+\S*))";
const std::string kString2 = R"((?<String2>\w+\S*))";
const std::string kDate = R"((?<Date>\d{4}-\d{2}-\d{2}\S*))";
const std::string kTail = R"(\s?(?<Message>.*))";
const std::string kSep = R"(\s+)";

}  // namespace

TEST(GenerateRegex, PatternsFromSampleLines) {
    struct Case {
        const char* name;
        std::string line;
        Generated want;
    };
    const Case cases[] = {
        {"date, time with its hours as key, level, two words, then the tail",
         "2024-01-15 10:15:30 INFO starting the server now",
         {kDate + kSep + key_group("10", "_10") + kSep + kLevel + kSep + kString + kSep + kString2 + kTail,
          {{"_10", false}, {"Level", true}},
          true}},
        {"blank line: the tail alone, hidden", "  \t ", {"(?<Message>.*)", {}, false}},
        {"empty line", "", {"(?<Message>.*)", {}, false}},
        {"one word: no tail worth showing", "alpha", {kString + kTail, {}, false}},
        {"loose words: two groups and the tail", "alpha beta gamma delta",
         {kString + kSep + kString2 + kTail, {}, true}},
        {"quoted value with spaces is one key group", R"(user="John Smith" action=login)",
         {key_group("user", "User") + kSep + key_group("action", "Action") + kTail,
          {{"User", false}, {"Action", false}},
          false}},
        {"bracketed segment with spaces is one token", "[main thread] started",
         {R"((?<Brackets>\[.*\]))" + kSep + kString + kTail, {}, true}},
        // The brackets stay outside the group, written around it so that the line still matches.
        {"a bracketed level is a level", "[INFO] ready",
         {R"(\[)" + kLevel + R"(\])" + kSep + kString + kTail, {{"Level", true}}, false}},
        {"same row twice: numbered names", "2024-01-01 2024-01-02 2024-01-03",
         {kDate + kSep + R"((?<Date2>\d{4}-\d{2}-\d{2}\S*))" + kSep + R"((?<Date3>\d{4}-\d{2}-\d{2}\S*))" + kTail, {},
          true}},
        {"key starting with a digit: prefixed name, key as written", "1st=yes",
         {key_group("1st", "_1st") + kTail, {{"_1st", false}}, false}},
        {"key=value of a facet row gives a facet", "level=warn method=GET",
         {key_group("level", "Level") + kSep + key_group("method", "Method") + kTail,
          {{"Level", true}, {"Method", true}},
          false}},
        {"key=value resets the loose-token counter", "a k=v b c d",
         {kString + kSep + key_group("k", "K") + kSep + kString2 + kSep + R"((?<String3>\w+\S*))" + kTail,
          {{"K", false}},
          true}},
        {"keys with other characters and repeats", "a_b=1 a_b=2",
         {key_group("a_b", "A_b") + kSep + key_group("a_b", "A_b2") + kTail, {{"A_b", false}, {"A_b2", false}},
          false}},
        // The scheme of a URL passes the key test: the URL becomes the key group "Http".
        {"address, method, url, number", "10.0.0.1 GET http://example.com/a 200 x",
         {R"((?<IpAddress>\b(?:\d{1,3}\.){3}\d{1,3}\b|\b([a-fA-F0-9]{1,4}:){7}[a-fA-F0-9]{1,4}\b))" + kSep +
              R"((?<HttpMethod>GET|POST|PUT|DELETE|HEAD|OPTIONS|PATCH))" + kSep + key_group("http", "Http") + kSep +
              R"((?<Number>\d+))" + kSep + kString + kTail,
          {{"HttpMethod", true}, {"Http", false}},
          true}},
        {"url without a key", "see ftp.example.com/x https//example.com",
         {kString + kSep + R"((?<String2>\w+\S*))" + kTail, {}, true}},
        // The single-quoted segment holds a protected double-quoted one: undone inner-last, the
        // token is restored whole and has no word character, so it is Other, not String; the part
        // of it after the first space follows the group as written.
        {"protections nested in each other are undone", R"('- "- -"')",
         {R"((?<Other>\S+) \"\- \-\"\')" + kTail, {}, false}},
        {"tabs inside quotes still split", "\"a\tb\"", {R"(\")" + kString + kSep + kString2 + kTail, {}, true}},
    };
    for (const auto& c : cases) {
        const Generated g = generated(c.line);
        EXPECT_EQ(g.pattern, c.want.pattern) << c.name;
        EXPECT_EQ(g.infos, c.want.infos) << c.name;
        EXPECT_EQ(g.message_visible, c.want.message_visible) << c.name;
    }
}

TEST(GenerateRegex, TheGeneratedPatternReadsItsOwnLine) {
    using Fields = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(extracted("2024-01-15 10:15:30 INFO starting the server now"),
              (Fields{{"Date", "2024-01-15"},
                      {"_10", "15:30"},
                      {"Level", "INFO"},
                      {"String", "starting"},
                      {"String2", "the"},
                      {"Message", "server now"}}));
    EXPECT_EQ(extracted(R"(user="John Smith" action=login rest of it all)"),
              (Fields{{"User", "\"John Smith\""},
                      {"Action", "login"},
                      {"String", "rest"},
                      {"String2", "of"},
                      {"Message", "it all"}}));
}

TEST(GenerateRegex, TokensOnlyPartlyFittingTheirRowStillReadTheLine) {
    using Fields = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::string line;
        Fields want;  // the named groups taken from the (repaired) line
    };
    const Case cases[] = {
        {"[INFO] ready", {{"Level", "INFO"}, {"String", "ready"}, {"Message", ""}}},
        {"2024-01-15 [warn] (disk) 90% full", {{"Date", "2024-01-15"}, {"Level", "warn"}, {"String", "disk)"},
                                                 {"Number", "90"}, {"Message", "full"}}},
        {"ERROR: disk full", {{"Level", "ERROR"}, {"String", "disk"}, {"String2", "full"}, {"Message", ""}}},
        {"(10.0.0.1:8080) GET", {{"IpAddress", "10.0.0.1"}, {"HttpMethod", "GET"}, {"Message", ""}}},
        {R"(x "a b" y)", {{"String", "x"}, {"String2", "a"}, {"Message", "y"}}},
        {R"(tags=[a b] msg="x y", done)",
         {{"Tags", "[a b]"}, {"Msg", R"("x y")"}, {"String", "done"}, {"Message", ""}}},
        {"caf\xE9 [DEBUG]\x01 \xFF\xFE{} done",
         {{"String", "caf\uFFFD"}, {"Level", "DEBUG"}, {"Other", "\uFFFD\uFFFD{}"}, {"String2", "done"}, {"Message", ""}}},
        {"^$.|?*+()[]{}\\ INFO", {{"Brackets", "[]"}, {"Level", "INFO"}, {"Message", ""}}},
    };
    for (const auto& c : cases) {
        auto g = generate_regex(c.line);
        ASSERT_TRUE(g) << c.line << ": " << g.error().message;
        const std::string repaired = corvane::utf8::repair(c.line);
        const auto caps = g->regex.captures(repaired);
        ASSERT_FALSE(caps.empty()) << c.line << " not read by " << g->regex.as_str();
        Fields got;
        const auto& names = g->regex.group_names();
        for (size_t i = 0; i < names.size() && i + 1 < caps.size(); ++i)
            if (!names[i].empty() && caps[i + 1]) got.emplace_back(names[i], std::string(*caps[i + 1]));
        EXPECT_EQ(got, c.want) << c.line << " by " << g->regex.as_str();
    }
}

TEST(GenerateRegex, OnlyTheFirstSixteenTokensAreExamined) {
    std::string line;
    for (int i = 0; i < 20; ++i) line += fmt::format("2024-01-{:02} ", i + 1);
    auto g = generate_regex(line);
    ASSERT_TRUE(g);
    const auto& names = g->regex.group_names();
    std::vector<std::string> named;
    for (const auto& n : names)
        if (!n.empty()) named.push_back(n);
    ASSERT_EQ(named.size(), 17u);
    EXPECT_EQ(named[15], "Date16");
    EXPECT_EQ(named[16], "Message");
    const auto caps = g->regex.captures(line);
    EXPECT_EQ(*caps.back(), "2024-01-17 2024-01-18 2024-01-19 2024-01-20 ");
    EXPECT_TRUE(g->message_visible);
}

TEST(GenerateRegex, DuplicateGroupNamesFail) {
    for (const char* line : {"message=hello world", "Message=x", "date=today 2024-01-01"})
        EXPECT_FALSE(generate_regex(line).has_value()) << line;
}

TEST(GenerateRegex, HugeLinesAreReadOnlyInPart) {
    // Many protected segments with spaces would make the protection pass quadratic on the whole line.
    std::string line;
    while (line.size() < 4 * 1024 * 1024) line += fmt::format("[a {}] ", line.size());
    auto g = generate_regex(line);
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->regex.is_match(line));
}

TEST(GenerateRegex, TokenTableOrderAndFlags) {
    const auto t = log_patterns();
    ASSERT_EQ(t.size(), 15u);
    std::string names;
    for (const auto& p : t) names += std::string(p.name) + (p.facet ? "f" : "") + (p.visible ? "v" : "") +
                                     (p.structural ? "s" : "") + " ";
    EXPECT_EQ(names, "Dates Dates Dates Times Times Levelfvs Emails IpAddresss HttpMethodfvs Urls Hexs Bracketss "
                     "Number String Other ");
}

TEST(JsonColumns, SortedFirstOfEachPath) {
    struct Case {
        const char* name;
        std::string line;
        KeyValues want;
    };
    const Case cases[] = {
        {"nested, sorted", R"( {"b":{"y":2,"x":"s"},"a":[1,{"k":null}]} )",
         {{"a", R"([1,{"k":null}])"}, {"b.x", "s"}, {"b.y", "2"}}},
        {"key order does not matter", R"({"b":{"x":"s","y":2},"a":[1,{"k":null}]})",
         {{"a", R"([1,{"k":null}])"}, {"b.x", "s"}, {"b.y", "2"}}},
        {"a dotted member name meets a nested path: the first stays", R"({"a":{"b":1},"a.b":2})", {{"a.b", "1"}}},
        {"empty object", "{}", {}},
        {"not JSON", "{\"a\":", {}},
        {"plain text", "hello", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(json_columns(c.line), c.want) << c.name;
}

TEST(JsonColumns, AWideLineOffersTheFirstFieldsOnly) {
    std::string line = "{";
    for (int i = 999; i >= 0; --i) line += fmt::format("{}\"k{:03}\":{}", i == 999 ? "" : ",", i, i);
    line += "}";
    const KeyValues got = json_columns(line);
    ASSERT_EQ(got.size(), kMaxJsonColumns);
    EXPECT_EQ(got.front(), (std::pair<std::string, std::string>{"k000", "0"}));
    EXPECT_EQ(got.back().first, fmt::format("k{:03}", kMaxJsonColumns - 1));
}
