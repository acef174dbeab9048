// Entry point: opens the window. The workspace is not drawn yet; a plain panel stands in.
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "assets.hpp"
#include "key_value_storage.hpp"
#include "logging.hpp"
#include "shell.hpp"
#include "style.hpp"
#include "util_ui.hpp"

namespace {

using namespace corvane;

// Until the application object exists: the fonts, the styles and an empty panel.
class StandIn final : public shell::App {
public:
    StandIn() {
        style::install_fonts();
        style::set_styles(style::dark_style(), style::light_style());
        style::set_theme(style::Theme::Dark);
    }

    void update(shell::Frame&) override {
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(vp->Pos);
        ImGui::SetNextWindowSize(vp->Size);
        const Color32 fill = style::current().visuals.panel_fill;
        ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(fill.r, fill.g, fill.b, 255));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::Begin("##central", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoMove);
        ImGui::PopStyleVar(2);
        ImGui::PopStyleColor();

        ImGui::PushFont(style::font(style::TextStyle::Heading));
        ImGui::TextUnformatted("Corvane");
        ImGui::PopFont();
        ImGui::TextUnformatted("Logs of Kubernetes containers and log files.");
        util::icon("\uE30C");  // magnifying glass
        ImGui::SameLine();
        util::icon("\uEAE8");  // terminal window
        ImGui::SameLine();
        util::icon("\uE23A", std::nullopt, true);  // file, filled
        ImGui::PushFont(style::font(style::TextStyle::Monospace));
        ImGui::TextUnformatted("2024-01-01T00:00:00Z INFO ready");
        ImGui::PopFont();
        ImGui::End();
    }
};

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

int main() {
    auto icon = shell::decode_png_rgba(assets::window_icon_png());
    if (!icon) {
        std::fprintf(stderr, "Failed to load app icon\n");
        return 1;
    }
    shell::NativeOptions options;
    options.title = "Corvane";
    options.width = 1600;
    options.height = 800;
    options.icon = std::move(*icon);
    // Hidden hooks of the window test and the start-up benchmark.
    options.screenshot_path = env("CORVANE_SCREENSHOT");
    options.first_frame_path = env("CORVANE_FIRST_FRAME_FILE");

    auto result = shell::run_native(options, std::make_unique<MemoryStorage>(),
                                    [](shell::CreationContext&) { return std::make_unique<StandIn>(); });
    if (!result) {
        LOG_ERROR("Failed to run: {}", result.error().message);
        std::fprintf(stderr, "Failed to run: %s\n", result.error().message.c_str());
        return 1;
    }
    return 0;
}
