#pragma once
// Fonts and the dark and light styles, plus the choice between them and the zoom factor.
//
// A Style describes the look in the terms the views use (widget states, panel fill,
// hyperlink colour, text sizes); to_imgui() maps it onto ImGui's own style, and style_paint draws
// what ImGui does not (shadows, floating scroll bars, the text cursor, filled slider rails). All sizes are
// in points: the shell scales points to pixels with the zoom factor, so layout never
// changes with the zoom, and rasterises the fonts at the pixel size actually shown.
//
// Everything here acts on the current ImGui context and runs on the UI thread.
#include <map>
#include <memory>
#include <optional>

#include "core/text/color.hpp"
#include "core/base/error.hpp"

struct ImFont;
struct ImFontAtlas;
struct ImGuiStyle;

namespace corvane::style {

enum class Theme { Dark, Light };

enum class TextStyle { Small, Body, Button, Monospace, Heading };

struct Stroke {
    float width = 0.0f;
    Color32 color{};
    bool operator==(const Stroke&) const = default;
};

struct Shadow {
    float offset_x = 0.0f;
    float offset_y = 0.0f;
    float blur = 0.0f;
    float spread = 0.0f;
    Color32 color{};
    bool operator==(const Shadow&) const = default;
};

// The look of widgets in one interaction state.
struct WidgetVisuals {
    Color32 bg_fill{};       // widgets that always have a background (check boxes, slider rails)
    Color32 weak_bg_fill{};  // widgets whose background is optional (buttons)
    Stroke bg_stroke;        // outline
    Stroke fg_stroke;        // text and icons drawn by the widget
    float rounding = 0.0f;
    float expansion = 0.0f;
    bool operator==(const WidgetVisuals&) const = default;
};

struct Widgets {
    WidgetVisuals noninteractive;  // labels, separators, frames
    WidgetVisuals inactive;        // idle
    WidgetVisuals hovered;
    WidgetVisuals active;  // pressed or dragged
    WidgetVisuals open;    // open menu or combo box
};

struct Selection {
    Color32 bg_fill{};
    Stroke stroke;
};

struct TextCursor {
    Stroke stroke;
    bool blink = true;
    float on_duration = 0.5f;
    float off_duration = 0.5f;
};

struct ScrollStyle {
    bool floating = true;
    float bar_width = 10.0f;
    float handle_min_length = 12.0f;
    float bar_inner_margin = 4.0f;
    float bar_outer_margin = 0.0f;
    float floating_width = 2.0f;             // width of a bar that is not hovered
    float floating_allocated_width = 0.0f;   // space kept free for the bar
    float dormant_background_opacity = 0.0f;
    float active_background_opacity = 0.4f;
    float interact_background_opacity = 0.7f;
    float dormant_handle_opacity = 0.0f;
    float active_handle_opacity = 0.6f;
    float interact_handle_opacity = 1.0f;
};

struct Visuals {
    bool dark_mode = true;
    std::optional<Color32> override_text_color;
    Widgets widgets;
    Selection selection;
    Color32 hyperlink_color{};
    Color32 faint_bg_color{};
    Color32 extreme_bg_color{};  // text fields
    Color32 code_bg_color{};
    Color32 warn_fg_color{};
    Color32 error_fg_color{};
    float window_rounding = 6.0f;
    Shadow window_shadow;
    Color32 window_fill{};
    Stroke window_stroke;
    float menu_rounding = 6.0f;
    Color32 panel_fill{};
    Shadow popup_shadow;
    float resize_corner_size = 12.0f;
    TextCursor text_cursor;
    bool slider_trailing_fill = false;
};

struct Spacing {
    float menu_margin = 6.0f;  // inner margin of menus and pop-ups
    ScrollStyle scroll;
};

struct Interaction {
    bool selectable_labels = true;
};

struct Style {
    std::map<TextStyle, float> text_styles;
    Spacing spacing;
    Interaction interaction;
    Visuals visuals;
};

// ---- styles

// The toolkit's plain visuals that both themes start from.
Style default_style(Theme theme);
// The settings both themes share, changed in place.
void apply_common_style(Style& style);
Style dark_style();
Style light_style();
// ImGui's style for a Style: colours, roundings, borders and scroll bars.
ImGuiStyle to_imgui(const Style& style);

// Installs the two styles for the current context and applies the one of the current theme; the
// first call in a context also installs style_paint's hooks there.
void set_styles(Style dark, Style light);
// Selects the dark or the light style and applies it to ImGui. Call it where no style colour or
// value is pushed: popping one later would bring back the old style's.
void set_theme(Theme theme);
Theme theme();
bool is_dark();
// The style in force.
const Style& current();
// The colour of text in `v`: its override, else that of non-interactive text.
inline Color32 text_color(const Visuals& v) { return v.override_text_color.value_or(v.widgets.noninteractive.fg_stroke.color); }

// ---- zoom

inline constexpr float kMinZoom = 0.2f;
inline constexpr float kMaxZoom = 5.0f;
float zoom_factor();
// Clamped to kMinZoom .. kMaxZoom; the shell takes it up at the next frame.
void set_zoom_factor(float zoom);
// +/- 0.1, clamped, rounded to one decimal.
void zoom_in();
void zoom_out();

// ---- fonts

// Point sizes of the built fonts.
inline constexpr float kSmallSize = 9.0f;
inline constexpr float kBodySize = 12.0f;
inline constexpr float kMonoSize = 12.0f;
inline constexpr float kHeadingSize = 16.0f;
inline constexpr float kIconSize = 14.0f;

// Font families, each rasterised at one size:
//   body, small, heading: "RegularFont" (Inter Medium), a few symbols from Symbola, and the
//                         regular icons of "phosphor" in the private-use area; small print holds
//                         Latin only, headings every script of the text font;
//   mono:                 "MonoFont" (IBM Plex Mono Medium), then Inter and Symbola for what it lacks;
//   icon / icon_fill:     "phosphor" / "phosphor-fill", then "RegularFont".
// The pointers belong to the font atlas and change when it is rebuilt (zoom): look them up
// every frame, never keep them.
struct FontSet {
    ImFont* body = nullptr;
    ImFont* small = nullptr;
    ImFont* heading = nullptr;
    ImFont* mono = nullptr;
    ImFont* icon = nullptr;
    ImFont* icon_fill = nullptr;
};

// Builds the fonts into an atlas at `raster_scale` pixels per point.
Result<FontSet> build_fonts(ImFontAtlas& atlas, float raster_scale);

// The pixels per point the fonts are rasterised at for `pixels_per_point` (the zoom factor times
// the framebuffer's scale): rounded to a quarter, so that tiny changes do not rebuild the fonts,
// and kept within 0.25 .. `cap`.
float raster_scale_for(float pixels_per_point, float cap = 3.0f);

// Fonts built ahead, on a thread of their own, while the window opens: building the atlas is most
// of what the first frame would otherwise wait for. The shell creates its context over the atlas
// taken and adopts the fonts (adopt_fonts); install_fonts() then keeps them.
struct PrebuiltFonts {
    ImFontAtlas* atlas = nullptr;  // the caller's from now on; outlives the context that uses it
    FontSet fonts;
    float raster_scale = 0.0f;
};

// The owner of that build's thread. Its destructor joins the thread, whether or not the fonts were
// taken (the window may never open), and frees an atlas nobody took. The build allocates through
// ImGui, which counts allocations in the current context, unguarded: so it is refused where a
// context exists, and take() must come before the owner's thread creates one.
class FontBuildAhead {
public:
    // Starts the build at `raster_scale` pixels per point; any thread. Fails where an ImGui
    // context exists or no thread can be started.
    static Result<FontBuildAhead> start(float raster_scale);

