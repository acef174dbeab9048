// The log table: cell layouts with match highlighting, scrolling, and the guards that keep the
// toolkit's assertions quiet and a megabyte line cheap.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/text/color_util.hpp"
#include "ui/components/log_data_table.hpp"
#include "core/model/constants.hpp"
#include "ui/shell/keys.hpp"
#include "ui/shell/style.hpp"
#include "ui_harness.hpp"
#include "core/text/utf8.hpp"
#include "search_fixtures.hpp"

using namespace corvane;
using namespace corvane::testing;
using corvane::testing::UiHarness;
using namespace std::chrono_literals;

namespace {

// Text colour of unhighlighted runs in every expected piece.
constexpr Color32 kText = Color32::rgb(200, 200, 200);
// Fully transparent, which the layouts use for "no background".
constexpr Color32 kNone{0, 0, 0, 0};

SearchPtr search(const std::string& pattern, Color32 color) {
    return std::make_shared<Search>(*Regex::compile(pattern), Uuid::new_v4(), pattern, kSearchIcon, color);
}

// Comparable copy of a text run; the text is held as a string so the piece outlives the layout it
// came from.
struct Piece {
    std::string text;
    Color32 color;
    Color32 background;
    bool operator==(const Piece&) const = default;
};

std::vector<Piece> runs_of(const CellLayout& l) {
    std::vector<Piece> out;
    for (const TextRun& r : l.runs) out.push_back({std::string(r.text), r.color, r.background});
    return out;
}

// Lets gtest print pieces readably in failures; background alpha is printed because kNone differs
// from black only there.
std::ostream& operator<<(std::ostream& os, const Piece& r) {
    return os << "{\"" << r.text << "\" " << int(r.color.r) << "," << int(r.color.g) << "," << int(r.color.b) << " on "
              << int(r.background.r) << "," << int(r.background.g) << "," << int(r.background.b) << ","
              << int(r.background.a) << "}";
}

TEST(CellLayout, MatchesOverColourRuns) {
    const Color32 red_bg = Color32::rgb(200, 30, 30);
    const Color32 blue_bg = Color32::rgb(20, 20, 120);
    // Text colours the table picks for each search background, so the expected pieces need no
    // fixed numbers.
    const Color32 on_red = log_data_table::chosen_text_color(red_bg);
    const Color32 on_blue = log_data_table::chosen_text_color(blue_bg);
    const SearchPtr a = search("a", red_bg);
    const SearchPtr b = search("b", blue_bg);
    SearchPtr gone = search("g", red_bg);
    const WeakSearch gone_ref = gone;
    // Dropping the only owner expires gone_ref, standing for a search removed after its matches
    // were recorded.
    gone.reset();
    // Foreground the themed ANSI parser gives to code 31, the colour of the unhighlighted "r" in
    // the colour-run case.
    const Color32 dark_red = ansi_parser::parse_ansi_themed("\x1b[31mx", true)[0].foreground.value();

    struct Case {
        const char* what;
        std::string text;
        std::vector<SearchMatch> matches;
        std::vector<Piece> want;
    };
    const Case cases[] = {
        {"no match", "plain text", {}, {{"plain text", kText, kNone}}},
        {"two matches of one search",
         "aXbXc",
         {{a, 1, 2}, {a, 3, 4}},
         {{"a", kText, kNone}, {"X", on_red, red_bg}, {"b", kText, kNone}, {"X", on_red, red_bg}, {"c", kText, kNone}}},
        {"overlap: the earlier keeps its bytes",
         "0123456789",
         {{a, 0, 5}, {b, 3, 8}},
         {{"01234", on_red, red_bg}, {"567", on_blue, blue_bg}, {"89", kText, kNone}}},
        {"a match inside an earlier one adds nothing",
         "0123456789",
         {{a, 0, 8}, {b, 2, 4}},
         {{"01234567", on_red, red_bg}, {"89", kText, kNone}}},
        {"a match across two colour runs",
         "\x1b[31mred\x1b[0m blue",
         {{b, 1, 5}},
         {{"r", dark_red, kNone}, {"ed", on_blue, blue_bg}, {" b", on_blue, blue_bg}, {"lue", kText, kNone}}},
        {"a removed search has no background",
         "xgx",
         {{gone_ref, 1, 2}},
         {{"x", kText, kNone}, {"g", log_data_table::chosen_text_color(kNone), kNone}, {"x", kText, kNone}}},
        {"pieces that split a character are left out", "\xC3\xA9", {{a, 0, 1}}, {}},
        {"a match past the text", "ab", {{a, 1, 9}}, {{"a", kText, kNone}, {"b", on_red, red_bg}}},
    };
    for (const auto& c : cases) {
        // Matches are byte ranges in the text after colour escapes are stripped: in
        // "\x1b[31mred\x1b[0m blue" the range 1..5 covers "ed b", split at the colour boundary
        // into "ed" and " b".
        const CellLayout l = log_data_table::layout_with_matches(c.text, &c.matches, kText, true);
        EXPECT_EQ(runs_of(l), c.want) << c.what;
    }
}

// White gets black text and black gets white.
TEST(CellLayout, TextColourForASearchBackground) {
    EXPECT_EQ(log_data_table::chosen_text_color(Color32::rgb(255, 255, 255)), Color32::rgb(0, 0, 0));
    EXPECT_EQ(log_data_table::chosen_text_color(Color32::rgb(0, 0, 0)), Color32::rgb(255, 255, 255));
    // A second lookup of the same background must not grow the colour map.
    const size_t known = color_util::COLOR_MAP().size();
    EXPECT_EQ(log_data_table::chosen_text_color(Color32::rgb(0, 0, 0)), Color32::rgb(255, 255, 255));
    EXPECT_EQ(color_util::COLOR_MAP().size(), known);
}

TEST(CellLayout, TargetRowHasTheTargetBackgroundAndNoMatches) {
    const Color32 green = Color32::rgb(0, 160, 0);
    const SearchPtr s = search("error", green);
    LogDataPtr line = LogData::from_text(7, "an error here");
    // The line matches s, so any row but the target shows "error" on green.
    line->set_matching_searches(refs_of({s}));

    LogDataTable t;
    t.highlight_matches = true;
    // A fresh target: row 3 started being the target just now.
    t.target_line = 3;
    t.target_line_since = LogDataTable::Clock::now();
    const Color32 target = log_data_table::target_background(true);
    // On the target row the whole text is one run on the target background, with no match pieces.
    const auto on_target = runs_of(t.highlight_search_text(true, line->raw_content(), 3, line.get(), kText,
                                                           std::nullopt, false));
    EXPECT_EQ(on_target, (std::vector<Piece>{{"an error here", kText, target}}));
    const auto elsewhere = runs_of(t.highlight_search_text(true, line->raw_content(), 4, line.get(), kText,
                                                           std::nullopt, false));
    EXPECT_EQ(elsewhere, (std::vector<Piece>{{"an ", kText, kNone},
                                           {"error", log_data_table::chosen_text_color(green), green},
                                           {" here", kText, kNone}}));
    // Before the table's first drawing, matches are not shown.
    t.highlight_matches = false;
    EXPECT_EQ(runs_of(t.highlight_search_text(true, line->raw_content(), 4, line.get(), kText, std::nullopt, false)),
              (std::vector<Piece>{{"an error here", kText, kNone}}));
    // A timestamp cell is never highlighted with matches, only on the target row.
    EXPECT_EQ(runs_of(LogDataTable::highlight_selected_row(3, t.target_line_since, false, "2024", 3, kText, nullptr)),
              (std::vector<Piece>{{"2024", kText, log_data_table::target_background(false)}}));
}

// Raw content keeps the line's own colours: the green escape colours "ok", and the rest keeps
// kText on no background.
TEST(CellLayout, RawContentUsesTheLinesColourRuns) {
    LogDataPtr line = LogData::from_text(1, "\x1b[32mok\x1b[0m done");
    const auto runs = runs_of(LogDataTable::highlight_selected_row(0, std::nullopt, true, line->raw_content(), 0, kText,
                                                                    line.get()));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, "ok");
    EXPECT_NE(runs[0].color, kText);
    EXPECT_EQ(runs[1], (Piece{" done", kText, kNone}));
}

