#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <tuple>

#include "ui/shell/assets.hpp"
#include "ui/shell/style.hpp"
#include "ui/shell/style_paint.hpp"
#include "ui/shell/ui_context.hpp"
#include "test_support.hpp"
#include "ui_harness.hpp"
#include "ui/shell/util_ui.hpp"

using namespace corvane;
using corvane::testing::im_color;
using corvane::testing::UiHarness;
using style::Stroke;
using style::WidgetVisuals;

namespace {

constexpr Color32 grey(uint8_t n) { return Color32::rgb(n, n, n); }

void expect_widget(const WidgetVisuals& got, const WidgetVisuals& want, const char* what) {
    EXPECT_EQ(got.bg_fill, want.bg_fill) << what;
    EXPECT_EQ(got.weak_bg_fill, want.weak_bg_fill) << what;
    EXPECT_EQ(got.bg_stroke.width, want.bg_stroke.width) << what;
    // An outline 0 wide has no visible colour; where the table names one, it must match.
    if (want.bg_stroke.width > 0 || want.bg_stroke.color.a > 0) {
        EXPECT_EQ(got.bg_stroke.color, want.bg_stroke.color) << what;
    }
    EXPECT_EQ(got.fg_stroke, want.fg_stroke) << what;
    EXPECT_EQ(got.rounding, want.rounding) << what;
    EXPECT_EQ(got.expansion, want.expansion) << what;
}

}  // namespace

TEST(Style, WidgetStatesOfBothThemes) {
    const Color32 black = Color32::rgb(0, 0, 0);
    struct Case {
        const char* what;
        const WidgetVisuals& got;
        WidgetVisuals want;
    };
    const style::Style dark = style::dark_style();
    const style::Style light = style::light_style();
    const auto& d = dark.visuals.widgets;
    const auto& l = light.visuals.widgets;
    const Case cases[] = {
        {"dark noninteractive", d.noninteractive, {grey(27), grey(27), {1, grey(60)}, {1, grey(200)}, 2, 0}},
        {"dark inactive", d.inactive, {grey(60), Color32::rgb(28, 27, 27), {0, {}}, {1, grey(200)}, 2, 0}},
        {"dark hovered", d.hovered, {grey(71), grey(71), {0, grey(90)}, {1.5f, grey(200)}, 3, 1}},
        {"dark active", d.active, {grey(55), grey(30), {1, grey(90)}, {2, grey(200)}, 2, 1}},
        {"dark open", d.open, {grey(27), grey(45), {1, grey(60)}, {1, grey(200)}, 2, 0}},
        {"light noninteractive", l.noninteractive, {grey(248), grey(248), {1, grey(190)}, {1, grey(41)}, 2, 0}},
        {"light inactive", l.inactive, {grey(230), grey(230), {0, {}}, {1, grey(41)}, 2, 0}},
        {"light hovered", l.hovered, {grey(210), grey(210), {0, grey(105)}, {1.5f, grey(41)}, 3, 1}},
        {"light active", l.active, {grey(165), grey(165), {1, black}, {2, grey(41)}, 2, 1}},
        {"light open", l.open, {grey(220), grey(220), {1, grey(160)}, {1, grey(41)}, 2, 0}},
    };
    for (const auto& c : cases) expect_widget(c.got, c.want, c.what);
}

