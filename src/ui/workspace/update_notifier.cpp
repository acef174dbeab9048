#include "ui/workspace/update_notifier.hpp"

#include <imgui.h>

#include <algorithm>

#include "core/sources/kube_svc_impl.hpp"
#include "ui/shell/shell.hpp"
#include "ui/shell/style.hpp"
#include "core/text/utf8.hpp"
#include "core/model/util.hpp"
#include "ui/shell/util_ui.hpp"

namespace corvane {

namespace {

// The reply comes from outside: it is shown only this long.
constexpr size_t kMaxVersionBytes = 64;
constexpr size_t kMaxMsgBytes = 500;

void centred_text(const std::string& text) {
    const float width = ImGui::CalcTextSize(text.c_str()).x;
    const float avail = ImGui::GetContentRegionAvail().x;
    if (width <= avail) {
        util::centre_next(width);
        ImGui::TextUnformatted(text.c_str());
        return;
    }
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(avail, 300.0f));
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
}

UpdateNotifier::OpenUrl default_open_url(UpdateNotifier::OpenUrl given) {
    if (given) return given;
    return [](std::string_view url) { shell::open_url(url); };
}

Promise<Result<UpdateCheckResponse>> start_check(const KubeSvcImpl* svc, const AppConfig& config,
                                                 std::function<void()> wake) {
    if (svc == nullptr) return {};
    if (!wake) wake = [] {};
    return svc->get_version(std::move(wake), config.device_id, config.proxy_config);
}

}  // namespace

UpdateNotifier::UpdateNotifier(const KubeSvcImpl* kube_svc, std::shared_ptr<AppConfig> config, OpenUrl open_url,
                               std::function<void()> wake)
    : UpdateNotifier(start_check(kube_svc, *config, std::move(wake)), config, std::move(open_url)) {}

UpdateNotifier::UpdateNotifier(Promise<Result<UpdateCheckResponse>> promise, std::shared_ptr<AppConfig> config,
                               OpenUrl open_url)
    : promise_(std::move(promise)), config_(std::move(config)), open_url_(default_open_url(std::move(open_url))) {}

void UpdateNotifier::show() {
    if (!show_) return;
    const Result<UpdateCheckResponse>* result = promise_.poll();
    if (result == nullptr || !result->has_value()) return;
    const UpdateCheckResponse& reply = **result;
    if (config_->suppress_version_check && config_->suppress_version_check->contains(reply.current)) return;
    if (!util::is_version_newer(reply.current, APP_VERSION)) return;

    const util::WindowPlacement place = util::get_wnd_center_pos(ImVec2(300.0f, 80.0f));
    ImGui::SetNextWindowPos(place.pos, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(place.size, ImGuiCond_FirstUseEver);
    bool open = true;
    bool skip = false;
    bool remind = false;
    if (util::begin_window("New version available", &open,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::Dummy(ImVec2(300.0f, 2.0f));
        if (reply.msg) centred_text(utf8::clip(*reply.msg, kMaxMsgBytes));
        if (util::centred_link("Download version: " + utf8::clip(reply.current, kMaxVersionBytes))) open_url_(kDownloadUrl);
        ImGui::PushFont(style::font(style::TextStyle::Small));
        centred_text("(Your current version is: " + std::string(APP_VERSION) + ")");
        ImGui::PopFont();
        ImGui::Dummy(ImVec2(0.0f, 5.0f));

        // Right to left: "Skip this version" at the right end, "Remind me later" before it.
        const ImGuiStyle& st = ImGui::GetStyle();
        const float skip_w = ImGui::CalcTextSize("Skip this version").x + 2.0f * st.FramePadding.x;
        const float remind_w = ImGui::CalcTextSize("Remind me later").x + 2.0f * st.FramePadding.x;
        const float right = ImGui::GetWindowContentRegionMax().x;
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - skip_w - st.ItemSpacing.x - remind_w));
        remind = ImGui::Button("Remind me later");
        ImGui::SameLine();
        skip = ImGui::Button("Skip this version");
    }
    ImGui::End();

    if (skip) {
        if (!config_->suppress_version_check) config_->suppress_version_check.emplace();
        config_->suppress_version_check->insert(reply.current);
    }
    if (!open || skip || remind) show_ = false;
}

}  // namespace corvane
