/*
 * Draws the shell's small widgets on the current ImGui context: icon glyphs in the icon font,
 * buttons, selectables and menus, window placements, links, one-line text cut to a width, and
 * pointer tests against the part of a window not yet laid out. Text colours for selected entries
 * and fills are chosen by contrast, falling back step by step until one reaches kReadableContrast.
 * Most helpers pop what they push before returning. IconFont and RefusedFrame hold their pushes
 * for their lifetime. begin_menu leaves its pushes to end_menu through a static stack, so every
 * begin_menu that returns true must be followed by exactly one end_menu, nested in the same order
 * as the menus.
 */
#include "ui/shell/util_ui.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "core/text/color_util.hpp"
#include "ui/shell/style.hpp"
#include "core/text/utf8.hpp"

namespace corvane::util {

void icon(std::string_view glyph, std::optional<Color32> color, bool fill) {
    // Held for the whole call, so the font is popped on return, after the colour; fonts and
    // colours are on separate ImGui stacks.
    IconFont font(fill);
    if (color) ImGui::PushStyleColor(ImGuiCol_Text, im(*color));
    // The begin/end pair draws exactly the view's bytes, so the glyph need not be null-terminated.
    ImGui::TextUnformatted(glyph.data(), glyph.data() + glyph.size());
    if (color) ImGui::PopStyleColor();
}

bool icon_button(std::string_view glyph, std::string_view id, const char* tooltip, bool fill) {
    // ImGui shows only the part of "glyph##id" before "##" but hashes all of it as the ID, so two
    // buttons with the same glyph and different ids stay distinct; the reserve counts the two '#'.
    std::string label;
    label.reserve(glyph.size() + 2 + id.size());
    label.append(glyph).append("##").append(id);
    bool clicked;
    {
        // Scoped so that the font is popped before SetTooltip, which draws its text in the font
        // then in force.
        IconFont font(fill);
        clicked = ImGui::Button(label.c_str());
    }
    // IsItemHovered refers to the last item, the button. Passing the tooltip through "%s" keeps
    // any '%' in it from being read as a format.
    if (tooltip != nullptr && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    return clicked;
}

namespace {

// The least contrast at which text counts as readable (WCAG's level for body text).
constexpr float kReadableContrast = 4.5f;

// Colours pushed for a selected entry: text, hovered and pressed fill.
constexpr int kSelectedColours = 3;

// The hovered and pressed colours are set to the plain header fill, so a selected entry does not
// change fill under the pointer. The text colour is chosen against that same fill. Callers pop
// kSelectedColours after use.
void push_selected_colours() {
    const ImVec4 fill = ImGui::GetStyleColorVec4(ImGuiCol_Header);
    ImGui::PushStyleColor(ImGuiCol_Text, im(selected_text_color(color_of(fill))));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, fill);
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, fill);
}

// Per open menu from begin_menu: whether its title's colours are pushed (and restored inside).
std::vector<bool>& menu_stack() {
    // Built on first use. begin_menu pushes one entry only when BeginMenu returned true, and
    // end_menu pops it, so its depth follows the open menus.
    static std::vector<bool> s;
    return s;
}

}  // namespace

Color32 selected_text_color(Color32 fill) {
    const style::Visuals& v = style::current().visuals;
    const Color32 selected = v.selection.stroke.color;
    // For example, a stroke at 3.2:1 on the fill fails the 4.5 test, and the style's plain text
    // colour is used, without checking its own contrast.
    if (color_util::contrast(selected, fill) >= kReadableContrast) return selected;
    return style::text_color(v);
}

// Tries three candidates in order and returns the first that reaches 4.5:1: the given colour, then
// the selected-text colour, then the better of black and white. The last one may still be below
// 4.5.
Color32 readable_on(Color32 colour, Color32 fill) {
    if (color_util::contrast(colour, fill) >= kReadableContrast) return colour;
    const Color32 selected = selected_text_color(fill);
    if (color_util::contrast(selected, fill) >= kReadableContrast) return selected;
    const Color32 black = Color32::rgb(0, 0, 0), white = Color32::rgb(255, 255, 255);
    // ">=" means a tie goes to black.
    return color_util::contrast(black, fill) >= color_util::contrast(white, fill) ? black : white;
}

Color32 text_selection_fill(Color32 wanted) {
    // Tested against ImGui's text colour in force, which a caller may have pushed, not against the
    // style's text colour.
    if (color_util::contrast(color_of(ImGui::GetStyleColorVec4(ImGuiCol_Text)), wanted) >= kReadableContrast)
        return wanted;
    return style::current().visuals.selection.bg_fill;
}

bool selectable(const char* label, bool selected, ImGuiSelectableFlags flags, ImVec2 size) {
    // Unselected entries push nothing and draw as plain ImGui selectables.
    if (!selected) return ImGui::Selectable(label, false, flags, size);
    push_selected_colours();
    const bool clicked = ImGui::Selectable(label, true, flags, size);
    // Pops exactly the three colours that push_selected_colours pushed.
    ImGui::PopStyleColor(kSelectedColours);
    return clicked;
}