TEST(Style, OtherSettingsOfBothThemes) {
    const auto white = Color32::rgb(255, 255, 255);
    for (bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const style::Style s = dark ? style::dark_style() : style::light_style();
        const auto& v = s.visuals;
        EXPECT_EQ(v.dark_mode, dark);
        EXPECT_EQ(v.window_fill, dark ? grey(26) : grey(248));
        EXPECT_EQ(v.window_stroke, (Stroke{0.5f, dark ? grey(60) : grey(190)}));
        EXPECT_EQ(v.window_rounding, 6.0f);
        EXPECT_EQ(v.menu_rounding, 6.0f);
        const uint8_t shadow_alpha = dark ? 96 : 25;
        EXPECT_EQ(v.window_shadow, (style::Shadow{1, 2, 10, 0, Color32::rgba(0, 0, 0, shadow_alpha)}));
        EXPECT_EQ(v.popup_shadow, (style::Shadow{1, 2, 4, 0, Color32::rgba(0, 0, 0, shadow_alpha)}));
        EXPECT_EQ(v.panel_fill, dark ? Color32::rgb(22, 21, 21) : grey(248));
        EXPECT_EQ(v.extreme_bg_color, dark ? Color32::rgb(28, 27, 27) : grey(239));
        EXPECT_EQ(v.code_bg_color, dark ? grey(64) : grey(230));
        EXPECT_EQ(v.hyperlink_color, dark ? Color32::rgb(70, 141, 198) : Color32::rgb(0, 71, 128));
        EXPECT_EQ(v.selection.bg_fill, dark ? grey(80) : grey(210));
        EXPECT_EQ(v.selection.stroke.color, white);
        EXPECT_EQ(v.text_cursor.stroke, (Stroke{1.5f, dark ? white : Color32::rgb(0, 0, 0)}));
        EXPECT_EQ(v.warn_fg_color, dark ? Color32::rgb(255, 143, 0) : Color32::rgb(255, 100, 0));
        EXPECT_EQ(v.error_fg_color, Color32::rgb(255, 0, 0));
        EXPECT_EQ(v.resize_corner_size, 0.0f);
        EXPECT_TRUE(v.slider_trailing_fill);
        EXPECT_FALSE(s.interaction.selectable_labels);
        EXPECT_EQ(s.spacing.menu_margin, 5.0f);
        const auto& sc = s.spacing.scroll;
        EXPECT_EQ(sc.bar_width, 8.0f);
        EXPECT_EQ(sc.handle_min_length, 20.0f);
        EXPECT_EQ(sc.floating_width, 4.0f);
        EXPECT_EQ(sc.floating_allocated_width, 12.0f);
        EXPECT_EQ(sc.dormant_handle_opacity, 0.3f);
        EXPECT_EQ(sc.interact_handle_opacity, 0.7f);
        EXPECT_EQ(sc.active_handle_opacity, 0.6f);  // the toolkit's own
        const std::map<style::TextStyle, float> sizes = {{style::TextStyle::Small, 9},
                                                         {style::TextStyle::Body, 12},
                                                         {style::TextStyle::Button, 12},
                                                         {style::TextStyle::Monospace, 12},
                                                         {style::TextStyle::Heading, 16}};
        EXPECT_EQ(s.text_styles, sizes);
    }
}

TEST(Style, CommonSettingsDoNotCreateMissingTextStyles) {
    style::Style s = style::default_style(style::Theme::Dark);
    s.text_styles.erase(style::TextStyle::Heading);
    style::apply_common_style(s);
    EXPECT_FALSE(s.text_styles.contains(style::TextStyle::Heading));
    EXPECT_EQ(s.text_styles.at(style::TextStyle::Body), 12.0f);
}

TEST(Style, LabelsAreDrawnInTheThemesTextColour) {
    for (auto theme : {style::Theme::Dark, style::Theme::Light}) {
        UiHarness h({.theme = theme});
        ImVec2 min, max;
        h.frames(2, [&] {
            ImGui::SetNextWindowPos(ImVec2(10, 10));
            ImGui::Begin("w");
            ImGui::TextUnformatted("Label");
            min = ImGui::GetItemRectMin();
            max = ImGui::GetItemRectMax();
            ImGui::End();
        });
        const uint8_t want = theme == style::Theme::Dark ? 200 : 41;
        EXPECT_EQ(h.colors_in(min, max), std::set<ImU32>{IM_COL32(want, want, want, 255)});
    }
}

TEST(Style, HoveredButtonHasNoOutline) {
    for (auto theme : {style::Theme::Dark, style::Theme::Light}) {
        SCOPED_TRACE(theme == style::Theme::Dark ? "dark" : "light");
        UiHarness h({.theme = theme});
        ImVec2 min, max;
        auto draw = [&] {
            ImGui::SetNextWindowPos(ImVec2(10, 10));
            ImGui::Begin("w");
            ImGui::Button("Press");
            min = ImGui::GetItemRectMin();
            max = ImGui::GetItemRectMax();
            ImGui::End();
        };
        h.frame(draw);
        h.mouse_move(ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2));
        h.frames(2, draw);
        const auto& w = style::current().visuals.widgets;
        // Only the hovered fill and the text: no outline colour anywhere on the button.
        const std::set<ImU32> want = {im_color(w.hovered.weak_bg_fill), im_color(w.hovered.fg_stroke.color)};
        EXPECT_EQ(h.colors_in(min, max), want);
    }
}

