// The detail and bookmarks windows of a log tab and its save, driven by headless ImGui over real
// pipelines of a fake cluster service.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ui/shell/app_view.hpp"
#include "ui/log_tab/bookmarks_window.hpp"
#include "core/model/constants.hpp"
#include "core/text/color_util.hpp"
#include "core/text/utf8.hpp"
#include "ui/log_tab/detail_window.hpp"
#include "fake_kube_svc.hpp"
#include "log_capture.hpp"
#include "log_tab_fixture.hpp"
#include "ui/log_tab/log_view.hpp"
#include "ui/log_tab/log_view_wrapper.hpp"
#include "core/sources/save_log_data_view.hpp"
#include "core/sources/saved_file_metadata.hpp"
#include "test_support.hpp"
#include "ui_harness.hpp"

using namespace corvane;
using corvane::testing::FakeKubeSvc;
using corvane::testing::LogCapture;
using corvane::testing::UiHarness;

namespace {

ImGuiWindow* window_titled(const std::string& title) { return ImGui::FindWindowByName(title.c_str()); }

ImVec2 centre(const ImGuiWindow* w) { return ImVec2(w->Pos.x + w->Size.x / 2, w->Pos.y + w->Size.y / 2); }

class LogTabWindows : public corvane::testing::LogTabFixture {
protected:
    void TearDown() override {
        save_log_data_view::wait_for_saves();
        LogTabFixture::TearDown();
    }

    // As the findings windows hand a line over.
    void ask_details(size_t row) {
        auto all = view().log_stream->all_lines->read();
        view().findings.line_request = LineRequest{(*all)[row].id(), (*all)[row].index(), LineRequestKind::ShowDetails};
    }
    ImGuiWindow* detail_window() { return window_titled("Log Details###" + view().detail_view.window_id); }
    // Wheels the detail window's text to its end.
    void scroll_details_down() {
        ImGuiWindow* w = detail_window();
        ASSERT_NE(w, nullptr);
        ui.mouse_move(centre(w));
        for (int i = 0; i < 40; ++i) {
            ui.wheel(-20.0f);
            frames(1);
        }
    }
};

TEST_F(LogTabWindows, DetailWindowGrowsWhenItsEndComesIntoView) {
    open_pods(250);
    ask_details(100);
    frames(2);
    const DetailLogView& d = view().detail_view;
    ASSERT_TRUE(d.open);
    ASSERT_TRUE(d.data);
    EXPECT_EQ(d.data->lines.size(), 100u);
    ASSERT_NE(detail_window(), nullptr);
    EXPECT_EQ(detail_window()->Size.x, 1000.0f);
    EXPECT_EQ(detail_window()->Size.y, 400.0f);
    frames(3);
    EXPECT_EQ(d.rows_to_show, 100u);  // "Loading" is below the visible part

    scroll_details_down();
    EXPECT_EQ(d.rows_to_show, 200u);
    ASSERT_EQ(d.data->lines.size(), 150u);
    EXPECT_EQ(d.data->lines.back()->content(), "line 249");
    ASSERT_TRUE(d.display);
    EXPECT_EQ(d.display->line_count(), 150u);

    // Opening on another line starts again at the top with 100 rows: at the top, "Loading" is out
    // of view, so nothing grows.
    ask_details(0);
    frames(4);
    EXPECT_EQ(d.start_row, 0u);
    EXPECT_EQ(d.rows_to_show, 100u);
    EXPECT_FALSE(d.scroll_to_top);
    EXPECT_EQ(d.data->lines.front()->content(), "line 0");
}

TEST_F(LogTabWindows, DetailWindowNearTheEndShowsTheRestWithoutLoading) {
    open_pods(50);
    ask_details(10);
    frames(2);
    const DetailLogView& d = view().detail_view;
    ASSERT_TRUE(d.data);
    EXPECT_EQ(d.data->lines.size(), 40u);
    scroll_details_down();
    EXPECT_EQ(d.rows_to_show, 100u);
    EXPECT_EQ(d.data->lines.size(), 40u);

    // Its close button clears the open flag; the data stays.
    view().detail_view.open = false;
    frames(2);
    EXPECT_TRUE(d.data);
    EXPECT_EQ(d.display->line_count(), 40u);
}

TEST_F(LogTabWindows, DetailTextShowsColoursAndKeepsTheReceivedText) {
    tab->load_k8s_logs(*ctx, corvane::testing::pod_request(), {}, {});
    ASSERT_TRUE(view().log_stream);
    svc->send("plain start");
    svc->send("status \x1b[31mfailed\x1b[0m now");
    ASSERT_TRUE(svc->wait_for_lines(2));
    frames(2);
    ask_details(0);
    frames(3);
    const DetailLogView& d = view().detail_view;
    ASSERT_TRUE(d.data);
    // Timestamp hidden, Pod and Container hidden: the content alone.
    EXPECT_EQ(d.data->text, "plain start\nstatus \x1b[31mfailed\x1b[0m now\n");
    ASSERT_TRUE(d.display);
    EXPECT_EQ(d.display->text, "plain start\nstatus failed now\n");
    std::optional<Color32> red;
    for (const DetailRun& r : d.display->runs)
        if (d.display->text.substr(r.begin, r.end - r.begin) == "failed") red = r.foreground;
    ASSERT_TRUE(red);
    ImGuiWindow* w = detail_window();
    ASSERT_NE(w, nullptr);
    const auto colors = ui.colors_in(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y));
    EXPECT_TRUE(colors.contains(corvane::testing::im_color(*red)));
    EXPECT_TRUE(colors.contains(corvane::testing::im_color(detail_window::default_text_color())));