// ------------------------------------------------------------------------------- drawn tables

class TableFrames : public ::testing::Test {
protected:
    // A fixed 800x600 undecorated window at the origin, so cell rectangles and row counts in view
    // stay the same from frame to frame.
    void draw(LineView lines, const std::vector<ColumnDef>& columns) {
        ui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 600));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            table.show(lines, columns, nullptr, nullptr);
            ImGui::End();
        });
    }
    // Text numbers start at 1 and indexes at 0, so line i reads "line i" and has index i.
    static std::vector<LogDataPtr> numbered(size_t n) {
        std::vector<LogDataPtr> v;
        for (size_t i = 0; i < n; ++i) {
            v.push_back(LogData::from_text(i + 1, "line " + std::to_string(i)));
            v.back()->set_index(uint32_t(i));
        }
        return v;
    }

    UiHarness ui;
    LogDataTable table;
    // The default column set: Actions, Line, Matches, Content, as the tests below rely on.
    std::vector<ColumnDef> columns = constants::default_columns(true);
};

// A row's number stands on the same line as the row's text, whichever font draws it.
TEST_F(TableFrames, LineNumbersStandOnTheLineOfTheRowsText) {
    std::vector<LogDataPtr> lines{LogData::from_text(1, "1111")};
    lines.back()->set_index(0);
    const std::vector<ColumnDef> shown{ColumnDef::line(true), ColumnDef::content(true)};
    // Both ways of drawing the number column must keep the digit level with the content.
    for (const bool toggles : {false, true}) {
        SCOPED_TRACE(toggles ? "numbers toggle bookmarks" : "plain numbers");
        table.line_numbers_toggle_bookmarks = toggles;
        // Two frames before reading cell rectangles, as throughout these tests.
        draw(LineView{std::span<const LogDataPtr>(lines)}, shown);
        draw(LineView{std::span<const LogDataPtr>(lines)}, shown);
        const auto number = table.cell_rect(0, 0);
        const auto text = table.cell_rect(0, 1);
        ASSERT_TRUE(number && text);
        // The digit 1 in both cells: digits of the two fonts are near alike in height.
        const auto middle = [&](const util::Area& a) {
            const auto glyphs = ui.seen_glyphs(a.min, a.max);
            EXPECT_FALSE(glyphs.empty());
            return glyphs.empty() ? 0.0f : glyphs.front().centre.y;
        };
        // Within three quarters of a pixel, so a different font may not shift the number off the
        // text's line.
        EXPECT_NEAR(middle(*number), middle(*text), 0.75f);
    }
}