TEST(Style, ThemeSwitchAppliesTheOtherStyle) {
    UiHarness h({.theme = style::Theme::Dark});
    const ImVec4 dark_bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    style::set_theme(style::Theme::Light);
    EXPECT_EQ(style::theme(), style::Theme::Light);
    EXPECT_FALSE(style::is_dark());
    const ImVec4 light_bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    EXPECT_FLOAT_EQ(dark_bg.x * 255, 26);
    EXPECT_FLOAT_EQ(light_bg.x * 255, 248);
    EXPECT_EQ(style::current().visuals.window_fill, grey(248));
}

// ---------------------------------------------------------------- what reaches the screen

namespace {

struct Box {
    ImVec2 min{FLT_MAX, FLT_MAX};
    ImVec2 max{-FLT_MAX, -FLT_MAX};
    bool empty() const { return min.x > max.x; }
    float width() const { return max.x - min.x; }
};

// Where the vertices of exactly this colour lie in the last frame (anti-aliased fringes aside),
// within `within` when given.
Box extent_of(const UiHarness& h, ImU32 colour, std::optional<ImRect> within = std::nullopt) {
    Box b;
    const ImDrawData* dd = h.draw_data();
    for (int i = 0; dd != nullptr && i < dd->CmdListsCount; ++i)
        for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer) {
            if (v.col != colour || (within && !within->Contains(v.pos))) continue;
            b.min = ImVec2(std::min(b.min.x, v.pos.x), std::min(b.min.y, v.pos.y));
            b.max = ImVec2(std::max(b.max.x, v.pos.x), std::max(b.max.y, v.pos.y));
        }
    return b;
}

// The shadows' draw lists of the last frame.
std::vector<const ImDrawList*> shadow_lists(const UiHarness& h) {
    std::vector<const ImDrawList*> out;
    const ImDrawData* dd = h.draw_data();
    for (int i = 0; dd != nullptr && i < dd->CmdListsCount; ++i) {
        const ImDrawList* l = dd->CmdLists[i];
        if (l->_OwnerName != nullptr && std::string_view(l->_OwnerName) == style_paint::kShadowListOwner)
            out.push_back(l);
    }
    return out;
}

// Where the shadows' vertices lie within `within`.
Box shadow_extent(const UiHarness& h, const ImRect& within) {
    Box b;
    for (const ImDrawList* l : shadow_lists(h))
        for (const ImDrawVert& v : l->VtxBuffer) {
            if (!within.Contains(v.pos)) continue;
            b.min = ImVec2(std::min(b.min.x, v.pos.x), std::min(b.min.y, v.pos.y));
            b.max = ImVec2(std::max(b.max.x, v.pos.x), std::max(b.max.y, v.pos.y));
        }
    return b;
}

std::set<ImU32> shadow_colours(const UiHarness& h, const ImRect& within) {
    std::set<ImU32> out;
    for (const ImDrawList* l : shadow_lists(h))
        for (const ImDrawVert& v : l->VtxBuffer)
            if (within.Contains(v.pos)) out.insert(v.col);
    return out;
}

// Whether a shadow's triangle covers `p`.
bool shadow_covers(const UiHarness& h, ImVec2 p) {
    const auto side = [](ImVec2 a, ImVec2 b, ImVec2 c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); };
    for (const ImDrawList* l : shadow_lists(h)) {
        for (int k = 0; k + 2 < l->IdxBuffer.Size; k += 3) {
            const ImVec2 a = l->VtxBuffer[l->IdxBuffer[k]].pos, b = l->VtxBuffer[l->IdxBuffer[k + 1]].pos,
                         c = l->VtxBuffer[l->IdxBuffer[k + 2]].pos;
            const float d1 = side(a, b, p), d2 = side(b, c, p), d3 = side(c, a, p);
            if ((d1 > 0 && d2 > 0 && d3 > 0) || (d1 < 0 && d2 < 0 && d3 < 0)) return true;
        }
    }
    return false;
}

// A colour of the style at a fraction of its opacity, as the handle of a scroll bar is drawn.
ImU32 faded(Color32 c, float opacity) { return IM_COL32(c.r, c.g, c.b, int(std::lround(opacity * c.a))); }

