#pragma once
// A log tab drawn over the whole display, as the workspace draws its panels.
#include <imgui.h>

#include "ui/log_tab/log_view_wrapper.hpp"
#include "ui/shell/app_view.hpp"
#include "ui/shell/util_ui.hpp"

namespace corvane::testing {

inline void show_tab_as_workspace(LogViewWrapper& tab, AppCtx& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    // As the workspace's panels: windows the tab opens stay in front of it.
    ImGui::Begin("workspace", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    tab.show(util::free_area(), ctx);
    ImGui::End();
}

}  // namespace corvane::testing
