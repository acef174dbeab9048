#include "workspace_stand_in.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "keys.hpp"
#include "logging.hpp"
#include "style.hpp"

namespace corvane {

namespace {

constexpr float kSidebarWidth = 400.0f;
constexpr size_t kMaxKeptRequests = 64;
constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus;

std::string shortcut(keys::Key k) { return keys::shortcut_text(keys::Mods::ctrl_only(), k); }

void theme_entry(AppCtx& ctx, const char* label, CorvaneTheme value, bool& clicked) {
    if (ImGui::Selectable(label, ctx.config->theme == value)) {
        ctx.config->theme = value;
        clicked = true;
    }
}

bool begin_panel(const char* name, ImVec2 pos, ImVec2 size) {
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    const Color32 fill = style::current().visuals.panel_fill;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(fill.r, fill.g, fill.b, 255));
    const bool open = ImGui::Begin(name, nullptr, kPanelFlags);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    return open;
}

}  // namespace

WorkspaceStandIn::WorkspaceStandIn(Subscription namespace_list, Subscription pod_list, Subscription own,
                                   bool sidebar_available_)
    : sidebar_available(sidebar_available_),
      namespace_list_(std::move(namespace_list)),
      pod_list_(std::move(pod_list)),
      own_(std::move(own)) {}

void WorkspaceStandIn::show(AppCtx& ctx) {
    using keys::Key;
    const keys::Mods ctrl = keys::Mods::ctrl_only();
    if (keys::shortcut(ctrl, Key::Num1)) show_sidebar = !show_sidebar;
    if (keys::shortcut(ctrl, Key::O)) ctx.publish(AppMsg::Open{});
    if (keys::shortcut(ctrl, Key::W)) close_active_log(ctx);

    menu_bar(ctx);
    const float top = ImGui::GetFrameHeight();
    // The lists of the side bar take their messages as they will: one each per frame.
    (void)namespace_list_.poll();
    (void)pod_list_.poll();
    if (sidebar_available && show_sidebar) side_panel(top);
    central_panel(ctx, top);
}

void WorkspaceStandIn::close_active_log(AppCtx&) { ++close_requests_; }

void WorkspaceStandIn::menu_bar(AppCtx& ctx) {
    if (!ImGui::BeginMainMenuBar()) return;
    if (ImGui::BeginMenu("File")) {
        ImGui::Dummy(ImVec2(100.0f, 0.0f));
        if (ImGui::MenuItem("Open file", shortcut(keys::Key::O).c_str())) ctx.publish(AppMsg::Open{});
        if (ImGui::MenuItem("Close active tab", shortcut(keys::Key::W).c_str())) close_active_log(ctx);
        if (ImGui::MenuItem("Exit")) ctx.publish(AppMsg::Quit{});
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("View")) {
        ImGui::Dummy(ImVec2(100.0f, 0.0f));
        if (sidebar_available && ImGui::MenuItem("Sidebar", shortcut(keys::Key::Num1).c_str()))
            show_sidebar = !show_sidebar;
        // The zoom entries leave the menu open, so that one can click them repeatedly.
        ImGui::PushItemFlag(ImGuiItemFlags_SelectableDontClosePopup, true);
        if (ImGui::MenuItem("Zoom in", shortcut(keys::Key::Equals).c_str())) style::zoom_in();
        if (ImGui::MenuItem("Zoom out", shortcut(keys::Key::Minus).c_str())) style::zoom_out();
        ImGui::PopItemFlag();
        if (ImGui::BeginMenu("Theme")) {
            ImGui::Dummy(ImVec2(100.0f, 0.0f));
            ImGui::PushStyleColor(ImGuiCol_Header, IM_COL32(0, 71, 128, 255));
            bool clicked = false;
            theme_entry(ctx, "Dark", CorvaneTheme::Dark, clicked);
            theme_entry(ctx, "Light", CorvaneTheme::Light, clicked);
            ImGui::PopStyleColor();
            if (clicked)
                style::set_theme(ctx.config->theme == CorvaneTheme::Dark ? style::Theme::Dark : style::Theme::Light);
            ImGui::EndMenu();
        }
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Help")) {
        ImGui::Dummy(ImVec2(100.0f, 0.0f));
        // The About and Settings windows come with the workspace.
        ImGui::MenuItem("About", nullptr, false, false);
        ImGui::MenuItem("Settings", nullptr, false, false);
        ImGui::EndMenu();
    }
    ImGui::EndMainMenuBar();
}

void WorkspaceStandIn::side_panel(float top) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    if (begin_panel("nav", ImVec2(vp->Pos.x, vp->Pos.y + top), ImVec2(kSidebarWidth, vp->Size.y - top))) {
        ImGui::PushFont(style::font(style::TextStyle::Heading));
        ImGui::TextUnformatted("Context");
        ImGui::PopFont();
        ImGui::Separator();
        ImGui::PushFont(style::font(style::TextStyle::Heading));
        ImGui::TextUnformatted("Pods");
        ImGui::PopFont();
    }
    ImGui::End();
}

void WorkspaceStandIn::central_panel(AppCtx&, float top) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float left = sidebar_available && show_sidebar ? kSidebarWidth : 0.0f;
    if (begin_panel("##central", ImVec2(vp->Pos.x + left, vp->Pos.y + top),
                    ImVec2(vp->Size.x - left, vp->Size.y - top))) {
        ImGui::PushFont(style::font(style::TextStyle::Heading));
        const char* text = "No logs loaded";
        const ImVec2 size = ImGui::CalcTextSize(text);
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + std::max(0.0f, (avail.x - size.x) / 2.0f),
                                   ImGui::GetCursorPosY() + std::max(0.0f, (avail.y - size.y) / 2.0f)));
        ImGui::TextUnformatted(text);
        ImGui::PopFont();
    }
    ImGui::End();

    if (auto msg = own_.poll()) {
        if (msg->is<AppMsg::LoadSelectedPods>() || msg->is<AppMsg::Open>() || msg->is<AppMsg::OpenFile>()) {
            LOG_INFO("Log tabs are not available yet; not opening {}", to_debug_text(*msg));
            if (open_requests_.size() == kMaxKeptRequests) open_requests_.erase(open_requests_.begin());
            open_requests_.push_back(std::move(*msg));
        }
    }
}

}  // namespace corvane