TEST_F(TableFrames, ScrollRequestsAndTheTargetLine) {
    const auto lines = numbered(1000);
    const LineView view{std::span<const LogDataPtr>(lines)};
    draw(view, columns);
    draw(view, columns);
    // With 1000 lines the table starts out following the end.
    EXPECT_EQ(table.last_visible_row, 999u);  // keeps to the bottom

    // A request with marking scrolls row 10 to the top, makes it the target and stops following
    // the end.
    table.scroll_request = ScrollRequest{10, true};
    draw(view, columns);
    // Cleared before the next frame so the request is not applied twice.
    table.scroll_request.reset();
    draw(view, columns);
    EXPECT_EQ(table.first_visible_row, 10u);
    EXPECT_EQ(table.target_line, 10u);
    EXPECT_FALSE(table.stick_to_bottom);

    // Inside the rows in view: marked, not moved; without marking: moved to the top.
    table.scroll_request = ScrollRequest{15, true};
    draw(view, columns);
    table.scroll_request.reset();
    draw(view, columns);
    EXPECT_EQ(table.first_visible_row, 10u);
    EXPECT_EQ(table.target_line, 15u);
    // A request without marking at the same time as scroll_to_end: the jump to the end is held
    // back until a frame comes without a request, then taken once.
    table.scroll_request = ScrollRequest{15, false};
    table.scroll_to_end = true;
    draw(view, columns);
    EXPECT_TRUE(table.scroll_to_end);  // waits for a frame without scroll request
    table.scroll_request.reset();
    draw(view, columns);
    EXPECT_FALSE(table.scroll_to_end);
    draw(view, columns);
    EXPECT_EQ(table.last_visible_row, 999u);

    // The target expires after six whole seconds, not before.
    table.target_line_since = LogDataTable::Clock::now() - 5900ms;
    draw(view, columns);
    EXPECT_TRUE(table.target_line_since);
    table.target_line_since = LogDataTable::Clock::now() - 6s;
    draw(view, columns);
    EXPECT_FALSE(table.target_line_since);
}