Color32 text_colour() {
    const auto& v = style::current().visuals;
    return v.override_text_color.value_or(v.widgets.noninteractive.fg_stroke.color);
}

}  // namespace

TEST(Style, MarginsAndScrollBarSpaceReachImGui) {
    for (const bool dark : {true, false}) {
        UiHarness h({.theme = dark ? style::Theme::Dark : style::Theme::Light, .fonts = false});
        const ImGuiStyle& st = ImGui::GetStyle();
        EXPECT_EQ(st.WindowPadding.x, 5.0f);
        EXPECT_EQ(st.WindowPadding.y, 5.0f);
        EXPECT_EQ(st.ScrollbarSize, 12.0f);  // the space kept for a floating bar
        EXPECT_EQ(st.GrabMinSize, 20.0f);
        EXPECT_EQ(st.PopupRounding, 6.0f);
        EXPECT_EQ(st.WindowRounding, 6.0f);
        EXPECT_EQ(st.WindowBorderSize, 0.5f);

        // A menu's entries sit 5 points in; a window of its own keeps ImGui's 8.
        ImVec2 in_popup, in_window, popup_pos, window_pos;
        h.frames(3, [&] {
            ImGui::SetNextWindowPos(ImVec2(20, 20));
            util::begin_window("own window");
            window_pos = ImGui::GetWindowPos();
            in_window = ImGui::GetCursorScreenPos();
            ImGui::End();
            ImGui::OpenPopup("menu");
            ImGui::SetNextWindowPos(ImVec2(400, 400));
            if (ImGui::BeginPopup("menu")) {
                popup_pos = ImGui::GetWindowPos();
                in_popup = ImGui::GetCursorScreenPos();
                ImGui::TextUnformatted("entry");
                ImGui::EndPopup();
            }
        });
        EXPECT_EQ(in_popup.x - popup_pos.x, 5.0f);
        EXPECT_EQ(in_popup.y - popup_pos.y, 5.0f);
        EXPECT_EQ(in_window.x - window_pos.x, 8.0f);
    }
}

TEST(Style, WindowsAndPopUpsCastTheirShadows) {
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        UiHarness h({.theme = dark ? style::Theme::Dark : style::Theme::Light, .fonts = false});
        ImRect window, popup, panel;
        h.frames(3, [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(300, 300));
            ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
            panel = ImGui::GetCurrentWindow()->Rect();
            ImGui::End();
            ImGui::SetNextWindowPos(ImVec2(400, 100));
            ImGui::SetNextWindowSize(ImVec2(300, 200));
            util::begin_window("window");
            window = ImGui::GetCurrentWindow()->Rect();
            ImGui::End();
            ImGui::OpenPopup("menu");
            ImGui::SetNextWindowPos(ImVec2(900, 100));
            if (ImGui::BeginPopup("menu")) {
                ImGui::TextUnformatted("entry");
                popup = ImGui::GetCurrentWindow()->Rect();
                ImGui::EndPopup();
            }
        });
        const style::Visuals& v = style::current().visuals;
        // The shadow fades from its colour half the blur inside the edge to nothing half the blur
        // outside it, moved by the offset: it shows right of and below the window, within the blur.
        for (const auto& [what, rect, s] : {std::tuple{"window", window, v.window_shadow},
                                             std::tuple{"pop-up", popup, v.popup_shadow}}) {
            SCOPED_TRACE(what);
            ImRect around = rect;
            around.Expand(30.0f);
            const Box b = shadow_extent(h, around);
            ASSERT_FALSE(b.empty());
            EXPECT_NEAR(b.max.x - rect.Max.x, s.offset_x + s.blur / 2.0f, 0.01f);
            EXPECT_NEAR(b.max.y - rect.Max.y, s.offset_y + s.blur / 2.0f, 0.01f);
            EXPECT_NEAR(rect.Min.x - b.min.x, s.blur / 2.0f - s.offset_x, 0.01f);
            // Its full colour just inside the edge, none at its outer edge.
            EXPECT_TRUE(shadow_colours(h, around).contains(IM_COL32(s.color.r, s.color.g, s.color.b, s.color.a)));
            EXPECT_TRUE(shadow_colours(h, around).contains(IM_COL32(s.color.r, s.color.g, s.color.b, 0)));
            // Beside the window it is drawn; under the opaque window nothing of it is: a software
            // renderer would blend it over the whole window.
            EXPECT_TRUE(shadow_covers(h, ImVec2(rect.Max.x + 1.0f, rect.GetCenter().y)));
            EXPECT_FALSE(shadow_covers(h, rect.GetCenter()));
            // The window's blur hides its offset: the shadow stops a few points inside its edge.
            if (std::string_view(what) == "window") {
                EXPECT_FALSE(shadow_covers(h, ImVec2(rect.Max.x - s.blur, rect.GetCenter().y)));
            }
        }
        // A panel casts none.
        ImRect beside_panel(panel.Min.x, panel.Min.y, panel.Max.x + 20.0f, panel.Max.y + 20.0f);
        EXPECT_TRUE(shadow_extent(h, beside_panel).empty());
    }
}