    // Another theme gives the display again, for that theme.
    style::set_theme(style::Theme::Light);
    frames(2);
    EXPECT_FALSE(d.display->dark);
    style::set_theme(style::Theme::Dark);
}

// The detail text can be edited: what is typed shows in the window (in its default colour) and
// replaces the data's text until the data is built again.
TEST_F(LogTabWindows, DetailTextCanBeEdited) {
    tab->load_k8s_logs(*ctx, corvane::testing::pod_request(), {}, {});
    ASSERT_TRUE(view().log_stream);
    svc->send("status \x1b[31mfailed\x1b[0m now");
    ASSERT_TRUE(svc->wait_for_lines(1));
    frames(2);
    ask_details(0);
    frames(3);
    const DetailLogView& d = view().detail_view;
    ASSERT_TRUE(d.display);
    ImGuiWindow* w = detail_window();
    ASSERT_NE(w, nullptr);
    // Into the text, to its start, then type.
    ui.click(ImVec2(w->Pos.x + 40.0f, w->Pos.y + 45.0f));
    frames(2);
    ui.press(keys::Key::Home, keys::Mods::ctrl_only());
    frames(1);
    ui.type("> ");
    frames(2);
    EXPECT_EQ(d.display->text, "> status failed now\n");
    EXPECT_EQ(d.data->text, d.display->text);
    // The typed characters are drawn, and the colours of the rest stay.
    bool red_kept = false;
    for (const DetailRun& r : d.display->runs)
        red_kept = red_kept || (d.display->text.substr(r.begin, r.end - r.begin) == "failed" && r.foreground);
    EXPECT_TRUE(red_kept);
    const auto colors = ui.colors_in(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y));
    EXPECT_TRUE(colors.contains(corvane::testing::im_color(detail_window::default_text_color())));

    // Opening it again builds the text from the lines.
    ui.press(keys::Key::Escape);
    frames(1);
    ask_details(0);
    frames(3);
    EXPECT_EQ(d.display->text, "status failed now\n");
}

// Lines with colours, and one with a character beyond the basic plane, which the text field of the
// window cannot hold as it is.
const std::vector<std::string> kColouredLines = {
    "plain start",
    "status \x1b[31mfailed\x1b[0m now",
    "smile \xF0\x9F\x98\x80 \x1b[32mok\x1b[0m",
    "last \x1b[34mblue\x1b[0m",
};

// The foreground of the run that shows `piece`, none when no run shows it alone.
std::optional<std::optional<Color32>> colour_of(const DetailDisplay& d, std::string_view piece) {
    for (const DetailRun& r : d.runs)
        if (std::string_view(d.text).substr(r.begin, r.end - r.begin) == piece) return r.foreground;
    return std::nullopt;
}