// Past twenty million lines a pixel offset held in a float is off by whole rows. Rows must still
// stand exactly a row apart, the last one whole at the bottom, and paging must put the row asked
// for exactly at the top.
TEST_F(TableFrames, RowsAreExactPastTwentyMillionLines) {
    // Above twenty million rows, where the offsets a float holds are no longer exact rows.
    constexpr size_t kRows = 21'000'000;
    const auto some = numbered(8);
    // Only the rows in view are read: each row shows one of a few lines.
    std::vector<LogData*> rows(kRows);
    for (size_t i = 0; i < kRows; ++i) rows[i] = some[i % some.size()].get();
    const LineView view{std::span<LogData* const>(rows)};
    const float stride = LogDataTable::row_stride();
    // Every row in view a row below the one before, and the first at the top of the body.
    auto rows_in_place = [&](float body_top) {
        ASSERT_TRUE(table.first_visible_row);
        const size_t first = *table.first_visible_row;
        for (size_t r = first; r <= table.last_visible_row; ++r) {
            const auto cell = table.cell_rect(r, 0);
            ASSERT_TRUE(cell) << r;
            EXPECT_EQ(cell->min.y, body_top + float(r - first) * stride) << r;
        }
    };

    draw(view, columns);
    draw(view, columns);
    ASSERT_TRUE(table.first_visible_row);
    EXPECT_EQ(table.last_visible_row, kRows - 1) << "follows the end";
    // The top of the first row while following the end is the body's top for every later check.
    const float body_top = table.cell_rect(*table.first_visible_row, 0)->min.y;
    rows_in_place(body_top);
    const auto last = table.cell_rect(kRows - 1, 0);
    ASSERT_TRUE(last);
    // The window is 600 high; the last row's bottom may not pass below its bottom padding.
    EXPECT_LE(last->max.y, 600.0f - ImGui::GetStyle().WindowPadding.y) << "the last row is whole";
    // The scroll bar beside the rows shows its handle at the end too.
    const style::Style& st = style::current();
    // The scroll bar handle's colour: the non-interactive text colour with alpha scaled by the
    // dormant handle opacity, rounded. The lowest vertex of that exact colour must reach below the
    // top of the last row.
    const Color32 t = st.visuals.widgets.noninteractive.fg_stroke.color;
    const ImU32 handle = IM_COL32(t.r, t.g, t.b, int(std::lround(st.spacing.scroll.dormant_handle_opacity * t.a)));
    float handle_bottom = -1.0f;
    const ImDrawData* dd = ui.draw_data();
    for (int i = 0; i < dd->CmdListsCount; ++i)
        for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer)
            if (v.col == handle) handle_bottom = std::max(handle_bottom, v.pos.y);
    EXPECT_GT(handle_bottom, last->min.y);

    // Page by page from rows far down: each page starts at the row the last one ended with.
    size_t row = 20'000'017;
    for (int page = 0; page < 3; ++page) {
        table.scroll_request = ScrollRequest{row, false};
        draw(view, columns);
        table.scroll_request.reset();
        draw(view, columns);
        // Each page must start exactly at the requested row, with all rows in place; the next page
        // starts at the last row of this one.
        ASSERT_EQ(table.first_visible_row, row);
        rows_in_place(body_top);
        ASSERT_GT(table.last_visible_row, row + 10);
        row = table.last_visible_row;
    }

    // The wheel moves by whole rows too.
    const size_t before = *table.first_visible_row;
    // Pointer over the body; one notch down must move exactly kWheelRows rows.
    ui.mouse_move(ImVec2(300, 300));
    ui.wheel(-1.0f);
    draw(view, columns);
    draw(view, columns);
    EXPECT_EQ(table.first_visible_row, before + size_t(log_data_table::kWheelRows));
    rows_in_place(body_top);
}