TEST(Style, ScrollBarsFloatThinUntilThePointerComes) {
    UiHarness h({.fonts = false});
    ImGuiWindow* win = nullptr;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ImGui::Begin("list", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove);
        for (int i = 0; i < 100; ++i) ImGui::Text("row %d", i);
        win = ImGui::GetCurrentWindow();
        ImGui::End();
    };
    h.mouse_move(ImVec2(100, 100));
    h.frames(3, draw);
    const style::ScrollStyle& sc = style::current().spacing.scroll;
    ASSERT_TRUE(win->ScrollbarY);
    const ImRect track = ImGui::GetWindowScrollbarRect(win, ImGuiAxis_Y);
    EXPECT_NEAR(track.GetWidth(), sc.floating_allocated_width, 0.5f);  // less the window's border
    // A rounded handle's solid part: its width less the anti-aliased half point on each side.
    const Box dormant = extent_of(h, faded(text_colour(), sc.dormant_handle_opacity));
    ASSERT_FALSE(dormant.empty());
    EXPECT_NEAR(dormant.width() + 1.0f, sc.floating_width, 0.01f);
    EXPECT_GE(dormant.min.x, track.Min.x);
    EXPECT_LE(dormant.max.x, track.Max.x);
    EXPECT_GE(dormant.max.y - dormant.min.y, sc.handle_min_length);
    EXPECT_TRUE(extent_of(h, faded(text_colour(), sc.interact_handle_opacity)).empty());

    h.mouse_move(ImVec2((track.Min.x + track.Max.x) / 2.0f, track.Min.y + 5.0f));
    h.frames(2, draw);
    const Box hot = extent_of(h, faded(text_colour(), sc.interact_handle_opacity));
    ASSERT_FALSE(hot.empty());
    EXPECT_NEAR(hot.width() + 1.0f, sc.bar_width, 0.01f);
    EXPECT_TRUE(extent_of(h, faded(text_colour(), sc.dormant_handle_opacity)).empty());
    // ImGui's own handle is not drawn.
    EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_ScrollbarGrab].w, 0.0f);
}

// A frame with one text field on `text` in a window of its own, with our cursor or without; the
// field's rectangle goes to `field`.
std::function<void()> field_drawer(std::string& text, ImRect& field, bool our_cursor) {
    return [&text, &field, our_cursor] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 100));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::InputText("##field", &text);
        if (our_cursor) style_paint::text_cursor();
        field = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        ImGui::End();
    };
}

TEST(Style, TheTextCursorHasTheStylesWidthColourAndBlinking) {
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        UiHarness h({.theme = dark ? style::Theme::Dark : style::Theme::Light});
        h.set_frame_time(0.1f);
        std::string text = "abc";
        ImRect field;
        const auto draw = field_drawer(text, field, true);
        h.frame(draw);
        h.click(ImVec2(field.Max.x - 5.0f, (field.Min.y + field.Max.y) / 2.0f));  // the cursor goes to the end
        h.frames(2, draw);
        const style::TextCursor& tc = style::current().visuals.text_cursor;
        const ImU32 colour = im_color(tc.stroke.color);
        const float end_of_text = field.Min.x + ImGui::GetStyle().FramePadding.x + ImGui::CalcTextSize("abc").x;
        std::string seen;
        for (int i = 0; i < 20; ++i) {
            h.frame(draw);
            const Box c = extent_of(h, colour);
            seen += c.empty() ? '.' : '|';
            if (!c.empty()) {
                EXPECT_NEAR(c.width(), tc.stroke.width, 0.01f);
                EXPECT_NEAR((c.min.x + c.max.x) / 2.0f, end_of_text + 0.5f, 0.01f);
            }
        }
        // On for half a second, off for half a second (frames of 0.1 s), counted from the last
        // edit or click (ImGui keeps the cursor on for up to 0.3 s after one).
        const size_t off = seen.find('.');
        ASSERT_NE(off, std::string::npos) << seen;
        EXPECT_GE(off, 3u) << seen;
        EXPECT_LE(off, 8u) << seen;
        EXPECT_EQ(seen.substr(off, 10), ".....|||||") << seen;
        // Typing shows it at once, again for half a second.
        h.type("d");
        h.frame(draw);
        EXPECT_FALSE(extent_of(h, colour).empty());
    }
}

