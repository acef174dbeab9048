#pragma once
// Drawing helpers shared by the views: icons in the icon font, the body text size and the
// row height derived from it, two window placements and a pointer test. They live in
// namespace `util` beside the non-drawing helpers of util.hpp; all of these act on the
// current ImGui context, on the UI thread.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "core/text/color.hpp"

namespace corvane::util {

inline constexpr float kIconSize = 14.0f;  // the icon font's size in points

// A colour as the draw lists take it.
inline ImU32 im(Color32 c) { return IM_COL32(c.r, c.g, c.b, c.a); }
// `col` with its opacity multiplied by `alpha` (held to 0..1).
inline ImU32 with_alpha(ImU32 col, float alpha) {
    const float a = float((col >> IM_COL32_A_SHIFT) & 0xFF) * std::clamp(alpha, 0.0f, 1.0f);
    return (col & ~IM_COL32_A_MASK) | (ImU32(std::lround(a)) << IM_COL32_A_SHIFT);
}
// A colour of ImGui's (a style colour, a colour editor's value) as ours, each channel rounded.
inline Color32 color_of(const ImVec4& v) {
    auto byte = [](float f) { return uint8_t(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return Color32::rgba(byte(v.x), byte(v.y), byte(v.z), byte(v.w));
}
// A colour as the draw lists hold it, as ours.
inline Color32 color_of(ImU32 c) {
    return Color32::rgba(uint8_t(c >> IM_COL32_R_SHIFT), uint8_t(c >> IM_COL32_G_SHIFT), uint8_t(c >> IM_COL32_B_SHIFT),
                         uint8_t(c >> IM_COL32_A_SHIFT));
}

inline constexpr float kDefaultBodyFontSize = 14.0f;

// An axis-aligned rectangle in ImGui's screen coordinates (points).
struct Area {
    ImVec2 min;
    ImVec2 max;
};

// Size and top-left position of a window, for ImGui::SetNextWindowSize / SetNextWindowPos.
struct WindowPlacement {
    ImVec2 size;
    ImVec2 pos;
};

// Draws an icon glyph (one private-use character, three bytes in UTF-8) as a label in the
// icon font ("phosphor", or "phosphor-fill" with `fill`), in the text colour unless given.
void icon(std::string_view glyph, std::optional<Color32> color = std::nullopt, bool fill = false);
// A button showing an icon; `id` keeps buttons with the same glyph apart. With a tooltip,
// it is shown while the pointer rests on the button.
bool icon_button(std::string_view glyph, std::string_view id, const char* tooltip = nullptr, bool fill = false);

// The colour of a selected entry's text on `fill`: the style's selected-text colour (the selection
// stroke), unless it is unreadable there (below 4.5:1, as white on the light theme's grey
// selection), where the text colour stays.
Color32 selected_text_color(Color32 fill);
// `colour` where it reads on `fill` (4.5:1 or more); else the selected-text colour there, else
// black or white, whichever reads better.
Color32 readable_on(Color32 colour, Color32 fill);
// The fill of text selected in a text field: `wanted` where the field's text (ImGui's text colour
// in force) reads on it, else the style's selection fill, on which the style's text reads.
Color32 text_selection_fill(Color32 wanted);
// A selectable that, while selected, shows its text in the selected-text colour on the selection
// fill (ImGui's header colour in force), also while hovered or pressed.
bool selectable(const char* label, bool selected, ImGuiSelectableFlags flags = 0, ImVec2 size = ImVec2(0, 0));
// ImGui::BeginMenu whose title is drawn as a selected entry while its menu is open; end a menu it
// opened with `end_menu`.
bool begin_menu(const char* label);
void end_menu();

// ImGui::Begin of a window of its own, with the toolkit's inner margin: pop-ups, menus and
// tooltips have the style's smaller menu margin (ImGui has one padding for both).
bool begin_window(const char* name, bool* open = nullptr, ImGuiWindowFlags flags = 0);

// Pushes the icon font for as long as it lives, for widgets that take a label.
class IconFont {
public:
    explicit IconFont(bool fill = false);
    ~IconFont();
    IconFont(const IconFont&) = delete;
    IconFont& operator=(const IconFont&) = delete;
};

// The body text size of the style in force; 14 when the style has none.
float get_body_font_size();
// Body text size x 1.4: the row height of the lists.
float get_row_height();

// Centres a window of `size` on the main viewport.
WindowPlacement get_wnd_center_pos(ImVec2 size);
// A 900 x 400 window 10 points from the right and 40 from the bottom of `area`.
WindowPlacement get_wnd_bottom_right_pos(const Area& area);
// ... of the free area of the current window.
WindowPlacement get_wnd_bottom_right_pos();

// Moves the cursor so that an item `width` wide is centred in what is left of the row.
void centre_next(float width);
// A centred text in the link colour, underlined under the pointer; true when clicked.
bool centred_link(const std::string& text);

// `text` on one line (invalid UTF-8 repaired, control characters as spaces), cut with an ellipsis
// to the longest prefix that fits `max_width` in the current font.
std::string fit_text(std::string_view text, float max_width);

// Why an entry was refused, beside it: on one line in the theme's error colour, cut to `max_width`,
// the whole reason as the tooltip.
void refusal_text(std::string_view reason, float max_width);
// While it lives, widget frames (a text field's) are outlined in the theme's error colour: the
// field holds text that was refused. Does nothing when `on` is false.
class RefusedFrame {
public:
    explicit RefusedFrame(bool on);
    ~RefusedFrame();
    RefusedFrame(const RefusedFrame&) = delete;
    RefusedFrame& operator=(const RefusedFrame&) = delete;

private:
    bool on_;
};

// The part of the current window not yet laid out (from the cursor to the content
// region's end), clipped to what is visible.
Area free_area();
// The pointer is inside `area` (clipped to the current window's visible part) and no other
// window or pop-up covers it, not even a pop-up that the current window opened. False when the
// pointer is outside the window or unknown.
bool ui_contains_pointer(const Area& area);
bool ui_contains_pointer();

}  // namespace corvane::util
