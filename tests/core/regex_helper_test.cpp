#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/pipeline/log_processor.hpp"
#include "core/text/regex_helper.hpp"
#include "core/text/utf8.hpp"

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

const std::string kLevel = R"((?<Level>(?i)TRACE|DEBUG|INFO|NOTICE|WARNING|WARN|ERROR|CRITICAL|CRIT|FATAL))";
const std::string kTime = R"((?<Time>\d{2}:\d{2}:\d{2}\S*))";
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
        // A time is no key=value pair with the hours as its key.
        {"date, time, level, two words, then the tail", "2024-01-15 10:15:30 INFO starting the server now",
         {kDate + kSep + kTime + kSep + kLevel + kSep + kString + kSep + kString2 + kTail, {{"Level", true}}, true}},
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
        // The scheme of a URL is no key: the URL is a Url, whatever its scheme.
        {"address, method, url, number", "10.0.0.1 GET http://example.com/a 200 x",
         {R"((?<IpAddress>\b(?:\d{1,3}\.){3}\d{1,3}\b|\b([a-fA-F0-9]{1,4}:){7}[a-fA-F0-9]{1,4}\b))" + kSep +
              R"((?<HttpMethod>GET|POST|PUT|DELETE|HEAD|OPTIONS|PATCH))" + kSep +
              R"((?<Url>https?://[a-zA-Z0-9.-]+(:\d+)?(/[a-zA-Z0-9._%+-]*)*))" + kSep + R"((?<Number>\d+))" + kSep +
              kString + kTail,
          {{"HttpMethod", true}},
          true}},
        {"url without a key", "see ftp.example.com/x https//example.com",
         {kString + kSep + R"((?<String2>\w+\S*))" + kTail, {}, true}},
        // The single-quoted segment holds a protected double-quoted one: undone inner-last, the
        // token is restored whole and has no word character, so it is Other, not String; the part
        // of it after the first space follows the group, its punctuation as written.
        {"protections nested in each other are undone", R"('- "- -"')",
         {R"((?<Other>\S+)\s+\"\-\s+\-\"\')" + kTail, {}, false}},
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
                      {"Time", "10:15:30"},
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

