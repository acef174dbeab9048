#include "ui/shell/style.hpp"

#include <imgui.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "ui/shell/assets.hpp"
#include "core/base/logging.hpp"
#include "core/runtime/system/background.hpp"
#include "ui/shell/style_paint.hpp"
#include "ui/shell/ui_context.hpp"

namespace corvane::style {

namespace {

constexpr Color32 grey(uint8_t n) { return Color32::rgb(n, n, n); }
constexpr Color32 kTransparent = Color32::rgba(0, 0, 0, 0);
constexpr Color32 kBlack = Color32::rgb(0, 0, 0);
constexpr Color32 kWhite = Color32::rgb(255, 255, 255);

ImVec4 vec(Color32 c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

ImVec4 with_alpha(Color32 c, float alpha) {
    ImVec4 v = vec(c);
    v.w *= alpha;
    return v;
}

ImVec4 mix(Color32 a, Color32 b, float t) {
    ImVec4 x = vec(a), y = vec(b);
    return ImVec4(x.x + (y.x - x.x) * t, x.y + (y.y - x.y) * t, x.z + (y.z - x.z) * t, x.w + (y.w - x.w) * t);
}

float round_to_tenth(float v) { return std::round(v * 10.0f) / 10.0f; }

}  // namespace

// ---------------------------------------------------------------- styles

Style default_style(Theme theme) {
    Style s;
    s.text_styles = {{TextStyle::Small, 9.0f},
                     {TextStyle::Body, 12.5f},
                     {TextStyle::Button, 12.5f},
                     {TextStyle::Monospace, 12.0f},
                     {TextStyle::Heading, 18.0f}};
    Visuals& v = s.visuals;
    Widgets& w = v.widgets;
    if (theme == Theme::Dark) {
        v.dark_mode = true;
        w.noninteractive = {grey(27), grey(27), {1.0f, grey(60)}, {1.0f, grey(140)}, 2.0f, 0.0f};
        w.inactive = {grey(60), grey(60), {0.0f, kTransparent}, {1.0f, grey(180)}, 2.0f, 0.0f};
        w.hovered = {grey(70), grey(70), {1.0f, grey(150)}, {1.5f, grey(240)}, 3.0f, 1.0f};
        w.active = {grey(55), grey(55), {1.0f, kWhite}, {2.0f, kWhite}, 2.0f, 1.0f};
        w.open = {grey(27), grey(45), {1.0f, grey(60)}, {1.0f, grey(210)}, 2.0f, 0.0f};
        v.selection = {Color32::rgb(0, 92, 128), {1.0f, Color32::rgb(192, 222, 255)}};
        v.hyperlink_color = Color32::rgb(90, 170, 255);
        v.faint_bg_color = Color32::rgba(5, 5, 5, 0);
        v.extreme_bg_color = grey(10);
        v.code_bg_color = grey(64);
        v.warn_fg_color = Color32::rgb(255, 143, 0);
        v.error_fg_color = Color32::rgb(255, 0, 0);
        v.window_shadow = {10.0f, 20.0f, 15.0f, 0.0f, Color32::rgba(0, 0, 0, 96)};
        v.window_fill = grey(27);
        v.window_stroke = {1.0f, grey(60)};
        v.panel_fill = grey(27);
        v.popup_shadow = {6.0f, 10.0f, 8.0f, 0.0f, Color32::rgba(0, 0, 0, 96)};
        v.text_cursor.stroke = {2.0f, Color32::rgb(192, 222, 255)};
    } else {
        v.dark_mode = false;
        w.noninteractive = {grey(248), grey(248), {1.0f, grey(190)}, {1.0f, grey(80)}, 2.0f, 0.0f};
        w.inactive = {grey(230), grey(230), {0.0f, kTransparent}, {1.0f, grey(60)}, 2.0f, 0.0f};
        w.hovered = {grey(220), grey(220), {1.0f, grey(105)}, {1.5f, kBlack}, 3.0f, 1.0f};
        w.active = {grey(165), grey(165), {1.0f, kBlack}, {2.0f, kBlack}, 2.0f, 1.0f};
        w.open = {grey(220), grey(220), {1.0f, grey(160)}, {1.0f, kBlack}, 2.0f, 0.0f};
        v.selection = {Color32::rgb(144, 209, 255), {1.0f, Color32::rgb(0, 83, 125)}};
        v.hyperlink_color = Color32::rgb(0, 155, 255);
        v.faint_bg_color = Color32::rgba(0, 0, 0, 0);
        v.extreme_bg_color = grey(255);
        v.code_bg_color = grey(230);
        v.warn_fg_color = Color32::rgb(255, 100, 0);
        v.error_fg_color = Color32::rgb(255, 0, 0);
        v.window_shadow = {10.0f, 20.0f, 15.0f, 0.0f, Color32::rgba(0, 0, 0, 25)};
        v.window_fill = grey(248);
        v.window_stroke = {1.0f, grey(190)};
        v.panel_fill = grey(248);
        v.popup_shadow = {6.0f, 10.0f, 8.0f, 0.0f, Color32::rgba(0, 0, 0, 25)};
        v.text_cursor.stroke = {2.0f, Color32::rgb(0, 83, 125)};
    }
    return s;
}

void apply_common_style(Style& style) {
    for (auto [ts, size] : {std::pair{TextStyle::Body, 12.0f}, std::pair{TextStyle::Button, 12.0f},
                            std::pair{TextStyle::Monospace, 12.0f}, std::pair{TextStyle::Heading, 16.0f}}) {
        auto it = style.text_styles.find(ts);
        if (it != style.text_styles.end()) it->second = size;
    }
    style.interaction.selectable_labels = false;
    style.spacing.menu_margin = 5.0f;

    Visuals& v = style.visuals;
    v.window_shadow.offset_x = 1.0f;
    v.window_shadow.offset_y = 2.0f;
    v.window_shadow.blur = 10.0f;
    v.popup_shadow.offset_x = 1.0f;
    v.popup_shadow.offset_y = 2.0f;
    v.popup_shadow.blur = 4.0f;
    v.text_cursor.stroke.width = 1.5f;
    v.resize_corner_size = 0.0f;
    v.selection.stroke.color = kWhite;
    v.selection.bg_fill = grey(210);
    v.slider_trailing_fill = true;
    v.widgets.hovered.bg_stroke.width = 0.0f;
    v.window_stroke.width = 0.5f;

    ScrollStyle& sc = style.spacing.scroll;
    sc.floating = true;
    sc.bar_width = 8.0f;
    sc.handle_min_length = 20.0f;
    sc.floating_width = 4.0f;
    sc.floating_allocated_width = 12.0f;
    sc.interact_background_opacity = 0.0f;
    sc.dormant_handle_opacity = 0.3f;
    sc.interact_handle_opacity = 0.7f;
}

Style dark_style() {
    Style s = default_style(Theme::Dark);
    apply_common_style(s);
    Visuals& v = s.visuals;
    Widgets& w = v.widgets;
    for (WidgetVisuals* wv : {&w.noninteractive, &w.inactive, &w.hovered, &w.active, &w.open})
        wv->fg_stroke.color = grey(200);
    v.selection.bg_fill = grey(80);
    v.hyperlink_color = Color32::rgb(70, 141, 198);
    v.text_cursor.stroke.color = kWhite;
    w.inactive.weak_bg_fill = Color32::rgb(28, 27, 27);
    w.hovered.bg_fill = grey(71);
    w.hovered.weak_bg_fill = grey(71);
    w.hovered.bg_stroke.color = grey(90);
    w.active.weak_bg_fill = grey(30);
    w.active.bg_stroke = {1.0f, grey(90)};
    v.window_fill = grey(26);
    v.extreme_bg_color = Color32::rgb(28, 27, 27);
    v.panel_fill = Color32::rgb(22, 21, 21);
    return s;
}

Style light_style() {
    Style s = default_style(Theme::Light);
    apply_common_style(s);
    Visuals& v = s.visuals;
    Widgets& w = v.widgets;
    for (WidgetVisuals* wv : {&w.noninteractive, &w.inactive, &w.hovered, &w.active, &w.open})
        wv->fg_stroke.color = grey(41);
    v.selection.stroke.color = kWhite;
    v.selection.bg_fill = grey(210);
    v.hyperlink_color = Color32::rgb(0, 71, 128);
    w.hovered.bg_fill = grey(210);
    w.hovered.weak_bg_fill = grey(210);
    v.text_cursor.stroke.color = kBlack;
    v.extreme_bg_color = grey(239);
    return s;
}

ImGuiStyle to_imgui(const Style& style) {
    const Visuals& v = style.visuals;
    const Widgets& w = v.widgets;
    ImGuiStyle s;  // ImGui's defaults for everything not set here (spacing, padding, ...)
    if (v.dark_mode)
        ImGui::StyleColorsDark(&s);
    else
        ImGui::StyleColorsLight(&s);

    s.WindowRounding = v.window_rounding;
    s.PopupRounding = v.menu_rounding;
    s.ChildRounding = 0.0f;
    s.FrameRounding = w.inactive.rounding;
    s.GrabRounding = w.inactive.rounding;
    s.WindowBorderSize = v.window_stroke.width;
    s.PopupBorderSize = v.window_stroke.width;
    s.ChildBorderSize = w.noninteractive.bg_stroke.width;
    // Idle widgets have no outline, and hovering adds none either.
    s.FrameBorderSize = w.inactive.bg_stroke.width;
    // ImGui has one padding for windows and pop-ups: the pop-ups' (menus, tooltips) is the style's
    // menu margin; windows of their own keep ImGui's (util::begin_window).
    s.WindowPadding = ImVec2(style.spacing.menu_margin, style.spacing.menu_margin);
    const ScrollStyle& sc = style.spacing.scroll;
    // A floating bar takes the space kept for it; style_paint draws its handle.
    s.ScrollbarSize = sc.floating ? std::max(sc.floating_allocated_width, sc.bar_width) : sc.bar_width;
    s.GrabMinSize = sc.handle_min_length;

    ImVec4* c = s.Colors;
    const Color32 text = w.noninteractive.fg_stroke.color;
    c[ImGuiCol_Text] = vec(text_color(v));
    c[ImGuiCol_TextDisabled] = mix(text, v.window_fill, 0.45f);
    c[ImGuiCol_WindowBg] = vec(v.window_fill);
    c[ImGuiCol_ChildBg] = vec(kTransparent);
    c[ImGuiCol_PopupBg] = vec(v.window_fill);
    c[ImGuiCol_Border] = vec(v.window_stroke.color);
    c[ImGuiCol_BorderShadow] = vec(kTransparent);
    // ImGui has one frame colour for check boxes, slider rails and text fields alike: the
    // background of idle widgets that always have one. (The extreme background, meant for
    // text fields, would hide check boxes in the dark theme.)
    c[ImGuiCol_FrameBg] = vec(w.inactive.bg_fill);
    c[ImGuiCol_FrameBgHovered] = vec(w.hovered.bg_fill);
    c[ImGuiCol_FrameBgActive] = vec(w.active.bg_fill);
    c[ImGuiCol_TitleBg] = vec(v.window_fill);
    c[ImGuiCol_TitleBgActive] = vec(v.window_fill);
    c[ImGuiCol_TitleBgCollapsed] = vec(v.window_fill);
    c[ImGuiCol_MenuBarBg] = vec(v.panel_fill);
    c[ImGuiCol_ScrollbarBg] = with_alpha(w.inactive.bg_fill, sc.dormant_background_opacity);
    // Floating bars: ImGui's own handle is not drawn (style_paint draws it thin or wide).
    const float handle = sc.floating ? 0.0f : 1.0f;
    c[ImGuiCol_ScrollbarGrab] = with_alpha(text, sc.dormant_handle_opacity * handle);
    c[ImGuiCol_ScrollbarGrabHovered] = with_alpha(text, sc.interact_handle_opacity * handle);
    c[ImGuiCol_ScrollbarGrabActive] = with_alpha(text, sc.interact_handle_opacity * handle);
    c[ImGuiCol_CheckMark] = vec(w.inactive.fg_stroke.color);
    c[ImGuiCol_SliderGrab] = with_alpha(w.inactive.fg_stroke.color, 0.55f);
    c[ImGuiCol_SliderGrabActive] = with_alpha(w.active.fg_stroke.color, 0.85f);
    c[ImGuiCol_Button] = vec(w.inactive.weak_bg_fill);
    c[ImGuiCol_ButtonHovered] = vec(w.hovered.weak_bg_fill);
    c[ImGuiCol_ButtonActive] = vec(w.active.weak_bg_fill);
    c[ImGuiCol_Header] = vec(v.selection.bg_fill);
    c[ImGuiCol_HeaderHovered] = vec(w.hovered.weak_bg_fill);
    c[ImGuiCol_HeaderActive] = vec(w.active.weak_bg_fill);
    c[ImGuiCol_Separator] = vec(w.noninteractive.bg_stroke.color);
    c[ImGuiCol_SeparatorHovered] = vec(w.hovered.bg_stroke.color);
    c[ImGuiCol_SeparatorActive] = vec(w.active.bg_stroke.color);
    // No resize handle is drawn in window corners; windows still resize from their edges.
    const bool grip = v.resize_corner_size > 0.0f;
    c[ImGuiCol_ResizeGrip] = grip ? vec(w.inactive.bg_fill) : vec(kTransparent);
    c[ImGuiCol_ResizeGripHovered] = grip ? vec(w.hovered.bg_fill) : vec(kTransparent);
    c[ImGuiCol_ResizeGripActive] = grip ? vec(w.active.bg_fill) : vec(kTransparent);
    c[ImGuiCol_Tab] = vec(w.inactive.weak_bg_fill);
    c[ImGuiCol_TabHovered] = vec(w.hovered.weak_bg_fill);
    c[ImGuiCol_TabActive] = vec(v.selection.bg_fill);
    c[ImGuiCol_TabUnfocused] = vec(w.inactive.weak_bg_fill);
    c[ImGuiCol_TabUnfocusedActive] = vec(v.selection.bg_fill);
    c[ImGuiCol_TableHeaderBg] = vec(w.noninteractive.bg_fill);
    c[ImGuiCol_TableBorderStrong] = vec(w.noninteractive.bg_stroke.color);
    c[ImGuiCol_TableBorderLight] = with_alpha(w.noninteractive.bg_stroke.color, 0.5f);
    c[ImGuiCol_TableRowBg] = vec(kTransparent);
    c[ImGuiCol_TableRowBgAlt] = with_alpha(text, 0.04f);
    c[ImGuiCol_TextSelectedBg] = vec(v.selection.bg_fill);
    c[ImGuiCol_DragDropTarget] = vec(v.hyperlink_color);
    c[ImGuiCol_NavHighlight] = vec(v.hyperlink_color);
    return s;
}

// ---------------------------------------------------------------- theme and zoom

void set_styles(Style dark, Style light) {
    style_paint::install();
    auto& st = ui::state();
    st.dark = std::move(dark);
    st.light = std::move(light);
    ImGui::GetStyle() = to_imgui(current());
}

void set_theme(Theme theme) {
    ui::state().theme = theme;
    ImGui::GetStyle() = to_imgui(current());
}

Theme theme() { return ui::state().theme; }

bool is_dark() { return theme() == Theme::Dark; }

const Style& current() {
    const auto& st = ui::state();
    return st.theme == Theme::Dark ? st.dark : st.light;
}

float zoom_factor() { return ui::state().zoom; }

void set_zoom_factor(float zoom) {
    if (!std::isfinite(zoom)) return;
    ui::state().zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
}

void zoom_in() { set_zoom_factor(round_to_tenth(std::clamp(zoom_factor() + 0.1f, kMinZoom, kMaxZoom))); }

void zoom_out() { set_zoom_factor(round_to_tenth(std::clamp(zoom_factor() - 0.1f, kMinZoom, kMaxZoom))); }

// ---------------------------------------------------------------- fonts

namespace {

// Glyph ranges; ImGui keeps pointers to them, so they live for the whole run.
// The text font covers the whole basic plane except the surrogates and the private-use
// area, where the icon fonts' glyphs must win.
const ImWchar kTextRanges[] = {0x0020, 0xD7FF, 0xF900, 0xFFFD, 0};
const ImWchar kIconRanges[] = {0xE000, 0xF8FF, 0};
// Text at the sizes used for short labels (small print, text beside icons): Latin, punctuation,
// currency, letter-like symbols and arrows.
const ImWchar kLabelRanges[] = {0x0020, 0x024F, 0x2000, 0x206F, 0x20A0, 0x20C0, 0x2100, 0x214F, 0x2190, 0x21FF, 0};
// Headings also show names the user gave (the facet pane's column names): the labels' ranges and
// every other script the text font writes, Greek, Cyrillic and the rest of Latin.
const ImWchar kHeadingRanges[] = {0x0020, 0x024F, 0x0370, 0x052F, 0x1E00, 0x1EFF, 0x2000, 0x206F,
                                  0x20A0, 0x20C0, 0x2100, 0x214F, 0x2190, 0x21FF, 0};
// The symbols the interface draws that the text font lacks: record (U+23FA, a search's mark and
// a pod's state), trigram for heaven (U+2630) and the gear without hub (U+26ED) of the tab's
// hover text, the heavy check mark (U+2714) of a succeeded pod, and the replacement character
// (U+FFFD) that stands for bytes that are no text.
const ImWchar kSymbolRanges[] = {0x23FA, 0x23FA, 0x2630, 0x2630, 0x26ED, 0x26ED, 0x2714, 0x2714, 0xFFFD, 0xFFFD, 0};

// Glyph outlines are rasterised as drawn, except for the monospace font: log lines are most
// of the text, and hinting keeps their small sizes crisp. Unhinted glyphs rasterise twice as
// fast, which is most of the start-up.
ImFont* add(ImFontAtlas& atlas, std::span<const uint8_t> data, float size_px, const ImWchar* ranges, bool merge,
            const char* name, bool hinted = false) {
    ImFontConfig cfg;
    cfg.FontBuilderFlags = hinted ? ImGuiFreeTypeBuilderFlags_LightHinting : ImGuiFreeTypeBuilderFlags_NoHinting;
    cfg.FontDataOwnedByAtlas = false;  // the bytes are in the program image
    cfg.MergeMode = merge;
    cfg.PixelSnapH = true;
    cfg.OversampleH = 1;
    cfg.OversampleV = 1;
    std::snprintf(cfg.Name, sizeof(cfg.Name), "%s, %.0fpx", name, size_px);
    // ImGui takes a mutable pointer but only reads the data when it does not own it.
    return atlas.AddFontFromMemoryTTF(const_cast<uint8_t*>(data.data()), int(data.size()), size_px, &cfg, ranges);
}

// The proportional family at one size: text, the symbols and, with `icons`, the regular
// icons. Only the body size covers all of the text font and the icons; the others serve
// short labels and keep the atlas (and the start-up) small.
ImFont* add_proportional(ImFontAtlas& atlas, float size_px, const ImWchar* text_ranges, bool icons) {
    ImFont* f = add(atlas, assets::inter_medium(), size_px, text_ranges, false, "RegularFont");
    add(atlas, assets::symbola(), size_px, kSymbolRanges, true, "Symbola");
    if (icons) add(atlas, assets::phosphor(), size_px, kIconRanges, true, "phosphor");
    return f;
}

}  // namespace

Result<FontSet> build_fonts(ImFontAtlas& atlas, float raster_scale) {
    if (!(raster_scale > 0.0f) || !std::isfinite(raster_scale)) return fail("bad font raster scale");
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = 0;
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;

    const float r = raster_scale;
    FontSet fs;
    fs.body = add_proportional(atlas, kBodySize * r, kTextRanges, true);  // first font: ImGui's default
    fs.small = add_proportional(atlas, kSmallSize * r, kLabelRanges, false);
    fs.heading = add_proportional(atlas, kHeadingSize * r, kHeadingRanges, true);

    fs.mono = add(atlas, assets::plex_mono_medium(), kMonoSize * r, kTextRanges, false, "MonoFont", true);
    add(atlas, assets::inter_medium(), kMonoSize * r, kTextRanges, true, "RegularFont", true);
    add(atlas, assets::symbola(), kMonoSize * r, kSymbolRanges, true, "Symbola", true);

    fs.icon = add(atlas, assets::phosphor(), kIconSize * r, kIconRanges, false, "phosphor");
    add(atlas, assets::inter_medium(), kIconSize * r, kLabelRanges, true, "RegularFont");
    fs.icon_fill = add(atlas, assets::phosphor_fill(), kIconSize * r, kIconRanges, false, "phosphor-fill");
    add(atlas, assets::inter_medium(), kIconSize * r, kLabelRanges, true, "RegularFont");

    if (!fs.body || !fs.small || !fs.heading || !fs.mono || !fs.icon || !fs.icon_fill)
        return fail("cannot add the embedded fonts");
    if (!atlas.Build()) return fail("cannot build the font atlas");
    return fs;
}

float raster_scale_for(float pixels_per_point, float cap) {
    const float r = std::round(pixels_per_point * 4.0f) / 4.0f;
    return std::clamp(r, 0.25f, std::max(cap, 0.25f));
}

struct FontBuildAhead::Build {
    PrebuiltFonts result;
    bool ok = false;  // written by the thread, read after its join
    // Declared last: joined first when the build goes, before the result it writes.
    Background thread;

