/*
 * Checks the text helpers that turn log lines into columns: JSON flattening and column lists, the
 * JSON-object test, first-letter capitalising, the built-in token patterns, and above all
 * generate_regex, which builds a pattern of named groups from one sample line. Most generation
 * tests read lines back through two local helpers: read_by maps each named group that took part in
 * a match to its text, and outside_columns lists the runs of letters and digits that no named
 * group covers, so an empty list means nothing varying escaped a column. Tables compare exact
 * pattern text, group names and values, sibling lines of one log read by one sample's pattern, and
 * lines from seeded random generators. Where a line may hold invalid UTF-8, the pattern reads the
 * utf8::repair result rather than the raw bytes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <random>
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

// Returns a fresh list because flatten_json appends to the one it is given; starting from an empty
// list lets each case compare the whole output, order included.
KeyValues flat(std::string_view prefix, const Json& value) {
    KeyValues out;
    flatten_json(prefix, value, out);
    return out;
}

// A parse failure is recorded as a non-fatal failure naming the text, and the function returns a
// default Json, so the case goes on and fails on its comparison instead of dereferencing an empty
// result.
Json parsed(std::string_view text) {
    auto j = parse_json(text);
    EXPECT_TRUE(j.has_value()) << text;
    return j ? *j : Json();
}

}  // namespace

// Pins the flattening rules case by case: object members come out sorted byte-wise and joined with
// dots under the prefix, arrays are written whole as compact JSON (objects inside them sorted
// too), empty objects leave no entry while an empty array stays as [], scalars keep their JSON
// spelling (null, true, the largest unsigned 64-bit value) and strings are unescaped. A value that
// is not an object, a bare string or a top-level array, takes the prefix itself as its key, which
// is empty when no prefix is given.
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
    // Comparing the whole vector makes the order of the entries part of each case; the case name
    // tells which row failed.
    for (const auto& c : cases) EXPECT_EQ(flat(c.prefix, parsed(c.json)), c.want) << c.name;
}

// The entry already present stays first and the new one follows it unsorted: "before" sorts after
// "a" yet comes out ahead of it, so flatten_json sorts only what it adds and leaves the existing
// entries as they are.
TEST(FlattenJson, AppendsToWhatIsThere) {
    KeyValues out{{"before", "x"}};
    flatten_json("", parsed(R"({"a":1})"), out);
    EXPECT_EQ(out, (KeyValues{{"before", "x"}, {"a", "1"}}));
}

// Checks the depth cap from both sides: anything parse_json accepts, up to kMaxJsonDepth levels,
// flattens completely, and deeper values built in code are cut off at the cap.
TEST(FlattenJson, EverythingTheReaderAcceptsIsWalkedAndNothingDeeper) {
    // The deepest value the JSON reader accepts flattens completely.
    const int cap = kMaxJsonDepth;
    // Opens kMaxJsonDepth objects, each under the key k; with a cap of 3 the text would be
    // {"k":{"k":{"k":1}}} and the expected path k.k.k.
    std::string deep;
    for (int i = 0; i < cap; ++i) deep += "{\"k\":";
    deep += "1" + std::string(size_t(cap), '}');
    // One k per level joined by dots: the path the deepest parsed leaf must get, reused below as
    // the path the cut-off walk ends at.
    std::string path = "k";
    for (int i = 1; i < cap; ++i) path += ".k";
    EXPECT_EQ(flat("", parsed(deep)), (KeyValues{{path, "1"}}));

    // An object holding cap minus one nested arrays, so together with the object the depth is
    // exactly the cap. The expected value is the array text itself: substr(5, size - 6) drops the
    // five characters of {"a": in front and the closing brace at the end.
    std::string arrays = "{\"a\":" + std::string(size_t(cap - 1), '[') + std::string(size_t(cap - 1), ']') + "}";
    EXPECT_EQ(flat("", parsed(arrays)), (KeyValues{{"a", arrays.substr(5, arrays.size() - 6)}}));

    // Values built in code can go deeper than any reader allows: the part past the cap is neither
    // walked nor written, and the walk neither recurses without bound nor crashes.
    Json built = Json::object();
    // A raw pointer walks down the chain; operator[] creates each child and cur moves into it, so
    // the loop builds 100000 nested objects without any recursion in the test itself.
    Json* cur = &built;
    for (int i = 0; i < 100000; ++i) {
        (*cur)["k"] = Json::object();
        cur = &(*cur)["k"];
    }
    (*cur)["leaf"] = 1;
    // The walk must stop at the cap: exactly one entry, at the same path as the deepest parsed
    // value, whose value is empty text instead of the object below it; the leaf itself never
    // appears.
    auto out = flat("", built);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].first, path);
    EXPECT_EQ(out[0].second, "");

    // The same for arrays built in code: a top-level array would be written whole as text, and
    // past the cap that text is empty, so the only entry is the prefix x with an empty value.
    Json deep_array = Json::array();
    Json* a = &deep_array;
    for (int i = 0; i < 100000; ++i) {
        // back() is the array just pushed, so a descends one level each round and the nesting
        // reaches 100000 levels.
        a->push_back(Json::array());
        a = &a->back();
    }
    EXPECT_EQ(flat("x", deep_array), (KeyValues{{"x", ""}}));
}

// is_json accepts only a single JSON object, after white space at both ends is trimmed by
// Unicode's notion of white space, not just ASCII blanks; the row comments name which code points
// count and which do not. Trailing text, a second value, arrays, scalars, empty or blank input,
// invalid UTF-8 inside or around the object, and nesting past the depth cap all give false.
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

// capitalize_first replaces only the first code point by its full upper-case mapping, which may be
// more than one character (ß becomes SS, the ligature two letters), uses upper case rather than
// title case, and applies no language-specific rule. The rest of the string is kept as it is; text
// already capitalised or starting with a digit or a caseless symbol passes through, and an invalid
// or truncated first character returns the input unchanged.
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

// LogPattern::new_ takes the name, the token regex, a body and three flags, which the checks show
// land in facet, visible and structural in that order. The stored regex must fit a whole token:
// the address alone matches, while text before it or a port after it does not, so the expression
// is anchored at both ends.
TEST(LogPattern, FitsWholeTokensAndKeepsBodyNameAndFlags) {
    static constexpr std::string_view kName = "ipv4";
    const LogPattern p = LogPattern::new_(kName, R"(\d+\.\d+\.\d+\.\d+)", R"([^\s%]+)", true, false, true);
    // Comparing data pointers requires name to view the caller's characters rather than hold its
    // own copy; kName is static, so those characters outlive p.
    EXPECT_EQ(p.name.data(), kName.data());  // the constant itself, not a copy
    EXPECT_EQ(p.body, R"([^\s%]+)");
    EXPECT_TRUE(p.facet);
    EXPECT_FALSE(p.visible);
    EXPECT_TRUE(p.structural);
    EXPECT_TRUE(p.regex.is_match("10.0.0.1"));
    EXPECT_FALSE(p.regex.is_match("from 10.0.0.1"));
    EXPECT_FALSE(p.regex.is_match("10.0.0.1:80"));
}

// A built-in pattern that does not compile ends the process instead of returning an error; the
// empty matcher accepts whatever the dying process writes.
TEST(LogPatternDeathTest, BrokenBuiltInPatternAborts) {
    EXPECT_DEATH(LogPattern::new_("bad", "(unclosed", "x", false, false, false), "");
}

// ------------------------------------------------------------------------------ generation

namespace {

using Columns = std::map<std::string, std::string>;

// Every named group the pattern takes from the line, by name; nullopt when it does not match.
std::optional<Columns> read_by(const Regex& re, std::string_view line) {
    // captures returns an empty list when the line does not match; otherwise slot 0 is the whole
    // match and slot i + 1 belongs to group i of group_names, which is why the loop reads caps[i +
    // 1].
    const auto caps = re.captures(line);
    if (caps.empty()) return std::nullopt;
    Columns out;
    const auto& names = re.group_names();
    // Unnamed groups have empty names and are skipped, and so are groups that did not take part,
    // so an optional part the line lacks gives no column at all rather than an empty one. The loop
    // stops at the shorter of the two lists.
    for (size_t i = 0; i < names.size() && i + 1 < caps.size(); ++i)
        if (!names[i].empty() && caps[i + 1]) out.emplace(names[i], std::string(*caps[i + 1]));
    return out;
}

// Column names in sorted order, since Columns is a std::map; comparing two such lists compares
// which columns two readings gave, whatever their values.
std::vector<std::string> keys_of(const Columns& c) {
    std::vector<std::string> out;
    for (const auto& [k, v] : c) out.push_back(k);
    return out;
}

// Every byte from 0x80 up counts as a letter, so each multi-byte UTF-8 character, including the
// replacement character utf8::repair writes, belongs to a word run; underscore counts too, other
// punctuation does not.
bool word_byte(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c >= 0x80 || std::isalnum(c) || c == '_';
}

// Runs of letters and digits of `line` that the pattern's match leaves in no named group: parts
// of the line that vary, yet show in no column. The key of a key=value pair (a token's, one of a
// comma-joined list, or the first after a CEF header's last pipe) is the same on every line and
// may stand as written; before "=" it may hold dots and hyphens.
std::vector<std::string> outside_columns(const Regex& re, std::string_view line) {
    // A line the pattern does not read at all comes back as a single entry, so a check expecting
    // an empty list fails with a readable reason.
    const auto caps = re.captures(line);
    if (caps.empty()) return {"<not read>"};
    // One flag per byte, true where some named group that took part covers it. Unnamed groups do
    // not count, so text matched only by literals or (?:...) groups stays uncovered.
    std::vector<bool> in(line.size(), false);
    const auto& names = re.group_names();
    for (size_t i = 0; i < names.size() && i + 1 < caps.size(); ++i) {
        if (names[i].empty() || !caps[i + 1]) continue;
        // The offset comes from a pointer difference, which holds because each capture is a view
        // into line itself.
        const size_t at = size_t(caps[i + 1]->data() - line.data());
        for (size_t k = at; k < at + caps[i + 1]->size(); ++k) in[k] = true;
    }
    std::vector<std::string> out;
    // Walks the line once: covered bytes and bytes that are no word bytes are stepped over, and
    // each maximal run of uncovered word bytes is either forgiven as a key or reported.
    for (size_t a = 0; a < line.size();) {
        if (in[a] || !word_byte(line[a])) {
            ++a;
            continue;
        }
        size_t b = a;
        while (b < line.size() && !in[b] && word_byte(line[b])) ++b;
        // A key may only start the line or follow white space, a comma (a list of pairs) or a pipe
        // (the last pipe of a CEF header); a run glued to anything else is never taken for a key.
        const bool pair_start = a == 0 || std::isspace(static_cast<unsigned char>(line[a - 1])) ||
                                line[a - 1] == ',' || line[a - 1] == '|';
        // k carries the run on over hyphens and dots too, so keys like audit-ID or http.status
        // reach their = sign: in audit-ID=7 the word run stops at the hyphen, while k goes on to
        // the =.
        size_t k = b;
        while (k < line.size() && !in[k] && (word_byte(line[k]) || line[k] == '-' || line[k] == '.')) ++k;
        // The run is forgiven only when it stands where a key may start and the next byte is =, or
        // is a colon right after a plain run with no dot or hyphen. So in key=val an uncovered key
        // is skipped, but a dotted name before a colon such as a.b: still reports both a and b.
        if (pair_start && k < line.size() && (line[k] == '=' || (k == b && line[k] == ':'))) {
            // Resumes at the = or colon, which is no word byte, so the value after it is judged on
            // its own.
            a = k;
            continue;
        }
        // Only the letters and digits are reported, not the hyphens or dots k walked over.
        out.emplace_back(line.substr(a, b - a));
        a = b;
    }
    return out;
}

// `^\s*first(?:\s+second(?:\s+third)?)?` and so on: read from the start of the line, each piece
// after the first may be missing with the ones after it.
const std::string kStart = R"(^\s*)";
// Builds the nested optional chain the generator emits: chain({A, B, C}) gives
// ^\s*A(?:\s+B(?:\s+C)?)?, one group opened per later piece and all closed at the end, so a line
// may stop after any piece. It reads pieces.front(), so it needs at least one piece; every call
// here passes one or more.
std::string chain(const std::vector<std::string>& pieces) {
    std::string out = kStart + pieces.front();
    for (size_t i = 1; i < pieces.size(); ++i) out += R"((?:\s+)" + pieces[i];
    for (size_t i = 1; i < pieces.size(); ++i) out += ")?";
    return out;
}

// A double-quoted value may hold escaped quotation marks, an unquoted one may be empty.
constexpr std::string_view kKeyValue = R"([=:](?<{}>"(?:[^"\\]|\\.)*"|'[^']*'|\S*))";
// Fills the {} in kKeyValue with the group name and puts the key in front as written, so callers
// escape regex characters in a key themselves, as the hyphen and dot rows do. key_group("user",
// "User") yields user[=:](?<User>...) holding the three value forms of kKeyValue: double-quoted,
// single-quoted, or a run of non-blanks.
std::string key_group(std::string_view key, std::string_view name) {
    std::string tail(kKeyValue);
    tail.replace(tail.find("{}"), 2, name);
    return std::string(key) + tail;
}

const std::string kLevelWords =
    "(?:(?:Fatal error|Parse error|(?i:TRACE|TRAC|TRCE|TRC|VERBOSE|VRB|DEBUG|DEBU|DBUG|DBG|INFORMATIONAL|INFORMATION|"
    "INFO|INF|NOTICE|WARNING|WARN|WRN|ERROR|ERRO|ERR|CRITICAL|CRIT|FATAL|FATA|FTL|SEVERE|ALERT|EMERGENCY|EMERG|"
    "DPANIC|PANIC|PANI|PNC)|FINEST|FINER|FINE|CONFIG|FAIL|fail|Deprecated|DEPRECATED|LOG|DEBUG[1-5]|DETAIL|HINT|"
    "STATEMENT|CONTEXT|QUERY|LOCATION|http|silly|Note|System|Normal)\\b|\\?\\?\\?)";
const std::string kLevel = "(?<Level>" + kLevelWords + ")";
// An optional time joined to a date by T: hours of one or two digits, optional seconds with a
// fraction after a dot or comma, then Z or a signed offset with or without its colon.
const std::string kClockTail = R"((?:T\d{1,2}:\d{2}(?::\d{2}(?:[.,]\d+)?)?(?:Z|[+-]\d{2}(?::?\d{2})?)?)?)";
const std::string kDateBody = R"(\d{4}-\d{2}-\d{2})" + kClockTail;
const std::string kDate = "(?<Date>" + kDateBody + ")";
// A time standing as a token of its own, with the same fraction and zone forms as kClockTail but
// without the T.
const std::string kTime = R"((?<Time>\d{1,2}:\d{2}:\d{2}(?:[.,]\d+)?(?:Z|[+-]\d{2}(?::?\d{2})?)?))";
// Loose tokens are numbered from the second on: String, String2, String3, the names the rows
// expect in that order.
const std::string kString = R"((?<String>[^\s]+))";
const std::string kString2 = R"((?<String2>[^\s]+))";
// The tail eats one optional blank and then the rest of the line, so Message may be empty but
// takes part in every match.
const std::string kTail = R"(\s?(?<Message>.*))";

}  // namespace

// Compares the exact pattern text and the RegexInfo list, which names some of the groups with a
// flag: in these rows it holds the key groups and the level or severity groups, with the flag set
// for Level, Method and Severity and clear for the other keys. The rows built with chain and
// key_group pin how tokens become pieces, which pieces may be missing, how repeated kinds are
// numbered and how keys become group names.
TEST(GenerateRegex, PatternsFromSampleLines) {
    struct Case {
        const char* name;
        std::string line;
        std::string pattern;
        std::vector<RegexInfo> infos;
    };
    const Case cases[] = {
        // A time is no key=value pair with the hours as its key.
        {"date, time, level, two words, then the tail", "2024-01-15 10:15:30 INFO starting the server now",
         chain({kDate, kTime, kLevel, kString, kString2}) + kTail,
         {{"Level", true}}},
        {"blank line: the tail alone", "  \t ", "(?<Message>.*)", {}},
        {"empty line", "", "(?<Message>.*)", {}},
        {"one word", "alpha", chain({kString}) + kTail, {}},
        {"loose words: two groups and the tail", "alpha beta gamma delta", chain({kString, kString2}) + kTail, {}},
        {"quoted value with spaces is one key group", R"(user="John Smith" action=login)",
         chain({key_group("user", "User"), key_group("action", "Action")}) + kTail,
         {{"User", false}, {"Action", false}}},
        // The brackets stay outside the group, which reads any level word, padded or not.
        {"a bracketed level is a level", "[INFO] ready",
         chain({R"(\[\s*(?<Level>[^\]]*?)\s*\])", kString}) + kTail, {{"Level", true}}},
        // The last of the bracketed segments standing alone may be missing by itself.
        {"a bracketed segment alone", "[1] [a b] [c] next",
         kStart + R"(\[\s*(?<Number>[^\]]*?)\s*\](?:\s+\[\s*(?<Brackets>[^\]]*?)\s*\](?:(?:\s+\[\s*(?<Brackets2>[^\]]*?)\s*\])?)"
         R"((?:\s+(?<String>[^\s]+))?)?)?)" + kTail,
         {}},
        {"same row twice: numbered names", "2024-01-01 2024-01-02 2024-01-03",
         chain({kDate, "(?<Date2>" + kDateBody + ")", "(?<Date3>" + kDateBody + ")"}) + kTail, {}},
        {"key starting with a digit: prefixed name, key as written", "1st=yes",
         chain({key_group("1st", "_1st")}) + kTail, {{"_1st", false}}},
        {"key=value of a facet kind gives a facet", "level=warn method=GET",
         chain({key_group("level", "Level"), key_group("method", "Method")}) + kTail,
         {{"Level", true}, {"Method", true}}},
        {"key=value resets the loose-token counter", "a k=v b c d",
         chain({kString, key_group("k", "K"), kString2, R"((?<String3>[^\s]+))"}) + kTail, {{"K", false}}},
        // Each delimiter may be missing with its part and the ones after it.
        {"a value stops at the delimiter after it", "INFO:app.db:ready",
         chain({R"((?<Level>(?:[^\s\:]+)?)(?:\:(?<String>(?:[^\s\:]+)?)(?:\:(?<String2>(?:[^\s]+)?))?)?)"}) + kTail,
         {{"Level", true}}},
        {"a four-letter level before a bracket", "ERRO[1] x",
         chain({kLevel + R"(\[\s*(?<Number>[^\]]*?)\s*\])", kString}) + kTail, {{"Level", true}}},
        {"a severity letter after the time stamp", "2025-02-04T09:15:42Z I main",
         chain({kDate, "(?<Level>[A-Z])", kString}) + kTail, {{"Level", true}}},
        // Other lines may leave the colon out.
        {"the colon after a plain word", "ready: go on", chain({R"((?<String>[^\s\:]+)(?:\:)?)", kString2}) + kTail, {}},
        // A value before a comma reads up to it, blanks included, or is quoted; it may hold a comma
        // that no key follows. The last reads up to a blank, or is quoted or bracketed.
        {"comma-joined pairs: a group per key", "user=app,db=orders",
         chain({R"(user=(?<User>"(?:[^"\\]|\\.)*"|[^,]*(?:,[^,=]*)*)\,db=(?<Db>(?:"(?:[^"\\]|\\.)*"|'[^']*'|\[[^\]]*\])?\S*))"}) +
             kTail,
         {{"User", false}, {"Db", false}}},
        {"a comma inside a quoted value joins no pairs", R"(msg="a,b=c" x)", chain({key_group("msg", "Msg"), kString}) + kTail,
         {{"Msg", false}}},
        {"keys with a hyphen and a dot, written as literals", "audit-ID=7 http.status=200",
         chain({key_group(R"(audit\-ID)", "Audit_ID"), key_group(R"(http\.status)", "Http_status")}) + kTail,
         {{"Audit_ID", false}, {"Http_status", false}}},
        {"a CEF header: its fields split at the pipes, not at blanks", "CEF:0|A B|C|1|2|n m|5|src=1",
         [] {
             // A CEF header field: any byte but a pipe or backslash, or a backslash with the byte
             // after it, so an escaped pipe stays inside the field.
             const std::string field = R"((?:[^|\\]|\\.)*)";
             // The pattern opens with the literal CEF: (its colon escaped) and the version digits,
             // followed by the first pipe.
             std::string p = kStart + R"(CEF\:(?<CefVersion>\d+)\|)";
             // Six more header fields, each ending at its own pipe, so blanks inside a field never
             // split it.
             for (const char* name : {"DeviceVendor", "DeviceProduct", "DeviceVersion", "SignatureId", "Name", "Severity"})
                 p += fmt::format(R"((?<{}>{})\|)", name, field);
             // The extension's first pair may be another or missing.
             return p + "(?:" + key_group("src", "Src") + ")?" + kTail;
         }(),
         {{"Severity", true}, {"Src", false}}},
    };
    for (const auto& c : cases) {
        auto g = generate_regex(c.line);
        // ASSERT ends the test at the first row generation rejects, since g would be empty below;
        // the two EXPECTs report every other mismatch and go on.
        ASSERT_TRUE(g) << c.name << ": " << g.error().message;
        EXPECT_EQ(g->regex.as_str(), c.pattern) << c.name;
        EXPECT_EQ(g->infos, c.infos) << c.name;
    }
}

// Each token's values are columns that stop at their delimiters: a level is a whole word, a
// number is not taken out of a host name, a bracket's value ends at its own closing bracket.
TEST(GenerateRegex, ValuesStopAtTheirDelimiters) {
    // Reads each line with the pattern generated from it, compares every named group that took
    // part, then requires no uncovered letters or digits. The rows pin where each value ends: at
    // its own bracket, before a port, around a host name that holds digits.
    struct Case {
        std::string line;
        Columns want;  // the named groups taken from the (repaired) line
    };
    const Case cases[] = {
        {"[INFO] ready", {{"Level", "INFO"}, {"String", "ready"}, {"Message", ""}}},
        {"2024-01-15 [warn] (disk) 90% full",
         {{"Date", "2024-01-15"}, {"Level", "warn"}, {"String", "disk"}, {"String2", "90%"}, {"Message", "full"}}},
        {"ERROR: disk full", {{"Level", "ERROR"}, {"String", "disk"}, {"String2", "full"}, {"Message", ""}}},
        {"(10.0.0.1:8080) GET",
         {{"IpAddress", "10.0.0.1"}, {"Number", "8080"}, {"HttpMethod", "GET"}, {"Message", ""}}},
        {R"(x "a b" y)", {{"String", "x"}, {"String2", "a b"}, {"String3", "y"}, {"Message", ""}}},
        {R"(tags=[a b] msg="x y", done)",
         {{"Tags", "[a b]"}, {"Msg", R"("x y")"}, {"String", "done"}, {"Message", ""}}},
        {"caf\xE9 [DEBUG]\x01 \xFF\xFE{} done",
         {{"String", "caf\uFFFD"}, {"Level", "DEBUG"}, {"String2", "\uFFFD\uFFFD{}"}, {"String3", "done"}, {"Message", ""}}},
        {"^$.|?*+()[]{}\\ INFO", {{"Brackets", ""}, {"Level", "INFO"}, {"Message", ""}}},
        // Adjacent brackets: the date stops at its own bracket, not at "][INFO".
        {"[2024-03-12T14:22:01,123][INFO ][o.e.n.Node  ] [node-1] started",
         {{"Date", "2024-03-12T14:22:01,123"}, {"Level", "INFO"}, {"Brackets", "o.e.n.Node"}, {"Brackets2", "node-1"},
          {"String", "started"}, {"Message", ""}}},
        // A bracketed value ends at its first closing bracket, not the line's last.
        {"[main] started [x] done", {{"Brackets", "main"}, {"String", "started"}, {"Brackets2", "x"}, {"String2", "done"}, {"Message", ""}}},
        // A host name with digits is a word, not a number out of it.
        {"web-01 started", {{"String", "web-01"}, {"String2", "started"}, {"Message", ""}}},
        // A word holding a level name is no level.
        {"[INFO] plugin/errors: 2 failed",
         {{"Level", "INFO"}, {"String", "plugin/errors"}, {"Number", "2"}, {"Message", "failed"}}},
        {"2024/03/12 14:22:01 [error] 4821#4822: *17 open() failed",
         {{"Date", "2024/03/12"}, {"Time", "14:22:01"}, {"Level", "error"}, {"Number", "4821"}, {"Number2", "4822"},
          {"Number3", "17"}, {"String", "open()"}, {"Message", "failed"}}},
        {"I0312 14:22:01.123456    4821 server/server.go:88] Starting",
         {{"Level", "I"}, {"Date", "0312"}, {"Time", "14:22:01.123456"}, {"Number", "4821"},
          {"Caller", "server/server.go:88"}, {"String", "Starting"}, {"Message", ""}}},
        // Dates written with the name of the month, and the time beside them, are one column.
        {"Tue, 04 Feb 2025 09:15:42 GMT GET /x",
         {{"Date", "Tue, 04 Feb 2025 09:15:42 GMT"}, {"HttpMethod", "GET"}, {"Path", "/x"}, {"Message", ""}}},
        {"2025-Feb-04 09:15:42.5 [info] started",
         {{"Date", "2025-Feb-04 09:15:42.5"}, {"Level", "info"}, {"String", "started"}, {"Message", ""}}},
        {"12-Mar-2024 ready", {{"Date", "12-Mar-2024"}, {"String", "ready"}, {"Message", ""}}},
        {"12-Mar-2024:14:22:01 ready", {{"Date", "12-Mar-2024:14:22:01"}, {"String", "ready"}, {"Message", ""}}},
        // java.util.logging's level names are levels only in its upper case.
        {"FINE Config fine errors",
         {{"Level", "FINE"}, {"String", "Config"}, {"String2", "fine"}, {"Message", "errors"}}},
        // Tabs inside a quoted value or a bracketed segment keep it one token.
        {"msg=\"disk\tfull on /var\" [worker 1\tqueue] \"a\tb\"",
         {{"Msg", "\"disk\tfull on /var\""}, {"Brackets", "worker 1\tqueue"}, {"String", "a\tb"}, {"Message", ""}}},
    };
    for (const auto& c : cases) {
        auto g = generate_regex(c.line);
        ASSERT_TRUE(g) << c.line << ": " << g.error().message;
        // The pattern reads the repaired text: the row with invalid bytes expects U+FFFD in its
        // values, so the raw bytes could not be compared.
        const std::string repaired = corvane::utf8::repair(c.line);
        const auto got = read_by(g->regex, repaired);
        ASSERT_TRUE(got) << c.line << " not read by " << g->regex.as_str();
        // Equality of the whole maps also rules out extra columns, for example a Number carved out
        // of web-01.
        EXPECT_EQ(*got, c.want) << c.line << " by " << g->regex.as_str();
        EXPECT_EQ(outside_columns(g->regex, repaired), std::vector<std::string>{}) << c.line;
    }
}

// A level reads the level words of the common libraries, only whole words, and the pattern reads a
// line from its start: a level word in the middle of a line of another shape is no level.
TEST(GenerateRegex, LevelWordsAreWholeWordsAtTheLinesStart) {
    // Builds one pattern from "INFO starting", which is chain({kLevel, kString}) plus the tail,
    // and reads other lines with it. The level is its first, required piece, so every line that
    // matches has a Level column and got->at cannot throw; a line the pattern does not read
    // compares as nullopt.
    struct Case {
        std::string line;
        std::optional<std::string> level;  // none: the line is not read
    };
    const Case cases[] = {
        {"ERRO starting", "ERRO"},          {"Information starting", "Information"},
        {"dbug starting", "dbug"},          {"FINEST starting", "FINEST"},
        {"fail starting", "fail"},          {"DPANIC starting", "DPANIC"},
        {"INFORMATIVE starting", std::nullopt},  // no INFO taken out of a longer word
        {"ERRORS starting", std::nullopt},  {"fine starting", std::nullopt},
        {"Config starting", std::nullopt},  {"Fail starting", std::nullopt},
        {"  WARN starting", "WARN"},        {R"({"level":"INFO"} starting)", std::nullopt},
    };
    auto g = generate_regex("INFO starting");
    ASSERT_TRUE(g);
    for (const auto& c : cases) {
        const std::optional<Columns> got = read_by(g->regex, c.line);
        EXPECT_EQ(got ? std::optional<std::string>(got->at("Level")) : std::nullopt, c.level) << c.line;
    }
}

// Twenty date tokens: groups stop after sixteen, Date to Date16, and the tail takes the rest of
// the line.
TEST(GenerateRegex, OnlyTheFirstSixteenTokensAreExamined) {
    std::string line;
    // {:02} pads the day, so each token has the same ten-character date shape followed by one
    // blank.
    for (int i = 0; i < 20; ++i) line += fmt::format("2024-01-{:02} ", i + 1);
    auto g = generate_regex(line);
    ASSERT_TRUE(g);
    const auto& names = g->regex.group_names();
    std::vector<std::string> named;
    for (const auto& n : names)
        if (!n.empty()) named.push_back(n);
    // Seventeen named groups: sixteen dates plus Message.
    ASSERT_EQ(named.size(), 17u);
    EXPECT_EQ(named[15], "Date16");
    EXPECT_EQ(named[16], "Message");
    const auto caps = g->regex.captures(line);
    // The blank after the sixteenth date goes to the \s? of the tail, so Message holds the last
    // four dates and the line's trailing blank. caps.back() is the Message capture, which always
    // takes part since .* can be empty.
    EXPECT_EQ(*caps.back(), "2024-01-17 2024-01-18 2024-01-19 2024-01-20 ");
}

TEST(GenerateRegex, CollidingGroupNamesGetTheNextFreeNumber) {
    // The tail, the pipeline's Pod and Container, and names given before (in any letter case) are
    // taken.
    struct Case {
        std::string line;
        std::vector<std::string> names;
    };
    // In the first row the key message gets Message2 because the tail owns Message, and Message=x
    // shows the check ignores letter case. In the pod row, Pod is taken in advance, pod= gets
    // Pod2, and POD= then gets POD3, the next number free in any case.
    const Case cases[] = {
        {"message=hello world", {"Message2", "String", "Message"}},
        {"Message=x", {"Message2", "Message"}},
        // A pair before the stamp may be missing, and other pairs stand in the column Pairs.
        {"date=today 2024-01-01 2024-01-02", {"Date", "Pairs", "Date2", "Date3", "Message"}},
        {"level=info [WARN]", {"Level", "Level2", "Message"}},
        {"pod=web-1 container=app POD=x", {"Pod2", "Container2", "POD3", "Message"}},
        // A level word after the line's level is a word of its message.
        {"a=1 [x:error] INFO:b", {"A", "String", "Level", "String2", "Message"}},
    };
    // Names are read in group order and compared as a list, so each row pins both the numbering
    // and the order of the columns.
    for (const auto& c : cases) {
        auto g = generate_regex(c.line);
        ASSERT_TRUE(g) << c.line << ": " << g.error().message;
        std::vector<std::string> names;
        for (const auto& n : g->regex.group_names())
            if (!n.empty()) names.push_back(n);
        EXPECT_EQ(names, c.names) << c.line;
        // The renamed pattern must still read its own sample.
        EXPECT_TRUE(g->regex.is_match(c.line));
    }
}

// Builds two lines of at least 4 MiB each from a repeated unit; generation must succeed and the
// pattern must match, and speed is checked only through the test's own running time.
TEST(GenerateRegex, HugeLinesAreReadOnlyInPart) {
    // Many segments with spaces, and brackets never closed, must not make the scan quadratic.
    for (const std::string unit : {"[a 1] ", "[a [b \"c 'd "}) {
        std::string line;
        while (line.size() < 4 * 1024 * 1024) line += unit;
        auto g = generate_regex(line);
        ASSERT_TRUE(g) << unit;
        EXPECT_TRUE(g->regex.is_match(line)) << unit;
    }
}

// The longest samples of one token, a comma-joined list of pairs and values joined by ":", "#" or
// "|", and a bracketed segment of many words: a bounded number of groups, the rest of the token in
// one, the whole sample read, nothing outside the columns; a line of the same shape a hundred
// times longer is read as well.
TEST(GenerateRegex, OneLongTokenGivesABoundedNumberOfColumns) {
    // Joins items made from their index until the result reaches kMaxSampleBytes; the last item
    // can carry it past that limit, which is why the sample is cut before reading. joined(",",
    // item) with item k{i}={i} gives k0=0,k1=1,k2=2 and so on.
    const auto joined = [](std::string_view sep, auto item) {
        std::string out;
        for (size_t i = 0; out.size() < kMaxSampleBytes; ++i) out += (i ? std::string(sep) : "") + item(i);
        return out;
    };
    struct Case {
        const char* name;
        std::string sample;
        // Columns to check, each only by the start of its value, because the last group may hold
        // the rest of the token.
        Columns some;
    };
    // In the pairs row, k0 to k11 each get a column and Rest holds the remaining pairs from k12
    // on; with colons between words there is a single key V0 whose value runs on across the next
    // items.
    const Case cases[] = {
        {"pairs", joined(",", [](size_t i) { return fmt::format("k{}={}", i, i); }),
         {{"K0", "0"}, {"K11", "11"}, {"Rest", "k12=12,k13=13"}}},
        {"pairs with quoted values", joined(",", [](size_t i) { return fmt::format("k{}=\"a,{}\"", i, i); }),
         {{"K0", "\"a,0\""}, {"K11", "\"a,11\""}}},
        {"a pair, then a token of quoted segments",
         "app=pgAdmin 4," + joined(",", [](size_t i) { return fmt::format("k{}=\"a,{}\"", i, i); }),
         {{"App", "pgAdmin"}}},
        {"colons between words: one key and its value", joined(":", [](size_t i) { return fmt::format("v{}", i); }),
         {{"V0", "v1:v2:"}}},
        {"colons between numbers", joined(":", [](size_t i) { return std::to_string(i); }),
         {{"Number", "0"}, {"Number12", "11"}, {"Rest", "12:13"}}},
        {"pipes and numbers", joined("|", [](size_t i) { return std::to_string(i); }), {{"Number", "0"}}},
        {"hashes in brackets", "[" + joined("#", [](size_t i) { return std::to_string(i); }) + "] done", {{"Number", "0"}}},
        {"a date and words in brackets", "[2024-03-12 14:22:01 " + joined(" ", [](size_t i) { return fmt::format("w{}", i); }) + "] end",
         {{"String", "w0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = generate_regex(c.sample);
        ASSERT_TRUE(g) << g.error().message;
        size_t named = 0;
        for (const auto& n : g->regex.group_names()) named += n.empty() ? 0 : 1;
        // The number of named groups may not pass kMaxGeneratedGroups plus kMaxTokenGroups plus
        // two, however long the token is.
        EXPECT_LE(named, kMaxGeneratedGroups + kMaxTokenGroups + 2);
        // The sample as generation could see it: no longer than kMaxSampleBytes.
        const std::string cut = c.sample.substr(0, kMaxSampleBytes);
        const auto got = read_by(g->regex, cut);
        ASSERT_TRUE(got);
        for (const auto& [k, v] : c.some) {
            ASSERT_TRUE(got->count(k)) << k;
            // Only the start of each value is compared: Rest must begin with k12=12,k13=13, with
            // the remaining pairs after it.
            EXPECT_EQ(got->at(k).substr(0, v.size()), v) << k;
        }
        // Only the first 300 characters of the pattern go into the failure message, since the
        // patterns of these samples are long.
        EXPECT_EQ(outside_columns(g->regex, cut), std::vector<std::string>{}) << g->regex.as_str().substr(0, 300);
        std::string longer;
        while (longer.size() < 100 * kMaxSampleBytes) longer += cut;
        EXPECT_TRUE(g->regex.is_match(longer));
    }
}

// Pins the order of log_patterns() and each entry's flags in one string: each name gets f, v and s
// appended for facet, visible and structural, then a blank. So Levelfvs is Level with all three
// flags, Dates is Date with only structural, Number has none, and seven Date entries show as seven
// Dates.
TEST(GenerateRegex, TokenTableOrderAndFlags) {
    const auto t = log_patterns();
    std::string names;
    for (const auto& p : t) names += std::string(p.name) + (p.facet ? "f" : "") + (p.visible ? "v" : "") +
                                     (p.structural ? "s" : "") + " ";
    EXPECT_EQ(names, "Dates Dates Dates Dates Dates Dates Dates Times Levelfvs Emails IpAddresss HttpMethodfvs Urls Hexs Targets Callers "
                     "Paths Number String Other ");
}


// json_columns trims the line, flattens a JSON object into sorted dotted paths, keeps the first
// value of a path that occurs twice, and gives nothing for text that is not a JSON object. In the
// dotted-name row the nested a sorts before the member a.b, so a.b takes 1 and the later 2 is
// dropped.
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

// Writes a thousand members from k999 down to k000; the result is sorted and cut at
// kMaxJsonColumns, so it keeps the lowest keys, not the ones written first. {:03} pads the numbers
// so byte order equals numeric order, which lets the last entry be named with the same format.
TEST(JsonColumns, AWideLineOffersTheFirstFieldsOnly) {
    std::string line = "{";
    // No comma goes before the first member written, the one with i equal to 999.
    for (int i = 999; i >= 0; --i) line += fmt::format("{}\"k{:03}\":{}", i == 999 ? "" : ",", i, i);
    line += "}";
    const KeyValues got = json_columns(line);
    ASSERT_EQ(got.size(), kMaxJsonColumns);
    EXPECT_EQ(got.front(), (std::pair<std::string, std::string>{"k000", "0"}));
    EXPECT_EQ(got.back().first, fmt::format("k{:03}", kMaxJsonColumns - 1));
}


// ------------------------------------------------------------------------------ siblings

// A pattern made from one line of a log reads the other lines of that log: other times, ids and
// levels, and other shapes of the same fields: "-" for an empty value, a path of another depth or
// protocol, a logger name of another depth, a tag without its pid, a bracketed segment left out.
// Each sibling gives the sample's columns (but those it leaves out), with its own values (the
// ones listed are checked), and no letter or digit of a line is left outside a column. A row marked
// so takes each of its lines as the sample in turn: every line of it then gives the values listed
// for it, whichever line the pattern was made from.
TEST(GenerateRegex, PatternsFitTheOtherLinesOfTheirLog) {
    // What one other line of the log must give: its listed values, and column names equal to the
    // sample's minus absent plus extra.
    struct Sibling {
        std::string line;
        Columns some;  // values this line must give
        std::vector<std::string> absent = {};  // columns of the sample this line leaves empty
        std::vector<std::string> extra = {};   // columns this line gives that the sample does not
    };
    // A sample, values it must give itself, at least three siblings, and whether every line is
    // also tried as the sample.
    struct Case {
        const char* name;
        std::string sample;
        Columns sample_some;
        std::vector<Sibling> siblings;
        bool each_as_sample = false;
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
         {{"IpAddress", "192.168.1.10"}, {"Other2", "-"}, {"Date", "01/May/2024:11:44:49 +0000"}, {"Path", "/api/users"}},
         {{R"x(10.0.0.7 - alice [02/May/2024:08:01:02 +0000] "POST /api/login HTTP/1.1" 401 87 "https://example.com/" "Mozilla/5.0 (X11; Linux x86_64)")x",
           {{"IpAddress", "10.0.0.7"}, {"Other2", "alice"}}},
          {R"x(172.16.0.3 - - [31/Dec/2023:23:59:59 +0100] "DELETE /api/users/42 HTTP/2.0" 204 0 "-" "okhttp/4.9")x",
           {{"Path", "/api/users/42"}, {"Protocol", "HTTP/2.0"}}},
          {R"x(8.8.8.8 - bob [01/Jan/2024:00:00:00 +0000] "HEAD / HTTP/1.0" 500 -1 "-" "-")x",
           {{"Other2", "bob"}, {"Number2", "-1"}}}}},
        {"nginx error",
         R"x(2024/05/01 11:44:49 [error] 1234#1234: *5678 open() "/usr/share/nginx/html/favicon.ico" failed (2: No such file or directory), client: 10.0.0.1, server: localhost, request: "GET /favicon.ico HTTP/1.1", host: "example.com")x",
         {{"Date", "2024/05/01"}, {"Time", "11:44:49"}, {"Level", "error"}, {"Number", "1234"}, {"Number2", "1234"},
          {"Number3", "5678"}, {"String", "open()"}},
         {{R"x(2024/05/02 08:00:01 [warn] 1234#1234: *1 an upstream response is buffered to a temporary file, client: 10.0.0.2)x",
           {{"Date", "2024/05/02"}, {"Time", "08:00:01"}, {"Level", "warn"}, {"String", "an"}}},
          {"2024/06/30 23:59:59 [crit] 77#81: *90210 SSL_do_handshake() failed", {{"Level", "crit"}, {"Number2", "81"}}},
          {"2023/12/31 00:00:00 [notice] 1#1: *2 signal process started", {{"Level", "notice"}}}}},
        {"klog",
         "I0501 11:44:49.123456    4821 main.go:42] Starting controller worker=12",
         {{"Level", "I"}, {"Date", "0501"}, {"Time", "11:44:49.123456"}, {"Caller", "main.go:42"}},
         {{"E0501 11:45:02.000001    4821 controller.go:118] Failed to sync key=default/web",
           {{"Level", "E"}, {"Time", "11:45:02.000001"}, {"Message", "sync key=default/web"}}},
          {"W0502 00:00:00.000000       1 reflector.go:7] watch closed", {{"Number", "1"}, {"String2", "closed"}}},
          {"I1231 23:59:59.999999   77 leader_election.go:250] successfully acquired lease",
           {{"Date", "1231"}, {"Caller", "leader_election.go:250"}}}}},
        {"Java logback",
         "2024-05-01 11:44:49.123 [http-nio-8080-exec-3] INFO  c.e.demo.UserController - Fetched user 42 in 35ms",
         {{"Time", "11:44:49.123"}, {"Brackets", "http-nio-8080-exec-3"}, {"Level", "INFO"},
          {"String", "c.e.demo.UserController"}},
         {{"2024-05-02 08:00:00.001 [main] WARN  c.e.demo.Application - Slow startup",
           {{"Brackets", "main"}, {"Level", "WARN"}}},
          {"2024-05-01 23:59:59.999 [scheduling-1] ERROR c.e.demo.jobs.Cleanup - Cleanup failed: disk full",
           {{"Level", "ERROR"}, {"String", "c.e.demo.jobs.Cleanup"}}},
          {"2024-06-01 00:00:00.000 [pool-2-thread-17] DEBUG o.h.SQL - select 1", {{"Level", "DEBUG"}}}}},
        {"syslog",
         "May  1 11:44:49 web-01 sshd[4821]: Accepted publickey for carol from 10.0.0.5 port 52144 ssh2",
         {{"Date", "May  1 11:44:49"}, {"String", "web-01"}, {"Tag", "sshd[4821]"}},
         {{"May 12 03:02:01 web-02 CRON[991]: (root) CMD (run-parts /etc/cron.hourly)",
           {{"Date", "May 12 03:02:01"}, {"Tag", "CRON[991]"}, {"String2", "(root)"}}},
          {"Jun 30 23:59:59 db-1 kernel: [12345.678] Out of memory", {{"Tag", "kernel"}}},
          {"Dec  3 00:00:00 web-01 systemd[1]: Started Session 42 of user carol.", {{"Tag", "systemd[1]"}}}}},
        {"logfmt with a message key",
         R"x(ts=2024-05-01T11:44:49.123Z level=info caller=main.go:42 msg="request handled" method=GET status=200 message=ok)x",
         {{"Level", "info"}, {"Message2", "ok"}, {"Msg", R"x("request handled")x"}},
         {{R"x(ts=2024-05-02T08:00:00Z level=error caller=server.go:118 msg=failed method=POST status=500 message="upstream timeout")x",
           {{"Ts", "2024-05-02T08:00:00Z"}, {"Level", "error"}, {"Message2", R"x("upstream timeout")x"}}},
          {R"x(ts=2023-12-31T23:59:59.999Z level=warn caller=cache.go:7 msg="slow hit" method=PUT status=201 message=stored)x",
           {{"Caller", "cache.go:7"}, {"Status", "201"}}},
          {R"x(ts=2024-01-01T00:00:00Z level=debug caller=x.go:1 msg=- method=DELETE status=404 message='not found')x",
           {{"Method", "DELETE"}, {"Msg", "-"}}}}},

        {"web access log, a user in the sample",
         R"x(192.0.2.7 - frank [12/Mar/2024:14:22:01 +0000] "GET /svc/a/b HTTP/1.1" 200 2326 "-" "curl/8.5.0")x",
         {{"String", "frank"}, {"Date", "12/Mar/2024:14:22:01 +0000"}, {"HttpMethod", "GET"}, {"Path", "/svc/a/b"},
          {"Protocol", "HTTP/1.1"}, {"Number", "200"}, {"Number2", "2326"}},
         {{R"x(198.51.100.23 - - [12/Mar/2024:14:22:02 +0000] "GET /healthz HTTP/2" 200 - "-" "kube-probe/1.29")x",
           {{"String", "-"}, {"Path", "/healthz"}, {"Protocol", "HTTP/2"}, {"Number2", "-"}}},
          {R"x(2001:db8::1 - alice [13/Mar/2024:00:00:00 +0100] "POST /api/v1/items/7 HTTP/1.0" 201 17 "https://example.com/" "Mozilla/5.0 (X11; Linux x86_64)")x",
           {{"IpAddress", "2001:db8::1"}, {"String", "alice"}, {"Path", "/api/v1/items/7"}}},
          {R"x(10.1.2.3 - - [01/Jan/2024:00:00:01 -0500] "-" 400 0 "-" "-")x", {{"Number", "400"}},
           {"HttpMethod", "Path", "Protocol"}}}},
        {"Apache error log, a client segment in the sample",
         "[Tue Mar 12 14:22:01.123456 2024] [core:error] [pid 4821:tid 140234] [client 192.0.2.7:5432] AH00126: "
         "Invalid URI in request GET /x HTTP/1.1",
         {{"Date", "Tue Mar 12 14:22:01.123456 2024"}, {"String", "core"}, {"Level", "error"},
          {"Brackets", "pid 4821:tid 140234"}, {"Brackets2", "client 192.0.2.7:5432"}, {"String2", "AH00126"}},
         {{"[Wed Mar 13 01:02:03.000001 2024] [ssl:warn] [pid 1:tid 2] AH01909: server certificate does not include an ID",
           {{"Date", "Wed Mar 13 01:02:03.000001 2024"}, {"Level", "warn"}, {"String2", "AH01909"}},
           {"Brackets2"}},
          {"[Thu Mar 14 23:59:59.999999 2024] [mpm_event:notice] [pid 77:tid 3] AH00489: Apache configured -- resuming",
           {{"String", "mpm_event"}, {"Brackets", "pid 77:tid 3"}},
           {"Brackets2"}},
          {"[Fri Mar 15 00:00:00.000000 2024] [authz_core:trace5] [pid 8:tid 9] [client 10.0.0.9:41234] AH01626: "
           "authorization result granted",
           {{"Level", "trace5"}, {"Brackets2", "client 10.0.0.9:41234"}}}}},
        {"syslog with an ISO time, tags with and without a pid",
         "2024-03-12T14:22:01.123456+01:00 web-01 sshd[812]: Accepted publickey for carol",
         {{"Date", "2024-03-12T14:22:01.123456+01:00"}, {"String", "web-01"}, {"Tag", "sshd[812]"}},
         {{"2024-03-13T01:02:03+01:00 web-02 kernel: Out of memory: Killed process 4821",
           {{"Date", "2024-03-13T01:02:03+01:00"}, {"Tag", "kernel"}}},
          {"2024-03-13T01:02:04.5Z db-1 systemd-logind[1]: New session 42 of user carol.",
           {{"Tag", "systemd-logind[1]"}, {"String2", "New"}}},
          {"2024-03-14T00:00:00.000001-05:00 web-01 CRON[991]: (root) CMD (run-parts /etc/cron.hourly)",
           {{"Tag", "CRON[991]"}, {"String2", "(root)"}}}}},
        {"syslog with structured data",
         "<34>1 2024-03-12T14:22:01.123Z web-01 sshd 812 ID47 - Accepted publickey",
         {{"Other", "<34>1"}, {"Date", "2024-03-12T14:22:01.123Z"}, {"String", "web-01"}, {"String2", "sshd"}},
         {{"<13>1 2024-03-13T01:02:03Z db-1 cron - - - job started", {{"Other", "<13>1"}, {"String2", "cron"}}},
          {R"x(<165>1 2003-10-11T22:14:15.003Z mymachine.example.com evntslog - ID47 [exampleSDID@32473 iut="3"] An event)x",
           {{"String", "mymachine.example.com"}}},
          {"<0>1 2024-03-13T01:02:03.4+02:00 - - - - - empty", {{"String", "-"}, {"String2", "-"}}}}},
        {"Python logging, default format",
         "INFO:app.db.pool:connection opened",
         {{"Level", "INFO"}, {"String", "app.db.pool"}, {"String2", "connection"}, {"String3", "opened"}},
         {{"WARNING:root:Disk almost full", {{"Level", "WARNING"}, {"String", "root"}, {"Message", "full"}}},
          {"ERROR:app:Traceback follows", {{"Level", "ERROR"}, {"String", "app"}}},
          {"DEBUG:a.b.c.d.e:cache warm", {{"String", "a.b.c.d.e"}}}}},
        {"Python logging, the time in brackets",
         "[2024-03-12 14:22:01,123] INFO myapp.db.pool: connection opened",
         {{"Date", "2024-03-12 14:22:01,123"}, {"Level", "INFO"}, {"String", "myapp.db.pool"}},
         {{"[2024-03-13 01:02:03,004] WARNING root: low disk", {{"Date", "2024-03-13 01:02:03,004"}, {"String", "root"}}},
          {"[2024-03-13 01:02:03,005] ERROR myapp.api.v2.views.items: item 7 failed",
           {{"Level", "ERROR"}, {"String", "myapp.api.v2.views.items"}}},
          {"[2024-03-13 01:02:03,006] CRITICAL a: out of memory", {{"Level", "CRITICAL"}, {"String", "a"}}}}},
        {"Python logging, dashes between the fields",
         "2024-03-12 14:22:01,123 - myapp.api.views - INFO - request done",
         {{"Time", "14:22:01,123"}, {"String", "myapp.api.views"}, {"Level", "INFO"}, {"String2", "request"}},
         {{"2024-03-13 01:02:03,004 - root - WARNING - disk almost full",
           {{"String", "root"}, {"Level", "WARNING"}, {"Message", "full"}}},
          {"2024-03-13 01:02:03,005 - a.b.c.d - ERROR - query failed", {{"String", "a.b.c.d"}}},
          {"2024-03-13 01:02:03,006 - worker - DEBUG - tick 42", {{"String3", "42"}}}}},
        {"Java log4j",
         "2024-03-12 14:22:01,123 INFO  [main] com.example.app.Service - Started in 2.1s",
         {{"Level", "INFO"}, {"Brackets", "main"}, {"String", "com.example.app.Service"}},
         {{"2024-03-12 14:22:01,456 ERROR [pool-2-thread-17] org.hibernate.SQL - select failed",
           {{"Brackets", "pool-2-thread-17"}, {"String", "org.hibernate.SQL"}}},
          {"2024-03-13 08:00:00,000 WARN  [http-nio-8080-exec-10] c.e.App - Slow request", {{"String", "c.e.App"}}},
          {"2024-03-13 08:00:00,001 DEBUG [scheduling-1] com.example.app.jobs.nightly.Cleanup - Removed 12 rows",
           {{"String", "com.example.app.jobs.nightly.Cleanup"}}}}},
        {"search engine node log",
         "[2024-03-12T14:22:01,123][INFO ][o.e.n.Node               ] [node-1] started",
         {{"Date", "2024-03-12T14:22:01,123"}, {"Level", "INFO"}, {"Brackets", "o.e.n.Node"}, {"Brackets2", "node-1"}},
         {{"[2024-03-12T14:22:02,999][WARN ][o.e.c.r.a.DiskThresholdMonitor] [node-2] high disk watermark exceeded",
           {{"Level", "WARN"}, {"Brackets", "o.e.c.r.a.DiskThresholdMonitor"}}},
          {"[2024-03-13T00:00:00,000][ERROR][o.e.b.ElasticsearchUncaughtExceptionHandler] [es-data-0] fatal error",
           {{"Level", "ERROR"}, {"Brackets2", "es-data-0"}}},
          {"[2024-03-13T00:00:01,000][DEBUG][o.e.a.s.TransportSearchAction] [node-1] [idx][0] failed",
           {{"String", "[idx][0]"}}}}},
        {"logfmt with quoted values and tabs",
         "time=\"2024-03-12T14:22:01Z\" level=info msg=\"disk\tfull on /var\" component=api",
         {{"Time", "\"2024-03-12T14:22:01Z\""}, {"Msg", "\"disk\tfull on /var\""}},
         {{"time=\"2024-03-12T14:22:02Z\" level=warning msg=- component=db", {{"Level", "warning"}, {"Msg", "-"}}},
          {"time=\"2024-03-13T00:00:00.123456789+01:00\" level=error msg=\"connection reset by peer\" component=api-gw",
           {{"Component", "api-gw"}}},
          {"time=\"2024-03-13T00:00:01Z\" level=debug msg='' component=x", {{"Msg", "''"}}}}},
        {"Go standard logger with a caller",
         "2024/03/12 14:22:01 server/server.go:88: listening on :8080",
         {{"Caller", "server/server.go:88"}, {"String", "listening"}},
         {{"2024/03/13 01:02:03 main.go:12: shutting down now", {{"Caller", "main.go:12"}}},
          {"2024/03/13 01:02:04 internal/store/pg/conn.go:1234: query failed: timeout",
           {{"Caller", "internal/store/pg/conn.go:1234"}}},
          {"2024/03/13 01:02:05.123456 cmd/app/main.go:7: ready to serve", {{"Time", "01:02:05.123456"}}}}},
        {"cluster DNS plugins",
         "[INFO] plugin/reload: Running configuration SHA512 = 1b22",
         {{"Level", "INFO"}, {"String", "plugin/reload"}, {"String2", "Running"}},
         {{"[ERROR] plugin/errors: 2 example.org. A: read udp 10.0.0.1:53->10.0.0.2:53: i/o timeout",
           {{"Level", "ERROR"}, {"String", "plugin/errors"}, {"String2", "2"}}},
          {"[WARNING] plugin/kubernetes: starting server with unsynced Kubernetes API", {{"Level", "WARNING"}}},
          {"[INFO] plugin/ready: Still waiting on: \"kubernetes\"", {{"String", "plugin/ready"}}}}},
        {"Ruby logger",
         R"x(I, [2024-03-12T14:22:01.123456 #4821]  INFO -- : Started GET "/" for 10.0.0.1)x",
         {{"String", "I"}, {"Date", "2024-03-12T14:22:01.123456"}, {"Number", "4821"}, {"Level", "INFO"}},
         {{R"x(E, [2024-03-13T01:02:03.000001 #1] ERROR -- : Started POST "/api/v1/items/7" for 2001:db8::1)x",
           {{"Number", "1"}, {"Level", "ERROR"}, {"Path", "/api/v1/items/7"}}},
          {R"x(W, [2024-03-13T01:02:04.5 #77]  WARN -- : Started PATCH "/x?y=1" for 10.0.0.2)x", {{"HttpMethod", "PATCH"}}},
          {R"x(D, [2024-03-13T01:02:05.000009 #4821] DEBUG -- : Started HEAD "" for 10.0.0.3)x", {{"Path", ""}}}}},
        // Failed before: the marks after the time stamp, the store's levels, stood in a column Other.
        {"key-value store",
         "4821:M 12 Mar 2024 14:22:01.123 * Ready to accept connections",
         {{"Number", "4821"}, {"String", "M"}, {"Date", "12 Mar 2024 14:22:01.123"}, {"Level", "*"}},
         {{"1:S 13 Mar 2024 01:02:03.004 # Connection with master lost.", {{"String", "S"}, {"Level", "#"}}},
          {"77:C 1 Jan 2024 00:00:00.000 - Accepted 10.0.0.1:6379", {{"Date", "1 Jan 2024 00:00:00.000"}, {"Level", "-"}}},
          {"4821:M 12 Mar 2024 14:22:01.124 . Background saving started", {{"Level", "."}}}},
         true},
        // Failed before: LOG was no level, and the lines' levels stood in a column String.
        {"SQL database server",
         "2024-03-12 14:22:01.123 UTC [4821] LOG:  checkpoint starting: time",
         {{"Time", "14:22:01.123 UTC"}, {"Number", "4821"}, {"Level", "LOG"}},
         {{"2024-03-13 01:02:03.004 UTC [1] FATAL:  terminating connection due to administrator command",
           {{"Number", "1"}, {"Level", "FATAL"}}},
          {R"x(2024-03-13 01:02:03.005 CET [77] ERROR:  relation "items" does not exist)x", {{"Time", "01:02:03.005 CET"}}},
          {"2024-03-13 01:02:03.006 UTC [4821-1] STATEMENT:  SELECT 1", {{"Number", "4821-1"}}}}},
        {"SQL database server, bracketed fields",
         "2024-03-12T14:22:01.123456Z 8 [Warning] [MY-010055] [Server] IP address could not be resolved",
         {{"Number", "8"}, {"Level", "Warning"}, {"Brackets", "MY-010055"}, {"Brackets2", "Server"}},
         {{"2024-03-12T14:22:01.000001Z 0 [System] [MY-010116] [Server] /usr/sbin/mysqld starting as process 1",
           {{"Level", "System"}, {"String", "/usr/sbin/mysqld"}}},
          {"2024-03-13T00:00:00.000000Z 12 [ERROR] [MY-012592] [InnoDB] Operating system error number 2",
           {{"Brackets2", "InnoDB"}}},
          {"2024-03-13T00:00:00.000001Z 0 [Note] [MY-010051] [Server] Event Scheduler: scheduler thread started",
           {{"Level", "Note"}}}}},
        {"message broker, an optional bracketed segment",
         "[2024-03-12 14:22:01,123] INFO [Controller id=1] Processing automatic preferred replica leader election "
         "(kafka.controller.KafkaController)",
         {{"Date", "2024-03-12 14:22:01,123"}, {"Brackets", "Controller id=1"}},
         {{"[2024-03-12 14:22:02,999] WARN Kafka version: 3.6.0 (org.apache.kafka.common.utils.AppInfoParser)",
           {{"Level", "WARN"}, {"String", "Kafka"}},
           {"Brackets"}},
          {"[2024-03-13 00:00:00,000] ERROR [ReplicaFetcher replicaId=1, leaderId=2, fetcherId=0] Error for partition",
           {{"Brackets", "ReplicaFetcher replicaId=1, leaderId=2, fetcherId=0"}}},
          {"[2024-03-13 00:00:00,001] INFO Session established (org.apache.zookeeper.ClientCnxn)",
           {{"String", "Session"}},
           {"Brackets"}}}},
        {"structured logger, console encoding with tabs",
         "2024-03-12T14:22:01.123Z\tINFO\tapi/server.go:88\tlistening\t{\"addr\": \":8080\"}",
         {{"Level", "INFO"}, {"Caller", "api/server.go:88"}, {"String", "listening"}},
         {{"2024-03-12T14:22:01.124Z\tERROR\tinternal/store/pg/conn.go:1234\tquery\t{\"err\": \"timeout\"}",
           {{"Caller", "internal/store/pg/conn.go:1234"}}},
          {"2024-03-13T00:00:00Z\tWARN\tmain.go:7\tslow\t{\"ms\": \"1203\"}", {{"Level", "WARN"}}},
          {"2024-03-13T00:00:01.5Z\tDEBUG\tcmd/app/x.go:99\ttick\t{\"n\": \"-\"}", {{"Date", "2024-03-13T00:00:01.5Z"}}}}},
        {"application framework banner",
         "2024-03-12 14:22:01.123  INFO 4821 --- [           main] c.e.demo.DemoApplication : Started DemoApplication in 2.1 s",
         {{"Level", "INFO"}, {"Number", "4821"}, {"Brackets", "main"}, {"String", "c.e.demo.DemoApplication"}},
         {{"2024-03-12 14:22:02.456  WARN 4821 --- [nio-8080-exec-1] o.s.web.servlet.DispatcherServlet : Completed init",
           {{"Brackets", "nio-8080-exec-1"}, {"String", "o.s.web.servlet.DispatcherServlet"}}},
          {"2024-03-13 00:00:00.000 ERROR 1 --- [           main] o.s.boot.SpringApplication : Application run failed",
           {{"Level", "ERROR"}}},
          {"2024-03-13 00:00:00.001 DEBUG 77 --- [  restartedMain] com.example.demo.config.web.SecurityConfig : Securing GET",
           {{"Brackets", "restartedMain"}}}}},
        {"proxy access log",
         R"x([2024-03-12T14:22:01.123Z] "GET /api/v1/items/7 HTTP/1.1" 200 - via_upstream - "-" 0 512 35 34 "10.0.0.1" "curl/8.0")x",
         {{"Date", "2024-03-12T14:22:01.123Z"}, {"Path", "/api/v1/items/7"}, {"Other", "-"}, {"String", "via_upstream"}},
         {{R"x([2024-03-12T14:22:02.000Z] "POST /healthz HTTP/2" 503 UF upstream_reset - "-" 0 91 1 - "-" "kube-probe/1.29")x",
           {{"Path", "/healthz"}, {"Other", "UF"}}},
          {R"x([2024-03-12T14:22:03.000Z] "- - HTTP/1.1" 400 DPE http1.codec_error - "-" 0 11 0 - "-" "-")x",
           {{"HttpMethod", "-"}, {"Path", "-"}}},
          {R"x([2024-03-12T14:22:04.000Z] "CONNECT example.com:443 HTTP/1.1" 200 - via_upstream - "-" 10 20 30 - "-" "-")x",
           {{"Path", "example.com:443"}}}}},
        // Failed before: the level and the process were one column String ("INFO/MainProcess").
        {"task queue worker",
         "[2024-03-12 14:22:01,123: INFO/MainProcess] Task tasks.add[abc-123] succeeded in 0.01s: 3",
         {{"Date", "2024-03-12 14:22:01,123"}, {"Level", "INFO"}, {"Brackets", "MainProcess"}, {"String2", "tasks.add"}},
         {{"[2024-03-12 14:22:02,456: WARNING/ForkPoolWorker-1] Task tasks.mul[def-456] retry: Retry in 5s",
           {{"Level", "WARNING"}, {"Brackets", "ForkPoolWorker-1"}}},
          {"[2024-03-13 00:00:00,000: ERROR/ForkPoolWorker-12] Task proj.tasks.export.run[0f8e-11] raised unexpected",
           {{"Level", "ERROR"}, {"String2", "proj.tasks.export.run"}}},
          {"[2024-03-13 00:00:00,001: INFO/MainProcess] Task a.b[1] received from broker", {{"String2", "a.b"}}}},
         true},

        // Level words of the common libraries, whole words only.
        {"Go text logger, four-letter levels",
         "INFO[0000] Starting the scheduler     workers=4",
         {{"Level", "INFO"}, {"Number", "0000"}, {"String", "Starting"}},
         {{R"x(ERRO[0312] lost lease on shard 7 error="context deadline exceeded" shard=7)x",
           {{"Level", "ERRO"}, {"Number", "0312"}, {"String", "lost"}}},
          {"DEBU[0001] tick", {{"Level", "DEBU"}, {"String", "tick"}}, {"String2"}},
          {"WARN[0040] retrying in 2s attempt=3", {{"Level", "WARN"}, {"Message", "2s attempt=3"}}}}},
        {"Java's built-in logging, one line per record",
         "04-Feb-2025 09:15:42.007 INFO [main] org.apache.catalina.core.StandardService.startInternal Starting service "
         "[Catalina]",
         {{"Date", "04-Feb-2025 09:15:42.007"}, {"Level", "INFO"}, {"Brackets", "main"},
          {"String", "org.apache.catalina.core.StandardService.startInternal"}},
         {{"04-Feb-2025 09:15:42.311 FINE [http-nio-8080-exec-4] org.apache.catalina.authenticator.AuthenticatorBase.invoke "
           "Security checking request GET /manager/html",
           {{"Level", "FINE"}, {"Brackets", "http-nio-8080-exec-4"}, {"String2", "Security"}}},
          {"04-Feb-2025 09:15:43.000 CONFIG [main] org.apache.catalina.startup.ContextConfig.applicationWebConfig Parsing",
           {{"Level", "CONFIG"}, {"String2", "Parsing"}, {"Message", ""}}},
          {"5-Feb-2025 00:00:00.000 FINER [Catalina-utility-1] o.a.j.ClassLoaderLogManager.readConfiguration Done "
           "reading [/usr/local/tomcat/conf/logging.properties]",
           {{"Date", "5-Feb-2025 00:00:00.000"}, {"Level", "FINER"}, {"String", "o.a.j.ClassLoaderLogManager.readConfiguration"}}}}},
        // Level words of console writers of Go, Node.js and PHP, and a PHP framework's channel.
        {"console writer with three-letter levels",
         "10:15AM INF server started port=8080",
         {{"Time", "10:15AM"}, {"Level", "INF"}, {"String", "server"}},
         {{"10:16AM TRC cache miss key=users", {{"Level", "TRC"}, {"String", "cache"}}},
          {"10:17AM PNC runtime panic recovered", {{"Level", "PNC"}}},
          {"10:18AM ??? plain write", {{"Level", "???"}, {"String2", "write"}}}}},
        {"npm levels", "info: user signed in id=7",
         {{"Level", "info"}, {"String", "user"}},
         {{"http: GET /api/users 200", {{"Level", "http"}, {"String", "GET"}}},
          {"silly: cache state dump follows", {{"Level", "silly"}}},
          {"error: connection refused by db", {{"Level", "error"}, {"Message", "by db"}}}}},
        {"interpreter errors with a level of two words",
         "[12-Mar-2024 14:22:02 UTC] PHP Fatal error:  Uncaught Error: Call to undefined function foo()",
         {{"Level", "Fatal error"}},
         {{"[12-Mar-2024 14:22:01 UTC] PHP Warning:  Undefined variable $x in /var/www/index.php on line 3",
           {{"Level", "Warning"}}},
          {"[12-Mar-2024 14:22:03 UTC] PHP Parse error:  syntax error, unexpected end of file", {{"Level", "Parse error"}}},
          {"[12-Mar-2024 14:22:04 UTC] PHP Deprecated:  Function create_function() is deprecated",
           {{"Level", "Deprecated"}}}}},
        {"channel and level", R"([2024-03-12T14:22:01.123456+00:00] app.INFO: User logged in {"id":7} [])",
         {{"Channel", "app"}, {"Level", "INFO"}, {"String", "User"}},
         {{"[2024-03-12T14:22:02.000000+00:00] request.ERROR: Uncaught PHP Exception at /src/Kernel.php line 12 [] []",
           {{"Channel", "request"}, {"Level", "ERROR"}}},
          {"[2024-03-12T14:22:03.000000+00:00] security.DEBUG: Checking for authenticator [] []", {{"Level", "DEBUG"}}},
          {R"([2024-03-13T00:00:00.000000+01:00] local.WARNING: slow query {"ms":1200} [])",
           {{"Channel", "local"}, {"Level", "WARNING"}}}}},
        // A run of key=value pairs in the header is read whatever pairs a line has.
        {"job processor with pairs before its level",
         "2024-03-12T14:22:01.123Z pid=1 tid=2ab class=HardJob jid=b4a5c6d7 INFO: start",
         {{"Pid", "1"}, {"Class", "HardJob"}, {"Level", "INFO"}, {"String", "start"}},
         {{"2024-03-12T14:22:02.456Z pid=1 tid=2ab class=HardJob jid=b4a5c6d7 elapsed=1.33 INFO: done",
           {{"Level", "INFO"}, {"String", "done"}, {"Pairs", "elapsed=1.33"}}, {}, {"Pairs"}},
          {"2024-03-12T14:22:00.001Z pid=1 tid=2ab INFO: Booting", {{"Level", "INFO"}}, {"Class", "Jid"}},
          {"2024-03-12T14:22:03.000Z pid=1 tid=9zz class=OtherJob jid=00ff WARN: retrying", {{"Level", "WARN"}}}}},
        {"web framework, the sample with a request id",
         "12:00:01.456 request_id=F3x9 [info] GET /orders",
         {{"Request_id", "F3x9"}, {"Level", "info"}},
         {{"12:00:00.123 [info] Running Shop.Endpoint with cowboy", {{"Level", "info"}}, {"Request_id", "HttpMethod", "Path"}},
          {"12:00:01.500 request_id=G7y2 [warning] POST /cart", {{"Level", "warning"}, {"Path", "/cart"}}},
          {"12:00:02.000 [error] Task terminating", {{"Level", "error"}}, {"Request_id", "HttpMethod", "Path"}}}},
        {"web framework, the sample without a request id",
         "12:00:00.123 [info] Running Shop.Endpoint with cowboy",
         {{"Time", "12:00:00.123"}, {"Level", "info"}, {"String", "Running"}},
         {{"12:00:01.456 request_id=F3x9 [info] GET /orders", {{"Level", "info"}, {"Pairs", "request_id=F3x9"}}, {}, {"Pairs"}},
          {"12:00:01.500 request_id=G7y2 trace_id=ab12 [warning] POST /cart",
           {{"Level", "warning"}, {"Pairs", "request_id=G7y2 trace_id=ab12"}}, {}, {"Pairs"}},
          {"12:00:02.000 [error] Task terminating now", {{"Level", "error"}, {"String", "Task"}}}}},
        // Dates with a two-digit year, in brackets with a blank, and times glued to the fields after
        // them.
        {"cluster compute engine", "24/03/12 14:22:01 INFO SparkContext: Running Spark version 3.5.0",
         {{"Date", "24/03/12"}, {"Time", "14:22:01"}, {"Level", "INFO"}, {"String", "SparkContext"}},
         {{"24/03/12 14:22:02 WARN NativeCodeLoader: Unable to load native-hadoop library", {{"Level", "WARN"}}},
          {"24/03/13 00:00:01 ERROR Executor: Exception in task 0.0", {{"Date", "24/03/13"}, {"String", "Executor"}}},
          {"24/12/31 23:59:59 INFO DAGScheduler: Job 3 finished", {{"String2", "Job"}}}}},
        {"python web server access",
         R"x(127.0.0.1 - - [12/Mar/2024 14:22:01] "GET /health HTTP/1.1" 200 -)x",
         {{"IpAddress", "127.0.0.1"}, {"Date", "12/Mar/2024 14:22:01"}, {"Path", "/health"}},
         {{R"x(10.0.0.2 - - [12/Mar/2024 14:22:02] "POST /api/login HTTP/1.1" 401 -)x", {{"Date", "12/Mar/2024 14:22:02"}}},
          {R"x(10.0.0.3 - - [1/Apr/2024 00:00:00] "GET /static/app.js HTTP/1.1" 304 -)x", {{"Path", "/static/app.js"}}},
          {R"x(10.0.0.4 - - [12/Mar/2024 14:22:03] "DELETE /api/items/7 HTTP/1.1" 500 -)x", {{"HttpMethod", "DELETE"}}}}},
        {"pipe-separated .NET layout", "2024-03-12 14:22:01.1234|INFO|Shop.Program|Application started",
         {{"Time", "14:22:01.1234"}, {"Level", "INFO"}, {"String", "Shop.Program"}},
         {{"2024-03-12 14:22:02.0001|WARN|Shop.Db.Pool|Pool exhausted, waiting", {{"Level", "WARN"}, {"String", "Shop.Db.Pool"}}},
          {"2024-03-12 14:22:03.5|ERROR|Shop.Api|Request failed", {{"Time", "14:22:03.5"}}},
          {"2024-03-13 00:00:00.0000|DEBUG|Shop|tick", {{"Level", "DEBUG"}}, {"String3"}}}},
        {"servlet container with colon-joined fields",
         "2024-03-12 14:22:01.123:INFO:oejs.Server:main: Started @2345ms",
         {{"Time", "14:22:01.123"}, {"Level", "INFO"}, {"String", "oejs.Server"}},
         {{"2024-03-12 14:22:02.456:WARN:oejs.HttpChannel:qtp-12: /favicon.ico", {{"Level", "WARN"}}, {"Other"}},
          {"2024-03-12 14:22:03.000:INFO:oejsh.ContextHandler:main: Started o.e.j.w.WebAppContext", {{"String", "oejsh.ContextHandler"}}},
          {"2024-03-13 00:00:00.001:DEBUG:oejs.Server:main: tick", {{"Time", "00:00:00.001"}}, {"Other"}}}},
        // Rust targets, of any depth, and inside spans.
        {"tracing subscriber lines",
         "2024-03-12T14:22:01.123456Z  INFO my_app::server: listening on 0.0.0.0:8080",
         {{"Level", "INFO"}, {"Target", "my_app::server"}, {"String", "listening"}},
         {{"2024-03-12T14:22:02.000001Z DEBUG hyper::proto::h1::conn: incoming body completed",
           {{"Target", "hyper::proto::h1::conn"}, {"String", "incoming"}}},
          {"2024-03-12T14:22:03.5Z  WARN request{method=GET path=/health}: my_app::handler: slow response",
           {{"Span", "request{method=GET path=/health}"}, {"Target", "my_app::handler"}}, {}, {"Span"}},
          {"2024-03-12T14:22:04.000000Z ERROR sqlx: pool timed out", {{"Target", "sqlx"}, {"Level", "ERROR"}}}}},
        // An empty field of the sample reads filled ones, and the other way round.
        {"column store with an empty query id",
         "2024.03.12 14:22:01.123456 [ 4821 ] {} <Debug> executeQuery: (from 10.0.0.1:54321) SELECT 1",
         {{"Date", "2024.03.12"}, {"Brackets", ""}, {"Level", "Debug"}},
         {{"2024.03.12 14:22:01.200000 [ 4821 ] {a1b2c3d4-0000-4000-8000-000000000001} <Information> executeQuery: Read 1 rows",
           {{"Brackets", "a1b2c3d4-0000-4000-8000-000000000001"}, {"Level", "Information"}}, {"Brackets2"}},
          {"2024.03.12 14:22:02.000000 [ 77 ] {} <Error> TCPHandler: Code: 516", {{"Level", "Error"}}, {"Brackets2"}},
          {"2024.03.13 00:00:00.000001 [ 1 ] {q-1} <Trace> ContextAccess (default): Settings", {{"Brackets", "q-1"}}}}},
        {"coordination service with an id left empty",
         "2024-03-12 14:22:01,123 [myid:1] - INFO  [main:QuorumPeerConfig@174] - Reading configuration from: /conf/zoo.cfg",
         {{"Number", "1"}, {"Level", "INFO"}},
         {{"2024-03-12 14:22:02,000 [myid:] - WARN  [NIOWorkerThread-1:NIOServerCnxn@373] - Close of session 0x0",
           {{"Number", ""}, {"Level", "WARN"}}},
          {"2024-03-12 14:22:03,000 [myid:3] - ERROR [main:QuorumPeer@1500] - Unexpected exception", {{"Number", "3"}}},
          {"2024-03-13 00:00:00,001 [myid:12] - DEBUG [main:Learner@100] - Sending ping now", {{"Number", "12"}}}}},
        // Seconds or milliseconds since the epoch at a line's start are its date.
        {"proxy access log in its native format",
         "1710253321.123    345 10.0.0.1 TCP_MISS/200 1234 GET http://example.com/ - HIER_DIRECT/93.184.216.34 text/html",
         {{"Date", "1710253321.123"}, {"IpAddress", "10.0.0.1"}, {"HttpMethod", "GET"}, {"Url", "http://example.com/"},
          {"Message", ""}},
         {{"1710253322.456      7 10.0.0.2 TCP_HIT/200 512 GET http://example.com/a.css - HIER_NONE/- text/css",
           {{"Date", "1710253322.456"}, {"IpAddress", "10.0.0.2"}, {"Url", "http://example.com/a.css"}}},
          {"1710253323.000   1200 10.0.0.3 TCP_MISS/404 0 POST http://example.org/api - HIER_DIRECT/1.2.3.4 -",
           {{"Number", "1200"}, {"HttpMethod", "POST"}, {"Url", "http://example.org/api"}}},
          {"1710253324.999      0 10.0.0.4 TCP_DENIED/403 3900 CONNECT example.net:443 - HIER_NONE/- text/html",
           {{"Date", "1710253324.999"}, {"HttpMethod", "CONNECT"}, {"Url", "example.net:443"}}}}},
        // A zone after the time of day belongs to it; a syslog priority may be glued to the month.
        {"time stamps with a zone after the time of day",
         "2024-03-12 14:22:01 UTC app started in 3 s",
         {{"Date", "2024-03-12"}, {"Time", "14:22:01 UTC"}, {"String", "app"}},
         {{"2024-03-12 15:22:01 CET app stopping now", {{"Time", "15:22:01 CET"}, {"String", "app"}}},
          {"2024-03-12 06:22:01 PST worker restarted in 1 s", {{"Time", "06:22:01 PST"}, {"String", "worker"}}},
          {"2024-03-12 15:22:01 +0100 app reloaded in 2 s", {{"Time", "15:22:01 +0100"}, {"String2", "reloaded"}}}}},
        {"syslog priority glued to the month",
         "<34>Oct 11 22:14:15 host app[123]: connection from 10.0.0.1",
         {{"Priority", "34"}, {"Date", "Oct 11 22:14:15"}, {"String", "host"}, {"Tag", "app[123]"}},
         {{"<13>Oct 11 22:14:16 web-02 sshd[812]: Accepted publickey for carol",
           {{"Priority", "13"}, {"String", "web-02"}, {"Tag", "sshd[812]"}}},
          {"<190>Nov  1 00:00:01 host kernel: Out of memory", {{"Date", "Nov  1 00:00:01"}, {"Tag", "kernel"}}},
          {"<0>Dec 31 23:59:59 db-1 cron[9]: job done", {{"Priority", "0"}}}}},
        {"journal in seconds and epoch milliseconds",
         "1710253321.123456 web-01 sshd[812]: Accepted publickey for carol",
         {{"Date", "1710253321.123456"}, {"Tag", "sshd[812]"}},
         {{"1710253322.000001 web-01 kernel: Out of memory", {{"Tag", "kernel"}}},
          {"1710253323 web-02 systemd[1]: Started session 4", {{"Date", "1710253323"}}},
          {"1710253324123 web-02 cron[99]: job done now", {{"Date", "1710253324123"}}}}},
        {"a day-month-year date in brackets",
         "[04-Feb-2025 09:15:42] NOTICE: fpm is running, pid 7",
         {{"Date", "04-Feb-2025 09:15:42"}, {"Level", "NOTICE"}, {"String", "fpm"}},
         {{"[04-Feb-2025 09:15:42] NOTICE: ready to handle connections", {{"String", "ready"}}},
          {R"x([05-Feb-2025 23:01:09] WARNING: [pool www] child 31 said into stderr: "timeout")x",
           {{"Date", "05-Feb-2025 23:01:09"}, {"Level", "WARNING"}}},
          {"[5-Feb-2025 23:01:10] ERROR: failed", {{"Level", "ERROR"}, {"String", "failed"}}, {"String2"}}}},
        {"a month-day-year date with the time of day in twelve hours",
         "Feb 4, 2025 9:15:42 AM org.example.App main",
         {{"Date", "Feb 4, 2025 9:15:42 AM"}, {"String", "org.example.App"}, {"String2", "main"}},
         {{"Feb 14, 2025 10:01:00 PM org.example.db.Pool acquire", {{"Date", "Feb 14, 2025 10:01:00 PM"}}},
          {"Feb 28, 2025 12:00:00 AM org.example.App$Worker run started by scheduler", {{"Message", "started by scheduler"}}},
          {"Mar 1, 2025 1:02:03 PM Main", {{"String", "Main"}}, {"String2"}}}},
        // A comma-joined list of pairs gives a column per key; a value may hold blanks.
        // Failed before: the levels stood in a column String.
        {"SQL database server with a list of pairs in its prefix",
         "2025-02-04 09:15:42.007 UTC [2231] user=shop,db=catalog,app=psql,client=10.2.0.14 LOG:  connection "
         "authorized: user=shop database=catalog",
         {{"User", "shop"}, {"Db", "catalog"}, {"App", "psql"}, {"Client", "10.2.0.14"}, {"Time", "09:15:42.007 UTC"}, {"Level", "LOG"}},
         {{"2025-02-04 09:15:43.100 UTC [2232] user=shop,db=catalog,app=pgAdmin 4 - DB:catalog,client=10.2.0.15 ERROR:  "
           "permission denied for table orders",
           {{"App", "pgAdmin 4 - DB:catalog"}, {"Client", "10.2.0.15"}, {"Level", "ERROR"}}},
          {"2025-02-04 09:15:44.000 UTC [97] user=,db=,app=,client= LOG:  checkpoint complete",
           {{"User", ""}, {"Client", ""}, {"String", "checkpoint"}}},
          {"2025-02-05 00:00:00.001 CET [2233] user=report,db=analytics,app=[unknown],client=[local] FATAL:  terminating connection",
           {{"App", "[unknown]"}, {"Client", "[local]"}, {"Level", "FATAL"}, {"String", "terminating"}}}}},
        // A key may hold hyphens and dots.
        {"cluster API server request log",
         R"x(I0204 09:15:42.007123       1 httplog.go:134] "HTTP" verb="GET" URI="/readyz" latency="980.2us" )x"
         R"x(userAgent="kube-probe/1.31" audit-ID="0c6a1e7b-5f3d-4e0a-9d8b-1b2c3d4e5f60" srcIP="10.2.0.1:51234" resp=200)x",
         {{"Audit_ID", R"("0c6a1e7b-5f3d-4e0a-9d8b-1b2c3d4e5f60")"}, {"SrcIP", R"("10.2.0.1:51234")"}, {"Resp", "200"}},
         {{R"x(I0204 09:15:43.5       1 httplog.go:134] "HTTP" verb="LIST" URI="/api/v1/pods?limit=500" latency="35.1ms" )x"
           R"x(userAgent="kubectl/v1.31.0 (linux/amd64) kubernetes/abc" audit-ID="" srcIP="[::1]:40112" resp=200)x",
           {{"UserAgent", R"("kubectl/v1.31.0 (linux/amd64) kubernetes/abc")"}, {"Audit_ID", R"("")"}}},
          {R"x(W0204 09:15:44.000001      12 httplog.go:134] "HTTP" verb="WATCH" URI="/apis/apps/v1/deployments?watch=true" )x"
           R"x(latency="5m0.0s" userAgent="-" audit-ID="x-1" srcIP="10.2.0.9:1" resp=0)x",
           {{"Level", "W"}, {"Audit_ID", R"("x-1")"}, {"Resp", "0"}}},
          {R"x(E0205 00:00:00.000000       1 httplog.go:134] "HTTP" verb="POST" URI="/api/v1/namespaces/default/pods" )x"
           R"x(latency="1s" userAgent="curl/8" audit-ID="a.b-c" srcIP="10.2.0.3:4" resp=500 err="etcd timeout")x",
           {{"Audit_ID", R"("a.b-c")"}, {"Message", R"(err="etcd timeout")"}}}}},
        // The header's fields are split at their pipes, whatever blanks they hold.
        {"security event format",
         "CEF:0|Northwind Security|Edge Firewall|7.2.1|3001|Blocked outbound connection|5|src=10.2.0.14 "
         "dst=203.0.113.9 dpt=443 act=blocked",
         {{"CefVersion", "0"}, {"DeviceVendor", "Northwind Security"}, {"DeviceProduct", "Edge Firewall"},
          {"SignatureId", "3001"}, {"Name", "Blocked outbound connection"}, {"Severity", "5"}, {"Src", "10.2.0.14"}},
         {{"CEF:0|Northwind Security|Edge Firewall|7.2.1|4100|Port scan from internal host detected|8|src=10.2.0.77 "
           "dst=10.2.0.1 dpt=22 act=alerted",
           {{"Name", "Port scan from internal host detected"}, {"Severity", "8"}, {"Dst", "10.2.0.1"}}},
          {R"x(CEF:0|Northwind|Edge FW \| Cloud|7.3|100|Login|Very-High|src=10.2.0.5 dst=10.2.0.6 dpt=3389 act=allowed)x",
           {{"DeviceVendor", "Northwind"}, {"DeviceProduct", R"(Edge FW \| Cloud)"}, {"Severity", "Very-High"}}},
          {"CEF:1|Northwind Security|Edge Firewall|8.0|3001|Blocked outbound connection|5|src=10.2.0.14 dst=203.0.113.9 "
           "dpt=443 act=blocked msg=policy 12 matched",
           {{"CefVersion", "1"}, {"Act", "blocked"}, {"Message", "msg=policy 12 matched"}}}}},
        // The colon after the sample's first message word is optional.
        {"database node with a word and a colon after its caller",
         "INFO  [main] 2025-02-04 09:15:42,007 CassandraDaemon.java:507 - JVM: OpenJDK 64-Bit Server VM/17.0.9",
         {{"Caller", "CassandraDaemon.java:507"}, {"String", "JVM"}, {"String2", "OpenJDK"}},
         {{"INFO  [main] 2025-02-04 09:15:42,310 StorageService.java:861 - Loading persisted ring state",
           {{"String", "Loading"}, {"String2", "persisted"}, {"Message", "ring state"}}},
          {"WARN  [GossipStage:1] 2025-02-04 09:15:50,000 Gossiper.java:1200 - Node /10.2.0.7 has been silent, removing",
           {{"Brackets", "GossipStage:1"}, {"String", "Node"}, {"String2", "/10.2.0.7"}}},
          {"ERROR [CompactionExecutor:3] 2025-02-05 00:00:00,001 CassandraDaemon.java:244 - Exception",
           {{"Level", "ERROR"}, {"String", "Exception"}}, {"String2"}}}},
        // Failed before: [Note] was no level, and the levels stood in a column Brackets.
        {"SQL database server, a word and a colon after its bracketed fields",
         "2025-02-04T09:15:42.007123Z 0 [Note] [MY-012345] [InnoDB] InnoDB: Buffer pool(s) load completed",
         {{"Level", "Note"}, {"Brackets2", "InnoDB"}, {"String", "InnoDB"}, {"String2", "Buffer"}},
         {{"2025-02-04T09:15:43.000000Z 0 [System] [MY-010931] [Server] X Plugin ready for connections. Bind-address: '::'",
           {{"Level", "System"}, {"Brackets2", "Server"}, {"String", "X"}, {"String2", "Plugin"}}},
          {"2025-02-04T09:15:44.000000Z 12 [Warning] [MY-010055] [Server] IP address '10.2.0.1' could not be resolved",
           {{"Level", "Warning"}, {"String", "IP"}}},
          {"2025-02-05T00:00:00.000000Z 0 [ERROR] [MY-012592] [InnoDB] Operating system error number 2",
           {{"String", "Operating"}, {"Message", "error number 2"}}}}},
        {"web framework console, short level names",
         "info: Shop.Api.OrdersController[0] Order 5521 accepted",
         {{"Level", "info"}, {"String", "Shop.Api.OrdersController"}, {"Number", "0"}},
         {{"fail: Shop.Api.PaymentsController[17] Payment for order 5522 declined by gateway",
           {{"Level", "fail"}, {"String2", "Payment"}}, {"Number2"}},
          {"dbug: Shop.Data.Db[20101] Executed", {{"Level", "dbug"}, {"String2", "Executed"}}, {"Number2"}},
          {"crit: Microsoft.AspNetCore.Hosting.Diagnostics[6] Application 7 startup exception",
           {{"Level", "crit"}, {"Number2", "7"}, {"Message", "startup exception"}}}}},
        {"document store, a severity letter after the time stamp",
         "2025-02-04T09:15:42.007+0000 I NETWORK  [listener] connection accepted from 10.2.0.9:51514 #12",
         {{"Level", "I"}, {"String", "NETWORK"}, {"Brackets", "listener"}},
         {{"2025-02-04T09:15:43.000+0000 W STORAGE  [initandlisten] Detected data files in /data/db",
           {{"Level", "W"}, {"String", "STORAGE"}}},
          {"2025-02-04T09:15:44.000+0000 E QUERY    [conn12] assertion", {{"Level", "E"}}, {"String3"}},
          {"2025-02-05T00:00:00.000+0000 F -        [main] Fatal Assertion 28595 at wiredtiger_kv_engine.cpp 86",
           {{"Level", "F"}, {"String", "-"}}}}},

        // ------------------------------------------------------------------ servers' own levels
        // A level word that is also an ordinary word is no level as a line's first word before a
        // colon. Failed before: http was the Level, and the message words of other lines were not.
        {"Go standard logger, a package's prefix",
         "2024/03/12 14:22:01 http: TLS handshake error from 10.0.0.7:51514: EOF",
         {{"Date", "2024/03/12"}, {"Time", "14:22:01"}, {"Level", "<none>"}},
         {{"2024/03/12 14:22:02 Starting server on :8080", {{"Time", "14:22:02"}, {"String", "Starting"}, {"Level", "<none>"}}},
          {"2024/03/12 14:22:03 http: panic serving 10.0.0.8:40112: runtime error: invalid memory address",
           {{"Time", "14:22:03"}, {"Level", "<none>"}}},
          {"2024/03/12 14:22:04 Shutting down gracefully", {{"Date", "2024/03/12"}, {"Level", "<none>"}}}},
         true},
        // Nor as a field of its own. Failed before: from the http line, https and h2 lines were not
        // read at all.
        {"load balancer access log, the protocol first",
         R"x(http 2024-03-12T14:22:01.123456Z app/my-lb/50dc6c495c0c9188 192.168.131.39:2817 10.0.0.1:80 )x"
           R"x(0.000 0.001 0.000 200 200 34 366 "GET http://www.example.com:80/ HTTP/1.1" "curl/7.46.0" - - )x"
           R"x(arn:aws:elasticloadbalancing:us-east-2:123456789012:targetgroup/my-targets/73e2d6bc24d8a067 )x"
           R"x("Root=1-58337262-36d228ad5d99923122bbe354" "-" "-" 0 2024-03-12T14:22:01.100000Z "forward" "-" )x"
           R"x("-" "10.0.0.1:80" "200" "-" "-")x",
         {{"String", "http"}, {"Level", "<none>"}, {"Date", "2024-03-12T14:22:01.123456Z"}, {"IpAddress", "192.168.131.39"}},
         {{R"x(https 2024-03-12T14:22:02.086460Z app/my-lb/50dc6c495c0c9188 192.168.131.39:2817 10.0.0.1:80 )x"
           R"x(0.086 0.048 0.037 200 200 0 57 "GET https://www.example.com:443/ HTTP/1.1" "curl/7.46.0" )x"
           R"x(ECDHE-RSA-AES128-GCM-SHA256 TLSv1.2 )x"
           R"x(arn:aws:elasticloadbalancing:us-east-2:123456789012:targetgroup/my-targets/73e2d6bc24d8a067 )x"
           R"x("Root=1-58337281-1d84f3d73c47ec4e58577259" "www.example.com" )x"
           R"x("arn:aws:acm:us-east-2:123456789012:certificate/12345678-1234-1234-1234-123456789012" 1 )x"
           R"x(2024-03-12T14:22:02.000000Z "authenticate,forward" "-" "-" "10.0.0.1:80" "200" "-" "-")x",
           {{"String", "https"}, {"Date", "2024-03-12T14:22:02.086460Z"}}},
          {R"x(h2 2024-03-12T14:22:03.036560Z app/my-lb/50dc6c495c0c9188 10.0.1.252:48160 10.0.0.66:9000 0.000 )x"
           R"x(0.002 0.000 200 200 5 257 "GET https://10.0.2.105:773/ HTTP/2.0" "curl/7.46.0" )x"
           R"x(ECDHE-RSA-AES128-GCM-SHA256 TLSv1.2 )x"
           R"x(arn:aws:elasticloadbalancing:us-east-2:123456789012:targetgroup/my-targets/73e2d6bc24d8a067 )x"
           R"x("Root=1-58337327-72bd00b0343d75b906739c42" "-" "-" 1 2024-03-12T14:22:03.000000Z "redirect" )x"
           R"x("https://example.com:80/" "-" "10.0.0.66:9000" "200" "-" "-")x",
           {{"String", "h2"}, {"IpAddress", "10.0.1.252"}}},
          {R"x(ws 2024-03-12T14:22:04.036560Z app/my-lb/50dc6c495c0c9188 10.0.0.140:40914 10.0.1.192:8010 )x"
           R"x(0.001 0.003 0.000 101 101 218 587 "GET http://10.0.0.30:80/ HTTP/1.1" "-" - - )x"
           R"x(arn:aws:elasticloadbalancing:us-east-2:123456789012:targetgroup/my-targets/73e2d6bc24d8a067 )x"
           R"x("Root=1-58337364-23a8c76965a2ef7629b185e3" "-" "-" 1 2024-03-12T14:22:04.000000Z "forward" "-" )x"
           R"x("-" "10.0.1.192:8010" "101" "-" "-")x",
           {{"String", "ws"}, {"IpAddress2", "10.0.1.192"}}}},
         true},
        // Failed before: LOG, DETAIL, STATEMENT and HINT were no levels; from such a line the
        // others' levels stood in a column String, from an ERROR line theirs in none.
        {"SQL database server, the lines after a message",
         "2024-03-12 14:22:01.123 UTC [4821] LOG:  checkpoint starting: time",
         {{"Time", "14:22:01.123 UTC"}, {"Number", "4821"}, {"Level", "LOG"}},
         {{R"x(2024-03-12 14:22:02.456 UTC [4822] ERROR:  relation "items" does not exist at character 15)x",
           {{"Number", "4822"}, {"Level", "ERROR"}}},
          {"2024-03-12 14:22:02.456 UTC [4822] STATEMENT:  SELECT * FROM items;", {{"Level", "STATEMENT"}}},
          {"2024-03-12 14:22:03.000 UTC [4823] DETAIL:  Key (id)=(7) already exists.", {{"Level", "DETAIL"}}},
          {"2024-03-12 14:22:03.100 UTC [4823] HINT:  No function matches the given name and argument types.",
           {{"Level", "HINT"}}},
          {"2024-03-12 14:22:04.000 UTC [4824] DEBUG2:  autovacuum: processing database \"shop\"", {{"Level", "DEBUG2"}}}},
         true},
        // Failed before: from a [System] or [Note] line, the levels stood in a column Brackets.
        {"SQL database server, bracketed fields from a System line",
         "2024-03-12T14:22:01.123456Z 0 [System] [MY-010116] [Server] /usr/sbin/mysqld (mysqld 8.0.36) starting as process 1",
         {{"Date", "2024-03-12T14:22:01.123456Z"}, {"Level", "System"}, {"Brackets", "MY-010116"}},
         {{"2024-03-12T14:22:01.200000Z 1 [Note] [MY-012366] [InnoDB] Using Linux native AIO",
           {{"Level", "Note"}, {"Brackets2", "InnoDB"}}, {"Path", "Brackets3", "String"}},
          {"2024-03-12T14:22:02.000000Z 12 [Warning] [MY-010055] [Server] IP address '10.0.0.1' could not be resolved",
           {{"Level", "Warning"}, {"Number", "12"}}, {"Path", "Brackets3", "String"}},
          {"2024-03-12T14:22:03.000000Z 0 [ERROR] [MY-010119] [Server] Aborting", {{"Level", "ERROR"}},
           {"Path", "Brackets3", "String"}}},
         true},
        // Failed before: LOG was no level, and from a LOG line the levels stood in a column String.
        {"application framework, padded levels after a twelve-hour time",
         "[Nest] 19096  - 03/12/2024, 2:22:01 PM     LOG [NestFactory] Starting Nest application...",
         {{"Date", "03/12/2024"}, {"Time", "2:22:01 PM"}, {"Level", "LOG"}},
         {{"[Nest] 19096  - 03/12/2024, 2:22:01 PM     LOG [InstanceLoader] AppModule dependencies initialized +12ms",
           {{"Level", "LOG"}}},
          {"[Nest] 19096  - 03/12/2024, 2:22:02 PM   ERROR [ExceptionHandler] Nest can't resolve dependencies of the UsersService (?).",
           {{"Time", "2:22:02 PM"}, {"Level", "ERROR"}}},
          {"[Nest] 19096  - 03/12/2024, 2:22:03 PM    WARN [RouterExplorer] Mapped {/api/users, GET} route +1ms",
           {{"Level", "WARN"}}}},
         true},
        // Failed before: N and C were no levels.
        {"key-value store's consensus, a severity letter and a pipe",
         "2024-03-12 14:22:01.123456 I | etcdserver: published {Name:etcd-0 ClientURLs:[https://10.0.0.1:2379]} to cluster 7e27652122e8b2ae",
         {{"Date", "2024-03-12"}, {"Time", "14:22:01.123456"}, {"Level", "I"}},
         {{"2024-03-12 14:22:02.000001 N | etcdserver/api: enabled capabilities for version 3.5", {{"Level", "N"}}},
          {"2024-03-12 14:22:03.000002 W | rafthttp: health check for peer 8e9e05c52164694d could not connect: dial tcp 10.0.0.2:2380",
           {{"Level", "W"}}},
          {"2024-03-12 14:22:04.000003 C | etcdmain: listen tcp 10.0.0.1:2380: bind: address already in use",
           {{"Time", "14:22:04.000003"}, {"Level", "C"}}}},
         true},
        // Failed before: Normal was no level, and the age was a loose word.
        {"cluster events as listed",
         "2m          Normal    Scheduled           pod/web-7d4b9c9f5-x2x8k         Successfully assigned default/web-7d4b9c9f5-x2x8k to node-1",
         {{"Age", "2m"}, {"Level", "Normal"}, {"String", "Scheduled"}},
         {{R"x(2m          Normal    Pulled              pod/web-7d4b9c9f5-x2x8k         Container image "nginx:1.25" already present on machine)x",
           {{"Level", "Normal"}, {"String", "Pulled"}}},
          {"5m          Warning   BackOff             pod/api-6c9f8b7d4-abcde         Back-off restarting failed container api",
           {{"Age", "5m"}, {"Level", "Warning"}}},
          {"10s         Warning   FailedScheduling    pod/db-0                        0/3 nodes are available: 3 Insufficient memory.",
           {{"Age", "10s"}, {"Level", "Warning"}, {"String", "FailedScheduling"}}}},
         true},

        // ------------------------------------------------------------------ brackets as headers
        // Failed before: the thread and the level were one column Brackets, no Level.
        {"game server, a thread and its level in brackets",
         "[14:22:01] [Server thread/INFO]: Starting minecraft server version 1.20.4",
         {{"Time", "14:22:01"}, {"Brackets", "Server thread"}, {"Level", "INFO"}},
         {{"[14:22:05] [Server thread/WARN]: Can't keep up! Is the server overloaded? Running 2001ms or 40 ticks behind",
           {{"Level", "WARN"}}},
          {"[14:22:06] [User Authenticator #1/INFO]: UUID of player Steve is 069a79f4-44e9-4726-a5be-fca90e38aaf5",
           {{"Brackets", "User Authenticator #1"}, {"Level", "INFO"}}},
          {"[14:22:07] [Worker-Main-3/ERROR]: Failed to load chunk at 12, -4",
           {{"Time", "14:22:07"}, {"Brackets", "Worker-Main-3"}, {"Level", "ERROR"}}}},
         true},
        // Failed before: the bracket was one column Brackets, no Level.
        {"web server framework, a bracket led by its level",
         "[I 240312 14:22:01 web:2348] 200 GET /api/items (10.0.0.1) 3.21ms",
         {{"Level", "I"}, {"Date", "240312 14:22:01"}, {"String", "web"}},
         {{"[W 240312 14:22:02 web:2348] 404 GET /favicon.ico (10.0.0.2) 0.87ms", {{"Level", "W"}}},
          {"[E 240312 14:22:03 web:1793] Uncaught exception GET /api/fail (10.0.0.3)",
           {{"Level", "E"}, {"Date", "240312 14:22:03"}}, {"HttpMethod", "Path", "IpAddress", "Number2", "String2"}},
          {"[I 240312 14:22:04 autoreload:247] Watching for changes", {{"Level", "I"}, {"String", "autoreload"}},
           {"HttpMethod", "Path", "IpAddress", "Number2", "String2"}}},
         true},
        // Failed before: the letter in brackets was a column Brackets, no Level.
        {"code forge, a letter in brackets after the caller",
         "2024/03/12 14:22:01 ...s/install/setting.go:21:PreloadSettings() [I] AppPath: /usr/local/bin/gitea",
         {{"Date", "2024/03/12"}, {"Time", "14:22:01"}, {"Level", "I"}},
         {{"2024/03/12 14:22:02 ...eb/routing/logger.go:102:func1() [I] router: completed GET /api/v1/repos/search 200 OK in 3.2ms",
           {{"Level", "I"}}, {"Path"}},
          {"2024/03/12 14:22:03 .../queue/workerqueue.go:89:doWorkerHandle() [E] Failed to handle batch: context canceled",
           {{"Level", "E"}}, {"Path"}},
          {"2024/03/12 14:22:04 cmd/web.go:223:serveInstalled() [W] Table user Column avatar_email has different type",
           {{"Time", "14:22:04"}, {"Level", "W"}}, {"Path"}}},
         true},
        // Failed before: from [ScheduledTasks:1] the colon was required, and [main] lines lost
        // their date, time, caller and message columns.
        {"database node, a thread with a number",
         "INFO  [ScheduledTasks:1] 2024-03-12 14:22:01,123 StatusLogger.java:65 - Pool Name Active Pending",
         {{"Level", "INFO"}, {"Date", "2024-03-12"}, {"Time", "14:22:01,123"}, {"Caller", "StatusLogger.java:65"}},
         {{"INFO  [main] 2024-03-12 14:22:02,000 CassandraDaemon.java:507 - JVM vendor/version: OpenJDK 64-Bit Server VM/11.0.22",
           {{"Time", "14:22:02,000"}, {"Caller", "CassandraDaemon.java:507"}}, {"Number"}},
          {"WARN  [GossipTasks:1] 2024-03-12 14:22:03,000 FailureDetector.java:288 - Not marking nodes down due to local pause",
           {{"Level", "WARN"}, {"Caller", "FailureDetector.java:288"}}},
          {"ERROR [CompactionExecutor:3] 2024-03-12 14:22:04,001 CassandraDaemon.java:244 - Exception in thread "
           "Thread[CompactionExecutor:3,1,main]",
           {{"Level", "ERROR"}, {"Date", "2024-03-12"}}}},
         true},

        // ------------------------------------------------------------------ pairs
        // Failed before: from a request line, the other lines kept only Logger; from any other
        // line, the request lines put t, level and msg in Message.
        {"dashboard server, pairs before the time stamp",
         R"x(logger=context userId=1 orgId=1 uname=admin t=2024-03-12T14:22:01.123456789Z level=info msg="Request Completed" method=GET path=/api/search status=200 remote_addr=10.0.0.1 time_ms=4 duration=4.2ms size=2 referer= handler=/api/search)x",
         {{"Logger", "context"}, {"T", "2024-03-12T14:22:01.123456789Z"}, {"Level", "info"}},
         {{R"x(logger=http.server t=2024-03-12T14:22:02.12Z level=info msg="HTTP Server Listen" address=[::]:3000 protocol=http subUrl= socket=)x",
           {{"Logger", "http.server"}, {"T", "2024-03-12T14:22:02.12Z"}, {"Msg", R"x("HTTP Server Listen")x"}},
           {"UserId", "OrgId", "Uname", "Method", "Path", "Status", "Remote_addr", "Time_ms", "Duration", "Size", "Referer", "Handler"}},
          {R"x(logger=cleanup t=2024-03-12T14:22:03.000000001Z level=info msg="Completed cleanup jobs" duration=38.1ms)x",
           {{"Logger", "cleanup"}, {"Level", "info"}, {"Msg", R"x("Completed cleanup jobs")x"}},
           {"UserId", "OrgId", "Uname", "Method", "Path", "Status", "Remote_addr", "Time_ms", "Duration", "Size", "Referer", "Handler"}},
          {R"x(logger=context userId=0 orgId=0 uname= t=2024-03-12T14:22:04.5Z level=warn msg="Unauthorized" error="token needs rotation" remote_addr=10.0.0.9 traceID=)x",
           {{"Logger", "context"}, {"Level", "warn"}, {"Msg", R"x("Unauthorized")x"}},
           {"Method", "Path", "Status", "Remote_addr", "Time_ms", "Duration", "Size", "Referer", "Handler"}}},
         true},
        // Failed before: "No pattern was generated" at a line's start; after a header the list and
        // all after it went to Message.
        {"a list of pairs whose value holds a comma",
         "user=alice,roles=admin,ops,db=shop done",
         {{"User", "alice"}, {"Roles", "admin,ops"}, {"Db", "shop"}},
         {{"user=bob,roles=viewer,db=shop done", {{"User", "bob"}, {"Roles", "viewer"}, {"Db", "shop"}}},
          {"user=carol,roles=admin,ops,dev,db=crm failed", {{"Roles", "admin,ops,dev"}, {"Db", "crm"}}},
          {"user=,roles=,db= done", {{"User", ""}, {"Roles", ""}, {"Db", ""}}}},
         true},
        {"a list of pairs whose value holds a comma, after a header",
         "2024-03-12T14:22:01Z INFO user=alice,roles=admin,ops,db=shop login ok",
         {{"Level", "INFO"}, {"Roles", "admin,ops"}, {"Db", "shop"}},
         {{"2024-03-12T14:22:02Z WARN user=bob,roles=viewer,db=shop login slow", {{"Level", "WARN"}, {"Roles", "viewer"}}},
          {"2024-03-12T14:22:03Z ERROR user=carol,roles=a,b,c,db=crm login failed", {{"Roles", "a,b,c"}, {"Db", "crm"}}},
          {"2024-03-12T14:22:04Z INFO user=dave,roles=ops,db=shop login ok", {{"User", "dave"}, {"Roles", "ops"}}}},
         true},
        // Failed before: a value's escaped quotation mark ended it.
        {"logfmt with escaped quotation marks",
         R"x(time="2024-03-12T14:22:01Z" level=info msg="he said \"hi\" to me" user=alice)x",
         {{"Level", "info"}, {"Msg", R"x("he said \"hi\" to me")x"}, {"User", "alice"}},
         {{R"x(time="2024-03-12T14:22:02Z" level=warn msg="plain words" user=bob)x", {{"Msg", R"x("plain words")x"}}},
          {R"x(time="2024-03-12T14:22:03Z" level=error msg="a \"quoted\" and \\ slash" user=carol)x",
           {{"Msg", R"x("a \"quoted\" and \\ slash")x"}, {"User", "carol"}}},
          {R"x(time="2024-03-12T14:22:04Z" level=debug msg="" user=)x", {{"Msg", R"x("")x"}, {"User", ""}}}},
         true},

        // ------------------------------------------------------------------ smaller shapes
        // Failed before: from a WARNING line, the lines without a level were not read; from one
        // without, the levels stood in a column String.
        {"CI runner, a level on some lines only",
         "WARNING: Checking for jobs... failed                runner=AbCdEfGh status=couldn't execute POST against https://gitlab.com/api/v4/jobs/request",
         {{"Level", "WARNING"}, {"String", "Checking"}},
         {{"Checking for jobs... received                       job=12345 repo_url=https://gitlab.com/group/project.git runner=AbCdEfGh",
           {{"String", "Checking"}}, {"Level"}},
          {"Job succeeded                                       duration_s=12.3 job=12345 project=42 runner=AbCdEfGh",
           {{"String", "Job"}, {"String2", "succeeded"}}, {"Level"}},
          {"ERROR: Job failed: exit code 1                      duration_s=3.1 job=12346 project=42 runner=AbCdEfGh",
           {{"Level", "ERROR"}, {"String", "Job"}}}}},
        {"CI runner, a line without a level as the sample",
         "Checking for jobs... received                       job=12345 repo_url=https://gitlab.com/group/project.git runner=AbCdEfGh",
         {{"String", "Checking"}, {"String2", "for"}},
         {{"WARNING: Checking for jobs... failed                runner=AbCdEfGh status=couldn't execute POST against https://gitlab.com/api/v4/jobs/request",
           {{"Level", "WARNING"}, {"String", "Checking"}}, {}, {"Level"}},
          {"Job succeeded                                       duration_s=12.3 job=12345 project=42 runner=AbCdEfGh",
           {{"String", "Job"}}},
          {"ERROR: Job failed: exit code 1                      duration_s=3.1 job=12346 project=42 runner=AbCdEfGh",
           {{"Level", "ERROR"}, {"String", "Job"}}, {}, {"Level"}}},
         true},
        // Failed before: the epoch stamp before its colon was a Number.
        {"message broker, an epoch stamp before a colon",
         "1710253321: mosquitto version 2.0.18 starting",
         {{"Date", "1710253321"}, {"String", "mosquitto"}},
         {{"1710253321: Opening ipv4 listen socket on port 1883.", {{"Date", "1710253321"}}},
          {"1710253322: New connection from 10.0.0.1:51514 on port 1883.", {{"Date", "1710253322"}}},
          {"1710253323: Client sensor-7 disconnected.", {{"Date", "1710253323"}}}},
         true},
        // Failed before: the epoch stamp in brackets was a Number.
        {"resolver, an epoch stamp in brackets",
         "[1710253321] unbound[1:0] info: start of service (unbound 1.17.1).",
         {{"Date", "1710253321"}, {"Level", "info"}},
         {{"[1710253322] unbound[1:0] error: SERVFAIL <example.com. A IN>: all the configured stub or forward servers failed",
           {{"Date", "1710253322"}, {"Level", "error"}}},
          {"[1710253323] unbound[1:0] notice: init module 0: validator", {{"Level", "notice"}}},
          {"[1710253324] unbound[1:0] info: 10.0.0.1 example.com. A IN", {{"Level", "info"}}}},
         true},
        // Failed before: the braced segment was five loose words, and the structure ended in it.
        {"application server, a braced segment",
         "[pid: 7|app: 0|req: 1/1] 10.0.0.1 () {40 vars in 650 bytes} [Tue Mar 12 14:22:01 2024] GET /api/items => "
         "generated 27 bytes in 3 msecs (HTTP/1.1 200) 2 headers in 79 bytes (1 switches on core 0)",
         {{"IpAddress", "10.0.0.1"}, {"Date", "Tue Mar 12 14:22:01 2024"}, {"Path", "/api/items"}},
         {{"[pid: 7|app: 0|req: 2/2] 10.0.0.2 () {38 vars in 612 bytes} [Tue Mar 12 14:22:02 2024] POST /api/login => "
           "generated 120 bytes in 15 msecs (HTTP/1.1 401) 2 headers in 81 bytes (1 switches on core 0)",
           {{"IpAddress", "10.0.0.2"}, {"HttpMethod", "POST"}}},
          {"[pid: 8|app: 0|req: 3/3] 10.0.0.3 (alice) {42 vars in 701 bytes} [Tue Mar 12 14:22:03 2024] GET /healthz => "
           "generated 2 bytes in 0 msecs (HTTP/1.1 200) 2 headers in 78 bytes (1 switches on core 1)",
           {{"Date", "Tue Mar 12 14:22:03 2024"}, {"Path", "/healthz"}}},
          {"[pid: 9|app: 0|req: 1/4] 10.0.0.4 () {40 vars in 650 bytes} [Tue Mar 12 14:22:04 2024] GET /static/app.js => "
           "generated 1024 bytes in 1 msecs (HTTP/1.1 304) 2 headers in 60 bytes (1 switches on core 0)",
           {{"Date", "Tue Mar 12 14:22:04 2024"}}}},
         true},
        // Failed before: a name in the pid's place made the tag a loose word.
        {"syslog, a name in the pid's place",
         "May  1 11:44:49 web-01 haproxy[worker]: Proxy api started.",
         {{"Tag", "haproxy[worker]"}, {"String", "web-01"}},
         {{"May  1 11:44:50 web-01 haproxy[812]: Server api/web1 is UP", {{"Tag", "haproxy[812]"}}},
          {"May  1 11:44:51 web-01 kernel: Out of memory", {{"Tag", "kernel"}}},
          {"May  1 11:44:52 web-01 app[worker-1]: job done", {{"Tag", "app[worker-1]"}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = generate_regex(c.sample);
        ASSERT_TRUE(g) << g.error().message;
        const std::string pattern = g->regex.as_str();
        // The sample must be read by its own pattern; every later check leans on the columns it
        // gives.
        const auto own = read_by(g->regex, c.sample);
        ASSERT_TRUE(own) << "the sample is not read by " << pattern;
        for (const auto& [k, v] : c.sample_some) EXPECT_EQ(own->count(k) ? own->at(k) : "<none>", v) << k;
        EXPECT_EQ(outside_columns(g->regex, c.sample), std::vector<std::string>{}) << pattern;
        // Each row must carry at least three siblings, so a table edit cannot quietly shrink one.
        ASSERT_GE(c.siblings.size(), 3u);
        for (const auto& s : c.siblings) {
            const auto got = read_by(g->regex, s.line);
            ASSERT_TRUE(got) << s.line << "\nis not read by " << pattern;
            // Starts from the sample's columns and adjusts them for this line. erase must remove
            // exactly one entry and emplace must add a new one, so naming a column in absent that
            // the sample lacks, or in extra that it already has, fails instead of being ignored.
            Columns want = *own;
            for (const auto& a : s.absent) EXPECT_EQ(want.erase(a), 1u) << a << " is no column of the sample";
            for (const auto& e : s.extra) EXPECT_TRUE(want.emplace(e, "").second) << e << " is a column of the sample";
            // Only the names are compared here; values are checked just for the ones the sibling
            // lists.
            EXPECT_EQ(keys_of(*got), keys_of(want)) << s.line << "\n" << pattern;
            for (const auto& [k, v] : s.some) EXPECT_EQ(got->count(k) ? got->at(k) : "<none>", v) << k << " of " << s.line;
            EXPECT_EQ(outside_columns(g->regex, s.line), std::vector<std::string>{}) << s.line << "\n" << pattern;
        }
        // Rows marked each_as_sample go further: every sibling becomes the sample in turn.
        if (!c.each_as_sample) continue;
        // The list starts with the original sample and its values, so every pattern made below
        // must read it too.
        std::vector<std::pair<std::string, Columns>> lines = {{c.sample, c.sample_some}};
        for (const auto& s : c.siblings) lines.emplace_back(s.line, s.some);
        // k starts at 1 because the sample's own pattern was checked above. These rounds check the
        // listed values and the coverage of each line, not the set of column names.
        for (size_t k = 1; k < lines.size(); ++k) {
            auto other = generate_regex(lines[k].first);
            ASSERT_TRUE(other) << lines[k].first << ": " << other.error().message;
            for (const auto& [line, some] : lines) {
                const auto got = read_by(other->regex, line);
                ASSERT_TRUE(got) << line << "\nis not read by the pattern of\n" << lines[k].first;
                for (const auto& [key, v] : some)
                    EXPECT_EQ(got->count(key) ? got->at(key) : "<none>", v) << key << " of " << line << "\nsample " << lines[k].first;
                EXPECT_EQ(outside_columns(other->regex, line), std::vector<std::string>{}) << line << "\nsample " << lines[k].first;
            }
        }
    }
}

// Random log-like lines: words, numbers, dates, levels, addresses, paths, bracketed and quoted
// segments holding spaces and tabs, key=value pairs with quoted values, marks, broken quotes and
// brackets, text that is not UTF-8, all cut by spaces and tabs. Each gives a pattern that reads
// its own line and leaves no letter or digit of it outside a column.
TEST(GenerateRegex, RandomLinesWithTabsAndQuotesReadThemselves) {
    // A fixed seed makes the same 2000 lines on every run, so a failure printed below can be
    // reproduced; mt19937's output sequence for a seed is fixed by the C++ standard.
    std::mt19937 rng(20240312);
    // Takes one entry by rng() modulo the list size and returns a copy of it.
    const auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
    // A decimal number from 0 to 99999.
    const auto number = [&] { return std::to_string(rng() % 100000); };
    // A single space is listed twice, so it is drawn twice as often as the other blanks.
    const std::vector<std::string> blanks = {" ", " ", "\t", "  ", " \t", "\t\t"};
    const std::vector<std::string> marks = {"-", "--", "---", "*", ":", "|", "->", "#", "=", ".", "(", ")", "[", "]",
                                            "\"", "'", "{", "}", "<", ">", ",", "\\"};
    // Words with invalid UTF-8 and a control byte, words ending in a colon or a bracket, level
    // words, addresses, a path and a URL, so most kinds of the token table turn up.
    const std::vector<std::string> words = {"alpha", "Beta", "web-01", "a.b.c", "plugin/errors", "INFO", "warn",
                                            "ERROR:", "GET", "caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "x_y", "don't",
                                            "it's", "\xFF\xFE", "a\x01" "b", "open()", "(root)", "sshd[812]:", "kernel:",
                                            "I0312", "main.go:42]", "4821#4821:", "*17", "10.0.0.1:5432", "::1",
                                            "0x1f", "frank@example.com", "https://example.com/a?b=c", "/a/b/c", "-1",
                                            "2.5", "M", "trace5"};
    // n items joined by random blanks, two in three of them words (rng() % 3 is nonzero two times
    // in three) and the rest numbers; with n equal to 0 it gives an empty string, so empty bracket
    // and quote segments occur.
    const auto inner = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += (i ? pick(blanks) : "") + (rng() % 3 ? pick(words) : number());
        return s;
    };
    // A std::function so the lambda can call itself; depth keeps the glued case from nesting more
    // than two levels.
    std::function<std::string(int)> token = [&](int depth) -> std::string {
        // Fourteen outcomes, of which 12 and 13 fall to the default, so a plain word is drawn
        // twice as often as any other kind.
        switch (rng() % 14) {
        case 0: return number();
        case 1: return pick(marks);
        // A date with a day from 10 to 29, in one case of two followed by a T time with fraction
        // and Z.
        case 2: return "2024-03-" + std::to_string(10 + rng() % 20) + (rng() % 2 ? "T14:22:01.123Z" : "");
        // Hours from 0 to 23 without padding, so one-digit hours occur, and one case in two adds a
        // comma fraction.
        case 3: return std::to_string(rng() % 24) + ":22:0" + std::to_string(rng() % 10) + (rng() % 2 ? ",123" : "");
        case 4: return "[" + inner(int(rng() % 4)) + "]";
        case 5: return "\"" + inner(int(rng() % 4)) + "\"";
        case 6: return "'" + inner(int(rng() % 3)) + "'";
        // A key, = or :, then either a quoted run of words or a single word, so a pair may hold
        // blanks, tabs or broken quotes.
        case 7: return pick({"msg", "level", "ts", "message", "a1"}) + pick({"=", ":"}) +
                       (rng() % 2 ? "\"" + inner(int(rng() % 4)) + "\"" : pick(words));
        // A month-name stamp with an unpadded day from 1 to 28.
        case 8: return "Mar " + std::to_string(1 + rng() % 28) + " 14:22:01";
        // Two tokens with nothing between them, for example a number glued to a bracket; past
        // depth 2 a single word is used instead.
        case 9: return depth < 2 ? token(depth + 1) + token(depth + 1) : pick(words);  // glued
        // Two bracketed segments glued together, the second possibly empty.
        case 10: return "[" + inner(int(rng() % 3)) + "][" + inner(int(rng() % 2)) + "]";
        // Quotes and brackets that do not pair up, and empty pairs of them.
        case 11: return pick({"\"unclosed", "[unclosed", "closed]", "'tis", "\"\"", "[]", "''"});
        default: return pick(words);
        }
    };
    // The loop ends after 2000 lines or at the fifth failure, whichever comes first, so one broken
    // rule prints a few examples instead of thousands.
    int failures = 0;
    for (int n = 0; n < 2000 && failures < 5; ++n) {
        // One line in four starts with a blank.
        std::string line = rng() % 4 ? "" : pick(blanks);
        // From 0 to 19 tokens; zero tokens leave an empty or blank line.
        const int tokens = int(rng() % 20);
        for (int i = 0; i < tokens; ++i) line += (i ? pick(blanks) : "") + token(0);
        auto g = generate_regex(line);
        // The pattern reads the line after utf8::repair, so invalid bytes appear as replacement
        // characters, which word_byte counts as letters.
        const std::string repaired = corvane::utf8::repair(line);
        // A line that gives no pattern counts as a failure and skips the coverage check.
        if (!g) {
            ADD_FAILURE() << g.error().message << "\nline: " << ::testing::PrintToString(line);
            ++failures;
            continue;
        }
        const std::vector<std::string> outside = outside_columns(g->regex, repaired);
        if (!outside.empty()) {
            ADD_FAILURE() << "outside the columns: " << ::testing::PrintToString(outside)
                          << "\nline: " << ::testing::PrintToString(line) << "\npattern: " << g->regex.as_str();
            ++failures;
        }
    }
}


// Random samples of the pieces that generation met badly: pairs whose values hold commas, quotes
// (escaped ones too), brackets and blanks, comma-joined lists of them, brackets of fields joined by
// "/" or led by a level, names with a number, level words among ordinary words, marks and epoch
// stamps, braces. Every sample gives a pattern that reads it with its header columns: every group
// takes part in the reading but those that stand for what other lines add (Pairs, Span, the level
// before the first word of a sample without one), and no letter or digit is left outside a column.
TEST(GenerateRegex, HostileSamplesReadThemselvesWithTheirColumns) {
    // Another fixed seed, so the 1500 samples are the same on every run.
    std::mt19937 rng(48);
    const auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
    // Stamps in many shapes: ISO with T or blank, time alone, month name, epoch seconds bare,
    // before a colon or in brackets, a compact date, an age, and one after a priority.
    const std::vector<std::string> stamps = {"2024-03-12T14:22:01.123Z", "2024-03-12 14:22:01,123", "14:22:01",
                                             "Mar 12 14:22:01", "1710253321", "1710253321:", "[1710253321]",
                                             "240312 14:22:01", "2m", "<34>Oct 11 22:14:15"};
    // Level forms: words, words with a colon, bracketed, single letters and marks, a two-word
    // level, one after a channel name, and ordinary words that are also level words.
    const std::vector<std::string> levels = {"INFO", "info:", "[WARN]", "LOG:", "http", "http:", "silly", "Normal",
                                             "[Note]", "[System]", "I", "N", "*", "-", "#", ".", "Fatal error:",
                                             "DEBUG1", "WARNING:", "[I]", "app.ERROR:"};
    // Values that are empty, hold blanks, commas (one with = after its comma), quotes with escaped
    // quotation marks, or brackets.
    const std::vector<std::string> values = {"a", "a b", "admin,ops", "x,y=1", "\"a,b\"", "\"he said \\\"hi\\\"\"",
                                             "'x y'", "[a b]", "", "10.0.0.1:5432", "/a/b", "-", "1.5"};
    // Keys with a dot, a hyphen or a leading digit, and keys such as level and message that
    // collide with generated names.
    const std::vector<std::string> keys = {"user", "roles", "db", "msg", "level", "t", "a.b", "x-y", "message", "1st"};
    const std::vector<std::string> words = {"alpha", "Checking", "web-01", "GET", "/a/b", "10.0.0.1:5432", "name:1",
                                            "a:b:c", "x/y", "don't", "caf\xC3\xA9", "(root)", "sshd[812]:",
                                            "haproxy[worker]:", "main.go:42", "{}", "()", "--", "\xFF"};
    // Bracketed and braced segments holding slashes, colons, pipes, a level inside, blanks, or
    // nothing.
    const std::vector<std::string> brackets = {"[ScheduledTasks:1]", "[main]", "[Server thread/INFO]",
                                               "[I 240312 14:22:01 web:2348]", "[2024-03-12 14:22:01,123: INFO/MainProcess]",
                                               "[pid: 7|app: 0|req: 1/1]", "{40 vars in 650 bytes}", "[a b/c d]",
                                               "[x/y/z]", "[a/WARN b]", "[myid:]", "{\"addr\": \":8080\"}", "[]"};
    const std::vector<std::string> blanks = {" ", " ", "  ", "\t", "   "};
    const auto value = [&] { return pick(values); };
    const auto pair = [&] { return pick(keys) + "=" + value(); };
    // Two to four pairs joined by commas: one pair first, then 1 + rng() % 3 more.
    const auto list = [&] {
        std::string out = pair();
        for (int n = 1 + int(rng() % 3); n > 0; --n) out += "," + pair();
        return out;
    };
    // Seven outcomes; the default glues nothing, a colon or an x after a bracketed segment.
    const auto piece = [&]() -> std::string {
        switch (rng() % 7) {
        case 0: return pick(stamps);
        case 1: return pick(levels);
        case 2: return pair();
        case 3: return list();
        case 4: return pick(brackets);
        case 5: return pick(words);
        default: return pick(brackets) + pick({"", ":", "x"});
        }
    };
    int failures = 0;
    for (int n = 0; n < 1500 && failures < 5; ++n) {
        std::string line;
        // From 1 to 12 pieces separated by random blanks; no piece begins with a blank, so the
        // line starts with its first piece.
        const int pieces = 1 + int(rng() % 12);
        for (int i = 0; i < pieces; ++i) line += (i ? pick(blanks) : "") + piece();
        const std::string repaired = corvane::utf8::repair(line);
        auto g = generate_regex(line);
        if (!g) {
            ADD_FAILURE() << g.error().message << "\nline: " << ::testing::PrintToString(line);
            ++failures;
            continue;
        }
        // Captures over the repaired text, an empty list when the pattern does not read it.
        const auto caps = g->regex.captures(repaired);
        // The first blank-separated token; when there is no blank, find_first_of gives npos and
        // substr runs to the end of the line.
        const size_t start = repaired.find_first_not_of(" \t");
        const std::string first = repaired.substr(start, repaired.find_first_of(" \t", start) - start);
        // When the pattern begins with an optional Level group but the sample's first token does
        // not end with a colon, that level is one other lines may add, so its absence from this
        // reading is allowed.
        const bool added_level = g->regex.as_str().starts_with(R"(^\s*(?:(?<Level>)") && !first.ends_with(':');
        std::vector<std::string> missing;
        const auto& names = g->regex.group_names();
        // caps[i + 1] is group i's capture. Every named group except those starting with Pairs or
        // Span, and the level just described, must take part; if nothing matched, every such group
        // is listed as missing.
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i].empty() || names[i].starts_with("Pairs") || names[i].starts_with("Span")) continue;
            if (added_level && names[i] == "Level") continue;
            if (caps.empty() || !caps[i + 1]) missing.push_back(names[i]);
        }
        const std::vector<std::string> outside = outside_columns(g->regex, repaired);
        // Missing groups and uncovered runs go into one failure message together with the line and
        // its pattern.
        if (!missing.empty() || !outside.empty()) {
            ADD_FAILURE() << "columns not read: " << ::testing::PrintToString(missing)
                          << "\noutside the columns: " << ::testing::PrintToString(outside)
                          << "\nline: " << ::testing::PrintToString(line) << "\npattern: " << g->regex.as_str();
            ++failures;
        }
    }
}

// A JSON line proposes its fields; the lines beside it give every one of them.
TEST(GenerateRegex, JsonFieldsFitTheOtherLinesOfTheirLog) {
    // The nested http object gives two dotted paths, and the expected list shows all five paths
    // come out sorted.
    const std::string sample =
        R"({"ts":"2024-05-01T11:44:49Z","level":"info","msg":"request handled","http":{"status":200,"path":"/a"}})";
    const KeyValues fields = json_columns(sample);
    std::vector<std::string> paths;
    for (const auto& [k, v] : fields) paths.push_back(k);
    EXPECT_EQ(paths, (std::vector<std::string>{"http.path", "http.status", "level", "msg", "ts"}));
    // An extraction config that pulls exactly these paths from each line.
    const ExtractionConfig config = ExtractionConfig::json(paths);
    // Each line reorders the members, adds one, leads with blanks, or holds null and empty values,
    // and must still give all five paths in the config's order.
    for (const std::string line :
         {R"({"level":"error","ts":"2024-05-02T08:00:00Z","msg":"failed","http":{"path":"/b","status":500}})",
          R"({"ts":"2023-12-31T23:59:59.999Z","level":"warn","msg":"slow","http":{"status":201,"path":"/c/d"},"extra":1})",
          R"(  {"ts":"x","level":"debug","msg":"","http":{"status":null,"path":""}})"}) {
        const auto got = log_processor::extract_fields(config, line);
        std::vector<std::string> names;
        for (const auto& [k, v] : got) names.push_back(k);
        // The names are compared as an ordered list, so the order extract_fields returns is
        // checked as well as the set.
        EXPECT_EQ(names, paths) << line;
    }
}

// Shapes of loggers no table above names, a few lines each: whichever line is the sample (or the
// first, where `each` is false), every line is read, nothing varying stands outside a column, its
// level is in a Level column, its stamp in Date or Time columns, and each listed field is the whole
// value of a column of its own.
TEST(GenerateRegex, ShapesReadWhereverTheirPartsStand) {
    struct Line {
        std::string text;
        std::string level;                // "" when the line has none
        std::vector<std::string> stamp;   // the stamp's columns
        std::vector<std::string> fields;  // header values, each a column
    };
    struct Case {
        const char* name;
        std::vector<Line> lines;
        bool each = true;
    };
    const std::vector<Case> cases = {
        // An extension of other keys, or none, keeps the header's columns.
        {"CEF over syslog, extensions that differ",
         {{"Mar 12 14:22:01 fw-01 CEF:0|Acme|Gate|9.1|100|Connection denied|5|src=10.2.0.14 dst=10.0.0.1 spt=51514",
           "", {"Mar 12 14:22:01"}, {"fw-01", "Connection denied", "5"}},
          {"Mar 12 14:22:07 fw-01 CEF:0|Acme|Gate|9.1|310|Administrator login|3|suser=root src=10.0.0.9", "",
           {"Mar 12 14:22:07"}, {"310", "Administrator login", "3"}},
          {"Mar 12 14:23:00 fw-02 CEF:0|Acme|Gate|9.1|1|Heartbeat|1|", "", {"Mar 12 14:23:00"}, {"fw-02", "Heartbeat"}}}},
        // The port is a value of its own, after an IPv6 client too.
        {"ASGI access lines, the client's port",
         {{"INFO:     ::1:8000 - \"GET /health HTTP/1.1\" 200 OK", "INFO", {}, {"::1", "8000", "/health", "200"}},
          {"INFO:     10.0.0.7:51514 - \"POST /api/items HTTP/1.1\" 201 Created", "INFO", {}, {"10.0.0.7", "51514", "201"}},
          {"WARNING:  172.16.0.3:40000 - \"GET /x HTTP/1.1\" 404 Not Found", "WARNING", {}, {"172.16.0.3", "40000"}}}},
        // Levels where loggers put them: after a service's name, as marks, between bars, after job names.
        {"mail server, the level after the service",
         {{"Mar 12 14:22:01 master: Info: Dovecot v2.3.21 starting up", "Info", {"Mar 12 14:22:01"}, {"master"}},
          {"Mar 12 14:22:02 imap-login: Info: Login: user=<alice>", "Info", {"Mar 12 14:22:02"}, {"imap-login"}},
          {"Mar 12 14:22:03 auth: Error: passwd-file: no such user", "Error", {"Mar 12 14:22:03"}, {"auth"}}}},
        {"metrics agent, the level as a mark",
         {{"2024-03-12T14:22:01Z I! Starting agent 1.29.5", "I", {"2024-03-12T14:22:01Z"}, {}},
          {"2024-03-12T14:22:02Z W! [outputs.influxdb] Metric buffer overflow", "W", {"2024-03-12T14:22:02Z"}, {}},
          {"2024-03-12T14:22:03Z E! [inputs.cpu] Error in plugin: timeout", "E", {"2024-03-12T14:22:03Z"}, {}}}},
        {"a level no list holds, between bars",
         {{"2024-03-12 14:22:01.123 | INFO     | app.main:run:12 - Starting", "INFO", {"2024-03-12", "14:22:01.123"}, {}},
          {"2024-03-12 14:22:02.456 | SUCCESS  | app.jobs:run:88 - Job done", "SUCCESS", {"2024-03-12", "14:22:02.456"}, {}},
          {"2024-03-12 14:22:03.789 | WARNING  | app.db:connect:40 - Slow", "WARNING", {"2024-03-12", "14:22:03.789"}, {}}}},
        {"job processor, names before the level",
         {{"2024-03-12T14:22:01.123Z 7 TID-ovx9k3j0c HardWorker JID-b4a5c6 INFO: start", "INFO", {"2024-03-12T14:22:01.123Z"},
           {"7", "HardWorker"}},
          {"2024-03-12T14:22:03.456Z 7 TID-ovx9k3j0c HardWorker JID-b4a5c6 INFO: done: 2.3 sec", "INFO",
           {"2024-03-12T14:22:03.456Z"}, {"HardWorker"}},
          {"2024-03-12T14:22:05.789Z 9 TID-ovx9k1a2b MailerWorker JID-0a1b2c WARN: retrying", "WARN",
           {"2024-03-12T14:22:05.789Z"}, {"MailerWorker"}}},
         false},
        // Tokens of the right kind: a dash inside the stamp, a class and its line, a namespace.
        {"web framework, a dash in the stamp and fields between bars",
         {{"[GIN] 2024/03/12 - 14:22:01 | 200 |     1.234ms |       10.0.0.1 | GET      \"/api/items\"", "",
           {"2024/03/12 - 14:22:01"}, {"200", "1.234ms", "10.0.0.1", "GET", "/api/items"}},
          {"[GIN] 2024/03/12 - 14:22:02 | 404 |      56.7µs |     172.16.0.3 | POST     \"/api/login\"", "",
           {"2024/03/12 - 14:22:02"}, {"404", "56.7µs", "172.16.0.3", "POST"}},
          {"[GIN] 2024/03/12 - 14:22:03 | 500 |  2.3456789s |       10.0.0.2 | DELETE   \"/api/items/7\"", "",
           {"2024/03/12 - 14:22:03"}, {"500", "2.3456789s"}}}},
        {"operator, a class and its line",
         {{"2024-03-12 14:22:01 INFO  Main:124 - Cluster Operator verticle started", "INFO", {"2024-03-12", "14:22:01"},
           {"Main", "124"}},
          {"2024-03-12 14:22:02 WARN  KafkaAssemblyOperator:512 - Reconciliation failed", "WARN", {"2024-03-12", "14:22:02"},
           {"KafkaAssemblyOperator", "512"}},
          {"2024-03-12 14:22:03 ERROR AbstractOperator:240 - Lock timeout", "ERROR", {"2024-03-12", "14:22:03"},
           {"AbstractOperator"}}}},
        {"debug namespaces",
         {{"  express:router dispatching GET /api +1ms", "", {}, {"express:router"}},
          {"  body-parser:json content-type \"application/json\" +0ms", "", {}, {"body-parser:json"}},
          {"  express:router:layer new / +2ms", "", {}, {"express:router:layer"}}}},
        // Values whole: a thread in parentheses, a path of "::", an IPv4 address written the IPv6
        // way, a pair before a comma.
        {"application server, a thread in parentheses",
         {{"14:22:01,123 INFO  [org.jboss.as.server] (ServerService Thread Pool -- 46) WFLYSRV0010: Deployed", "INFO",
           {"14:22:01,123"}, {"org.jboss.as.server", "ServerService Thread Pool -- 46"}},
          {"14:22:02,456 WARN  [org.jboss.as.txn] (MSC service thread 1-2) WFLYTX0013: Node identifier not set", "WARN",
           {"14:22:02,456"}, {"MSC service thread 1-2"}},
          {"14:22:03,789 ERROR [stderr] (default task-1) java.lang.NullPointerException", "ERROR", {"14:22:03,789"},
           {"default task-1"}}}},
        {"tracing, targets and spans",
         {{"2024-03-12T14:22:03.123Z  WARN app: slow request", "WARN", {"2024-03-12T14:22:03.123Z"}, {"app"}},
          {"2024-03-12T14:22:01.123Z  INFO hyper::proto::h1::conn: incoming body completed", "INFO",
           {"2024-03-12T14:22:01.123Z"}, {"hyper::proto::h1::conn"}},
          {"2024-03-12T14:22:02.123Z  INFO request{id=7 path=/a}:db{}: app::db: query done", "INFO",
           {"2024-03-12T14:22:02.123Z"}, {"request{id=7 path=/a}:db{}", "app::db"}}},
         false},
        {"clients of either version",
         {{"2024-03-12T14:22:01Z INFO client ::ffff:10.0.0.7 connected", "INFO", {"2024-03-12T14:22:01Z"}, {"::ffff:10.0.0.7"}},
          {"2024-03-12T14:22:02Z INFO client 10.0.0.8 connected", "INFO", {"2024-03-12T14:22:02Z"}, {"10.0.0.8"}},
          {"2024-03-12T14:22:03Z INFO client 2001:db8::1 connected", "INFO", {"2024-03-12T14:22:03Z"}, {"2001:db8::1"}}}},
        {"pairs before commas",
         {{"2024-03-12 14:22:01 INFO user=alice, action=login, result=ok", "INFO", {"2024-03-12", "14:22:01"},
           {"alice", "login", "ok"}},
          {"2024-03-12 14:22:02 WARN user=bob, action=logout, result=denied", "WARN", {"2024-03-12", "14:22:02"},
           {"bob", "logout", "denied"}},
          {"2024-03-12 14:22:03 WARN user=carol, action=login", "WARN", {"2024-03-12", "14:22:03"}, {"carol", "login"}}},
         false},
        // Optional parts: a bracket glued after the others, an IPv6 client.
        {"log pipeline, an optional bracket",
         {{"[2024-03-12T14:22:01,123][INFO ][logstash.javapipeline    ][main] Pipeline started", "INFO",
           {"2024-03-12T14:22:01,123"}, {"logstash.javapipeline", "main"}},
          {"[2024-03-12T14:22:02,456][INFO ][logstash.agent           ] Pipelines running", "INFO",
           {"2024-03-12T14:22:02,456"}, {"logstash.agent"}},
          {"[2024-03-12T14:22:03,789][WARN ][logstash.outputs.s3][main] Retrying", "WARN", {"2024-03-12T14:22:03,789"},
           {"logstash.outputs.s3", "main"}}},
         false},
        {"access log, clients of either version",
         {{"::ffff:10.0.0.7 - - [12/Mar/2024:14:22:01 +0000] \"GET / HTTP/1.1\" 200 12 \"-\" \"curl/8.5.0\"", "",
           {"12/Mar/2024:14:22:01 +0000"}, {"::ffff:10.0.0.7", "GET", "200", "12", "curl/8.5.0"}},
          {"10.0.0.8 - - [12/Mar/2024:14:22:02 +0000] \"POST /api HTTP/1.1\" 201 7 \"-\" \"node\"", "",
           {"12/Mar/2024:14:22:02 +0000"}, {"10.0.0.8", "201", "node"}},
          {"::1 - - [12/Mar/2024:14:22:03 +0000] \"GET /x HTTP/1.1\" 404 0 \"-\" \"curl/8.5.0\"", "",
           {"12/Mar/2024:14:22:03 +0000"}, {"::1", "404"}}}},
        // Stamps whole: a weekday first, a zone word in brackets, an epoch in a record's header, a
        // stamp glued to a colon or a bar.
        {"journal with a weekday",
         {{"Tue 2024-03-12 14:22:01 UTC web-01 sshd[812]: Accepted publickey for carol", "",
           {"Tue 2024-03-12 14:22:01 UTC"}, {"web-01"}},
          {"Wed 2024-03-13 01:02:03 UTC web-01 systemd[1]: Started Session 42 of user carol.", "",
           {"Wed 2024-03-13 01:02:03 UTC"}, {"web-01"}},
          {"Wed 2024-03-13 01:02:04 UTC web-01 kernel: Out of memory", "", {"Wed 2024-03-13 01:02:04 UTC"}, {"web-01"}}}},
        {"workflow tasks, a zone word in the bracket",
         {{"[2024-03-12, 14:22:01 UTC] {taskinstance.py:1157} INFO - Dependencies all met", "INFO",
           {"2024-03-12, 14:22:01 UTC"}, {"taskinstance.py:1157"}},
          {"[2024-03-12, 14:22:02 UTC] {standard_task_runner.py:52} INFO - Started process 812", "INFO",
           {"2024-03-12, 14:22:02 UTC"}, {"standard_task_runner.py:52"}},
          {"[2024-03-12, 14:22:03 UTC] {taskinstance.py:1400} ERROR - Task failed with exception", "ERROR",
           {"2024-03-12, 14:22:03 UTC"}, {}}}},
        {"audit records, the epoch in the header",
         {{"type=SYSCALL msg=audit(1710253321.123:4821): arch=c000003e syscall=59 success=yes", "", {"1710253321.123"},
           {"SYSCALL", "4821"}},
          {"type=EXECVE msg=audit(1710253322.456:4822): argc=3 a0=\"ls\"", "", {"1710253322.456"}, {"EXECVE", "4822"}},
          {"type=USER_LOGIN msg=audit(1710253323.789:4823): pid=812 uid=0", "", {"1710253323.789"}, {"USER_LOGIN"}}}},
        {"router, a mark before the stamp and a colon after it",
         {{"*Mar  1 18:46:11: %SYS-5-CONFIG_I: Configured from console by vty0", "", {"Mar  1 18:46:11"},
           {"SYS-5-CONFIG_I"}},
          {"*Mar  1 18:46:12: %LINK-3-UPDOWN: Interface Gi0/1, changed state to up", "", {"Mar  1 18:46:12"},
           {"LINK-3-UPDOWN"}},
          {".Mar  1 18:46:13: %LINEPROTO-5-UPDOWN: Line protocol on Interface Gi0/1", "", {"Mar  1 18:46:13"},
           {"LINEPROTO-5-UPDOWN"}}}},
        {"a syslog stamp glued to bars",
         {{"Mar 12 14:22:01|web-01|app|INFO|started", "INFO", {"Mar 12 14:22:01"}, {"web-01", "app"}},
          {"Mar 12 14:22:02|web-02|app|WARN|slow", "WARN", {"Mar 12 14:22:02"}, {"web-02", "app"}},
          {"Mar 12 14:22:03|web-01|db|ERROR|down", "ERROR", {"Mar 12 14:22:03"}, {"db"}}}},
        // Header fields that vary: context pairs, a nested diagnostic context, fields after bars,
        // a length after the time.
        {"context pairs that differ between lines",
         {{"2024-03-12 14:22:01.123 [exec-1] INFO  c.e.OrderService traceId=abc123 spanId=def456 - Order placed", "INFO",
           {"2024-03-12", "14:22:01.123"}, {"exec-1", "c.e.OrderService", "abc123"}},
          {"2024-03-12 14:22:02.456 [main] INFO  c.e.Application - Started Application", "INFO",
           {"2024-03-12", "14:22:02.456"}, {"main", "c.e.Application"}},
          {"2024-03-12 14:22:03.789 [exec-2] WARN  c.e.OrderService userId=42 - Slow order", "WARN",
           {"2024-03-12", "14:22:03.789"}, {"c.e.OrderService", "userId=42"}}},
         false},
        {"a nested diagnostic context",
         {{"2024-03-12 14:22:01,123 [1] INFO  MyApp.Program (null) - Starting", "INFO", {"2024-03-12", "14:22:01,123"},
           {"1", "MyApp.Program", "null"}},
          {"2024-03-12 14:22:02,456 [7] WARN  MyApp.Orders (request 42) - Slow", "WARN", {"2024-03-12", "14:22:02,456"},
           {"7", "MyApp.Orders", "request 42"}},
          {"2024-03-12 14:22:03,789 [7] ERROR MyApp.Orders (user-7) - Failed", "ERROR", {"2024-03-12", "14:22:03,789"},
           {"user-7"}}}},
        {"fields between bars",
         {{"14:22:01 | 200 |  1.234ms |  10.0.0.1 | GET | /api/items", "", {"14:22:01"}, {"200", "10.0.0.1", "GET", "/api/items"}},
          {"14:22:02 | 404 |     56µs |  10.0.0.2 | POST | /api/login", "", {"14:22:02"}, {"404", "56µs", "POST"}},
          {"14:22:03 | 500 |  2.1s |  10.0.0.3 | DELETE | /api/items/7", "", {"14:22:03"}, {"500", "/api/items/7"}}}},
        {"a request's time and length",
         {{"GET /api/users 200 12.345 ms - 1234", "", {}, {"GET", "/api/users", "200", "12.345 ms", "1234"}},
          {"POST /api/login 401 3.210 ms - 27", "", {}, {"POST", "401", "3.210 ms", "27"}},
          {"GET /favicon.ico 404 0.512 ms - -", "", {}, {"/favicon.ico", "0.512 ms"}}}},
    };
    // Stamp columns are any named Date or Time ones, numbered or not.
    const auto is_stamp = [](const std::string& n) { return n.starts_with("Date") || n.starts_with("Time"); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With each set, every line serves as the sample in turn; otherwise only the first line
        // does.
        for (size_t s = 0; s < (c.each ? c.lines.size() : 1); ++s) {
            auto g = generate_regex(c.lines[s].text);
            ASSERT_TRUE(g) << g.error().message;
            for (const Line& line : c.lines) {
                const auto got = read_by(g->regex, line.text);
                // A line the pattern does not read is recorded and skipped, so the remaining lines
                // of the row are still checked.
                if (!got) {
                    ADD_FAILURE() << line.text << "\nis not read by the pattern of\n" << c.lines[s].text;
                    continue;
                }
                // True when a column whose name passes pred holds exactly value; a value that is
                // only part of a column does not count.
                const auto has = [&](const std::string& value, auto pred) {
                    return std::any_of(got->begin(), got->end(),
                                       [&](const auto& kv) { return pred(kv.first) && kv.second == value; });
                };
                const std::string from = "\nsample " + c.lines[s].text;
                EXPECT_EQ(outside_columns(g->regex, line.text), std::vector<std::string>{}) << line.text << from;
                // An empty level means the line has none, and then no Level column is required.
                if (!line.level.empty()) {
                    EXPECT_TRUE(has(line.level, [](const std::string& n) { return n.starts_with("Level"); }))
                        << "level " << line.level << " of " << line.text << from;
                }
                for (const auto& v : line.stamp) EXPECT_TRUE(has(v, is_stamp)) << "stamp " << v << " of " << line.text << from;
                // A header field must be the whole value of a column other than Message or a Level
                // one, so it cannot hide inside the tail.
                for (const auto& v : line.fields)
                    EXPECT_TRUE(has(v, [](const std::string& n) { return n != "Message" && !n.starts_with("Level"); }))
                        << "field " << v << " of " << line.text << from;
                // A mark alone between fields is layout, no column of its own.
                for (const auto& [k, v] : *got) EXPECT_TRUE(v != "|" && v != ":") << k << " of " << line.text << from;
            }
        }
    }
}