bool begin_menu(const char* label) {
    // As ImGui names the menu's pop-up.
    const bool open = ImGui::IsPopupOpen(ImGui::GetID(label), ImGuiPopupFlags_None);
    // The colours are saved before the title's colours are pushed, so the menu's own entries can
    // be given back the colours in force outside.
    ImVec4 saved[kSelectedColours];
    const ImGuiCol cols[kSelectedColours] = {ImGuiCol_Text, ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive};
    for (int i = 0; i < kSelectedColours; ++i) saved[i] = ImGui::GetStyleColorVec4(cols[i]);
    // `open` is read before this frame's BeginMenu runs. On the frame a click opens the menu, the
    // title is still drawn unhighlighted.
    if (open) push_selected_colours();
    if (!ImGui::BeginMenu(label)) {
        // On failure nothing goes onto menu_stack, and the caller must not call end_menu, so the
        // title's colours are popped here.
        if (open) ImGui::PopStyleColor(kSelectedColours);
        return false;
    }
    // The menu's own entries get their colours back, pushed and popped inside its window.
    if (open)
        for (int i = 0; i < kSelectedColours; ++i) ImGui::PushStyleColor(cols[i], saved[i]);
    // Stored because end_menu cannot ask again: the pop-up's state may change while the menu
    // draws.
    menu_stack().push_back(open);
    return true;
}

void end_menu() {
    // On an empty stack, `pushed` is false and nothing is popped.
    const bool pushed = !menu_stack().empty() && menu_stack().back();
    if (!menu_stack().empty()) menu_stack().pop_back();
    // The restored set is popped before EndMenu closes the menu's window, and the title's set
    // after it, so each window ends with the colour stack as it found it.
    if (pushed) ImGui::PopStyleColor(kSelectedColours);
    ImGui::EndMenu();
    if (pushed) ImGui::PopStyleColor(kSelectedColours);
}

// ImGuiStyle() is a default-constructed style, so the padding is ImGui's built-in default, not the
// current style's.
bool begin_window(const char* name, bool* open, ImGuiWindowFlags flags) {
    // The padding is taken when the window begins.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImGuiStyle().WindowPadding);
    const bool visible = ImGui::Begin(name, open, flags);
    ImGui::PopStyleVar();
    return visible;
}

// Copying is deleted, so each push is matched by exactly one pop in the destructor.
IconFont::IconFont(bool fill) { ImGui::PushFont(style::icon_font(fill)); }

IconFont::~IconFont() { ImGui::PopFont(); }

float get_body_font_size() {
    const auto& sizes = style::current().text_styles;
    auto it = sizes.find(style::TextStyle::Body);
    // Falls back to kDefaultBodyFontSize (14) when the style has no body size.
    return it == sizes.end() ? kDefaultBodyFontSize : it->second;
}

// For example, a body size of 14 gives rows 19.6 points high.
float get_row_height() { return get_body_font_size() * 1.4f; }

WindowPlacement get_wnd_center_pos(ImVec2 size) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float left = vp->Pos.x, top = vp->Pos.y;
    const float right = vp->Pos.x + vp->Size.x, bottom = vp->Pos.y + vp->Size.y;
    // For example, a 1280 x 720 viewport at (0, 0) and a 400 x 100 window give a top-left corner
    // of (440, 310).
    return {size, ImVec2((left + right) / 2.0f - size.x / 2.0f, (top + bottom) / 2.0f - size.y / 2.0f)};
}

WindowPlacement get_wnd_bottom_right_pos(const Area& area) {
    const ImVec2 size(900.0f, 400.0f);
    // For example, area.max = (1280, 720) gives a top-left corner of (370, 280). The result is not
    // clamped to area.min.
    return {size, ImVec2(area.max.x - size.x - 10.0f, area.max.y - size.y - 40.0f)};
}

WindowPlacement get_wnd_bottom_right_pos() { return get_wnd_bottom_right_pos(free_area()); }

void centre_next(float width) {
    const float avail = ImGui::GetContentRegionAvail().x;
    // For example, 300 points available and an item 100 wide move the cursor 100 points right.
    // When the item is as wide as the space or wider, the cursor stays where it is.
    if (avail > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - width) / 2.0f);
}

bool centred_link(const std::string& text) {
    centre_next(ImGui::CalcTextSize(text.c_str()).x);
    const Color32 c = style::current().visuals.hyperlink_color;
    // Packs the colour the same way as util::im.
    const ImU32 colour = IM_COL32(c.r, c.g, c.b, c.a);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
    // Off the link, there is no hand cursor, no underline and no click.
    if (!ImGui::IsItemHovered()) return false;
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    // The underline runs along the bottom edge of the text's item rectangle.
    ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, max.y), max, colour);
    // The text is not a button, so this reports the press itself, not a release over the link.
    return ImGui::IsMouseClicked(ImGuiMouseButton_Left);
}

