/*
 * Checks LogData lines made by from_text: raw text and content with ANSI codes removed, custom
 * fields shared through a FieldSet until one line sets its own, extracted values stored in or
 * beside the text, and search ranges read through extract_search_matches from the line's current
 * state or an older snapshot. paint_matches is compared with its naive definition on random input.
 * Readers on other threads call the read methods while one thread keeps changing searches and
 * fields.
 */
#include "core/model/log_data.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "search_fixtures.hpp"

using namespace corvane;
using namespace corvane::testing;
using log_data_detail::RawMatch;

namespace {

// Raw pointer of the locked weak reference, null once the search is gone, so ranges compare as
// plain triples.
struct Range {
    Search* search;
    uint32_t start;
    uint32_t end;
    bool operator==(const Range&) const = default;
};

std::vector<Range> ranges(const MatchList& list) {
    std::vector<Range> out;
    for (const auto& m : list) out.push_back({m.search.lock().get(), m.start, m.end});
    return out;
}

}  // namespace

TEST(LogData, PlainLineIsOneAllocationOfHeaderAndText) {
    auto line = LogData::from_text(7, "hello world", FieldSet::make(Json{{"Pod", "p"}}));
    EXPECT_EQ(line->content(), "hello world");
    EXPECT_EQ(line->raw_content(), "hello world");
    EXPECT_EQ(line->content().data(), line->raw_content().data());
    EXPECT_FALSE(line->has_ansi());
    // "hello world" is 11 bytes and has no ANSI codes, so only the header and one copy of the text
    // are allocated, with content and raw content at the same address.
    EXPECT_EQ(line->allocation_bytes(), kLogDataHeaderBytes + 11);
    EXPECT_EQ(line->id(), 7u);
    EXPECT_FALSE(line->sort_timestamp());
    EXPECT_FALSE(line->timestamp());
}

TEST(LogData, AnsiLineKeepsBothTexts) {
    auto ts = from_nanos(1'700'000'000'123'456'789);
    // Content has both escape sequences removed, giving "red tail"; sort_timestamp is the
    // nanosecond count of the given time.
    auto line = LogData::from_text(1, "\x1b[31mred\x1b[0m tail", {}, ts);
    EXPECT_TRUE(line->has_ansi());
    EXPECT_EQ(line->raw_content(), "\x1b[31mred\x1b[0m tail");
    EXPECT_EQ(line->content(), "red tail");
    EXPECT_EQ(line->timestamp(), ts);
    EXPECT_EQ(line->sort_timestamp(), to_nanos(ts));
}