// Under the pointer a line number shows the table's hover look: its text in the hover colour and
// the hover outline; the other rows keep the text colour.
TEST(TableHover, LineNumberUnderThePointer) {
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        UiHarness ui({.theme = dark ? style::Theme::Dark : style::Theme::Light});
        LogDataTable table;
        // With numbers toggling bookmarks the number cell takes the hover look.
        table.line_numbers_toggle_bookmarks = true;
        std::vector<LogDataPtr> lines;
        for (uint32_t i = 0; i < 5; ++i) {
            lines.push_back(LogData::from_text(i + 1, "line"));
            lines.back()->set_index(i);
        }
        const auto columns = constants::default_columns(true);
        auto draw = [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 300));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            table.show(LineView{std::span<const LogDataPtr>(lines)}, columns, nullptr, nullptr);
            ImGui::End();
        };
        ui.frames(2, draw);
        // Column 1 is Line. Row 2 is hovered and row 3, right below it, is the comparison.
        const auto hovered = table.cell_rect(2, 1);  // Actions, Line, ...
        const auto other = table.cell_rect(3, 1);
        ASSERT_TRUE(hovered && other);
        // Six pixels inside the number cell, vertically centred.
        ui.mouse_move(ImVec2(hovered->min.x + 6.0f, (hovered->min.y + hovered->max.y) / 2.0f));
        ui.frames(2, draw);
        // Hover text colour expected for each theme.
        const Color32 hover_text = dark ? Color32::rgb(240, 240, 240) : Color32::rgb(110, 110, 110);
        const auto under = ui.colors_in(hovered->min, hovered->max);
        EXPECT_TRUE(under.contains(corvane::testing::im_color(hover_text)));
        EXPECT_TRUE(under.contains(corvane::testing::im_color(style::current().visuals.widgets.hovered.bg_stroke.color)));
        const auto beside = ui.colors_in(other->min, other->max);
        EXPECT_FALSE(beside.contains(corvane::testing::im_color(hover_text)));
        EXPECT_TRUE(beside.contains(corvane::testing::im_color(style::current().visuals.widgets.noninteractive.fg_stroke.color)));
    }
}

TEST_F(TableFrames, AnOpenCellMenuHoldsTheRowsStillAndFollowingGoesOnAfterIt) {
    auto lines = numbered(200);
    auto view = [&] { return LineView{std::span<const LogDataPtr>(lines)}; };
    draw(view(), columns);
    draw(view(), columns);
    ASSERT_EQ(table.last_visible_row, 199u);
    // A row three below the first in view, well inside the body.
    const size_t row = *table.first_visible_row + 3;
    size_t content = 0;  // the last column shown
    while (table.cell_rect(row, content + 1)) ++content;
    const auto cell = table.cell_rect(row, content);
    ASSERT_TRUE(cell);
    // A click with button 1 on the cell opens its menu; any popup at any level counts as open.
    ui.click(ImVec2(cell->min.x + 5.0f, (cell->min.y + cell->max.y) / 2.0f), 1);
    draw(view(), columns);
    draw(view(), columns);
    ASSERT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
    const size_t first = *table.first_visible_row;

    // Fifty lines arrive while the menu is open. Following the end would move the rows, but they
    // must stay put.
    for (size_t i = 0; i < 50; ++i) {
        lines.push_back(LogData::from_text(1000 + i, "more"));
        lines.back()->set_index(uint32_t(lines.size() - 1));
    }
    draw(view(), columns);
    draw(view(), columns);
    EXPECT_EQ(*table.first_visible_row, first) << "the menu's line stays in view";

    // Escape closes the menu and following resumes: 250 lines, so the last row in view is 249.
    ui.press(keys::Key::Escape);
    draw(view(), columns);
    draw(view(), columns);
    EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
    EXPECT_EQ(table.last_visible_row, 249u) << "following goes on";
}

