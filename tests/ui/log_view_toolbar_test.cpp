// The log view's toolbar: the search field in both modes, its focus and emptying, the toggles and
// the requests it hands back to the frame.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "log_capture.hpp"
#include "log_tab_fixture.hpp"
#include "core/text/color_util.hpp"
#include "core/text/regex.hpp"

using namespace corvane;
using corvane::testing::FakeKubeSvc;
using corvane::testing::LogCapture;
using keys::Key;

namespace {

class Toolbar : public corvane::testing::LogTabFixture {
protected:
    // Ctrl+F with the pointer over the view, the text typed, then Enter.
    void type_search(const std::string& text) {
        point_at_table();
        ui.press(Key::F, keys::Mods::ctrl_only());
        frames(2);
        ui.type(text);
        frames(1);
        ui.press(Key::Enter);
        frames(2);
    }

    // Draws the toolbar alone, `n` frames, and gathers what it handed back.
    struct Handed {
        bool clear = false;
        bool saved = false;
        std::optional<SavedSearch> picked;
    };
    Handed toolbar_frames(int n, bool save_request = false) {
        Handed h;
        ui.frames(n, [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ui.io().DisplaySize);
            ImGui::Begin("toolbar_host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            ToolbarFrame f;
            f.save_request = save_request;
            f.search_svc = view().log_stream->search_svc;
            f.search_field_id = "search_box_1";
            view().show_toolbar(util::free_area(), *ctx, f);
            h.clear |= f.clear_request;
            h.saved |= f.saved;
            if (f.picked_saved_search) h.picked = f.picked_saved_search;
            ImGui::End();
        });
        return h;
    }
    bool click_in_toolbar(std::string_view name, Handed* handed = nullptr) {
        const std::optional<util::Area> a = item_probe::find(name);
        if (!a) return false;
        ui.click(center(*a));
        const Handed h = toolbar_frames(2);
        if (handed != nullptr) *handed = h;
        return true;
    }
};

TEST(SearchPattern, TypedTextBecomesAPattern) {
    struct Case {
        std::string text;
        SearchMode mode;
        std::string want;
    };
    const Case cases[] = {
        {"a.b", SearchMode::CaseInsensitive, "(?i)a\\.b"},
        {"\\", SearchMode::CaseInsensitive, "(?i)\\\\"},
        {"plain words", SearchMode::CaseInsensitive, "(?i)plain words"},
        {"\\+*?^$()[]{}|.", SearchMode::CaseInsensitive, "(?i)\\\\\\+\\*\\?\\^\\$\\(\\)\\[\\]\\{\\}\\|\\."},
        {"a.b(", SearchMode::Regex, "a.b("},
    };
    for (const auto& c : cases) EXPECT_EQ(LogView::search_pattern(c.text, c.mode), c.want) << c.text;

    // Escaped, any text matches itself in any case, and nothing else.
    for (const std::string text : {"a.b", "x(y", "[E]rror {1}", "\\d+", "^$|", "Ünïcödé.*"}) {
        const Result<Regex> re = Regex::compile(LogView::search_pattern(text, SearchMode::CaseInsensitive));
        ASSERT_TRUE(re) << text;
        EXPECT_TRUE(re->is_match("-- " + text + " --")) << text;
    }
    const Regex re = *Regex::compile(LogView::search_pattern("a.b", SearchMode::CaseInsensitive));
    EXPECT_TRUE(re.is_match("A.B"));
    EXPECT_FALSE(re.is_match("aXb"));
}

TEST_F(Toolbar, TypedSearchesInBothModes) {
    open_pods({"A.B", "aXb", "x(y", "back\\slash"});
    struct Case {
        SearchMode mode;
        std::string text;
        std::vector<std::string> want_found;
    };
    const Case cases[] = {
        {SearchMode::CaseInsensitive, "a.b", {"A.B"}},
        {SearchMode::Regex, "a.b", {"aXb"}},
        {SearchMode::CaseInsensitive, "(", {"x(y"}},
        {SearchMode::CaseInsensitive, "\\", {"back\\slash"}},
    };
    for (const auto& c : cases) {
        view().search_mode = c.mode;
        const size_t before = search_svc().read()->searches.size();
        type_search(c.text);
        EXPECT_EQ(view().search_text, "") << c.text;
        ASSERT_TRUE(FakeKubeSvc::wait_until([&] { return search_svc().read()->searches.size() == before + 1; }))
            << c.text;
        const SearchPtr s = search_svc().read()->searches.back();
        EXPECT_EQ(s->name(), c.text);  // the name is the text as typed
        EXPECT_EQ(s->regex().as_str(), LogView::search_pattern(c.text, c.mode));
        ASSERT_TRUE(FakeKubeSvc::wait_until([&] { return found(s).size() == c.want_found.size(); })) << c.text;
        EXPECT_EQ(found(s), c.want_found) << c.text;
    }
}

// A pattern that does not compile starts no search: the reason shows beside the field, and the
// field keeps the text and takes the keys again, so that the text is corrected and sent.
TEST_F(Toolbar, AnInvalidPatternIsRefusedWithItsReasonAndStaysToBeCorrected) {
    open_pods({"line 1 done", "user=u2 in"});
    view().search_mode = SearchMode::Regex;
    struct Case {
        std::string typed;
        std::string correction;
        std::string found;
    };
    const Case cases[] = {{"line (1", ")", "line 1 done"}, {"user=(u1|u2", ")", "user=u2 in"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        LogCapture log;
        const size_t before = search_svc().read()->searches.size();
        type_search(c.typed);
        // The user's typo, told beside the field, is only noted in the log.
        EXPECT_NE(log.text().find("debug Failed to search: "), std::string::npos) << log.text();
        EXPECT_EQ(log.text().find("error Failed to search"), std::string::npos) << log.text();
        EXPECT_EQ(view().search_text, c.typed);
        ASSERT_TRUE(view().search_failure);
        EXPECT_NE(view().search_failure->reason.find("missing )"), std::string::npos) << view().search_failure->reason;
        EXPECT_TRUE(shown("toolbar/search_refusal"));
        frames(3);
        EXPECT_TRUE(shown("toolbar/search_refusal"));
        EXPECT_EQ(search_svc().read()->searches.size(), before);

        // The keys go on at the end of the kept text; once it changed, the reason goes.
        ui.type(c.correction);
        frames(2);
        EXPECT_EQ(view().search_text, c.typed + c.correction);
        EXPECT_FALSE(shown("toolbar/search_refusal"));
        ui.press(Key::Enter);
        frames(2);
        EXPECT_EQ(view().search_text, "");
        EXPECT_FALSE(view().search_failure);
        ASSERT_TRUE(FakeKubeSvc::wait_until([&] { return search_svc().read()->searches.size() == before + 1; }));
        const SearchPtr s = search_svc().read()->searches.back();
        EXPECT_EQ(s->name(), c.typed + c.correction);
        ASSERT_TRUE(FakeKubeSvc::wait_until([&] { return found(s).size() == 1; }));
        EXPECT_EQ(found(s), std::vector<std::string>{c.found});
    }
    EXPECT_EQ(ctx->toasts.size(), 0u);
}

// A refused text is not emptied when the field takes focus again, by a click or Ctrl+F; emptied
// by the user, the field goes back to starting empty.
TEST_F(Toolbar, ARefusedTextSurvivesFocus) {
    open_pods({"x"});
    view().search_mode = SearchMode::Regex;
    type_search("(");
    ASSERT_TRUE(view().search_failure);
    ui.click(ImVec2(600, 500));
    frames(2);
    ASSERT_TRUE(click("toolbar/search_field"));
    EXPECT_EQ(view().search_text, "(");
    ui.click(ImVec2(600, 500));
    frames(2);
    point_at_table();
    ui.press(Key::F, keys::Mods::ctrl_only());
    frames(2);
    EXPECT_EQ(view().search_text, "(");
    ui.press(Key::Backspace);
    frames(2);
    EXPECT_EQ(view().search_text, "");
    EXPECT_FALSE(view().search_failure);
    ui.type("abc");
    frames(1);
    ui.click(ImVec2(600, 500));
    frames(2);
    ASSERT_TRUE(click("toolbar/search_field"));
    EXPECT_EQ(view().search_text, "");
}

TEST_F(Toolbar, CtrlFFocusesTheFieldAndFocusEmptiesIt) {
    open_pods({"x"});
    // Ctrl+F gives the field the keys: typed text lands in it.
    view().search_text = "old";
    point_at_table();
    ui.press(Key::F, keys::Mods::ctrl_only());
    frames(2);
    EXPECT_EQ(view().search_text, "");
    ui.type("new");
    frames(1);
    EXPECT_EQ(view().search_text, "new");

    // Leaving without Enter submits nothing and keeps the text.
    ui.click(ImVec2(600, 500));
    frames(2);
    ui.type("zzz");
    frames(1);
    EXPECT_EQ(view().search_text, "new");
    frames(3);
    EXPECT_TRUE(search_svc().read()->searches.empty());

    // Clicking into a field that holds text empties it; Enter on the empty field does nothing.
    ASSERT_TRUE(click("toolbar/search_field"));
    EXPECT_EQ(view().search_text, "");
    LogCapture log;
    ui.press(Key::Enter);
    frames(3);
    EXPECT_TRUE(search_svc().read()->searches.empty());
    EXPECT_EQ(log.text().find("Failed to search"), std::string::npos);
}

TEST_F(Toolbar, UndoInAFieldThatFocusEmptiedKeepsItWorking) {
    open_pods({"x"});
    // Typed, left without Enter, then clicked again: the field is emptied and starts afresh.
    ASSERT_TRUE(click("toolbar/search_field"));
    ui.type("abcdef");
    frames(1);
    ui.click(ImVec2(600, 500));
    frames(2);
    ASSERT_EQ(view().search_text, "abcdef");
    ASSERT_TRUE(click("toolbar/search_field"));
    ASSERT_EQ(view().search_text, "");
    // Nothing to undo in the emptied field; typing goes on as usual.
    ui.press(Key::Z, keys::Mods::ctrl_only());
    frames(2);
    EXPECT_EQ(view().search_text, "");
    ui.type("q");
    frames(2);
    EXPECT_EQ(view().search_text, "q");
}

TEST_F(Toolbar, ControlsShownAndTheirEffects) {
    open_pods({"x"});
    toolbar_frames(2);
    for (const char* name : {"toolbar/select_columns", "toolbar/save", "toolbar/clear", "toolbar/follow",
                             "toolbar/bookmarks", "toolbar/saved_searches", "toolbar/search_field",
                             "toolbar/case_insensitive", "toolbar/regex"})
        EXPECT_TRUE(shown(name)) << name;
    // Nothing counted yet, no column set: these are absent.
    for (const char* name : {"toolbar/timeline", "toolbar/facets", "toolbar/custom_column_sets"})
        EXPECT_FALSE(shown(name)) << name;

    // Following: switching it off raises nothing, switching it on raises the one-shot jump.
    ASSERT_TRUE(view().follow_bottom);
    ASSERT_TRUE(click_in_toolbar("toolbar/follow"));
    EXPECT_FALSE(view().follow_bottom);
    EXPECT_FALSE(view().scroll_to_bottom_request);
    ASSERT_TRUE(click_in_toolbar("toolbar/follow"));
    EXPECT_TRUE(view().follow_bottom);
    EXPECT_EQ(view().scroll_to_bottom_request, true);

    ASSERT_TRUE(click_in_toolbar("toolbar/bookmarks"));
    EXPECT_TRUE(view().bookmarks.open);
    ASSERT_TRUE(click_in_toolbar("toolbar/regex"));
    EXPECT_EQ(view().search_mode, SearchMode::Regex);
    ASSERT_TRUE(click_in_toolbar("toolbar/case_insensitive"));
    EXPECT_EQ(view().search_mode, SearchMode::CaseInsensitive);

    // Clear and save are handed back; Ctrl+S saves too.
    Handed h;
    ASSERT_TRUE(click_in_toolbar("toolbar/clear", &h));
    EXPECT_TRUE(h.clear);
    EXPECT_FALSE(h.saved);
    ASSERT_TRUE(click_in_toolbar("toolbar/save", &h));
    EXPECT_TRUE(h.saved);
    EXPECT_FALSE(h.clear);
    EXPECT_TRUE(toolbar_frames(1, true).saved);
    EXPECT_FALSE(toolbar_frames(1).saved);
}

TEST_F(Toolbar, TimelineFacetAndColumnSetButtonsAppearWithTheirData) {
    open_pods();
    svc->send("stamped", {}, from_nanos(int64_t(1'714'557'600) * 1'000'000'000));
    ASSERT_TRUE(svc->wait_for_lines(1));
    ASSERT_TRUE(FakeKubeSvc::wait_until([&] { return !search_svc().read()->minutes.empty(); }));
    search_svc().read()->facet_data.write()->inc_facet("Pod", "a");
    CustomColumnConfig set;
    set.name = "levels";
    ctx->config->custom_column_config = std::map<std::string, CustomColumnConfig>{{"k", set}};
    toolbar_frames(2);
    EXPECT_TRUE(shown("toolbar/timeline"));
    EXPECT_TRUE(shown("toolbar/facets"));
    EXPECT_TRUE(shown("toolbar/custom_column_sets"));

    ASSERT_TRUE(click_in_toolbar("toolbar/timeline"));
    EXPECT_TRUE(view().show_timeline);
    ASSERT_TRUE(click_in_toolbar("toolbar/facets"));
    EXPECT_TRUE(search_svc().read()->facet_view_shown);
    ASSERT_TRUE(click_in_toolbar("toolbar/facets"));
    EXPECT_FALSE(search_svc().read()->facet_view_shown);

    // A column set without facets empties the counts: a shown pane keeps its button until closed.
    ASSERT_TRUE(click_in_toolbar("toolbar/facets"));
    search_svc().read()->facet_data.write()->facets.clear();
    toolbar_frames(1);
    ASSERT_TRUE(click_in_toolbar("toolbar/facets"));
    EXPECT_FALSE(search_svc().read()->facet_view_shown);
    toolbar_frames(1);
    EXPECT_FALSE(shown("toolbar/facets"));

    // An empty map of sets takes the button away again.
    ctx->config->custom_column_config->clear();
    toolbar_frames(1);
    EXPECT_FALSE(shown("toolbar/custom_column_sets"));
}

TEST_F(Toolbar, ClearInTheTabEmptiesTheTable) {
    open_pods({"a", "b", "c"});
    ASSERT_TRUE(click("toolbar/clear"));
    EXPECT_EQ(LogView::get_row_count(view().log_stream), 0u);
    // The toolbar stays while the store is empty.
    frames(1);
    EXPECT_TRUE(shown("toolbar/clear"));
}

TEST_F(Toolbar, TheRowEndsBeforeTheTableWithOrWithoutChips) {
    open_pods({"x"});
    const std::optional<util::Area> button = item_probe::find("toolbar/save");
    const std::optional<util::Area> cell = view().table.cell_rect(0, 0);
    ASSERT_TRUE(button && cell);
    // The separator under the row and the table start below the row's controls.
    EXPECT_GT(cell->min.y, button->max.y + 1.0f);

    // The first chip changes nothing below the row.
    TabSender tx = search_svc().read()->sender();
    ASSERT_TRUE(tx.search(std::nullopt, "x", "x", std::nullopt));
    ASSERT_TRUE(wait_for_search("x"));
    frames(2);
    ASSERT_TRUE(shown("chip/x"));
    EXPECT_EQ(view().table.cell_rect(0, 0)->min.y, cell->min.y);
}

TEST_F(Toolbar, ATabWithoutPipelineHasNoToolbar) {
    frames(2);
    EXPECT_FALSE(view().log_stream);
    EXPECT_FALSE(shown("toolbar/save"));
    EXPECT_FALSE(shown("toolbar/search_field"));
}

// Text selected in the search field, and in the fields of the row's menus, reads on the fill it is
// selected on, in both themes.
TEST_F(Toolbar, SelectedTextInTheFieldsStaysReadable) {
    open_pods({"x"});
    const auto check = [&](std::string_view field, const char* typed) {
        SCOPED_TRACE(field);
        ASSERT_TRUE(click(field));
        ui.type(typed);
        frames(1);
        ui.press(Key::A, keys::Mods::ctrl_only());
        frames(2);
        const std::optional<util::Area> a = item_probe::find(field);
        ASSERT_TRUE(a);
        size_t seen = 0;
        for (const auto& g : ui.seen_glyphs(a->min, a->max)) {
            ++seen;
            EXPECT_NE(g.under, 0u);
            EXPECT_GE(color_util::contrast(util::color_of(g.colour), util::color_of(g.under)), 4.5f) << g.centre.x;
        }
        EXPECT_GE(seen, std::string_view(typed).size() - 1);
    };
    for (const style::Theme theme : {style::Theme::Light, style::Theme::Dark}) {
        SCOPED_TRACE(theme == style::Theme::Light ? "light" : "dark");
        style::set_theme(theme);
        frames(2);
        check("toolbar/search_field", "error here");
        ui.press(Key::Escape);
        frames(2);
        ASSERT_TRUE(click("toolbar/saved_searches"));
        frames(1);
        check("saved_searches/filter", "name");
        ui.press(Key::Escape);
        frames(2);
    }
    style::set_theme(style::Theme::Dark);
}

TEST_F(Toolbar, MenusOpenBelowTheirButtonAndCloseOnEscape) {
    open_pods({"x"});
    ASSERT_TRUE(click("toolbar/select_columns"));
    EXPECT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
    ui.press(Key::Escape);
    frames(2);
    EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));

    // A click inside the menu closes it too; a drag inside it does not.
    ASSERT_TRUE(click("toolbar/select_columns"));
    frames(1);  // a menu takes its size in its second frame
    ASSERT_FALSE(GImGui->OpenPopupStack.empty());
    const ImRect menu = GImGui->OpenPopupStack.back().Window->Rect();
    ASSERT_GT(ImLengthSqr(menu.GetSize()), 2.0f * 12.0f * 12.0f);
    ui.mouse_move(ImVec2(menu.Min.x + 2.0f, menu.Min.y + 2.0f));
    frames(1);
    ui.mouse_down();
    frames(1);
    ui.mouse_move(ImVec2(menu.Max.x - 2.0f, menu.Max.y - 2.0f));
    frames(1);
    ui.mouse_up();
    frames(2);
    EXPECT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
    ui.click(menu.GetCenter());
    frames(3);
    EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
}

}  // namespace
