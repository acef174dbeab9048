// The state behind a log tab's detail window and its bookmarks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bookmarks_view.hpp"
#include "detail_log_view.hpp"
#include "line_store.hpp"

using namespace corvane;

namespace {

std::vector<LogDataPtr> lines_of(size_t n) {
    std::vector<LogDataPtr> v;
    for (size_t i = 0; i < n; ++i) {
        v.push_back(LogData::from_text(i + 1, "l" + std::to_string(i)));
        v.back()->set_index(uint32_t(i));
    }
    return v;
}

std::vector<LogData*> raw(const std::vector<LogDataPtr>& v) {
    std::vector<LogData*> out;
    for (const auto& l : v) out.push_back(l.get());
    return out;
}

TEST(DetailLogView, RowsShownFromTheStartRow) {
    const auto lines = lines_of(250);
    const auto ptrs = raw(lines);
    const std::vector<ColumnDef> cols{ColumnDef::content(true)};
    struct Case {
        size_t store;
        size_t start;
        size_t shown;
        bool more;
    };
    const Case cases[] = {
        {250, 100, 100, true}, {250, 150, 100, false}, {50, 10, 40, false}, {50, 50, 0, false}, {50, 80, 0, false},
    };
    for (const auto& c : cases) {
        DetailLogView d;
        d.start_row = c.start;
        d.set_detail_log_data(std::span<LogData* const>(ptrs.data(), c.store), cols, ColumnSeparatorConfig::default_());
        ASSERT_TRUE(d.data);
        EXPECT_EQ(d.data->lines.size(), c.shown) << c.store << " from " << c.start;
        // A start row past the end has nothing more to load (no unsigned wrap).
        EXPECT_EQ(d.has_more_rows(c.store), c.more) << c.store << " from " << c.start;
    }
    // Growing by a step shows the rest.
    DetailLogView d;
    d.start_row = 100;
    d.rows_to_show += DetailLogView::kRowsStep;
    d.set_detail_log_data(ptrs, cols, ColumnSeparatorConfig::default_());
    EXPECT_EQ(d.data->lines.size(), 150u);
    EXPECT_FALSE(d.has_more_rows(250));

    DetailLogView none;
    none.set_detail_log_data(ptrs, cols, ColumnSeparatorConfig::default_());
    EXPECT_FALSE(none.data);
    EXPECT_FALSE(none.has_more_rows(250));
}

TEST(DetailLogView, TextJoinsTheVisibleColumnsWithTheSeparator) {
    const Timestamp ts = from_nanos(int64_t(1'714'557'600) * 1'000'000'000 + 5'000'000);
    std::vector<LogDataPtr> lines{
        LogData::from_text(1, "\x1b[31mred\x1b[0m", FieldSet::make(Json{{"Pod", "p1"}}), ts),
        LogData::from_text(2, "plain"),
    };
    const auto ptrs = raw(lines);
    std::vector<ColumnDef> cols{ColumnDef::line(true), ColumnDef::timestamp(true), ColumnDef::pod(),
                                ColumnDef::content(true)};
    DetailLogView d;
    d.start_row = 0;
    d.set_detail_log_data(ptrs, cols, ColumnSeparatorConfig::default_());
    EXPECT_EQ(d.data->text, "2024-05-01 10:00:00.005 UTC    \x1b[31mred\x1b[0m\n    plain\n");
    EXPECT_EQ(d.data->columns.size(), 2u);

    // A custom column: the value, else the whole line for the default column, else nothing.
    cols = {ColumnDef::new_("Pod", LogColumn::Custom("Pod"), ColumnWidth::auto_(80), true, true, false),
            ColumnDef::new_("X", LogColumn::Custom("X"), ColumnWidth::auto_(80), true, false, false)};
    d.set_detail_log_data(ptrs, cols, ColumnSeparatorConfig{SeparatorType::Pipe, 1});
    EXPECT_EQ(d.data->text, "p1|\nplain|\n");
}

TEST(BookmarksView, ToggleKeepsTheOrderOfBookmarking) {
    const auto lines = lines_of(40);
    BookmarksView b;
    b.toogle_bookmark(lines[30]);
    b.toogle_bookmark(lines[10]);
    b.toogle_bookmark(lines[20]);
    b.toogle_bookmark(lines[10]);
    ASSERT_EQ(b.lines.size(), 2u);
    EXPECT_EQ(b.lines[0]->id(), lines[30]->id());
    EXPECT_EQ(b.lines[1]->id(), lines[20]->id());
    EXPECT_TRUE(b.contains(lines[20]->id()));
    EXPECT_FALSE(b.contains(lines[10]->id()));
    EXPECT_EQ(BookmarksView::active_bookmarks_indices(b.lines), (std::unordered_set<uint64_t>{30, 20}));

    // Positions follow the lines when older lines are inserted before them.
    lines[30]->set_index(31);
    lines[20]->set_index(21);
    EXPECT_EQ(BookmarksView::active_bookmarks_indices(b.lines), (std::unordered_set<uint64_t>{31, 21}));
    b.toogle_bookmark(nullptr);
    EXPECT_EQ(b.lines.size(), 2u);
}

}  // namespace