TEST_F(TableFrames, NewColumnsDoNotTakeTheWidthsOfTheColumnsThatStoodThere) {
    std::vector<LogDataPtr> lines;
    for (size_t i = 0; i < 100; ++i) {
        // Long content, so the content column of the first set grows wide.
        lines.push_back(LogData::from_text(i + 1, "INFO " + std::string(400, 'x')));
        lines.back()->set_index(uint32_t(i));
    }
    const LineView view{std::span<const LogDataPtr>(lines)};
    for (int i = 0; i < 3; ++i) draw(view, columns);

    // A column set: short custom columns where the long content stood, the rest after them.
    std::vector<ColumnDef> set{ColumnDef::line(true), ColumnDef::matches(true)};
    for (const char* name : {"Level", "Thread", "Client"})
        set.push_back(ColumnDef::new_(name, LogColumn::Custom(name), ColumnWidth::auto_(80.0f), true, false, false));
    set.push_back(ColumnDef::new_("Message", LogColumn::Custom("Message"), ColumnWidth::auto_(80.0f), true, true, false));
    // Resets widths for the new set; four frames let it settle.
    table.reset_column_widths = true;
    for (int i = 0; i < 4; ++i) draw(view, set);
    const size_t row = *table.first_visible_row;
    // Columns 2 to 4 are Level, Thread and Client; none may take the wide content width that stood
    // at their place.
    for (size_t c = 2; c < 5; ++c) {
        const auto cell = table.cell_rect(row, c);
        ASSERT_TRUE(cell) << "column " << c << " is in view";
        EXPECT_LT(cell->max.x - cell->min.x, 200.0f) << "column " << c;
    }

    // Scrolled up, away from the end: a change of columns keeps the rows in view.
    table.stick_to_bottom = false;
    table.scroll_request = ScrollRequest{5, false};
    draw(view, set);
    table.scroll_request.reset();
    draw(view, set);
    ASSERT_EQ(table.first_visible_row, 5u);
    set[3].visible = false;
    for (int i = 0; i < 3; ++i) draw(view, set);
    EXPECT_EQ(table.first_visible_row, 5u);
}

// An empty view draws no row, and the last visible row stays 0.
TEST_F(TableFrames, EmptyListDrawsNoRow) {
    draw(LineView{}, columns);
    draw(LineView{}, columns);
    EXPECT_FALSE(table.first_visible_row);
    EXPECT_EQ(table.last_visible_row, 0u);
}

// With every column hidden, no row is drawn.
TEST_F(TableFrames, ColumnCountsTheWidgetCannotTake) {
    const auto lines = numbered(20);
    const LineView view{std::span<const LogDataPtr>(lines)};
    std::vector<ColumnDef> none = columns;
    for (auto& c : none) c.visible = false;
    draw(view, none);
    draw(view, none);
    EXPECT_FALSE(table.first_visible_row);

    // Seventy visible columns: the table still draws, and column 0 has a cell while column 64 has
    // none.
    std::vector<ColumnDef> many;
    for (int i = 0; i < 70; ++i)
        many.push_back(ColumnDef::new_("c" + std::to_string(i), LogColumn::Custom("c" + std::to_string(i)),
                                       ColumnWidth::auto_(10.0f), true, true, false));
    draw(view, many);
    draw(view, many);
    ASSERT_TRUE(table.first_visible_row);
    EXPECT_TRUE(table.cell_rect(*table.first_visible_row, 0));
    EXPECT_FALSE(table.cell_rect(*table.first_visible_row, 64));
}

