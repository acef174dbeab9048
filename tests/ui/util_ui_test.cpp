/*
 * Tests the shared UI helpers against a UiHarness. It covers body font size and row height taken
 * from the active style, placement rectangles for centred and bottom-right windows, whether the
 * pointer lies over a window's free area, icon fonts and colours, icon-button clicks, and
 * rich-text layout and contrast. Most tests draw the same lambda over two or more frames, so sizes
 * and hover state from one frame are in effect in the next. They then read values the lambda
 * captured, or the harness's draw data.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <set>

#include "core/text/color_util.hpp"
#include "ui/shell/rich_text.hpp"
#include "ui/shell/style.hpp"
#include "ui_harness.hpp"
#include "ui/shell/util_ui.hpp"

using namespace corvane;
using corvane::testing::im_color;
using corvane::testing::UiHarness;

TEST(UtilUi, RowHeightFollowsTheBodyTextSize) {
    UiHarness h({.fonts = false});
    // With the dark style's Body entry the body size is 12, and the row height is 1.4 times that:
    // 12 × 1.4 = 16.8.
    EXPECT_FLOAT_EQ(util::get_body_font_size(), 12.0f);
    EXPECT_FLOAT_EQ(util::get_row_height(), 16.8f);

    style::Style no_body = style::dark_style();
    no_body.text_styles.erase(style::TextStyle::Body);
    style::set_styles(no_body, no_body);
    // With no Body text style the size falls back to 14, which gives 14 × 1.4 = 19.6.
    EXPECT_FLOAT_EQ(util::get_body_font_size(), 14.0f);
    EXPECT_FLOAT_EQ(util::get_row_height(), 19.6f);
}

TEST(UtilUi, WindowPlacements) {
    UiHarness h({.display = ImVec2(1600, 800), .fonts = false});
    h.frame([&] {
        // Centred on a 1600x800 display: (1600 − 1000) / 2 = 300 and (800 − 400) / 2 = 200, and
        // the size is kept.
        auto c = util::get_wnd_center_pos(ImVec2(1000, 400));
        EXPECT_FLOAT_EQ(c.pos.x, 300);
        EXPECT_FLOAT_EQ(c.pos.y, 200);
        EXPECT_FLOAT_EQ(c.size.x, 1000);

        // In an area ending at (1500, 750), the window is 900x400 and sits 10 pixels from the
        // right edge and 40 from the bottom.
        auto b = util::get_wnd_bottom_right_pos(util::Area{ImVec2(100, 50), ImVec2(1500, 750)});
        EXPECT_FLOAT_EQ(b.size.x, 900);
        EXPECT_FLOAT_EQ(b.size.y, 400);
        EXPECT_FLOAT_EQ(b.pos.x, 1500 - 900 - 10);
        EXPECT_FLOAT_EQ(b.pos.y, 750 - 400 - 40);
    });
}

TEST(UtilUi, PointerOverTheFreeAreaOnly) {
    UiHarness h({.fonts = false});
    // A window at (0,0) 600x400 with one button at the top; another window may cover part
    // of the free area below it, and a pop-up may open.
    bool contains = false;
    util::Area free{};
    bool cover = false, popup = false;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::Begin("view", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::Button("top");
        free = util::free_area();
        contains = util::ui_contains_pointer();
        if (popup) ImGui::OpenPopup("menu");
        if (ImGui::BeginPopup("menu")) {
            ImGui::TextUnformatted("entry");
            ImGui::EndPopup();
        }
        ImGui::End();
        if (cover) {
            ImGui::SetNextWindowPos(ImVec2(300, 200));
            ImGui::SetNextWindowSize(ImVec2(200, 100));
            ImGui::Begin("cover", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::End();
        }
    };
    h.frames(2, draw);
    EXPECT_GT(free.min.y, 8.0f);  // below the button
    // The free area's right edge is the window width less its padding.
    EXPECT_FLOAT_EQ(free.max.x, 600 - ImGui::GetStyle().WindowPadding.x);

    struct Case {
        const char* what;
        ImVec2 pointer;
        bool cover;
        bool want;
    };
    // Only a pointer inside the free area counts. It must not be over the button, outside the
    // window, under another window, or in the window's bottom padding; y 395 is inside the window
    // but below its content.
    const Case cases[] = {
        {"inside the free area", ImVec2(100, 200), false, true},
        {"over the button above it", ImVec2(15, 15), false, false},
        {"outside the window", ImVec2(700, 200), false, false},
        {"under another window", ImVec2(350, 250), true, false},
        {"beside the other window", ImVec2(100, 250), true, true},
        {"below the window's content", ImVec2(100, 395), false, false},
    };
    for (const auto& c : cases) {
        cover = c.cover;
        h.mouse_move(c.pointer);
        h.frames(2, draw);
        EXPECT_EQ(contains, c.want) << c.what;
    }
    // With no pointer on the display, nothing is contained.
    h.mouse_leave();
    h.frames(2, draw);
    EXPECT_FALSE(contains) << "no pointer";

    // A pop-up opens at the pointer and covers the area there.
    cover = false;
    popup = true;
    h.mouse_move(ImVec2(100, 200));
    // The extra frame lets the newly opened pop-up be drawn before hover is read.
    h.frames(3, draw);
    EXPECT_FALSE(contains) << "under an open pop-up";
}

TEST(UtilUi, IconsUseTheIconFontAndTheirColour) {
    UiHarness h;
    ImFont* used = nullptr;
    ImFont* used_fill = nullptr;
    ImVec2 min, max;
    const Color32 red = Color32::rgb(255, 0, 0);
    h.frames(2, [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("w");
        {
            // IconFont changes the current font for as long as it lives. Reading GetFont inside
            // each block records which font was used, and `true` picks the fill variant.
            util::IconFont f;
            used = ImGui::GetFont();
        }
        {
            util::IconFont f(true);
            used_fill = ImGui::GetFont();
        }
        util::icon("\uE30C", red);
        min = ImGui::GetItemRectMin();
        max = ImGui::GetItemRectMax();
        ImGui::End();
    });
    EXPECT_EQ(used, style::icon_font());
    EXPECT_EQ(used_fill, style::icon_font(true));
    // Every colour drawn inside the icon's rectangle must be the red it was given, and its height
    // must be within 3 pixels of kIconSize.
    EXPECT_EQ(h.colors_in(min, max), std::set<ImU32>{im_color(red)});
    EXPECT_NEAR(max.y - min.y, util::kIconSize, 3.0f);
}

TEST(UtilUi, IconButtonReportsItsClick) {
    UiHarness h;
    int clicks = 0;
    ImVec2 center;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("w");
        if (util::icon_button("\uE30C", "search", "Search")) ++clicks;
        center = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                        (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
        // A second button with the same glyph is a different widget.
        util::icon_button("\uE30C", "other");
        ImGui::End();
    };
    h.frames(2, draw);
    // Clicks at the first button's centre from the earlier frames, then gives the press and
    // release two frames. The second button has its own id, so the count stays at 1.
    h.click(center);
    h.frames(2, draw);
    EXPECT_EQ(clicks, 1);
}

// Each line of a rich text keeps its own size, colour and indent.
TEST(RichText, LinesKeepTheirSizeColourAndIndent) {
    UiHarness h;
    const Color32 grey = Color32::rgb(160, 160, 160), red = Color32::rgb(240, 90, 90);
    RichText text;
    // Each line is text, size, colour and indent. The last line has no colour, so it is drawn in
    // the style's text colour, as checked below.
    text.lines = {{"context", 14.0f, grey, 0.0f}, {"pod", 12.0f, red, 6.0f}, {"container", 12.0f, {}, 18.0f}};
    ImVec2 origin, size;
    h.frames(2, [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize);
        origin = ImGui::GetCursorScreenPos();
        rich_text::show(text);
        size = ImGui::GetItemRectSize();
        ImGui::End();
    });
    // Glyph quads of each line's colour, where each line should be.
    auto left_of = [&](Color32 c, float top, float bottom) {
        float left = FLT_MAX;
        for (int i = 0; i < h.draw_data()->CmdListsCount; ++i)
            for (const ImDrawVert& v : h.draw_data()->CmdLists[i]->VtxBuffer)
                if (v.col == im_color(c) && v.pos.y >= top && v.pos.y <= bottom) left = std::min(left, v.pos.x);
        return left;
    };
    // Rows stack by size, at 0–14, 14–26 and 26–38 below the origin. The first row starts at the
    // origin, and each of the others at least its indent to the right.
    EXPECT_LT(left_of(grey, origin.y, origin.y + 14.0f) - origin.x, 3.0f);
    EXPECT_GE(left_of(red, origin.y + 14.0f, origin.y + 26.0f) - origin.x, 6.0f);
    const Color32 text_colour = style::current().visuals.widgets.noninteractive.fg_stroke.color;
    EXPECT_GE(left_of(text_colour, origin.y + 26.0f, origin.y + 38.0f) - origin.x, 18.0f);
    // The item is as tall as the sum of its line sizes.
    EXPECT_FLOAT_EQ(size.y, 14.0f + 12.0f + 12.0f);

    // A line's colour that does not read on the fill of the window it is drawn in (the grey on the
    // light theme's tooltip) gives way to one that does.
    style::set_theme(style::Theme::Light);
    h.frames(2, [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::BeginTooltip();
        origin = ImGui::GetCursorScreenPos();
        rich_text::show(text);
        ImGui::EndTooltip();
    });
    // The tooltip is drawn on the popup background colour, so that is the fill the first line has
    // to read on.
    const Color32 fill = util::color_of(ImGui::GetStyle().Colors[ImGuiCol_PopupBg]);
    std::set<ImU32> first_line;
    for (const auto& g : h.seen_glyphs(origin, ImVec2(origin.x + 200.0f, origin.y + 14.0f))) first_line.insert(g.colour);
    ASSERT_EQ(first_line.size(), 1u);
    EXPECT_NE(*first_line.begin(), im_color(grey));
    // 4.5 is the WCAG minimum contrast ratio for normal-sized text.
    EXPECT_GE(color_util::contrast(util::color_of(*first_line.begin()), fill), 4.5f);
    // Set back so the code after this test runs with the dark style again.
    style::set_theme(style::Theme::Dark);

    // `plain` splits on newlines, and a trailing newline leaves an empty second line.
    EXPECT_EQ(RichText::plain("a\nb").to_string(), "a\nb");
    EXPECT_EQ(RichText::plain("a\n").lines.size(), 2u);
}