// One character typed at the end of a line changes that line only: the other lines keep their
// text and colours, the typed character takes the default colour, and nothing is drawn below the
// last line.
TEST_F(LogTabWindows, DetailEditChangesOnlyWhatWasTyped) {
    tab->load_k8s_logs(*ctx, corvane::testing::pod_request(), {}, {});
    ASSERT_TRUE(view().log_stream);
    for (const std::string& l : kColouredLines) svc->send(l);
    ASSERT_TRUE(svc->wait_for_lines(kColouredLines.size()));
    frames(2);
    ask_details(0);
    frames(3);
    const DetailLogView& d = view().detail_view;
    ASSERT_TRUE(d.display);
    const std::string before = d.display->text;
    const size_t lines = d.display->line_count();
    ASSERT_EQ(lines, 4u);
    std::map<std::string, std::optional<Color32>> colours;
    for (const char* piece : {"failed", "ok", "blue"}) {
        ASSERT_TRUE(colour_of(*d.display, piece)) << piece;
        colours[piece] = *colour_of(*d.display, piece);
    }
    ImGuiWindow* w = detail_window();
    ASSERT_NE(w, nullptr);
    // The middle of the lowest glyph drawn in the window.
    const auto lowest_glyph = [&] {
        float y = 0.0f;
        for (const auto& g : ui.seen_glyphs(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y)))
            y = std::max(y, g.centre.y);
        return y;
    };
    const float last_line = lowest_glyph();
    ui.click(ImVec2(w->Pos.x + 40.0f, w->Pos.y + 45.0f));
    frames(2);
    // The end of the second line, then one character.
    ui.press(keys::Key::Home, keys::Mods::ctrl_only());
    frames(1);
    ui.press(keys::Key::Down);
    frames(1);
    ui.press(keys::Key::End);
    frames(1);
    ui.type("x");
    frames(2);

    std::string want = before;
    want.insert(want.find(" now\n") + 4, "x");
    EXPECT_EQ(d.display->text, want);
    EXPECT_EQ(d.data->text, d.display->text);
    EXPECT_EQ(d.display->line_count(), lines);
    for (const auto& [piece, colour] : colours) EXPECT_EQ(colour_of(*d.display, piece), colour) << piece;
    // The typed character in the default colour.
    EXPECT_EQ(colour_of(*d.display, "x"), std::optional<std::optional<Color32>>(std::in_place, std::nullopt));

    // Nothing drawn below the last line, which stays where it was.
    frames(1);
    EXPECT_EQ(lowest_glyph(), last_line);
}

// The keys that move the caret far (End, Ctrl+End) and typing there bring the caret into view: the
// window's text area scrolls to it, sideways and down, and back.
TEST_F(LogTabWindows, DetailViewFollowsTheCaret) {
    std::vector<std::string> lines;
    for (int i = 0; i < 60; ++i) lines.push_back(fmt::format("line {}", i));
    std::string long_line = "start";
    while (long_line.size() < 420) long_line += fmt::format(" word{}", long_line.size());
    lines[1] = long_line;
    open_pods(lines);
    ask_details(0);
    frames(3);
    ImGuiWindow* w = detail_window();
    ASSERT_NE(w, nullptr);
    ImGuiWindow* area = nullptr;
    for (ImGuiWindow* c : w->DC.ChildWindows)
        if (std::string_view(c->Name).find("##detail_scroll") != std::string_view::npos) area = c;
    ASSERT_NE(area, nullptr);
    ui.click(ImVec2(w->Pos.x + 40.0f, w->Pos.y + 45.0f));
    frames(2);
    ui.press(keys::Key::Home, keys::Mods::ctrl_only());
    frames(2);
    // Where the field drew its caret (the point it gives the input method: its left, its line's top).
    const auto caret_in_view = [&] {
        const ImVec2 caret(GImGui->PlatformImePos.x + 1.0f, GImGui->PlatformImePos.y);
        const ImRect view = area->InnerRect;
        return caret.x >= view.Min.x && caret.x <= view.Max.x && caret.y >= view.Min.y &&
               caret.y + GImGui->FontSize <= view.Max.y + 1.0f;
    };
    struct Step {
        const char* what;
        keys::Key key;
        keys::Mods mods;
        const char* typed;
        bool scrolled_x, scrolled_y;
    };
    const Step steps[] = {
        {"End of the long line, then a letter", keys::Key::End, {}, "x", true, false},
        {"back to its start", keys::Key::Home, {}, "", false, false},
        {"the end of the text", keys::Key::End, keys::Mods::ctrl_only(), "", false, true},
        {"its start", keys::Key::Home, keys::Mods::ctrl_only(), "", false, false},
    };
    ui.press(keys::Key::Down);
    frames(1);
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        ui.press(st.key, st.mods);
        frames(1);
        if (*st.typed) {
            ui.type(st.typed);
            frames(1);
        }
        frames(2);
        EXPECT_TRUE(caret_in_view());
        EXPECT_EQ(area->Scroll.x > 0.0f, st.scrolled_x);
        EXPECT_EQ(area->Scroll.y > 0.0f, st.scrolled_y);
    }
    EXPECT_NE(view().detail_view.display->text.find(long_line + "x\n"), std::string::npos);
}