    FontBuildAhead(FontBuildAhead&&) noexcept;
    FontBuildAhead& operator=(FontBuildAhead&&) noexcept;
    ~FontBuildAhead();

    // Waits for the build and hands over its atlas and fonts, once; none when it failed (logged)
    // or was taken already.
    std::optional<PrebuiltFonts> take();

private:
    struct Build;
    explicit FontBuildAhead(std::unique_ptr<Build> build);
    std::unique_ptr<Build> build_;
};

// Makes `fonts`, rasterised at `raster_scale`, the fonts of the current context, whose atlas
// (io.Fonts) holds them.
void adopt_fonts(const FontSet& fonts, float raster_scale);

// Asks for the embedded fonts in the current context; the atlas is built by ensure_fonts, unless
// fonts built ahead were adopted.
void install_fonts();
bool fonts_installed();
// Builds the atlas of the current context when the fonts were installed and it was built
// at another scale (or never). Sets io.FontGlobalScale so font sizes stay in points.
// Returns true when the atlas changed and its texture must be uploaded again. Should the
// embedded fonts ever fail to load, ImGui's own font takes their place (logged).
bool ensure_fonts(float raster_scale);
float font_raster_scale();

// The font of a text style; ImGui's default font while no fonts are installed.
ImFont* font(TextStyle style);
// "phosphor" (regular) or "phosphor-fill".
ImFont* icon_font(bool fill = false);

}  // namespace corvane::style
