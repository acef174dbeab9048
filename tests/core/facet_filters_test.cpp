/*
 * Tests FacetFilters, which keeps a mode per dimension and value. total_count and dimension_counts
 * count only entries that are not Neutral. matches lets a line pass only if each dimension with
 * includes has one of them and no excluded value is present. without_dimension returns a copy with
 * the counters rebuilt, while remove_dimension edits in place. FacetData counts values per
 * dimension.
 */
#include "core/model/facet_filters.hpp"

#include <gtest/gtest.h>

#include "core/model/log_data.hpp"
#include "core/pipeline/search_svc.hpp"

using namespace corvane;

namespace {

// The text is irrelevant here: matches reads only the fields.
LogDataPtr line_with(Json fields) { return LogData::from_text(1, "x", FieldSet::make(std::move(fields))); }

}  // namespace

TEST(FacetFilters, CountersFollowTheModes) {
    FacetFilters f;
    f.set("Pod", "a", FilterMode::Include);
    // Setting the same value again replaces its mode, so the counters stay at one.
    f.set("Pod", "a", FilterMode::Exclude);
    EXPECT_EQ(f.total_count, 1u);
    EXPECT_EQ(f.dimension_counts["Pod"], 1u);
    // Neutral takes the value out of the counts, so a line with another Pod value passes.
    f.set("Pod", "a", FilterMode::Neutral);
    EXPECT_EQ(f.total_count, 0u);
    EXPECT_EQ(f.filters["Pod"].size(), 1u);  // the entry stays
    EXPECT_TRUE(f.matches(*line_with({{"Pod", "b"}})));

    FacetFilters g;
    // A value made Neutral from the start counts nothing but still gets an entry.
    g.set("Container", "c", FilterMode::Neutral);
    EXPECT_EQ(g.total_count, 0u);
    EXPECT_EQ(g.dimension_counts["Container"], 0u);
    EXPECT_EQ(g.filters["Container"]["c"], FilterMode::Neutral);
}

TEST(FacetFilters, CountersDoNotWrapAt16Bits) {
    FacetFilters f;
    // 65536 is one past the largest 16-bit value, so a counter of that width would read zero here.
    for (int i = 0; i < 65536; ++i) f.set("Pod", std::to_string(i), FilterMode::Exclude);
    EXPECT_EQ(f.total_count, 65536u);
    EXPECT_FALSE(f.matches(*line_with({{"Pod", "7"}})));
    EXPECT_TRUE(f.matches(*line_with({{"Pod", "x"}})));
}

TEST(FacetFilters, TruthTable) {
    FacetFilters f;
    f.set("Pod", "a", FilterMode::Include);
    f.set("Pod", "b", FilterMode::Include);
    f.set("Container", "x", FilterMode::Exclude);
    // An include of "5" is compared with a field's text, so the number 5 matches and 5.0 does not.
    f.set("Level", "5", FilterMode::Include);
    struct Case {
        Json fields;
        bool passes;
        const char* why;
    } cases[] = {
        {{{"Pod", "b"}, {"Level", 5}}, true, "included value; number compared as its text"},
        {{{"Pod", "c"}, {"Level", 5}}, false, "value not among the included"},
        {{{"Level", 5}}, false, "no value for a dimension with includes"},
        {{{"Pod", "a"}, {"Container", "x"}, {"Level", 5}}, false, "excluded value wins"},
        {{{"Pod", "a"}, {"Container", "y"}, {"Level", 5}}, true, "other value of the excluding dimension"},
        {{{"Pod", "a"}, {"Level", 5.0}}, false, "5.0 is the text 5.0, not 5"},
        {{{"Pod", "a"}, {"Level", "5"}}, true, "string 5"},
    };
    for (const auto& c : cases) EXPECT_EQ(f.matches(*line_with(c.fields)), c.passes) << c.why;

    FacetFilters ex;
    ex.set("Container", "x", FilterMode::Exclude);
    // A dimension that only excludes lets through lines that lack its field, and no filters at all
    // let every line through.
    EXPECT_TRUE(ex.matches(*line_with({{"Pod", "a"}}))) << "missing field is never excluded";
    EXPECT_TRUE(FacetFilters{}.matches(*line_with(Json::object())));
}

TEST(FacetFilters, WithoutDimensionRebuildsTheCounters) {
    FacetFilters f;
    f.set("Pod", "a", FilterMode::Include);
    f.set("Pod", "b", FilterMode::Neutral);
    // Pod's Neutral b counted nothing, so dropping Pod leaves zero and an empty map.
    auto w = f.without_dimension("Pod");
    EXPECT_EQ(w.total_count, 0u);
    EXPECT_TRUE(w.filters.empty());
    EXPECT_TRUE(w.matches(*line_with({{"Pod", "z"}})));

    f.set("Container", "c", FilterMode::Exclude);
    // Pod's include of a counts one, and its Neutral b counts none.
    auto only_pod = f.without_dimension("Container");
    EXPECT_EQ(only_pod.total_count, 1u);
    EXPECT_EQ(only_pod.dimension_counts.at("Pod"), 1u);
    EXPECT_EQ(f.total_count, 2u);  // the original is untouched
}

TEST(FacetFilters, RemovingADimensionKeepsTheCountersRight) {
    FacetFilters f;
    f.set("Pod", "a", FilterMode::Include);
    f.set("Pod", "b", FilterMode::Exclude);
    f.set("Container", "c", FilterMode::Include);
    // Both of Pod's active entries come off the total of three, leaving Container's one.
    f.remove_dimension("Pod");
    EXPECT_EQ(f.total_count, 1u);
    EXPECT_FALSE(f.filters.contains("Pod"));
    EXPECT_FALSE(f.dimension_counts.contains("Pod"));
}

TEST(FacetData, IncAndClear) {
    FacetData d;
    // Each call adds one to the count of that value within its dimension, starting from zero.
    d.inc_facet("Pod", "a");
    d.inc_facet("Pod", "a");
    d.inc_facet("Pod", "b");
    EXPECT_EQ(d.facets["Pod"]["a"], 2u);
    EXPECT_EQ(d.facets["Pod"]["b"], 1u);
    d.clear();
    EXPECT_TRUE(d.facets.empty());
}