TEST_F(TableFrames, EmptyAndMegabyteLinesDrawOnlyWhatShows) {
    std::vector<LogDataPtr> lines;
    lines.push_back(LogData::from_text(1, ""));
    std::string big;
    // Words and a two-byte "é" repeated until the line passes one mebibyte.
    for (size_t i = 0; big.size() < (size_t(1) << 20); ++i) big += "word" + std::to_string(i % 10) + " \xC3\xA9 ";
    lines.push_back(LogData::from_text(2, big));
    // A line that is only a line break.
    lines.push_back(LogData::from_text(3, "\n"));
    const LineView view{std::span<const LogDataPtr>(lines)};
    for (int i = 0; i < 4; ++i) draw(view, columns);
    const ImDrawData* dd = ui.draw_data();
    ASSERT_NE(dd, nullptr);
    // A visible glyph takes 4 vertices: a screen's worth, not a megabyte's.
    EXPECT_LT(dd->TotalVtxCount, 40'000);

    // Scrolled far to the right, the text there is drawn, still only a screen's worth.
    table.stick_to_bottom = false;
    ui.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        // A horizontal scroll of 200,000 px for the next window begun; -1 leaves the vertical
        // scroll as it is.
        ImGui::SetNextWindowScroll(ImVec2(200'000.0f, -1.0f));
        table.show(view, columns, nullptr, nullptr);
        ImGui::End();
    });
    draw(view, columns);
    EXPECT_LT(ui.draw_data()->TotalVtxCount, 40'000);
    // Only the Content column is in view, its glyphs drawn (four vertices each).
    EXPECT_FALSE(table.cell_rect(1, 0));
    EXPECT_GT(ui.draw_data()->TotalVtxCount, 300);
}

TEST_F(TableFrames, TheLastColumnFillsTheWidthGiven) {
    const auto lines = numbered(20);
    const LineView view{std::span<const LogDataPtr>(lines)};
    float visible_right = 0.0f;
    float scroll_max_x = 0.0f;
    auto draw_in = [&](float width) {
        ui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width, 600));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            table.show(view, columns, nullptr, nullptr);
            // The table's inner clip edge and horizontal scroll limit are read inside the frame,
            // while the table is still being built.
            const ImGuiTable* t = ImGui::TableFindByID(ImGui::GetID("log_data_table"));
            visible_right = t->InnerClipRect.Max.x;
            scroll_max_x = t->InnerWindow->ScrollMax.x;
            ImGui::End();
        });
    };
    // Shown: Actions, Line, Matches, Content; the short lines need far less than the width.
    const size_t last = 3;
    // Narrower and wider than the default. Each time the last column must end within a pixel of
    // the visible edge, with no horizontal scroll.
    for (const float width : {800.0f, 500.0f, 1200.0f}) {
        for (int i = 0; i < 3; ++i) draw_in(width);
        const auto cell = table.cell_rect(0, last);
        ASSERT_TRUE(cell) << width;
        EXPECT_NEAR(cell->max.x, visible_right, 1.0f) << width;
        EXPECT_EQ(scroll_max_x, 0.0f) << width;
    }

    // The other columns stay resizable; the last one gives up what they take.
    const auto first = table.cell_rect(0, 0);
    ASSERT_TRUE(first);
    const float first_width = first->max.x - first->min.x;
    // Drags the first column's right border: hover, press, four moves of 10 px, release. The
    // column must grow by about 40 px while the last column still fills the width.
    ui.mouse_move(ImVec2(first->max.x, first->min.y + 5));
    draw_in(1200.0f);
    ui.mouse_down();
    draw_in(1200.0f);
    for (int i = 1; i <= 4; ++i) {
        ui.mouse_move(ImVec2(first->max.x + 10.0f * float(i), first->min.y + 5));
        draw_in(1200.0f);
    }
    ui.mouse_up();
    for (int i = 0; i < 3; ++i) draw_in(1200.0f);
    const auto resized = table.cell_rect(0, 0);
    ASSERT_TRUE(resized);
    EXPECT_NEAR(resized->max.x - resized->min.x, first_width + 40.0f, 2.0f);
    EXPECT_NEAR(table.cell_rect(0, last)->max.x, visible_right, 1.0f);
    EXPECT_EQ(scroll_max_x, 0.0f);
}