// A field that draws no cursor of ours keeps ImGui's own blinking one: it is never left without.
TEST(Style, FieldsWithoutOurCursorKeepImGuis) {
    UiHarness h({.fonts = false});
    h.set_frame_time(0.1f);
    std::string text = "abc";
    ImRect field;
    const auto draw = field_drawer(text, field, false);
    h.frame(draw);
    h.click(field.GetCenter());
    h.frames(20, draw);
    // Two seconds of frames: ImGui's blink clock ran on instead of being held in its off phase.
    EXPECT_GT(ImGui::GetCurrentContext()->InputTextState.CursorAnim, 1.5f);
}

TEST(Style, SliderRailsFillUpToTheHandle) {
    UiHarness h({.fonts = false});
    const Color32 fill = Color32::rgb(0, 71, 128);
    int value = 5;
    ImRect frame;
    h.frames(2, [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 100));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetNextItemWidth(300);
        const int lo = 0, hi = 10;
        style_paint::filled_slider("##s", ImGuiDataType_S32, &value, &lo, &hi, "5", 0, fill);
        frame = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        ImGui::End();
    });
    const Box filled = extent_of(h, im_color(fill));
    ASSERT_FALSE(filled.empty());
    EXPECT_NEAR(filled.min.x, frame.Min.x, 0.5f);  // the rounded corner's solid part
    EXPECT_NEAR(filled.max.x, (frame.Min.x + frame.Max.x) / 2.0f, 1.0f) << "up to the handle, half way";
    // The value over the fill in the selected-text colour, beside it in the text colour.
    EXPECT_FALSE(extent_of(h, im_color(util::selected_text_color(fill))).empty());
    EXPECT_FALSE(extent_of(h, im_color(text_colour())).empty());
}

TEST(Style, ZoomStepsAreClampedAndRounded) {
    UiHarness h({.fonts = false});
    struct Case {
        float from;
        int ins;
        int outs;
        float want;
    };
    const Case cases[] = {
        {1.0f, 2, 0, 1.2f}, {1.0f, 0, 1, 0.9f}, {5.0f, 1, 0, 5.0f}, {0.2f, 0, 1, 0.2f},
        {4.95f, 1, 0, 5.0f}, {1.04f, 1, 0, 1.1f}, {0.3f, 0, 3, 0.2f},
    };
    for (const auto& c : cases) {
        style::set_zoom_factor(c.from);
        for (int i = 0; i < c.ins; ++i) style::zoom_in();
        for (int i = 0; i < c.outs; ++i) style::zoom_out();
        EXPECT_FLOAT_EQ(style::zoom_factor(), c.want) << c.from << " +" << c.ins << " -" << c.outs;
    }
    style::set_zoom_factor(9.0f);
    EXPECT_FLOAT_EQ(style::zoom_factor(), style::kMaxZoom);
    style::set_zoom_factor(std::nanf(""));
    EXPECT_FLOAT_EQ(style::zoom_factor(), style::kMaxZoom);
}

