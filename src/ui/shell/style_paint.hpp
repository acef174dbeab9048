#pragma once
// The parts of a style that ImGui does not draw by itself, drawn here so that the values set in
// the style reach the screen:
// - shadows under windows and under pop-ups, menus and tooltips (offset, blur, colour);
// - floating scroll bars: only the handle, thin while the pointer is away from the bar and wide
//   while it is over it or drags it, at the handle opacities of the style (ImGui keeps the
//   interaction, its own bar is drawn invisible);
// - the text cursor: its width and colour, blinking on and off for the style's durations;
// - sliders whose rail is filled up to the handle.
// Shadows and scroll bars are drawn by hooks of the ImGui context, installed once per context;
// text fields call `text_cursor` and sliders `filled_slider` themselves. UI thread only.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "core/text/color.hpp"

namespace corvane::style_paint {

// The owner name of the draw lists that hold the shadows, for tools that look at draw data.
inline constexpr const char* kShadowListOwner = "##style_paint_shadow";

// Installs the context hooks in the current context (once; later calls do nothing).
void install();

// Right after a text field (ImGui::InputText and its kin): while it is being edited, draws its
// cursor in the style's width and colour, blinking as the style says. ImGui's own cursor is kept
// hidden by the hooks, except in the frame of an edit, where this one covers it.
void text_cursor();

// The selection of text field `id` while it is being edited (when ImGui shows it), as bytes
// [begin, end) of the field's text; none otherwise or when nothing is selected. For fields that
// draw their own text over or under the field's.
std::optional<std::pair<size_t, size_t>> field_selection(ImGuiID id);

// Draws the handle of a floating scroll bar in `track` (the space kept for the bar), for a view
// of `avail` out of `contents` scrolled by `scroll`, laid out as ImGui lays out its own.
// `hot`: the pointer is over the bar or drags it.
void scroll_handle(ImDrawList* dl, const ImRect& track, ImGuiAxis axis, double scroll, double avail, double contents,
                   bool hot);

// A slider over a whole number (ImGui's data types S32, U8, S64 ...) whose rail is filled with
// `fill` up to the handle, and whose value is written as `text`: in the selected-text colour over
// the fill, in the text colour beside it. Flags as for ImGui::SliderScalar (Logarithmic too).
// Returns whether the value changed.
bool filled_slider(const char* id, ImGuiDataType type, void* value, const void* min, const void* max,
                   std::string_view text, ImGuiSliderFlags flags, Color32 fill);

}  // namespace corvane::style_paint
