/*
 * Draws a pane's view in a child window inset by kInnerMargin, names the pane's tab after its
 * view, and picks the tab bar colour from the current theme.
 */
#include "ui/log_tab/content_pane_behavior.hpp"

#include <imgui.h>

#include "ui/shell/style.hpp"

namespace corvane {

namespace {

constexpr float kInnerMargin = 4.0f;

}  // namespace

tiles::PaneAction ContentPaneBehavior::pane_ui(const util::Area& area, tiles::TileId id, ContentPane& pane) {
    (void)id;
    if (!pane.view) return tiles::PaneAction::None;
    const util::Area inner = tiles::shrink(area, kInnerMargin);
    const ImVec2 size(inner.max.x - inner.min.x, inner.max.y - inner.min.y);
    // A size of zero would make BeginChild take all remaining space, so an area with less than one
    // point left inside the margin draws nothing.
    if (size.x < 1.0f || size.y < 1.0f) return tiles::PaneAction::None;
    // The view fills the inner rectangle; its own child window keeps its content and scrolling apart.
    ImGui::SetCursorScreenPos(inner.min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    const bool open = ImGui::BeginChild("content", size, false, ImGuiWindowFlags_None);
    // Popped right after BeginChild, which reads it, so windows the view opens keep the normal
    // padding.
    ImGui::PopStyleVar();
    if (open) pane.view->show(inner, app_ctx);
    ImGui::EndChild();
    return tiles::PaneAction::None;
}

std::string ContentPaneBehavior::tab_title_for_pane(const ContentPane& pane) {
    return pane.view ? pane.view->title() : std::string();
}

Color32 ContentPaneBehavior::tab_bar_color() const {
    return style::is_dark() ? Color32::rgb(61, 61, 61) : Color32::rgb(190, 190, 190);
}

}  // namespace corvane