// Text selected in the window reads on the selection fill, in both themes.
TEST_F(LogTabWindows, SelectedDetailTextStaysReadable) {
    tab->load_k8s_logs(*ctx, corvane::testing::pod_request(), {}, {});
    ASSERT_TRUE(view().log_stream);
    for (const std::string& l : kColouredLines) svc->send(l);
    svc->send("\x1b[37mwhite\x1b[0m \x1b[90mgrey\x1b[0m \x1b[33myellow\x1b[0m");
    ASSERT_TRUE(svc->wait_for_lines(kColouredLines.size() + 1));
    frames(2);
    ask_details(0);
    frames(3);
    for (const style::Theme theme : {style::Theme::Light, style::Theme::Dark}) {
        SCOPED_TRACE(theme == style::Theme::Light ? "light" : "dark");
        style::set_theme(theme);
        frames(2);
        ImGuiWindow* w = detail_window();
        ASSERT_NE(w, nullptr);
        ui.click(ImVec2(w->Pos.x + 40.0f, w->Pos.y + 45.0f));
        frames(2);
        ui.press(keys::Key::A, keys::Mods::ctrl_only());
        frames(2);
        const ImU32 fill = corvane::testing::im_color(style::current().visuals.selection.bg_fill);
        size_t selected = 0;
        for (const auto& g : ui.seen_glyphs(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y))) {
            if (g.under != fill) continue;
            ++selected;
            EXPECT_GE(color_util::contrast(util::color_of(g.colour), style::current().visuals.selection.bg_fill), 4.5f)
                << "glyph at " << g.centre.x << "," << g.centre.y;
        }
        // Every character of the lines but the blanks is in sight on the fill.
        size_t shown = 0;
        for (size_t i = 0; i < view().detail_view.display->text.size();) {
            const char32_t c = utf8::decode(view().detail_view.display->text, i);
            shown += c != U' ' && c != U'\n';
        }
        EXPECT_EQ(selected, shown);
        ui.press(keys::Key::Escape);
        frames(1);
        ask_details(0);
        frames(2);
    }
    style::set_theme(style::Theme::Dark);
}

TEST_F(LogTabWindows, EachTabHasItsOwnDetailAndBookmarksWindow) {
    open_pods(5);
    LogViewWrapper second(*ctx);
    second.load_k8s_logs(*ctx, corvane::testing::pod_request(), {}, {});
    svc->send("other");
    ASSERT_TRUE(svc->wait_for_lines(1));
    ask_details(1);
    view().bookmarks.open = true;
    second.log_view().bookmarks.open = true;
    const auto both = [&] {
        draw();
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("second", nullptr, ImGuiWindowFlags_NoSavedSettings);
        second.show(util::free_area(), *ctx);
        ImGui::End();
    };
    ui.frames(3, both);
    {
        auto all = second.log_view().log_stream->all_lines->read();
        second.log_view().open_details(0, *all, ColumnSeparatorConfig::default_());
    }
    ui.frames(2, both);
    ImGuiWindow* a = detail_window();
    ImGuiWindow* b = window_titled("Log Details###" + second.log_view().detail_view.window_id);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    ImGuiWindow* ba = window_titled("Bookmarks###" + view().bookmarks.window_id);
    ImGuiWindow* bb = window_titled("Bookmarks###" + second.log_view().bookmarks.window_id);
    ASSERT_NE(ba, nullptr);
    ASSERT_NE(bb, nullptr);
    EXPECT_NE(ba, bb);
    second.on_close(*ctx);
}

