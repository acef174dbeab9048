#include "core/model/drawn_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search_fixtures.hpp"

using namespace corvane;
using namespace corvane::testing;

namespace {

std::vector<std::pair<uint32_t, uint32_t>> spans(const std::vector<SearchMatch>* list) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    if (list != nullptr)
        for (const auto& m : *list) out.emplace_back(m.start, m.end);
    return out;
}

}  // namespace

TEST(DrawnLines, RangesAreWorkedOutOncePerStateAndAgainAfterItChanged) {
    auto o = make_search("o");
    auto line = LogData::from_text(1, "foo", FieldSet::make(Json{{"Pod", "pod"}}));
    line->set_matching_searches(refs_of({o}));
    DrawnLines drawn;
    const auto* first = drawn.matches(*line, std::nullopt, false);
    EXPECT_EQ(drawn.matches(*line, std::nullopt, false), first);  // kept, not worked out again
    EXPECT_EQ(spans(first), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 2}, {2, 3}}));
    // Another column of the same line, and the fall-back asked apart from the field.
    EXPECT_EQ(spans(drawn.matches(*line, "Pod", false)), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 2}}));
    EXPECT_EQ(drawn.matches(*line, "missing", false), nullptr);
    EXPECT_EQ(spans(drawn.matches(*line, "missing", true)), spans(first));

    // The task adds a search: the next ask sees it, while what was handed out stays readable.
    auto f = make_search("f");
    line->set_matching_searches(refs_of({o, f}));
    const auto* second = drawn.matches(*line, std::nullopt, false);
    EXPECT_EQ(spans(second), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {1, 2}, {2, 3}}));
    EXPECT_EQ(spans(first), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 2}, {2, 3}}));
    line->set_matching_searches(nullptr);
    EXPECT_TRUE(drawn.matches(*line, std::nullopt, false)->empty());
}

TEST(DrawnLines, KeepsOnlyTheLinesOfTheLastFrames) {
    auto line = LogData::from_text(1, "\x1b[31mred\x1b[0m plain");
    auto other = LogData::from_text(2, "other");
    DrawnLines drawn;
    const auto& dark = drawn.ansi_segments(*line, true);
    EXPECT_EQ(&drawn.ansi_segments(*line, true), &dark);
    EXPECT_EQ(dark, ansi_parser::parse_ansi_themed(line->raw_content(), true));
    EXPECT_EQ(drawn.ansi_segments(*line, false), ansi_parser::parse_ansi_themed(line->raw_content(), false));
    (void)drawn.matches(*other, std::nullopt, false);
    EXPECT_EQ(drawn.size(), 2u);

    drawn.end_frame();
    (void)drawn.ansi_segments(*line, true);  // still drawn in the next frame
    drawn.end_frame();
    EXPECT_EQ(drawn.size(), 1u);  // `other` went: not drawn since the frame before
    drawn.end_frame();
    EXPECT_EQ(drawn.size(), 0u);

    // The cache holds the lines it keeps: they live on it alone until it lets go of them.
    const FieldsRef fields = FieldSet::make(Json{{"Pod", "p"}});
    { (void)drawn.matches(*LogData::from_text(3, "x", fields), std::nullopt, false); }
    EXPECT_GT(fields->use_count(), 1u);
    drawn.clear();
    EXPECT_EQ(fields->use_count(), 1u);
}
