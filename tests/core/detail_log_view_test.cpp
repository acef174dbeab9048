// The state behind a log tab's detail window and its bookmarks.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/bookmarks_view.hpp"
#include "core/model/detail_log_view.hpp"
#include "core/model/line_store.hpp"

using namespace corvane;

namespace {

// Builds n text lines, the one at i with text "l" plus i and its index set to i, so the bookmark
// tests can move a line by changing its index alone.
std::vector<LogDataPtr> lines_of(size_t n) {
    std::vector<LogDataPtr> v;
    for (size_t i = 0; i < n; ++i) {
        v.push_back(LogData::from_text(i + 1, "l" + std::to_string(i)));
        v.back()->set_index(uint32_t(i));
    }
    return v;
}

// The pointers do not own the lines, so the vector passed in must outlive every span made from the
// result.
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
    // Each case gives the store size, the start row, the lines expected and whether more remain.
    // From row 100 of 250, 100 lines show and 50 remain. From 150, the last 100 show and none
    // remain. From 10 of 50, only 40 exist. A start at or past the end shows nothing.
    const Case cases[] = {
        {250, 100, 100, true}, {250, 150, 100, false}, {50, 10, 40, false}, {50, 50, 0, false}, {50, 80, 0, false},
    };
    for (const auto& c : cases) {
        DetailLogView d;
        d.start_row = c.start;
        // Only the first c.store pointers are passed, so the same 250 lines serve every store
        // size.
        d.set_detail_log_data(std::span<LogData* const>(ptrs.data(), c.store), cols, ColumnSeparatorConfig::default_());
        ASSERT_TRUE(d.data);
        EXPECT_EQ(d.data->lines.size(), c.shown) << c.store << " from " << c.start;
        // A start row past the end has nothing more to load (no unsigned wrap).
        EXPECT_EQ(d.has_more_rows(c.store), c.more) << c.store << " from " << c.start;
    }
    // Growing by a step shows the rest.
    DetailLogView d;
    d.start_row = 100;
    // One step widens the window past the 150 lines left after row 100, so all of them show and
    // nothing remains.
    d.rows_to_show += DetailLogView::kRowsStep;
    d.set_detail_log_data(ptrs, cols, ColumnSeparatorConfig::default_());
    EXPECT_EQ(d.data->lines.size(), 150u);
    EXPECT_FALSE(d.has_more_rows(250));

    // This view never gets a start row, so it builds no data and reports no more rows.
    DetailLogView none;
    none.set_detail_log_data(ptrs, cols, ColumnSeparatorConfig::default_());
    EXPECT_FALSE(none.data);
    EXPECT_FALSE(none.has_more_rows(250));
}

TEST(DetailLogView, TextJoinsTheVisibleColumnsWithTheSeparator) {
    // This timestamp is 5 ms past a whole second, which the expected text prints as .005.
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
    // Only the timestamp and content appear, which matches the two kept columns. The default
    // separator comes out as four spaces. The second line has no timestamp, so it starts with the
    // bare separator. Escape codes stay as stored in this text.
    EXPECT_EQ(d.data->text, "2024-05-01 10:00:00.005 UTC    \x1b[31mred\x1b[0m\n    plain\n");
    EXPECT_EQ(d.data->columns.size(), 2u);

    // A custom column: the value, else the whole line for the default column, else nothing.
    cols = {ColumnDef::new_("Pod", LogColumn::Custom("Pod"), ColumnWidth::auto_(80), true, true, false),
            ColumnDef::new_("X", LogColumn::Custom("X"), ColumnWidth::auto_(80), true, false, false)};
    d.set_detail_log_data(ptrs, cols, ColumnSeparatorConfig{SeparatorType::Pipe, 1});
    EXPECT_EQ(d.data->text, "p1|\nplain|\n");
}