// The window drawn on its own, with its table at hand to find its cells.
class BookmarksWindow : public ::testing::Test {
protected:
    void SetUp() override {
        for (uint32_t i = 0; i < 40; ++i) {
            store.push_back(LogData::from_text(100 + i, fmt::format("line {}", i)));
            store.line(i).set_index(i);
        }
        view.open = true;
    }
    LogDataPtr draw(int n = 1) {
        LogDataPtr removed;
        ui.frames(n, [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ui.io().DisplaySize);
            ImGui::Begin("workspace", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_NoBringToFrontOnFocus);
            if (LogDataPtr r = bookmarks_window::show(view, util::free_area(), columns, table)) removed = r;
            ImGui::End();
        });
        return removed;
    }
    // Clicks at a point and draws the two frames a click takes.
    LogDataPtr click(ImVec2 at) {
        ui.click(at);
        LogDataPtr r = draw(1);
        if (LogDataPtr s = draw(1)) r = s;
        return r;
    }

    UiHarness ui;
    LineList store;
    BookmarksView view;
    LogDataTable table;
    std::vector<ColumnDef> columns = constants::default_columns(true);
};

TEST_F(BookmarksWindow, ListsTheLinesByPositionAndDeletes) {
    for (size_t pos : {30, 10, 20}) view.toogle_bookmark(store.at(pos));
    draw(3);
    ImGuiWindow* w = window_titled("Bookmarks###" + view.window_id);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Size.x, 900.0f);
    EXPECT_EQ(w->Size.y, 400.0f);
    EXPECT_EQ(table.first_visible_row, 0u);
    EXPECT_EQ(table.last_visible_row, 2u);

    // Shown: Actions, Line, Matches, Content. A click on a row's text asks for its details.
    const size_t want[] = {10, 20, 30};
    for (size_t row = 0; row < 3; ++row) {
        const auto cell = table.cell_rect(row, 3);
        ASSERT_TRUE(cell) << row;
        click(ImVec2(cell->min.x + 6, (cell->min.y + cell->max.y) / 2));
        ASSERT_TRUE(view.line_request) << row;
        EXPECT_EQ(view.line_request->line_id, 100 + want[row]);
        EXPECT_EQ(view.line_request->position, want[row]);
        EXPECT_EQ(view.line_request->kind, LineRequestKind::ShowDetails);
    }
    draw(1);
    EXPECT_FALSE(view.line_request);  // one frame only

    // The Actions cell: "Show in log", then "Delete bookmark".
    const auto actions = table.cell_rect(0, 0);
    ASSERT_TRUE(actions);
    bool shown_in_log = false;
    LogDataPtr removed;
    for (float x = actions->min.x + 2; x < actions->max.x && !removed; x += 3) {
        removed = click(ImVec2(x, (actions->min.y + actions->max.y) / 2));
        if (view.line_request && view.line_request->kind == LineRequestKind::ShowInLog) {
            EXPECT_FALSE(removed);
            EXPECT_EQ(view.line_request->line_id, 110u);
            shown_in_log = true;
        }
    }
    EXPECT_TRUE(shown_in_log);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->id(), 110u);
    view.toogle_bookmark(removed);
    EXPECT_FALSE(view.contains(110));
    draw(2);
    EXPECT_EQ(table.last_visible_row, 1u);
}

// Ticking a column in must not hand it the width of the long column that stood at its place, in
// this window as in the main table, also once the window was closed and opened again.
TEST_F(BookmarksWindow, ANewColumnDoesNotTakeTheWidthOfTheOneThatStoodThere) {
    for (uint32_t i = 0; i < 5; ++i) {
        LogDataPtr line = LogData::from_text(500 + i, "INFO " + std::string(400, 'x'));
        line->set_index(40 + i);
        view.toogle_bookmark(line);
    }
    draw(4);
    // Actions, Line, Matches, Content; the content is wider than the window.
    const auto content = table.cell_rect(0, 3);
    ASSERT_TRUE(content);
    ASSERT_GT(content->max.x - content->min.x, 400.0f);

    for (ColumnDef& c : columns)
        if (c.kind == LogColumn::Timestamp()) c.visible = true;
    for (int reopen = 0; reopen < 2; ++reopen) {
        SCOPED_TRACE(reopen ? "reopened" : "ticked");
        draw(4);
        const auto stamp = table.cell_rect(0, 3);
        const auto text = table.cell_rect(0, 4);
        ASSERT_TRUE(stamp);
        ASSERT_TRUE(text) << "the content is still in view";
        EXPECT_LT(stamp->max.x - stamp->min.x, 300.0f);
        const ImGuiWindow* w = window_titled("Bookmarks###" + view.window_id);
        ASSERT_NE(w, nullptr);
        EXPECT_LT(text->min.x, w->Pos.x + w->Size.x - 300.0f);
        view.open = false;
        draw(2);
        view.open = true;
    }
}