TEST(GenerateRegex, CollidingGroupNamesGetTheNextFreeNumber) {
    // The tail, the pipeline's Pod and Container, and names given before (in any letter case) are
    // taken.
    struct Case {
        std::string line;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"message=hello world", {"Message2", "String", "Message"}},
        {"Message=x", {"Message2", "Message"}},
        {"date=today 2024-01-01 2024-01-02", {"Date", "Date2", "Date3", "Message"}},
        {"level=info [WARN]", {"Level", "Level2", "Message"}},
        {"pod=web-1 container=app POD=x", {"Pod2", "Container2", "POD3", "Message"}},
    };
    for (const auto& c : cases) {
        auto g = generate_regex(c.line);
        ASSERT_TRUE(g) << c.line << ": " << g.error().message;
        std::vector<std::string> names;
        for (const auto& n : g->regex.group_names())
            if (!n.empty()) names.push_back(n);
        EXPECT_EQ(names, c.names) << c.line;
        EXPECT_TRUE(g->regex.is_match(c.line));
    }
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
    ASSERT_EQ(t.size(), 16u);
    std::string names;
    for (const auto& p : t) names += std::string(p.name) + (p.facet ? "f" : "") + (p.visible ? "v" : "") +
                                     (p.structural ? "s" : "") + " ";
    EXPECT_EQ(names, "Dates Dates Dates Dates Times Times Levelfvs Emails IpAddresss HttpMethodfvs Urls Hexs Bracketss "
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

// ------------------------------------------------------------------------------ siblings

namespace {

using Columns = std::map<std::string, std::string>;

// Every named group the pattern takes from the line, by name; nullopt when it does not match.
std::optional<Columns> read_by(const Regex& re, std::string_view line) {
    const auto caps = re.captures(line);
    if (caps.empty()) return std::nullopt;
    Columns out;
    const auto& names = re.group_names();
    for (size_t i = 0; i < names.size() && i + 1 < caps.size(); ++i)
        if (!names[i].empty() && caps[i + 1]) out.emplace(names[i], std::string(*caps[i + 1]));
    return out;
}

std::vector<std::string> keys_of(const Columns& c) {
    std::vector<std::string> out;
    for (const auto& [k, v] : c) out.push_back(k);
    return out;
}

}  // namespace

// A pattern made from one line of a log reads the other lines of that log: other hours and days,
// other ids and source files, other levels. Each sibling gives the same columns as the sample,
// with its own values (the ones listed are checked).
TEST(GenerateRegex, PatternsFitTheOtherLinesOfTheirLog) {
    struct Sibling {
        std::string line;
        Columns some;  // values this line must give
    };
    struct Case {
        const char* name;
        std::string sample;
        Columns sample_some;
        std::vector<Sibling> siblings;
    };
    const std::vector<Case> cases = {
        {"plain timestamped application line",
         "2024-05-01 11:44:49 INFO worker 12 user=carol request 246 took 35ms",
         {{"Date", "2024-05-01"}, {"Time", "11:44:49"}, {"Level", "INFO"}},
         {{"2024-05-01 09:03:11 WARN worker 7 user=bob request 1 took 1203ms",
           {{"Time", "09:03:11"}, {"Level", "WARN"}, {"Number", "7"}}},
          {"2024-05-02 23:59:59 ERROR worker 31 user=alice request 99 took 5ms",
           {{"Date", "2024-05-02"}, {"Level", "ERROR"}}},
          {"2024-06-30 00:00:01 WARNING worker 3 user=dave request 10000 took 0ms",
           {{"Level", "WARNING"}, {"Message", "user=dave request 10000 took 0ms"}}}}},
        {"nginx access",
         R"x(192.168.1.10 - - [01/May/2024:11:44:49 +0000] "GET /api/users HTTP/1.1" 200 1234 "-" "curl/8.0")x",
         {{"IpAddress", "192.168.1.10"}},
         {{R"x(10.0.0.7 - alice [02/May/2024:08:01:02 +0000] "POST /api/login HTTP/1.1" 401 87 "https://example.com/" "Mozilla/5.0 (X11; Linux x86_64)")x",
           {{"IpAddress", "10.0.0.7"}, {"Other2", "alice"}}},
          {R"x(172.16.0.3 - - [31/Dec/2023:23:59:59 +0100] "DELETE /api/users/42 HTTP/2.0" 204 0 "-" "okhttp/4.9")x",
           {{"IpAddress", "172.16.0.3"}}},
          {R"x(8.8.8.8 - bob [01/Jan/2024:00:00:00 +0000] "HEAD / HTTP/1.0" 500 -1 "-" "-")x", {{"Other2", "bob"}}}}},
        {"nginx error",
         R"x(2024/05/01 11:44:49 [error] 1234#1234: *5678 open() "/usr/share/nginx/html/favicon.ico" failed (2: No such file or directory), client: 10.0.0.1, server: localhost, request: "GET /favicon.ico HTTP/1.1", host: "example.com")x",
         {{"Date", "2024/05/01"}, {"Time", "11:44:49"}, {"Level", "error"}},
         {{R"x(2024/05/02 08:00:01 [warn] 1234#1234: *1 an upstream response is buffered to a temporary file, client: 10.0.0.2)x",
           {{"Date", "2024/05/02"}, {"Time", "08:00:01"}, {"Level", "warn"}}},
          {"2024/06/30 23:59:59 [crit] 77#81: *90210 SSL_do_handshake() failed", {{"Level", "crit"}}},
          {"2023/12/31 00:00:00 [notice] 1#1: *2 signal process started", {{"Level", "notice"}}}}},
        {"klog",
         "I0501 11:44:49.123456    4821 main.go:42] Starting controller worker=12",
         {{"Time", "11:44:49.123456"}},
         {{"E0501 11:45:02.000001    4821 controller.go:118] Failed to sync key=default/web",
           {{"Time", "11:45:02.000001"}, {"Message", "Failed to sync key=default/web"}}},
          {"W0502 00:00:00.000000       1 reflector.go:7] watch closed", {{"Number2", "1"}}},
          {"I1231 23:59:59.999999   77 leader_election.go:250] successfully acquired lease",
           {{"Number", "1231"}, {"Number3", "250"}}}}},
        {"Java logback",
         "2024-05-01 11:44:49.123 [http-nio-8080-exec-3] INFO  c.e.demo.UserController - Fetched user 42 in 35ms",
         {{"Time", "11:44:49.123"}, {"Brackets", "[http-nio-8080-exec-3]"}, {"Level", "INFO"}},
         {{"2024-05-02 08:00:00.001 [main] WARN  c.e.demo.Application - Slow startup",
           {{"Brackets", "[main]"}, {"Level", "WARN"}}},
          {"2024-05-01 23:59:59.999 [scheduling-1] ERROR c.e.demo.jobs.Cleanup - Cleanup failed: disk full",
           {{"Level", "ERROR"}, {"String", "c.e.demo.jobs.Cleanup"}}},
          {"2024-06-01 00:00:00.000 [pool-2-thread-17] DEBUG o.h.SQL - select 1", {{"Level", "DEBUG"}}}}},
        {"syslog",
         "May  1 11:44:49 web-01 sshd[4821]: Accepted publickey for carol from 10.0.0.5 port 52144 ssh2",
         {{"String", "May"}, {"Number", "1"}},
         {{"May 12 03:02:01 web-02 CRON[991]: (root) CMD (run-parts /etc/cron.hourly)x",
           {{"Number", "12"}}},
          {"Jun 30 23:59:59 db-1 kernel: [12345.678] Out of memory", {{"String", "Jun"}}},
          {"Dec  3 00:00:00 web-01 systemd[1]: Started Session 42 of user carol.", {{"Number", "3"}}}}},
        {"logfmt with a message key",
         R"x(ts=2024-05-01T11:44:49.123Z level=info caller=main.go:42 msg="request handled" method=GET status=200 message=ok)x",
         {{"Level", "info"}, {"Message2", "ok"}, {"Msg", R"x("request handled")x"}},
         {{R"x(ts=2024-05-02T08:00:00Z level=error caller=server.go:118 msg=failed method=POST status=500 message="upstream timeout")x",
           {{"Ts", "2024-05-02T08:00:00Z"}, {"Level", "error"}, {"Message2", R"x("upstream timeout")x"}}},
          {R"x(ts=2023-12-31T23:59:59.999Z level=warn caller=cache.go:7 msg="slow hit" method=PUT status=201 message=stored)x",
           {{"Caller", "cache.go:7"}, {"Status", "201"}}},
          {R"x(ts=2024-01-01T00:00:00Z level=debug caller=x.go:1 msg=- method=DELETE status=404 message='not found')x",
           {{"Method", "DELETE"}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = generate_regex(c.sample);
        ASSERT_TRUE(g) << g.error().message;
        const std::string pattern = g->regex.as_str();
        const auto own = read_by(g->regex, c.sample);
        ASSERT_TRUE(own) << "the sample is not read by " << pattern;
        for (const auto& [k, v] : c.sample_some) EXPECT_EQ(own->count(k) ? own->at(k) : "<none>", v) << k;
        ASSERT_GE(c.siblings.size(), 3u);
        for (const auto& s : c.siblings) {
            const auto got = read_by(g->regex, s.line);
            ASSERT_TRUE(got) << s.line << "\nis not read by " << pattern;
            EXPECT_EQ(keys_of(*got), keys_of(*own)) << s.line << "\n" << pattern;
            for (const auto& [k, v] : s.some) EXPECT_EQ(got->count(k) ? got->at(k) : "<none>", v) << k << " of " << s.line;
        }
    }
}

// A JSON line proposes its fields; the lines beside it give every one of them.
TEST(GenerateRegex, JsonFieldsFitTheOtherLinesOfTheirLog) {
    const std::string sample =
        R"({"ts":"2024-05-01T11:44:49Z","level":"info","msg":"request handled","http":{"status":200,"path":"/a"}})";
    const KeyValues fields = json_columns(sample);
    std::vector<std::string> paths;
    for (const auto& [k, v] : fields) paths.push_back(k);
    EXPECT_EQ(paths, (std::vector<std::string>{"http.path", "http.status", "level", "msg", "ts"}));
    const ExtractionConfig config = ExtractionConfig::json(paths);
    for (const std::string line :
         {R"({"level":"error","ts":"2024-05-02T08:00:00Z","msg":"failed","http":{"path":"/b","status":500}})",
          R"({"ts":"2023-12-31T23:59:59.999Z","level":"warn","msg":"slow","http":{"status":201,"path":"/c/d"},"extra":1})",
          R"(  {"ts":"x","level":"debug","msg":"","http":{"status":null,"path":""}})"}) {
        const auto got = log_processor::extract_fields(config, line);
        std::vector<std::string> names;
        for (const auto& [k, v] : got) names.push_back(k);
        EXPECT_EQ(names, paths) << line;
    }
}
