/*
 * Checks how a line's custom fields are filled from its text and how JSON values are searched.
 * Regex named groups and JSON paths copy values into fields, and walk_json_path resolves dotted
 * keys and bracketed indexes. any_value_matches is checked against nested values. Each test builds
 * a line with the `line` helper, runs one extractor on it, and reads the fields back with
 * custom_field_as_string. A seeded fuzz loop then sends damaged text through the same calls.
 */
#include <gtest/gtest.h>

#include <random>

#include "core/pipeline/log_processor.hpp"

using namespace corvane;
using namespace corvane::log_processor;

namespace {

// The fields default to an empty object, so a line given none starts with no custom fields.
LogDataPtr line(std::string_view text, Json fields = Json::object()) {
    return LogData::from_text(1, text, FieldSet::make(std::move(fields)));
}

}  // namespace

TEST(ExtractRegex, NamedGroupsThatTookPartBecomeFields) {
    auto re = *Regex::compile(R"(level=(?P<level>\w+)(?: user=(?P<user>\d+))?|(?P<Pod>pod-\w+))");
    // The preset user and Pod show that a named group that took no part in the match leaves an
    // existing field as it was.
    auto l = line("level=warn rest", {{"Pod", "from-stream"}, {"user", "old"}});
    extract_custom_column_data_regex(*l, re);
    EXPECT_EQ(l->custom_field_as_string("level"), "warn");
    EXPECT_EQ(l->custom_field_as_string("user"), "old");  // the group did not take part
    EXPECT_EQ(l->custom_field_as_string("Pod"), "from-stream");

    // Here the second alternative matches, so only the Pod group takes part and replaces the
    // preset value.
    auto p = line("pod-abc here", {{"Pod", "from-stream"}});
    extract_custom_column_data_regex(*p, re);
    EXPECT_EQ(p->custom_field_as_string("Pod"), "pod-abc");  // a group named Pod overwrites it
}

TEST(ExtractRegex, NoMatchOrNoNamedGroupChangesNothing) {
    auto l = line("nothing to see", {{"a", 1}});
    // The first pattern finds no match in the text, and the second matches but has only an unnamed
    // group, so neither call sets anything.
    extract_custom_column_data_regex(*l, *Regex::compile(R"(level=(?P<level>\w+))"));
    extract_custom_column_data_regex(*l, *Regex::compile(R"((\w+))"));
    EXPECT_EQ(l->custom_fields()->value(), (Json{{"a", 1}}));
}

TEST(ExtractJson, PathsTable) {
    const std::string doc =
        R"({"a":{"b":1,"n":null},"items":[{"name":"x"},{"name":"y"}],"arr":[1,2],"s":"t","obj":{"k":[true]}})";
    // An empty want means the path must resolve to no value at all, which differs from
    // Json(nullptr): "a.n" resolves to a stored JSON null.
    struct Case {
        const char* path;
        std::optional<Json> want;
    } cases[] = {
        {"a.b", Json(1)},
        {"a.n", Json(nullptr)},
        {"items[1].name", Json("y")},
        {"items[1]", Json{{"name", "y"}}},
        {"items[2]", std::nullopt},
        {"arr[12", Json(2)},  // the last character is dropped unread: index 1
        {"arr[", std::nullopt},
        {"arr[]", std::nullopt},
        {"arr[x]", std::nullopt},
        {"arr.b", std::nullopt},
        {"s.x", std::nullopt},
        {"missing", std::nullopt},
        {"obj", Json{{"k", Json::array({true})}}},
        {"obj.k[0]", Json(true)},
    };
    auto root = *parse_json(doc);
    for (const auto& c : cases) {
        const Json* got = walk_json_path(root, c.path);
        if (c.want) {
            ASSERT_TRUE(got) << c.path;
            EXPECT_EQ(*got, *c.want) << c.path;
        } else {
            EXPECT_FALSE(got) << c.path;
        }
    }
    // A path may begin with an index when the root is an array.
    EXPECT_EQ(*walk_json_path(*parse_json("[5,6]"), "[0]"), Json(5));
}

TEST(ExtractJson, SetsFieldsNamedByPathsAndKeepsValueTypes) {
    auto l = line(R"({"a":{"b":1.5},"n":null,"msg":"hi"})", {{"Pod", "p"}});
    // "absent" sets no field. "a" gives its object as compact JSON text, the number keeps its text
    // 1.5, null reads as "null", and a string reads without quotes.
    extract_custom_column_data_json(*l, {"a.b", "n", "msg", "absent", "a"});
    EXPECT_EQ(l->custom_field_as_string("a.b"), "1.5");
    EXPECT_EQ(l->custom_field_as_string("n"), "null");
    EXPECT_EQ(l->custom_field_as_string("msg"), "hi");
    EXPECT_EQ(l->custom_field_as_string("a"), R"({"b":1.5})");
    EXPECT_EQ(l->custom_field_as_string("absent"), std::nullopt);
    EXPECT_EQ(l->custom_field_as_string("Pod"), "p");
}