std::string fit_text(std::string_view text, float max_width) {
    // Texts from outside: repaired, and kept on one line.
    std::string line;
    line.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const char32_t cp = utf8::decode(text, pos);
        // Code points below 0x20 and DEL become spaces, so newlines and tabs cannot break the
        // single line. Decoding each code point and appending it again rebuilds the line from
        // decoded characters.
        utf8::append(line, cp < 0x20 || cp == 0x7f ? U' ' : cp);
    }
    auto width = [&](size_t end) { return ImGui::CalcTextSize(line.data(), line.data() + end).x; };
    // When the whole line fits, it is returned without an ellipsis.
    if (width(line.size()) <= max_width) return line;
    // The longest prefix that still fits together with the ellipsis (glyph advances add up).
    constexpr std::string_view kEllipsis = "\u2026";
    // When max_width is narrower than the ellipsis, `room` is negative. No prefix fits then, and
    // the result is the ellipsis alone. This also happens for an empty text with a negative width.
    const float room = max_width - ImGui::CalcTextSize(kEllipsis.data(), kEllipsis.data() + kEllipsis.size()).x;
    std::vector<size_t> ends;  // byte offset after each character
    for (size_t pos = 0; pos < line.size();) {
        utf8::decode(line, pos);
        ends.push_back(pos);
    }
    // `lo` is the number of characters known to fit, and `hi` is the most that might fit. Rounding
    // `mid` up makes `lo = mid` always advance. For example, with 10 characters of which 6 fit:
    // mid goes 5 (fits), 8 (no), 7 (no), 6 (fits), and the loop ends at lo = 6.
    size_t lo = 0, hi = ends.size();
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (width(ends[mid - 1]) <= room) lo = mid;
        else hi = mid - 1;
    }
    // Cutting at a character's end offset never splits a UTF-8 sequence.
    line.resize(lo == 0 ? 0 : ends[lo - 1]);
    line += kEllipsis;
    return line;
}

void refusal_text(std::string_view reason, float max_width) {
    // The width is held at 0 or more, so an empty reason gives an empty line.
    const std::string shown = fit_text(reason, std::max(max_width, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, im(style::current().visuals.error_fg_color));
    ImGui::TextUnformatted(shown.c_str());
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) {
        // FLT_MAX leaves the cleaned reason uncut for the tooltip. It is built only while the text
        // is hovered.
        const std::string whole = fit_text(reason, FLT_MAX);
        ImGui::SetTooltip("%s", whole.c_str());
    }
}

// `on_` is remembered so that the destructor pops only when the constructor pushed.
RefusedFrame::RefusedFrame(bool on) : on_(on) {
    if (!on_) return;
    ImGui::PushStyleColor(ImGuiCol_Border, im(style::current().visuals.error_fg_color));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
}

RefusedFrame::~RefusedFrame() {
    if (!on_) return;
    // Pops in the reverse order of the pushes; the var and colour stacks are separate.
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
}

Area free_area() {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // A negative available size, which ImGui can report, is treated as zero.
    Area a{min, ImVec2(min.x + std::max(avail.x, 0.0f), min.y + std::max(avail.y, 0.0f))};
    const ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 cmin = dl->GetClipRectMin(), cmax = dl->GetClipRectMax();
    // Intersects the area with the draw list's clip rectangle, so parts scrolled out of view or
    // outside the window are dropped.
    a.min = ImVec2(std::max(a.min.x, cmin.x), std::max(a.min.y, cmin.y));
    a.max = ImVec2(std::min(a.max.x, cmax.x), std::min(a.max.y, cmax.y));
    // When the clip rectangle lies wholly outside, the area collapses to an empty one at `min`
    // instead of getting a negative size.
    if (a.max.x < a.min.x) a.max.x = a.min.x;
    if (a.max.y < a.min.y) a.max.y = a.min.y;
    return a;
}

bool ui_contains_pointer(const Area& area) {
    // When ImGui has no valid pointer position, it counts as outside.
    if (!ImGui::IsMousePosValid()) return false;
    const ImVec2 p = ImGui::GetIO().MousePos;
    const ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 cmin = dl->GetClipRectMin(), cmax = dl->GetClipRectMax();
    const float x0 = std::max(area.min.x, cmin.x), y0 = std::max(area.min.y, cmin.y);
    const float x1 = std::min(area.max.x, cmax.x), y1 = std::min(area.max.y, cmax.y);
    // The test is half-open: a pointer exactly on the max edge is outside, so two touching areas
    // never both claim it.
    if (!(p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1)) return false;
    // Another window or an open pop-up over the point is hovered instead of this one; also a pop-up
    // that this window opened (a menu of its own), which the toolkit would count as its child.
    return ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_NoPopupHierarchy |
                                  ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
}

bool ui_contains_pointer() { return ui_contains_pointer(free_area()); }

}  // namespace corvane::util