TEST_F(BookmarksWindow, WithoutBookmarksOnlyTheHint) {
    view.line_request = LineRequest{};
    draw(2);
    ASSERT_NE(window_titled("Bookmarks###" + view.window_id), nullptr);
    EXPECT_FALSE(table.first_visible_row);
    EXPECT_FALSE(view.line_request);
    // Closed: nothing drawn, nothing asked.
    view.open = false;
    view.toogle_bookmark(store.at(1));
    EXPECT_FALSE(draw(2));
    EXPECT_FALSE(table.first_visible_row);
}

TEST_F(LogTabWindows, SaveRequestWritesTheTabAfterTheFrame) {
    tab->load_k8s_logs(*ctx, corvane::testing::pod_request(), {}, {});
    ASSERT_TRUE(view().log_stream);
    for (int i = 0; i < 20; ++i)
        svc->send(fmt::format("line {}", i), FieldSet::make(Json{{"Pod", "web"}, {"Container", "app"}}));
    ASSERT_TRUE(svc->wait_for_lines(20));
    frames(2);
    view().add_saved_search(config::default_saved_searches()[0]);
    ASSERT_TRUE(FakeKubeSvc::wait_until([&] { return view().log_stream->search_svc->read()->searches.size() == 1; }));
    {
        auto all = view().log_stream->all_lines->read();
        view().bookmarks.toogle_bookmark(all->at(3));
        view().bookmarks.toogle_bookmark(all->at(17));
    }
    ctx->config->column_separator = ColumnSeparatorConfig{SeparatorType::Semicolon, 1};
    corvane::testing::TempDir dir;
    const auto path = dir / "tab.log";
    int asked = 0;
    view().save_view.ask_path = [&] {
        ++asked;
        return std::optional<std::string>(path.string());
    };
    view().request_save();
    frames(1);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(view().save_requested);
    save_log_data_view::wait_for_saves();

    const std::string text = corvane::testing::read_file(path);
    const size_t body = text.find("# END_METADATA\n");
    ASSERT_NE(body, std::string::npos);
    auto m = saved_file_metadata::decode_header_text(text.substr(22, body - 22));
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->bookmarks);
    std::vector<uint64_t> marks = *m->bookmarks;
    std::sort(marks.begin(), marks.end());
    EXPECT_EQ(marks, (std::vector<uint64_t>{3, 17}));
    EXPECT_EQ(m->column_separator, (ColumnSeparatorConfig{SeparatorType::Semicolon, 1}));
    ASSERT_TRUE(m->searches);
    EXPECT_EQ(m->searches->size(), 1u);
    EXPECT_NE(text.find("# END_METADATA\n;web;app;line 0\n;web;app;line 1\n"), std::string::npos);

    // A request without a pipeline does nothing.
    LogViewWrapper empty(*ctx);
    empty.log_view().save_view.ask_path = view().save_view.ask_path;
    empty.log_view().request_save();
    ui.frames(1, [&] {
        ImGui::Begin("empty", nullptr, ImGuiWindowFlags_NoSavedSettings);
        empty.show(util::free_area(), *ctx);
        ImGui::End();
    });
    EXPECT_EQ(asked, 1);
    empty.on_close(*ctx);
}

// Without GTK no save chooser can be shown: Save says so, with the reason, in a notification.
TEST_F(LogTabWindows, SaveWithoutAChooserSaysWhy) {
    tab->load_k8s_logs(*ctx, corvane::testing::pod_request(), {}, {});
    ASSERT_TRUE(view().log_stream);
    const std::string why = "File choosers need GTK 3: it could not be loaded (libgtk-3.so.0: no such file)";
    view().save_view.ask_path = [&]() -> Result<std::optional<std::string>> { return fail(why); };
    view().request_save();
    frames(1);
    EXPECT_FALSE(view().save_requested);
    const auto& items = ctx->toasts.items();
    const auto told = std::find_if(items.begin(), items.end(), [&](const Toast& t) { return t.text == why; });
    ASSERT_NE(told, items.end());
    EXPECT_EQ(told->kind, ToastKind::Error);
}

}  // namespace
