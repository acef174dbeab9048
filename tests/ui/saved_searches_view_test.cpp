// The saved-searches panel in the toolbar's pop-up: filtering, picking a search for the tab,
// renaming, the default mark and deletion, all in the shared configuration.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "log_tab_fixture.hpp"
#include "ui/log_tab/saved_searches_view.hpp"
#include "ui/shell/style.hpp"

using namespace corvane;
using corvane::testing::FakeKubeSvc;
using keys::Key;

namespace {

class SavedSearches : public corvane::testing::LogTabFixture {
protected:
    void SetUp() override {
        LogTabFixture::SetUp();
        // The built-in "Errors" and "Warnings", and two entries with one name.
        auto& list = ctx->config->saved_searches;
        list = config::default_saved_searches();
        for (int i = 0; i < 2; ++i)
            list.push_back(SavedSearch{Uuid::new_v4(), "Dup", *Regex::compile("dup"), Color32::rgb(1, 2, 3)});
    }
    bool panel_open() { return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel); }
    void open_panel() {
        ASSERT_TRUE(click("toolbar/saved_searches"));
        // The panel settles: its table's scroll bar shows from its second frame on.
        frames(2);
        ASSERT_TRUE(panel_open());
        ASSERT_TRUE(shown("saved_searches/filter"));
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& s : ctx->config->saved_searches) out.push_back(s.name);
        return out;
    }
};

