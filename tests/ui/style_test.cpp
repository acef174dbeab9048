#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "assets.hpp"
#include "style.hpp"
#include "test_support.hpp"
#include "ui_harness.hpp"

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
    const ImWchar letter = 'A', cyrillic = 0x0416, record = 0x23FA, gear = 0x26ED, icon = 0xE30C;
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
