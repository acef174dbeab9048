/*
 * Draws a spinner and a centred label into the current ImGui window, and keeps a map from names to
 * the screen rectangles of drawn items. Both widgets size themselves from the content region left
 * at the cursor. ItemRects::note reads ImGui's last item rectangle, so it must be called right
 * after the item it names. centre is built on get.
 */
#include "ui/components/nav_widgets.hpp"

#include <imgui.h>

#include <algorithm>

#include "ui/shell/ui_context.hpp"

namespace corvane::nav_widgets {

void spinner() {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // The radius is a quarter of the smaller free side, held between 4 and 12. For example, 100 x
    // 30 free gives 30 * 0.25 = 7.5.
    const float radius = std::clamp(std::min(avail.x, avail.y) * 0.25f, 4.0f, 12.0f);
    // The height is taken as at least the diameter, so the centre sits at least one radius below
    // the cursor even in a flat region.
    const ImVec2 c(start.x + std::max(avail.x, 0.0f) * 0.5f, start.y + std::max(avail.y, 2.0f * radius) * 0.5f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The start angle advances 6 radians a second, and the arc covers 4.2 of the circle's 6.28
    // radians.
    const float t = float(ImGui::GetTime()) * 6.0f;
    dl->PathArcTo(c, radius, t, t + 4.2f, 24);
    dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.5f);
    // It turns on its own: keep frames coming while it is shown.
    ui::request_repaint_after(1.0 / 30.0);
}

void centred_label(std::string_view text) {
    const char* b = text.data();
    const char* e = text.data() + text.size();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 one_line = ImGui::CalcTextSize(b, e);
    // With no room at all (avail.x <= 0), wrapping cannot help, so the text goes on one line at
    // the cursor.
    if (one_line.x <= avail.x || avail.x <= 0.0f) {
        ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + std::max(0.0f, (avail.x - one_line.x) / 2.0f),
                                   ImGui::GetCursorPosY() + std::max(0.0f, (avail.y - one_line.y) / 2.0f)));
        ImGui::TextUnformatted(b, e);
        return;
    }
    // Too wide for the pane (an error with its reason): wrapped at its width.
    const ImVec2 wrapped = ImGui::CalcTextSize(b, e, false, avail.x);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.0f, (avail.y - wrapped.y) / 2.0f));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + avail.x);
    ImGui::TextUnformatted(b, e);
    ImGui::PopTextWrapPos();
}

void ItemRects::note(std::string name) {
    // A name noted twice keeps only its latest rectangle.
    rects_[std::move(name)] = util::Area{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
}

std::optional<util::Area> ItemRects::get(const std::string& name) const {
    auto it = rects_.find(name);
    if (it == rects_.end()) return std::nullopt;
    return it->second;
}

std::optional<ImVec2> ItemRects::centre(const std::string& name) const {
    auto r = get(name);
    if (!r) return std::nullopt;
    return ImVec2((r->min.x + r->max.x) / 2.0f, (r->min.y + r->max.y) / 2.0f);
}

}  // namespace corvane::nav_widgets