TEST(DetailDisplay, ShownTextColoursAndLimits) {
    const Timestamp ts = from_nanos(int64_t(1'714'557'600) * 1'000'000'000);
    std::vector<LogDataPtr> lines{
        LogData::from_text(1, "a \x1b[31mred\x1b[0m b", FieldSet::make(Json{{"k", "v\x1b[32mgreen"}}), ts),
        LogData::from_text(2, "x", FieldSet::make(Json{{"k", "one\ntwo"}, {"raw", "x"}})),
        LogData::from_text(3, std::string(DetailDisplay::kMaxShownLineBytes + 10, 'y')),
    };
    const auto ptrs = raw(lines);
    const std::vector<ColumnDef> cols{
        ColumnDef::timestamp(true), ColumnDef::content(true),
        ColumnDef::new_("k", LogColumn::Custom("k"), ColumnWidth::auto_(80), true, false, false)};
    DetailLogView d;
    // With no data set yet, there is nothing to display.
    EXPECT_EQ(d.current_display("|", true), nullptr);
    d.start_row = 0;
    d.set_detail_log_data(ptrs, cols, ColumnSeparatorConfig{SeparatorType::Pipe, 1});
    const DetailDisplay* shown = d.current_display("|", true);
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->line_count(), 3u);
    const std::string_view text = shown->text;
    // Slices the text between consecutive line_starts, so line_starts needs one more entry than
    // line_count, the last marking the end.
    auto line = [&](size_t i) {
        return text.substr(shown->line_starts[i], shown->line_starts[i + 1] - shown->line_starts[i]);
    };
    // Escape sequences gone; a line break inside a value keeps the log line on one text line.
    EXPECT_EQ(line(0), "2024-05-01 10:00:00 UTC|a red b|vgreen\n");
    // Having no timestamp, the second line begins with the separator, and the newline inside field
    // k is shown as the ↵ mark.
    EXPECT_EQ(line(1), "|x|one\u21B5two\n");
    // A huge line is cut with a mark; the stored text stays whole.
    EXPECT_EQ(line(2).size(), DetailDisplay::kMaxShownLineBytes + std::string_view("\u2026\n").size());
    EXPECT_TRUE(line(2).ends_with("y\u2026\n"));
    EXPECT_NE(d.data->text.find(std::string(DetailDisplay::kMaxShownLineBytes + 10, 'y')), std::string::npos);

    // Runs cover each line without the line break, coloured where the text was.
    auto run_text = [&](const DetailRun& r) { return text.substr(r.begin, r.end - r.begin); };
    std::string joined;
    std::optional<Color32> red, green;
    for (size_t r = shown->line_runs[0]; r < shown->line_runs[1]; ++r) {
        joined += run_text(shown->runs[r]);
        if (run_text(shown->runs[r]) == "red") red = shown->runs[r].foreground;
        if (run_text(shown->runs[r]) == "green") green = shown->runs[r].foreground;
    }
    EXPECT_EQ(joined, "2024-05-01 10:00:00 UTC|a red b|vgreen");
    EXPECT_TRUE(red);
    EXPECT_TRUE(green);
    // The red from the content and the green from the field value end up as two different
    // foreground colours.
    EXPECT_NE(red, green);

    // The same display until the data, the theme or the separator changes.
    EXPECT_EQ(d.current_display("|", true), shown);
    // A light theme or a new separator gives a display built for that theme or separator.
    EXPECT_FALSE(d.current_display("|", false)->dark);
    EXPECT_EQ(d.current_display("::", false)->separator, "::");
    d.set_detail_log_data(ptrs, cols, ColumnSeparatorConfig{SeparatorType::Pipe, 1});
    // Setting the data again drops the built display, so the next request rebuilds it.
    EXPECT_FALSE(d.display);
}