    ~Build() {
        // Waited for, not let go of: the build counts its allocations in any ImGui context that
        // exists, and one may come after this owner has gone.
        thread.join();
        if (ok) delete std::exchange(result.atlas, nullptr);
    }
};

FontBuildAhead::FontBuildAhead(std::unique_ptr<Build> build) : build_(std::move(build)) {}
FontBuildAhead::FontBuildAhead(FontBuildAhead&&) noexcept = default;
FontBuildAhead& FontBuildAhead::operator=(FontBuildAhead&&) noexcept = default;
FontBuildAhead::~FontBuildAhead() = default;

Result<FontBuildAhead> FontBuildAhead::start(float raster_scale) {
    if (ImGui::GetCurrentContext() != nullptr)
        return fail("fonts are built ahead only before any ImGui context exists");
    auto build = std::make_unique<Build>();
    Build* b = build.get();
    Result<void> thread = build->thread.ensure_running("font build", [b, raster_scale] {
        auto* atlas = new ImFontAtlas();
        Result<FontSet> fonts = fail("not built");
        try {
            fonts = build_fonts(*atlas, raster_scale);
        } catch (const std::exception& e) {
            fonts = fail(e.what());
        }
        if (!fonts) {
            // The shell builds them again the usual way, and reports a failure then.
            LOG_WARN("Fonts not built ahead: {}", fonts.error().message);
            delete atlas;
            return;
        }
        b->result = PrebuiltFonts{atlas, *fonts, raster_scale};
        b->ok = true;
    });
    if (!thread) return fail(thread.error());
    return FontBuildAhead(std::move(build));
}

std::optional<PrebuiltFonts> FontBuildAhead::take() {
    if (!build_) return std::nullopt;
    build_->thread.join();
    if (!build_->ok) return std::nullopt;
    build_->ok = false;
    return std::exchange(build_->result, PrebuiltFonts{});
}

void adopt_fonts(const FontSet& fonts, float raster_scale) {
    auto& st = ui::state();
    st.fonts = fonts;
    st.font_raster_scale = raster_scale;
    st.fonts_adopted = true;
    ImGuiIO& io = ImGui::GetIO();
    io.FontGlobalScale = 1.0f / raster_scale;
    io.FontDefault = fonts.body;
}

void install_fonts() {
    auto& st = ui::state();
    if (st.fonts_installed) return;  // same fonts: nothing to replace
    st.fonts_installed = true;
    // Fonts built ahead are the embedded ones already.
    if (!st.fonts_adopted) st.font_raster_scale = 0.0f;
}

bool fonts_installed() { return ui::state().fonts_installed; }

bool ensure_fonts(float raster_scale) {
    auto& st = ui::state();
    if (!st.fonts_installed || st.font_raster_scale == raster_scale) return false;
    ImGuiIO& io = ImGui::GetIO();
    auto fs = build_fonts(*io.Fonts, raster_scale);
    if (!fs) {
        // Fall back to ImGui's own font, so the window still shows something.
        LOG_ERROR("Failed to load the fonts: {}", fs.error().message);
        st.fonts = {};
        st.font_raster_scale = raster_scale;
        io.Fonts->Clear();
        io.Fonts->AddFontDefault();
        io.FontGlobalScale = 1.0f;
        io.FontDefault = nullptr;
        io.Fonts->Build();
        return true;
    }
    st.fonts = *fs;
    st.font_raster_scale = raster_scale;
    io.FontGlobalScale = 1.0f / raster_scale;
    io.FontDefault = fs->body;
    LOG_DEBUG("Font atlas built at {:.2f} px/pt: {}x{}", raster_scale, io.Fonts->TexWidth, io.Fonts->TexHeight);
    return true;
}

float font_raster_scale() { return ui::state().font_raster_scale; }

ImFont* font(TextStyle ts) {
    const auto& f = ui::state().fonts;
    ImFont* r = nullptr;
    switch (ts) {
        case TextStyle::Small: r = f.small; break;
        case TextStyle::Body:
        case TextStyle::Button: r = f.body; break;
        case TextStyle::Monospace: r = f.mono; break;
        case TextStyle::Heading: r = f.heading; break;
    }
    return r ? r : ImGui::GetIO().Fonts->Fonts.empty() ? nullptr : ImGui::GetIO().Fonts->Fonts[0];
}

ImFont* icon_font(bool fill) {
    const auto& f = ui::state().fonts;
    ImFont* r = fill ? f.icon_fill : f.icon;
    return r ? r : font(TextStyle::Body);
}

}  // namespace corvane::style