TEST(LogData, CustomFieldTextForms) {
    Json fields = {{"n", nullptr},       {"b", true}, {"i", 5}, {"f", 5.0}, {"s", "text"}, {"a", Json::array({1, "a"})},
                   {"o", Json{{"k", 1}}}};
    auto line = LogData::from_text(1, "x", FieldSet::make(fields));
    // Each JSON kind reads back as text: a string without quotes, 5.0 keeping its fraction, arrays
    // and objects in compact JSON, and an absent key as nullopt.
    struct Case {
        const char* name;
        std::optional<std::string> want;
    } cases[] = {{"n", "null"}, {"b", "true"},      {"i", "5"},         {"f", "5.0"},
                 {"s", "text"}, {"a", "[1,\"a\"]"}, {"o", "{\"k\":1}"}, {"missing", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(line->custom_field_as_string(c.name), c.want) << c.name;
}

TEST(LogData, FieldsThatAreNoObjectHoldNoFields) {
    // With fields that are an array, setting a field has no effect, and neither a name nor the
    // index "0" reads anything.
    auto line = LogData::from_text(1, "x", FieldSet::make(Json::array({1, 2})));
    line->set_custom_field("a", "b");
    EXPECT_EQ(line->custom_field_as_string("a"), std::nullopt);
    EXPECT_EQ(line->custom_field_as_string("0"), std::nullopt);
}

TEST(LogData, SettingAFieldCopiesTheSharedFieldsForThatLineOnly) {
    auto shared = FieldSet::make(Json{{"Pod", "p1"}, {"Container", "c1"}});
    auto a = LogData::from_text(1, "a", shared);
    auto b = LogData::from_text(2, "b", shared);
    // Only a gets a changed copy of the shared set; b and the shared set itself still read the old
    // values.
    a->set_custom_field("Pod", "changed");
    a->set_custom_field("level", 3);
    EXPECT_EQ(a->custom_field_as_string("Pod"), "changed");
    EXPECT_EQ(a->custom_field_as_string("level"), "3");
    EXPECT_EQ(a->custom_field_as_string("Container"), "c1");
    EXPECT_EQ(b->custom_field_as_string("Pod"), "p1");
    EXPECT_EQ(b->custom_field_as_string("level"), std::nullopt);
    EXPECT_EQ(shared->value(), (Json{{"Pod", "p1"}, {"Container", "c1"}}));
}

// Extracted values are positions in the line's text, in 4-byte slots while the line is short and
// 8-byte ones past 32 KiB, or texts of their own where the line does not hold them; each reads back
// as it was set, and a later set keeps the values it does not give anew, wherever they lie.
TEST(LogData, ExtractedValuesReadBackWhereverTheyLie) {
    // far is a value longer than 32 KiB that is not in the line; huge makes a line past 64 KiB
    // whose value is its first 70,000 bytes.
    const std::string far(40'000, 'f');
    const std::string huge(70'000, 'h');
    struct Case {
        const char* what;
        std::string text;
        std::string value;
    } cases[] = {
        {"at the start", "abc def", "abc"},
        {"empty", "abc def", ""},
        {"past 32 KiB", std::string(33'000, '.') + "tail", "tail"},
        {"longer than 64 KiB", huge + " end", huge},
        {"not in the line", "abc def", "elsewhere"},
        {"not in the line, long", "abc def", far},
    };
    for (const auto& c : cases) {
        auto line = LogData::from_text(1, c.text, FieldSet::make(Json{{"Pod", "p"}}));
        line->set_custom_fields({{"v", Json(c.value)}, {"n", Json(7)}});
        EXPECT_EQ(line->custom_field_as_string("v"), c.value) << c.what;
        EXPECT_EQ(line->custom_field_as_string("n"), "7") << c.what;
        EXPECT_EQ(line->custom_field_as_string("Pod"), "p") << c.what;
        // The fields that searches see stay the ones given at creation: neither the extracted v
        // nor n is among them.
        EXPECT_EQ(line->custom_fields()->searched().value(), (Json{{"Pod", "p"}})) << c.what;

        // This set leaves out v, which must still read back, and gives n again with a different
        // value.
        line->set_custom_fields({{"w", Json("def")}, {"n", Json("other")}});
        EXPECT_EQ(line->custom_field_as_string("v"), c.value) << c.what << ", after a later set";
        EXPECT_EQ(line->custom_field_as_string("w"), "def") << c.what;
        EXPECT_EQ(line->custom_field_as_string("n"), "other") << c.what;
        EXPECT_EQ(line->custom_field_as_string("absent"), std::nullopt) << c.what;
    }
}

TEST(LogData, LaterSearchOwnsTheOverlapAndTheListIsSortedByStart) {
    auto a = make_search("0123456789");
    auto b = make_search("34");
    auto line = LogData::from_text(1, "0123456789");
    line->set_matching_searches(refs_of({a, b}));
    auto list = line->extract_search_matches(std::nullopt, false);
    ASSERT_TRUE(list);
    // b comes later and owns 3..5 where both match, so a's match over 0..10 splits into 0..3 and
    // 5..10, listed by start.
    EXPECT_EQ(ranges(*list), (std::vector<Range>{{a.get(), 0, 3}, {b.get(), 3, 5}, {a.get(), 5, 10}}));
}

TEST(LogData, ColumnsFallBackToContentOnlyWhenAsked) {
    auto s = make_search("o");
    auto line = LogData::from_text(1, "foo", FieldSet::make(Json{{"Pod", "pod-o"}}));
    line->set_matching_searches(refs_of({s}));

    // An absent column gives nullopt unless fallback is asked, then the content's ranges: each "o"
    // in "foo" is its own range, 1..2 and 2..3, and in the Pod value "pod-o" they lie at 1 and 4.
    EXPECT_FALSE(line->extract_search_matches("missing", false));
    auto fallback = line->extract_search_matches("missing", true);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(ranges(*fallback), (std::vector<Range>{{s.get(), 1, 2}, {s.get(), 2, 3}}));
    auto pod = line->extract_search_matches("Pod", false);
    ASSERT_TRUE(pod);
    EXPECT_EQ(ranges(*pod), (std::vector<Range>{{s.get(), 1, 2}, {s.get(), 4, 5}}));
}

TEST(LogData, LineWithoutMatchingSearchesHasEmptyLists) {
    auto line = LogData::from_text(1, "foo", FieldSet::make(Json{{"Pod", "p"}}));
    auto content = line->extract_search_matches(std::nullopt, false);
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->empty());
    auto pod = line->extract_search_matches("Pod", false);
    ASSERT_TRUE(pod);
    EXPECT_TRUE(pod->empty());
}

TEST(LogData, DroppedSearchContributesNoRanges) {
    auto keep = make_search("f");
    auto gone = make_search("o");
    auto line = LogData::from_text(1, "foo");
    line->set_matching_searches(refs_of({keep, gone}));
    // After gone is reset the line's reference to it no longer locks, so only keep's range 0..1
    // remains.
    gone.reset();
    auto list = line->extract_search_matches(std::nullopt, false);
    EXPECT_EQ(ranges(*list), (std::vector<Range>{{keep.get(), 0, 1}}));
}

TEST(LogData, StateSnapshotsOutliveTheLinesChanges) {
    auto s = make_search("o");
    auto line = LogData::from_text(1, "foo", FieldSet::make(Json{{"Pod", "p"}}));
    // A LineState is a snapshot of the line's fields and searches; state_is tells whether the line
    // still holds that snapshot.
    const LineState plain = line->state();
    EXPECT_TRUE(line->state_is(plain));
    EXPECT_EQ(plain.searches(), nullptr);

    line->set_matching_searches(refs_of({s}));
    EXPECT_FALSE(line->state_is(plain));
    const LineState matched = line->state();
    ASSERT_NE(matched.searches(), nullptr);
    EXPECT_EQ(matched.fields().value(), (Json{{"Pod", "p"}}));

    line->set_custom_field("Pod", "q");  // keeps the searches, with the new fields
    line->set_matching_searches(SearchRefs::empty());
    EXPECT_EQ(line->matching_searches()->list.size(), 0u);
    EXPECT_EQ(line->custom_field_as_string("Pod"), "q");
    // The snapshots still read what they were taken of.
    EXPECT_EQ(matched.fields().value(), (Json{{"Pod", "p"}}));
    // Extracting through the older snapshot gives the ranges of its searches, though the line now
    // holds none.
    EXPECT_EQ(ranges(*line->extract_search_matches(matched, std::nullopt, false)),
              (std::vector<Range>{{s.get(), 1, 2}, {s.get(), 2, 3}}));
    EXPECT_TRUE(line->extract_search_matches(std::nullopt, false)->empty());
}

TEST(LogData, AnsiRunsPerTheme) {
    auto line = LogData::from_text(1, "\x1b[31mred\x1b[0m plain");
    // Segments for each theme flag equal a direct parse of the raw content, and the red code makes
    // the two themes differ.
    EXPECT_EQ(line->get_ansi_segments(true), ansi_parser::parse_ansi_themed(line->raw_content(), true));
    EXPECT_EQ(line->get_ansi_segments(false), ansi_parser::parse_ansi_themed(line->raw_content(), false));
    EXPECT_NE(line->get_ansi_segments(true), line->get_ansi_segments(false));
}

TEST(LogData, PlainLineColourRunIsTheText) {
    auto line = LogData::from_text(1, "plain");
    EXPECT_EQ(line->get_ansi_segments(true), ansi_parser::parse_ansi_themed("plain", true));
}

TEST(PaintMatches, FastPaintingEqualsTheStepByStepDefinition) {
    // Fixed seed so a failing round repeats: 300 rounds of 33 to 112 matches over widths 10 to
    // 209, among five search ids.
    std::mt19937 rng(42);
    for (int round = 0; round < 300; ++round) {
        const int n = 33 + int(rng() % 80);
        const uint32_t width = 10 + rng() % 200;
        std::vector<RawMatch> raw;
        for (int i = 0; i < n; ++i) {
            uint32_t s = rng() % width;
            // About a quarter of the matches are empty, and ends are clamped to the width: width
            // 10, start 8, length 5 gives 8..10.
            uint32_t len = rng() % 4 == 0 ? 0 : rng() % 20;
            raw.push_back({uint32_t(rng() % 5), s, std::min(width, s + len)});
        }
        auto fast = log_data_detail::paint_matches(raw);
        auto slow = log_data_detail::paint_matches_naive(raw);
        ASSERT_EQ(fast.size(), slow.size()) << "round " << round;
        for (size_t i = 0; i < fast.size(); ++i) {
            ASSERT_EQ(fast[i].search, slow[i].search) << round << " " << i;
            ASSERT_EQ(fast[i].start, slow[i].start) << round << " " << i;
            ASSERT_EQ(fast[i].end, slow[i].end) << round << " " << i;
        }
    }
}

TEST(LogData, ReadersOnOtherThreadsSeeWholeSnapshotsWhileTheTaskChangesTheLine) {
    auto s1 = make_search("a");
    auto s2 = make_search("b");
    // Content after the codes is "ab" and the Pod value is "a" or "ab", so every range ends at 2
    // or earlier, whichever snapshot a reader sees.
    auto line = LogData::from_text(1, "\x1b[1mab\x1b[0m", FieldSet::make(Json{{"Pod", "ab"}}));
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        // Reader 1 reads the Pod column and readers 0 and 2 the content, all with fallback; reader
        // 0 asks for segments with the flag true, the others false.
        readers.emplace_back([&, t] {
            while (!done.load()) {
                auto m =
                    line->extract_search_matches(t % 2 ? std::optional<std::string_view>("Pod") : std::nullopt, true);
                for (const auto& r : *m) EXPECT_LE(r.end, 2u);
                auto segs = line->get_ansi_segments(t == 0);
                EXPECT_FALSE(segs.empty());
                auto pod = line->custom_field_as_string("Pod");
                EXPECT_TRUE(pod);
                const LineState state = line->state();
                EXPECT_TRUE(state.fields().is_object());
                if (const SearchRefs* refs = state.searches()) {
                    EXPECT_FALSE(refs->list.empty());
                }
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        // Every third round clears the searches, other odd rounds set s1 alone and other even
        // rounds s1 and s2; a reader that sees searches must see a non-empty list.
        line->set_matching_searches(i % 3 == 0 ? nullptr : i % 2 ? refs_of({s1}) : refs_of({s1, s2}));
        line->set_custom_field("Pod", i % 2 ? "a" : "ab");
    }
    // Readers run until this flag is set and are joined before the locals they capture by
    // reference go away.
    done = true;
    for (auto& t : readers) t.join();
}