TEST(SavedSearchFilter, NameContainsTheFilterIgnoringCase) {
    struct Case {
        std::string name, filter;
        bool want;
    };
    const Case cases[] = {
        {"Errors", "ERR", true},           {"Warnings", "ERR", false},   {"Errors", "", true},
        {"Ошибки сети", "ОШИБ", true},     {"x\xff" "y", "\xff", true},
        {"abc", "abcd", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SavedSearchesView::name_matches(c.name, c.filter), c.want) << c.name;
}

TEST_F(SavedSearches, FilterKeepsMatchingNamesOnly) {
    open_pods({"x"});
    open_panel();
    for (const char* n : {"Errors", "Warnings", "Dup"})
        EXPECT_TRUE(shown(std::string("saved_searches/") + n + "/link")) << n;
    ASSERT_TRUE(click("saved_searches/filter"));
    ui.type("ERR");
    frames(2);
    EXPECT_EQ(view().saved_search_filter, "ERR");
    EXPECT_TRUE(shown("saved_searches/Errors/link"));
    EXPECT_FALSE(shown("saved_searches/Warnings/link"));
    // Clicks inside leave the panel open; the filter stays with the tab when it closes.
    EXPECT_TRUE(panel_open());
    ui.press(Key::Escape);
    frames(2);
    EXPECT_FALSE(panel_open());
    EXPECT_EQ(view().saved_search_filter, "ERR");
}

TEST_F(SavedSearches, PickingRunsTheSearchInTheTabAndClosesThePanel) {
    open_pods({"a warn b", "c"});
    open_panel();
    const SavedSearch before = ctx->config->saved_searches[1];
    ASSERT_TRUE(click("saved_searches/Warnings/link"));
    EXPECT_FALSE(panel_open());
    ASSERT_TRUE(wait_for_search("Warnings"));
    const SearchPtr live = live_search("Warnings");
    EXPECT_NE(live->id(), before.id);
    EXPECT_EQ(live->regex().as_str(), before.query.as_str());
    EXPECT_EQ(live->color(), before.color);
    EXPECT_EQ(ctx->config->saved_searches[1], before);
    ASSERT_TRUE(FakeKubeSvc::wait_until([&] { return found(live).size() == 1; }));
}

TEST_F(SavedSearches, RenameDefaultMarkAndDelete) {
    open_pods({"x"});
    open_panel();
    auto& list = ctx->config->saved_searches;

    // Rename mode: the link gives way to a colour button and a name field; Enter ends it.
    ASSERT_TRUE(click("saved_searches/Errors/edit"));
    EXPECT_TRUE(list[0].editing);
    frames(1);
    EXPECT_FALSE(shown("saved_searches/Errors/link"));
    ASSERT_TRUE(click("saved_searches/Errors/name_field"));
    ui.press(Key::End);
    frames(1);
    ui.type("!");
    frames(1);
    EXPECT_EQ(list[0].name, "Errors!");  // written at once
    ui.press(Key::Enter);
    frames(2);
    EXPECT_FALSE(list[0].editing);
    EXPECT_TRUE(shown("saved_searches/Errors!/link"));
    // The button leaves rename mode too.
    ASSERT_TRUE(click("saved_searches/Errors!/edit"));
    EXPECT_TRUE(list[0].editing);
    ASSERT_TRUE(click("saved_searches/Errors!/edit"));
    EXPECT_FALSE(list[0].editing);

    // The default mark flips.
    EXPECT_FALSE(list[1].default_);
    ASSERT_TRUE(click("saved_searches/Warnings/default"));
    EXPECT_TRUE(list[1].default_);
    ASSERT_TRUE(click("saved_searches/Warnings/default"));
    EXPECT_FALSE(list[1].default_);

    // Deleting one of two entries with the same name removes exactly that one.
    const Uuid second_dup = list[3].id;
    view().saved_search_filter = "dup";  // both rows in view, without a scroll bar from the next frame on
    frames(2);
    ASSERT_TRUE(click("saved_searches/Dup/delete"));  // the row drawn last: the second
    EXPECT_EQ(names(), (std::vector<std::string>{"Errors!", "Warnings", "Dup"}));
    EXPECT_NE(list[2].id, second_dup);
    EXPECT_TRUE(panel_open());
    view().saved_search_filter.clear();
    frames(2);

    // Rename mode outlives the pop-up.
    ASSERT_TRUE(click("saved_searches/Warnings/edit"));
    ui.press(Key::Escape);
    frames(2);
    open_panel();
    EXPECT_TRUE(shown("saved_searches/Warnings/name_field"));
}

// A text field that takes focus again keeps its undo history: it must never be another entry's.
TEST_F(SavedSearches, UndoNeverReachesAnotherEntrysName) {
    auto& list = ctx->config->saved_searches;
    list.clear();
    for (const char* n : {"First", "Warnings", "Dup"})
        list.push_back(SavedSearch{Uuid::new_v4(), n, *Regex::compile("x"), Color32::rgb(1, 2, 3)});
    open_pods({"x"});
    open_panel();
    auto type_at_end = [&](const std::string& field, const std::string& text) {
        ASSERT_TRUE(click(field));
        ui.press(Key::End);
        frames(1);
        ui.type(text);
        frames(1);
    };
    auto undo = [&] {
        ui.press(Key::Z, keys::Mods::ctrl_only());
        frames(2);
    };

    // "Warnings" renamed; then an entry above it goes, and "Dup" moves into its row.
    ASSERT_TRUE(click("saved_searches/Warnings/edit"));
    frames(1);
    type_at_end("saved_searches/Warnings/name_field", "xyz");
    ui.press(Key::Enter);
    frames(2);
    ASSERT_EQ(list[1].name, "Warningsxyz");
    ASSERT_TRUE(click("saved_searches/First/delete"));
    frames(1);
    ASSERT_TRUE(click("saved_searches/Dup/edit"));
    frames(1);
    ASSERT_TRUE(click("saved_searches/Dup/name_field"));
    undo();  // nothing of its own to undo
    type_at_end("saved_searches/Dup/name_field", "Q");
    ui.press(Key::Enter);
    frames(2);
    EXPECT_EQ(list[1].name, "DupQ");
    EXPECT_EQ(list[0].name, "Warningsxyz");
}

TEST_F(SavedSearches, TheButtonTogglesThePanelAndAClickOutsideClosesIt) {
    open_pods({"x"});
    open_panel();
    ASSERT_TRUE(click("toolbar/saved_searches"));
    EXPECT_FALSE(panel_open());
    open_panel();
    ui.click(ImVec2(800, 600));
    frames(2);
    EXPECT_FALSE(panel_open());

    // An empty list still has its filter field.
    ctx->config->saved_searches.clear();
    open_panel();
}

}  // namespace

// The tooltip of the default mark keeps the text colour: the mark's yellow cannot be read on the
// light theme's tooltip.
TEST_F(SavedSearches, TheDefaultMarksTooltipIsReadable) {
    style::set_theme(style::Theme::Light);
    open_pods({"x"});
    ctx->config->saved_searches[0].default_ = true;
    open_panel();
    const auto mark = item_probe::find("saved_searches/Errors/default");
    ASSERT_TRUE(mark);
    ui.mouse_move(ImVec2((mark->min.x + mark->max.x) / 2, (mark->min.y + mark->max.y) / 2));
    frames(2);
    ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_TRUE(tip != nullptr && tip->Active);
    const auto colours = ui.colors_in(tip->Pos, ImVec2(tip->Pos.x + tip->Size.x, tip->Pos.y + tip->Size.y));
    EXPECT_TRUE(colours.contains(corvane::testing::im_color(Color32::rgb(41, 41, 41))));
    EXPECT_FALSE(colours.contains(corvane::testing::im_color(Color32::rgb(226, 224, 102))));
    // The mark itself stays yellow.
    EXPECT_TRUE(ui.colors_in(mark->min, mark->max).contains(corvane::testing::im_color(Color32::rgb(226, 224, 102))));
    style::set_theme(style::Theme::Dark);
}