TEST(Fonts, FamiliesCoverTextSymbolsAndIcons) {
    UiHarness h;
    const ImWchar letter = 'A', cyrillic = 0x0416, greek = 0x03A9, vietnamese = 0x1EA0, record = 0x23FA, gear = 0x26ED,
                  icon = 0xE30C;
    ImFont* body = style::font(style::TextStyle::Body);
    ImFont* mono = style::font(style::TextStyle::Monospace);
    ImFont* icons = style::icon_font();
    ImFont* filled = style::icon_font(true);
    ASSERT_NE(body, mono);
    ASSERT_NE(icons, filled);
    EXPECT_EQ(style::font(style::TextStyle::Button), body);
    struct Case {
        const char* family;
        ImFont* font;
        ImWchar c;
        bool present;
    };
    const Case cases[] = {
        {"body", body, letter, true},      {"body", body, cyrillic, true}, {"body", body, record, true},
        {"body", body, gear, true},        {"body", body, icon, true},     {"mono", mono, letter, true},
        {"mono", mono, cyrillic, true},    {"mono", mono, record, true},   {"mono", mono, icon, false},
        {"icon", icons, icon, true},       {"icon", icons, letter, true},  {"fill", filled, icon, true},
        {"fill", filled, letter, true},    {"small", style::font(style::TextStyle::Small), letter, true},
        {"heading", style::font(style::TextStyle::Heading), icon, true},
        // Headings show names the user gave, in any script the text font writes.
        {"heading", style::font(style::TextStyle::Heading), cyrillic, true},
        {"heading", style::font(style::TextStyle::Heading), greek, true},
        {"heading", style::font(style::TextStyle::Heading), vietnamese, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.font->FindGlyphNoFallback(c.c) != nullptr, c.present) << c.family << " U+" << std::hex << c.c;
    // The regular and the filled icon differ.
    EXPECT_NE(icons->FindGlyph(icon)->U0, filled->FindGlyph(icon)->U0);
}

// Every character the interface writes by code point (the "\\u" escapes in the sources: status
// marks, icons, the tab's hover text, the detail window's marks) has a glyph of its own in the
// fonts it is drawn with, so none shows as "?". Icons of the private-use area are drawn in the
// icon fonts and in text; other symbols in text and in log lines (the monospace font).
TEST(Fonts, EverySymbolTheInterfaceDrawsIsInTheAtlas) {
    std::set<char32_t> symbols;
    const std::regex escape(R"(\\(u[0-9A-Fa-f]{4}|U[0-9A-Fa-f]{8}))");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(CORVANE_SOURCE_DIR "/src")) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".hpp") continue;
        const std::string text = corvane::testing::read_file(entry.path());
        for (auto it = std::sregex_iterator(text.begin(), text.end(), escape); it != std::sregex_iterator(); ++it)
            symbols.insert(char32_t(std::stoul((*it)[1].str().substr(1), nullptr, 16)));
    }
    // The scan finds what it must: the pod states' marks and the tab's hover text among them.
    for (char32_t must : {U'\u2714', U'\u23FA', U'\u2630', U'\u26ED', U'\uE0EA'})
        ASSERT_TRUE(symbols.contains(must)) << std::hex << uint32_t(must);

    UiHarness h;
    struct Family {
        const char* name;
        ImFont* font;
        bool icons;  // drawn with private-use icons
        bool text;   // drawn with other symbols
    };
    const Family families[] = {
        {"body", style::font(style::TextStyle::Body), true, true},
        {"mono", style::font(style::TextStyle::Monospace), false, true},
        {"icon", style::icon_font(), true, false},
        {"icon fill", style::icon_font(true), true, false},
    };
    for (const char32_t c : symbols) {
        const bool icon = c >= 0xE000 && c <= 0xF8FF;
        for (const Family& f : families) {
            if (!(icon ? f.icons : f.text)) continue;
            EXPECT_NE(f.font->FindGlyphNoFallback(ImWchar(c)), nullptr)
                << f.name << " lacks U+" << std::hex << std::uppercase << uint32_t(c);
        }
    }
}

TEST(Fonts, IconsWinThePrivateUseAreaOverTheTextFont) {
    // The text font has glyphs of its own in the private-use area; in the body family the
    // icon font's must be the ones drawn.
    const ImWchar pua[] = {0xE000, 0xF8FF, 0};
    ImFontAtlas atlas;
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false;
    auto data = [](std::span<const uint8_t> s) { return const_cast<uint8_t*>(s.data()); };
    ImFont* inter = atlas.AddFontFromMemoryTTF(data(assets::inter_medium()), int(assets::inter_medium().size()),
                                               style::kBodySize, &cfg, pua);
    ImFont* phosphor =
        atlas.AddFontFromMemoryTTF(data(assets::phosphor()), int(assets::phosphor().size()), style::kBodySize, &cfg, pua);
    ASSERT_TRUE(atlas.Build());

    UiHarness h;
    ImFont* body = style::font(style::TextStyle::Body);
    int shared = 0;
    for (ImWchar c = 0xE000; c < 0xE100; ++c) {
        const ImFontGlyph* a = inter->FindGlyphNoFallback(c);
        const ImFontGlyph* b = phosphor->FindGlyphNoFallback(c);
        if (a == nullptr || b == nullptr || a->AdvanceX == b->AdvanceX) continue;
        ++shared;
        const ImFontGlyph* g = body->FindGlyphNoFallback(c);
        ASSERT_NE(g, nullptr);
        EXPECT_FLOAT_EQ(g->AdvanceX, b->AdvanceX) << std::hex << c;
    }
    EXPECT_GT(shared, 0) << "no code point to tell the two fonts apart";
}