// A cell's glyphs are written into the draw list directly: they must be the ones the font's own
// text drawing makes, at the same places, with the same texture corners and colours.
TEST(CellLayout, GlyphsAreTheFontsOwn) {
    UiHarness ui;
    ui.frame([] {
        ImFont* mono = style::font(style::TextStyle::Monospace);
        const float size = 12.0f;
        // Scale from the font's own size to the 12 px drawn here, used to turn advances into
        // pixels.
        const float scale = size / mono->FontSize;
        struct Case {
            const char* what;
            std::string text;
            float x;  // left edge of the cell; the clip rectangle is [100, 300)
        };
        const Case cases[] = {
            {"ascii", "level=info msg=\"done\" user=42", 110.3f},
            {"non-ascii and a glyph the font lacks", "caf\xC3\xA9 \xE2\x9C\x94 \xF0\x9F\x98\x80 end", 120.0f},
            {"cut at the left edge", "0123456789abcdefghijklmnopqrstuvwxyz", 70.6f},
            {"cut at the right edge", std::string(80, 'w'), 150.0f},
            {"bad bytes", "a\xFF\xC3" "b", 130.0f},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            CellLayout l;
            l.runs.push_back({c.text, kText, kNone});
            const ImVec2 pos(c.x, 40.0f);
            // Two draw lists with the same texture and clip rectangle, so their vertices can be
            // compared index by index.
            ImDrawList ours(ImGui::GetDrawListSharedData()), theirs(ImGui::GetDrawListSharedData());
            for (ImDrawList* dl : {&ours, &theirs}) {
                dl->_ResetForNewFrame();
                dl->PushTextureID(ImGui::GetIO().Fonts->TexID);
                dl->PushClipRect(ImVec2(100, 0), ImVec2(300, 100));
            }
            // Clip edges 100 and 300 match the clip rectangle pushed above.
            log_data_table::draw_layout(&ours, l, mono, size, pos, log_data_table::kRowHeight, 100.0f, 300.0f);
            // The font's drawing from the first character whose advance reaches the clip edge on.
            float x = pos.x;
            const char* s = c.text.data();
            const char* end = s + c.text.size();
            while (s < end) {
                unsigned cp = 0;
                // At least one byte per step, so bad bytes still advance instead of stopping the
                // walk.
                const int n = std::max(ImTextCharFromUtf8(&cp, s, end), 1);
                const float a = mono->GetCharAdvance(ImWchar(cp)) * scale;
                if (x + a > 100.0f) break;
                x += a;
                s += n;
            }
            // The font's text vertically centred in the row, as the cell draws it.
            theirs.AddText(mono, size, ImVec2(x, pos.y + (log_data_table::kRowHeight - size) * 0.5f), corvane::testing::im_color(kText), s,
                           end);
            // Theirs goes on past the right edge; ours stops at the first glyph beyond it.
            ASSERT_GT(ours.VtxBuffer.Size, 0);
            ASSERT_LE(ours.VtxBuffer.Size, theirs.VtxBuffer.Size);
            for (int i = 0; i < ours.VtxBuffer.Size; ++i) {
                const ImDrawVert &a = ours.VtxBuffer[i], &b = theirs.VtxBuffer[i];
                EXPECT_FLOAT_EQ(a.pos.x, b.pos.x) << i;
                EXPECT_FLOAT_EQ(a.pos.y, b.pos.y) << i;
                EXPECT_EQ(a.uv.x, b.uv.x) << i;
                EXPECT_EQ(a.uv.y, b.uv.y) << i;
                EXPECT_EQ(a.col, b.col) << i;
            }
            // When ours stops early, the next glyph of theirs must start within one fallback
            // advance of the right edge or beyond it.
            if (ours.VtxBuffer.Size < theirs.VtxBuffer.Size) {
                EXPECT_GT(theirs.VtxBuffer[ours.VtxBuffer.Size].pos.x, 300.0f - mono->FallbackAdvanceX * scale);
            }
            // Four vertices and six indices per glyph.
            ASSERT_EQ(ours.IdxBuffer.Size, ours.VtxBuffer.Size / 4 * 6);
            for (int i = 0; i < ours.IdxBuffer.Size; ++i) EXPECT_EQ(ours.IdxBuffer[i], theirs.IdxBuffer[i]) << i;
        }
    });
}

// 100,000 'x' characters: the estimated width must come within 5% of 100,000 advances of 'x' at 12
// px.
TEST(CellLayout, WidthOfALongTextIsEstimatedBeyondTheFirstBytes) {
    UiHarness ui;
    ui.frame([] {
        ImFont* mono = style::font(style::TextStyle::Monospace);
        const std::string text(100'000, 'x');
        CellLayout l = log_data_table::layout_with_matches(text, nullptr, kText, true);
        const float per_char = mono->GetCharAdvance('x') * (12.0f / mono->FontSize);
        EXPECT_NEAR(log_data_table::layout_width(l, mono, 12.0f), per_char * 100'000, per_char * 100'000 * 0.05);
    });
}

}  // namespace