TEST(ExtractJson, LinesThatAreNotJsonGetNothing) {
    // None of these parses as one whole JSON document, including an object followed by trailing
    // text, so only the preset Pod field remains.
    for (const char* text : {"plain text", "{broken", "", "   ", "[1,2", "{\"a\":1} trailing"}) {
        auto l = line(text, {{"Pod", "p"}});
        extract_custom_column_data_json(*l, {"a", "[0]"});
        EXPECT_EQ(l->custom_fields()->value(), (Json{{"Pod", "p"}})) << text;
    }
}

TEST(ExtractJson, FlattenedPathsOfTheEditorReachTheirValues) {
    // The custom-column editor names JSON columns by the flattened key paths of a sample line.
    auto l = line(R"({"http":{"status":200,"path":"/x"},"level":"info"})");
    extract_custom_column_data_json(*l, {"http.status", "http.path", "level"});
    EXPECT_EQ(l->custom_field_as_string("http.status"), "200");
    EXPECT_EQ(l->custom_field_as_string("http.path"), "/x");
    EXPECT_EQ(l->custom_field_as_string("level"), "info");
}

TEST(AnyValueMatches, NestedValuesButNotNames) {
    auto s =
        std::make_shared<Search>(*Regex::compile("^(true|null|42|deep)$"), Uuid::new_v4(), "s", kSearchIcon, Color32{});
    // Scalars are matched by their text form: true, null and 42 all match the anchored pattern.
    EXPECT_TRUE(any_value_matches(Json(true), *s));
    EXPECT_TRUE(any_value_matches(Json(nullptr), *s));
    EXPECT_TRUE(any_value_matches(Json(42), *s));
    // The match is found inside an object nested in an array inside an object.
    EXPECT_TRUE(any_value_matches(Json{{"a", Json::array({1, Json{{"b", "deep"}}})}}, *s));
    // Keys are never tested, only values, so the key "deep" does not match.
    EXPECT_FALSE(any_value_matches(Json{{"deep", 1}}, *s));
    EXPECT_FALSE(any_value_matches(Json(false), *s));
}

// Damaged and random input through the parsers of a line: for AddressSanitizer and UBSan, which
// run these tests too. Nothing may crash; results are checked only for consistency.
TEST(LineParsersFuzz, MutatedLinesAndPaths) {
    // A fixed seed makes any failing round repeat on the next run.
    std::mt19937 rng(1234);
    const std::string seeds[] = {
        "2024-05-01T10:00:00.123456789Z message",
        R"({"a":{"b":[1,{"c":"d"}]},"s":"t\u00e9"})",
        "\x1b[31mred\x1b[0m level=warn user=42",
        "9999-12-31T23:59:59.999999999Z\tbeyond",
    };
    // The paths include an unclosed bracket, an empty segment, an index too large for 64 bits, and
    // an empty path.
    const std::string paths[] = {"a.b[1].c", "a.b[", "[0]", "a..b", "a.b[99999999999999999999]", "s", ""};
    auto re = *Regex::compile(R"(level=(?P<level>\w+)|user=(?P<user>\d+))");
    for (int round = 0; round < 4000; ++round) {
        std::string text = seeds[rng() % 4];
        // Up to five edits are made; the loop stops early once the text is empty.
        const int edits = int(rng() % 6);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = rng() % text.size();
            switch (rng() % 3) {
                case 0: text[at] = char(rng() % 256); break;
                // The count may run past the end; std::string::erase then removes only up to the
                // end.
                case 1: text.erase(at, 1 + rng() % 4); break;
                case 2: text.insert(at, 1, char(rng() % 256)); break;
            }
        }
        // A found prefix is only checked for a data range that lies inside the text.
        if (auto p = log_processor::split_timestamp_prefix(text)) {
            ASSERT_LE(p->data_begin, p->data_end);
            ASSERT_LE(p->data_end, text.size());
        }
        auto l = line(text, {{"Pod", "p"}});
        extract_custom_column_data_regex(*l, re);
        std::vector<std::string> ps(std::begin(paths), std::end(paths));
        extract_custom_column_data_json(*l, ps);
        // The results are thrown away; reading each path must simply not crash.
        for (const auto& p : ps) (void)l->custom_field_as_string(p);
    }
}
