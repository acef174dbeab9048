#include "ui/workspace/settings_view.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "ui/shell/style.hpp"
#include "ui/shell/style_paint.hpp"
#include "ui/shell/util_ui.hpp"

namespace corvane {

namespace {

const ImVec2 kWindowSize(400.0f, 100.0f);
constexpr double kSavedSeconds = 3.5;

void heading(const char* text) {
    ImGui::PushFont(style::font(style::TextStyle::Heading));
    ImGui::TextUnformatted(text);
    ImGui::PopFont();
}

void label(const char* text) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
}

}  // namespace

namespace settings_view {

std::string mask_credentials(std::string_view url) {
    size_t start = url.find("://");
    start = start == std::string_view::npos ? 0 : start + 3;
    const size_t end = std::min(url.find_first_of("/?#", start), url.size());
    const size_t at = url.substr(start, end - start).rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    const size_t colon = url.substr(start, at).find(':');
    if (colon == std::string_view::npos) return std::string(url);
    std::string out(url.substr(0, start + colon + 1));
    out += "\u2022\u2022\u2022\u2022\u2022\u2022";
    out += url.substr(start + at);
    return out;
}

}  // namespace settings_view

SettingsView::SettingsView(std::shared_ptr<AppConfig> cfg) : config(std::move(cfg)) { reset_from_config(); }

void SettingsView::reset_from_config() {
    proxy_config = config && config->proxy_config ? *config->proxy_config : ProxyConfig{};
    const ColumnSeparatorConfig sep =
        config && config->column_separator ? *config->column_separator : ColumnSeparatorConfig::default_();
    separator_type = sep.separator_type;
    separator_count = sep.count;
    editing_url_ = false;
}

void SettingsView::open() {
    wnd_pos = util::get_wnd_center_pos(kWindowSize);
    is_open = true;
}

void SettingsView::proxy_url_field() {
    ImGui::SetNextItemWidth(-FLT_MIN);
    const std::string masked = settings_view::mask_credentials(proxy_config.proxy_url);
    if (!editing_url_ && masked != proxy_config.proxy_url) {
        std::string shown = masked;
        ImGui::InputTextWithHint("##proxy_url_masked", "http://<server>:<port>", &shown,
                                 ImGuiInputTextFlags_ReadOnly);
        drawn.note("proxy_url");
        if (ImGui::IsItemActivated()) {
            editing_url_ = true;
            focus_url_ = true;
        }
        return;
    }
    if (focus_url_) {
        ImGui::SetKeyboardFocusHere();
        focus_url_ = false;
    }
    ImGui::InputTextWithHint("##proxy_url", "http://<server>:<port>", &proxy_config.proxy_url);
    style_paint::text_cursor();
    drawn.note("proxy_url");
    if (ImGui::IsItemActive()) editing_url_ = true;
    if (ImGui::IsItemDeactivated()) editing_url_ = false;
}

void SettingsView::show(AppCtx& ctx) {
    if (!is_open) return;
    drawn.clear();
    if (!wnd_pos) wnd_pos = util::get_wnd_center_pos(kWindowSize);
    ImGui::SetNextWindowPos(wnd_pos->pos, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSizeConstraints(wnd_pos->size, ImVec2(FLT_MAX, FLT_MAX));
    bool close = false, save = false;
    if (util::begin_window("Settings", &is_open, ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, 4.0f));
        if (ImGui::BeginTable("ProxySettingsGrid", 2, ImGuiTableFlags_SizingStretchProp)) {
            ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthFixed);
            ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);

            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            heading("Proxy configuration");
            ImGui::TableNextColumn();

            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            label("Proxy URL");
            ImGui::TableNextColumn();
            proxy_url_field();

            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            label("Use proxy");
            ImGui::TableNextColumn();
            ImGui::Checkbox("##use_proxy", &proxy_config.use_proxy);
            drawn.note("use_proxy");

            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            heading("Save file configuration");
            ImGui::TableNextColumn();

            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            label("Separator");
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(-FLT_MIN);
            const std::string current(display_name(separator_type));
            const bool combo_open = ImGui::BeginCombo("##separator_type", current.c_str());
            if (!combo_open) drawn.note("separator_type");
            if (combo_open) {
                for (SeparatorType t : kAllSeparatorTypes) {
                    const std::string name(display_name(t));
                    if (util::selectable(name.c_str(), t == separator_type)) separator_type = t;
                    drawn.note("separator:" + name);
                }
                ImGui::EndCombo();
            }

            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            label("Separator count");
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(-FLT_MIN);
            // Kept within 1 .. 10, also when the configuration held a count out of range.
            separator_count = std::clamp<uint8_t>(separator_count, 1, 10);
            const uint8_t lo = 1, hi = 10;
            style_paint::filled_slider("##separator_count", ImGuiDataType_U8, &separator_count, &lo, &hi,
                                       std::to_string(separator_count), ImGuiSliderFlags_AlwaysClamp,
                                       style::current().visuals.selection.bg_fill);
            drawn.note("separator_count");
            ImGui::EndTable();
        }
        ImGui::PopStyleVar();

        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        close = ImGui::Button("Close");
        drawn.note("close");
        const float save_w = ImGui::CalcTextSize("Save").x + 2.0f * ImGui::GetStyle().FramePadding.x;
        ImGui::SameLine(std::max(ImGui::GetWindowContentRegionMax().x - save_w, 0.0f));
        save = ImGui::Button("Save");
        drawn.note("save");
    }
    ImGui::End();

    if (close) {
        is_open = false;
        reset_from_config();
    } else if (save) {
        config->proxy_config = proxy_config;
        const uint8_t count = std::clamp<uint8_t>(separator_count, 1, 10);
        config->column_separator = ColumnSeparatorConfig{separator_type, count};
        ctx.toasts.success("Settings saved", kSavedSeconds);
        is_open = false;
    }
}

}  // namespace corvane
