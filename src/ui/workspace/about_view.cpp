/*
 * Draws the About window and starts its update check. open asks the service for the version when
 * no promise is held and a service exists; the promise is then kept whatever its outcome. It also
 * computes a centred placement. show clears `drawn`, applies the placement only when ImGui first
 * creates the window, and polls the promise every frame. Once a successful reply is in, show draws
 * either a download link or an up-to-date line. Until then, and after a failed reply, it draws
 * neither.
 */
#include "ui/workspace/about_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "ui/shell/style.hpp"
#include "ui/workspace/update_notifier.hpp"
#include "core/text/utf8.hpp"
#include "core/model/util.hpp"
#include "ui/shell/util_ui.hpp"

namespace corvane {

namespace {

// Passed to get_wnd_center_pos, which makes the placement 400 x 100 points.
const ImVec2 kWindowSize(400.0f, 100.0f);
// The reply comes from outside: only this much of its version text is shown.
constexpr size_t kMaxVersionBytes = 64;

void centred_text(std::string_view text) {
    // The same begin/end range is measured and drawn, so the text need not be null-terminated.
    util::centre_next(ImGui::CalcTextSize(text.data(), text.data() + text.size()).x);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

}  // namespace

void AboutView::open(const shell::RepaintHandle& repaint, AppCtx& ctx) {
    if (!update_promise && ctx.kube_svc) {
        const std::optional<Uuid> device_id = ctx.config ? ctx.config->device_id : std::nullopt;
        update_promise = ctx.kube_svc->get_version([repaint] { repaint.request_repaint(); }, device_id,
                                                   ctx.config ? ctx.config->proxy_config : std::nullopt);
    }
    wnd_pos = util::get_wnd_center_pos(kWindowSize);
    is_open = true;
}

void AboutView::show() {
    drawn.clear();
    if (!wnd_pos || !is_open) return;
    // FirstUseEver applies only when ImGui first creates the window, so later openings keep where
    // the user moved it.
    ImGui::SetNextWindowPos(wnd_pos->pos, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(wnd_pos->size, ImGuiCond_FirstUseEver);
    constexpr ImGuiWindowFlags kFlags =
        ImGuiWindowFlags_NoResize | ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoSavedSettings;
    if (util::begin_window("About", &is_open, kFlags)) {
        ImGui::PushFont(style::font(style::TextStyle::Heading));
        centred_text("Corvane");
        ImGui::PopFont();
        ImGui::Dummy(ImVec2(0.0f, 5.0f));
        centred_text("Version: " + std::string(APP_VERSION));

        // poll gives null while the reply is pending.
        const Result<UpdateCheckResponse>* result = update_promise ? update_promise->poll() : nullptr;
        if (result != nullptr && result->has_value()) {
            const std::string& current = (*result)->current;
            if (util::is_version_newer(current, APP_VERSION)) {
                const bool clicked = util::centred_link("Download version: " + utf8::clip(current, kMaxVersionBytes));
                drawn.note("download");
                if (clicked) {
                    // A set `open_url` replaces the shell's browser call.
                    if (open_url) open_url(kDownloadUrl);
                    else shell::open_url(kDownloadUrl);
                }
            } else {
                centred_text("Corvane is up to date");
                drawn.note("up_to_date");
            }
        }
        ImGui::Dummy(ImVec2(0.0f, 10.0f));
    }
    // Called even when begin_window returned false, as ImGui requires after every Begin.
    ImGui::End();
}

}  // namespace corvane