TEST(Fonts, SizesStayInPointsAtAnyRasterScale) {
    UiHarness h;
    EXPECT_FALSE(style::ensure_fonts(1.0f));  // built at 1 by the harness already
    float at1 = 0, at2 = 0;
    h.frame([&] { at1 = ImGui::CalcTextSize("Corvane").x; });
    ASSERT_TRUE(style::ensure_fonts(2.0f));
    EXPECT_FLOAT_EQ(style::font_raster_scale(), 2.0f);
    EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 0.5f);
    float size = 0;
    // The harness rebuilds at scale 1 before each frame, so measure outside one.
    ImGui::NewFrame();
    size = ImGui::GetFontSize();
    at2 = ImGui::CalcTextSize("Corvane").x;
    ImGui::EndFrame();
    EXPECT_FLOAT_EQ(size, style::kBodySize);
    EXPECT_NEAR(at2, at1, 1.0f);
}

// Fonts built ahead, before any context exists, serve a context made over their atlas: installing
// the fonts keeps them, the first frame does not build them again, and a new scale still does.
TEST(Fonts, BuiltAheadServeTheContextMadeOverThem) {
    ImGuiContext* before = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(nullptr);
    Result<style::FontBuildAhead> ahead = style::FontBuildAhead::start(1.5f);
    ASSERT_TRUE(ahead);
    std::optional<style::PrebuiltFonts> built = ahead->take();
    ASSERT_TRUE(built);
    EXPECT_FALSE(ahead->take());  // handed over once
    std::unique_ptr<ImFontAtlas> atlas(built->atlas);
    ImGuiContext* ctx = ImGui::CreateContext(atlas.get());
    style::adopt_fonts(built->fonts, built->raster_scale);
    style::install_fonts();
    EXPECT_FALSE(style::ensure_fonts(1.5f));
    EXPECT_EQ(style::font(style::TextStyle::Body), built->fonts.body);
    EXPECT_EQ(ImGui::GetIO().FontDefault, built->fonts.body);
    EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 1.0f / 1.5f);
    EXPECT_TRUE(style::ensure_fonts(1.0f));
    EXPECT_NE(style::font(style::TextStyle::Body), nullptr);
    ui::release(ctx);
    ImGui::DestroyContext(ctx);
    ImGui::SetCurrentContext(before);
}

// The build counts its allocations in the current context, from its own thread: where one exists it
// is not started. Never taken (the window did not open), its owner joins it and frees the atlas
// (AddressSanitizer would tell a leak).
TEST(Fonts, BuildAheadIsRefusedUnderAContextAndJoinedWhenNotTaken) {
    UiHarness h;
    ASSERT_NE(ImGui::GetCurrentContext(), nullptr);
    Result<style::FontBuildAhead> refused = style::FontBuildAhead::start(1.0f);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("context"), std::string::npos);

    ImGuiContext* before = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(nullptr);
    { ASSERT_TRUE(style::FontBuildAhead::start(1.0f)); }
    ImGui::SetCurrentContext(before);
}

TEST(Fonts, RasterScaleIsTheZoomRoundedToAQuarterWithinLimits) {
    struct Case {
        float pixels_per_point, cap, want;
    } cases[] = {{1.0f, 3.0f, 1.0f}, {1.1f, 3.0f, 1.0f}, {1.2f, 3.0f, 1.25f}, {0.1f, 3.0f, 0.25f},
                 {5.0f, 3.0f, 3.0f}, {2.6f, 2.0f, 2.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(style::raster_scale_for(c.pixels_per_point, c.cap), c.want) << c.pixels_per_point;
}
