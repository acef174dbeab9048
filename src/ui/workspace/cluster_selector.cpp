/*
 * Chooses and applies the cluster context, and draws the combo box that picks it. initial_context
 * prefers the stored name, then the first listed. select applies a name to AppCtx and publishes
 * it; a choice by the user also clears the namespaces and stores the name. combo only returns a
 * newly clicked name and leaves it to the caller to call select.
 */
#include "ui/workspace/cluster_selector.hpp"

#include <imgui.h>

#include <algorithm>

namespace corvane::cluster_selector {

std::optional<std::string> initial_context(const std::vector<std::string>& contexts,
                                           const std::optional<std::string>& stored) {
    // The stored name is returned even when `contexts` does not list it.
    if (stored) return stored;
    if (!contexts.empty()) return contexts.front();
    return std::nullopt;
}

void select(AppCtx& ctx, const std::string& name, bool by_user) {
    ctx.set_kube_ctx(name);
    if (by_user) ctx.namespaces.reset();
    ctx.publish(AppMsg::KubeContextSelected{name});
    if (by_user && ctx.config) ctx.config->context = name;
}

std::optional<std::string> combo(const std::vector<std::string>& contexts, const std::string& selected, float width,
                                 nav_widgets::ItemRects* drawn) {
    std::optional<std::string> picked;
    // The width is at least one point.
    const float w = std::max(width, 1.0f);
    ImGui::SetNextItemWidth(w);
    // A context name is any text: the face shows it as it is, never read as a label with an id
    // part, so it is drawn here rather than handed to the combo box.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImGuiStyle& st = ImGui::GetStyle();
    const float h = ImGui::GetFrameHeight();
    // The right end stops a frame-height short of the edge, leaving the arrow button uncovered.
    // The max with min.x keeps the clip rectangle from inverting when the box is narrower than
    // that.
    const ImVec2 clip_max(std::max(min.x, min.x + w - h), min.y + h);
    // The empty preview makes ImGui draw no text. The name is drawn into `dl`, which was taken
    // before BeginCombo, so it lands in the combo's window even when the pop-up is open.
    const bool open = ImGui::BeginCombo("##context", "", ImGuiComboFlags_None);
    dl->PushClipRect(min, clip_max, true);
    dl->AddText(ImVec2(min.x + st.FramePadding.x, min.y + st.FramePadding.y), ImGui::GetColorU32(ImGuiCol_Text),
                selected.data(), selected.data() + selected.size());
    dl->PopClipRect();
    if (!open) return picked;
    for (size_t i = 0; i < contexts.size(); ++i) {
        const std::string& name = contexts[i];
        // The index as ID keeps the identical "##ctx" labels apart, even for duplicate names.
        ImGui::PushID(static_cast<int>(i));
        bool clicked = ImGui::RadioButton("##ctx", name == selected);
        if (drawn) drawn->note("ctx:" + name);
        ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(name.data(), name.data() + name.size());
        // Clicking the name beside the radio button also picks it.
        clicked = clicked || ImGui::IsItemClicked();
        ImGui::PopID();
        // Clicking the selected context neither returns it nor closes the pop-up.
        if (clicked && name != selected) {
            picked = name;
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::EndCombo();
    return picked;
}

}  // namespace corvane::cluster_selector