// Editing the window's text: what stayed keeps its colour, what was typed has none, and the lines
// follow the line breaks of the edited text.
TEST(DetailDisplay, AnEditKeepsTheColoursOfWhatStayed) {
    std::vector<LogDataPtr> lines{LogData::from_text(1, "a \x1b[31mred\x1b[0m b"), LogData::from_text(2, "two")};
    const auto ptrs = raw(lines);
    DetailLogView d;
    d.start_row = 0;
    d.set_detail_log_data(ptrs, {ColumnDef::content(true)}, ColumnSeparatorConfig{SeparatorType::Space, 1});
    // Copied, so every case below starts from the same text and runs.
    const DetailDisplay base = *d.current_display(" ", true);
    ASSERT_EQ(base.text, "a red b\ntwo\n");
    std::optional<Color32> red;
    for (const DetailRun& r : base.runs)
        if (base.text.substr(r.begin, r.end - r.begin) == "red") red = r.foreground;
    ASSERT_TRUE(red);

    // A line of the display as (text, colour) pieces.
    using Piece = std::pair<std::string, std::optional<Color32>>;
    // Joins neighbouring runs of equal colour, so the expectations do not depend on where runs
    // happen to split.
    auto pieces = [](const DetailDisplay& dd, size_t line) {
        std::vector<Piece> out;
        for (size_t r = dd.line_runs[line]; r < dd.line_runs[line + 1]; ++r) {
            const DetailRun& run = dd.runs[r];
            const std::string t = dd.text.substr(run.begin, run.end - run.begin);
            if (!out.empty() && out.back().second == run.foreground) out.back().first += t;
            else out.emplace_back(t, run.foreground);
        }
        return out;
    };
    struct Case {
        const char* what;
        std::string edited;
        std::vector<std::vector<Piece>> want;
    };
    const std::nullopt_t none = std::nullopt;
    // Take "deleted across the break": removing " b\nt" from "a red b\ntwo\n" leaves "a redwo\n".
    // Here "red" keeps its colour and the surviving "wo" stays uncoloured. A typed character is
    // uncoloured even inside a coloured word.
    const Case cases[] = {
        {"typed inside the red word", "a reXd b\ntwo\n", {{{"a ", none}, {"re", red}, {"X", none}, {"d", red}, {" b", none}}, {{"two", none}}}},
        {"deleted across the break", "a redwo\n", {{{"a ", none}, {"red", red}, {"wo", none}}}},
        {"a new line typed", "a r\ned b\ntwo\n", {{{"a ", none}, {"r", red}}, {{"ed", red}, {" b", none}}, {{"two", none}}}},
        {"the last break deleted", "a red b\ntwo", {{{"a ", none}, {"red", red}, {" b", none}}, {{"two", none}}}},
        {"all replaced", "new", {{{"new", none}}}},
        {"all deleted", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DetailDisplay dd = base;
        // A positive width lets the check below see that the edit reset it to a negative value.
        dd.width = 100.0f;
        dd.apply_edit(c.edited);
        EXPECT_EQ(dd.text, c.edited);
        EXPECT_LT(dd.width, 0.0f) << "measured again";
        ASSERT_EQ(dd.line_count(), c.want.size());
        for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(pieces(dd, i), c.want[i]) << "line " << i;
    }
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
    // The set holds indices, the positions set by lines_of, not ids.
    EXPECT_EQ(BookmarksView::active_bookmarks_indices(b.lines), (std::unordered_set<uint64_t>{30, 20}));

    // Positions follow the lines when older lines are inserted before them.
    lines[30]->set_index(31);
    lines[20]->set_index(21);
    EXPECT_EQ(BookmarksView::active_bookmarks_indices(b.lines), (std::unordered_set<uint64_t>{31, 21}));
    // A null line is ignored: both bookmarks remain.
    b.toogle_bookmark(nullptr);
    EXPECT_EQ(b.lines.size(), 2u);

    // The window lists them by position, equal positions in the order of bookmarking.
    b.toogle_bookmark(lines[5]);
    lines[5]->set_index(21);
    std::vector<uint64_t> ids;
    for (const auto& l : b.sorted_by_position()) ids.push_back(l->id());
    EXPECT_EQ(ids, (std::vector<uint64_t>{lines[20]->id(), lines[5]->id(), lines[30]->id()}));
    // Each view gets its own window id.
    EXPECT_NE(BookmarksView().window_id, BookmarksView().window_id);
}

}  // namespace
