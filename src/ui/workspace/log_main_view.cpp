#include "ui/workspace/log_main_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/base/secrets.hpp"
#include "ui/shell/item_probe.hpp"
#include "ui/shell/keys.hpp"
#include "core/sources/kubeconfig.hpp"
#include "ui/log_tab/log_view_wrapper.hpp"
#include "core/base/logging.hpp"
#include "ui/workspace/namespace_list_view.hpp"
#include "ui/workspace/pod_list_view.hpp"
#include "ui/shell/style.hpp"
#include "ui/shell/util_ui.hpp"

namespace corvane {

namespace {

using util::im;

using tiles::TileId;

constexpr const char* kOpenFileInstead = "Log files can still be opened: File > Open file, or drop one on the window.";
constexpr float kMinSidebarWidth = 300.0f;
constexpr float kMaxSidebarWidth = 600.0f;
// How long the side bar takes to slide in or out.
constexpr float kSlideSeconds = 1.0f / 12.0f;
// The strip at the side bar's right edge that the user drags to resize it.
constexpr float kResizeGrip = 5.0f;
constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus;

std::string shortcut(keys::Key k) { return keys::shortcut_text(keys::Mods::ctrl_only(), k); }

// A borderless, unmovable window filling `pos`/`size` with the panel colour.
bool begin_panel(const char* name, ImVec2 pos, ImVec2 size, ImVec2 padding) {
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    const Color32 fill = style::current().visuals.panel_fill;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(fill.r, fill.g, fill.b, 255));
    const bool open = ImGui::Begin(name, nullptr, kPanelFlags);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    return open;
}

void theme_entry(AppCtx& ctx, const char* label, CorvaneTheme value, bool& clicked) {
    if (util::selectable(label, ctx.config->theme == value)) {
        ctx.config->theme = value;
        clicked = true;
    }
}

void centred_heading(const char* text) {
    ImGui::PushFont(style::font(style::TextStyle::Heading));
    const ImVec2 size = ImGui::CalcTextSize(text);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + std::max(0.0f, (avail.x - size.x) / 2.0f),
                               ImGui::GetCursorPosY() + std::max(0.0f, (avail.y - size.y) / 2.0f)));
    ImGui::TextUnformatted(text);
    ImGui::PopFont();
}

// Below the heading, centred across: why there is no cluster to load from, and what can be done.
void no_kubeconfig_lines(const std::string& why) {
    const float width = ImGui::GetContentRegionAvail().x;
    const float wrap = std::max(std::min(width - 2.0f * ImGui::GetStyle().ItemSpacing.x, 700.0f), 100.0f);
    const float left = ImGui::GetCursorPosX();
    ImGui::Dummy(ImVec2(0.0f, ImGui::GetTextLineHeight()));
    auto line = [&](const std::string& text, std::optional<Color32> color) {
        const ImVec2 size = ImGui::CalcTextSize(text.c_str(), nullptr, false, wrap);
        ImGui::SetCursorPosX(left + std::max((width - size.x) * 0.5f, 0.0f));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
        if (color) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(im(*color)));
        ImGui::TextUnformatted(text.c_str());
        if (color) ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
    };
    ImGui::BeginGroup();
    line(why, style::current().visuals.error_fg_color);
    line(kOpenFileInstead, std::nullopt);
    ImGui::EndGroup();
    item_probe::note("log_main_view/no_kubeconfig");
}

}  // namespace

std::vector<SavedSearch> default_searches(const AppConfig& config) {
    std::vector<SavedSearch> out;
    for (const SavedSearch& s : config.saved_searches)
        if (s.default_) out.push_back(s);
    return out;
}

LogMainView::LogMainView(AppCtx& ctx, bool demo) : settings_view(ctx.config) {
    // Each list takes its place on the bus as it is built: the namespaces first, then the pods.
    auto namespace_list = std::make_unique<NamespaceListView>(ctx);
    auto pod_list = std::make_unique<PodListView>(ctx);
    auto& side = sidebar_tree.tiles;
    const TileId top = side.insert_pane(SidePane{std::move(namespace_list)});
    const TileId bottom = side.insert_pane(SidePane{std::move(pod_list)});
    side_panes_ = {top, bottom};
    const TileId root = side.insert_vertical_tile({top, bottom});
    // The context list takes a third of the height, the pods two thirds.
    side.get_container(root)->linear()->shares.set(top, 0.5f);
    sidebar_tree.root = root;

    logs_tree.root = logs_tree.tiles.insert_tab_tile({});

    // The side bar needs contexts to offer: the demo ones, or those of a readable kubeconfig.
    // Without them the empty window says why, and the log says it once.
    KubeconfigFailure failure;
    sidebar_available = demo || load_kubeconfig(&failure).has_value();
    if (!sidebar_available) {
        // The loader's own words; nothing of the file's content, but redacted as any outside text.
        std::string why = secrets::redact_outside(failure.reason);
        if (failure.file.empty()) {
            if (!why.empty()) why[0] = char(std::toupper(static_cast<unsigned char>(why[0])));
            no_kubeconfig = std::move(why);
        } else {
            no_kubeconfig = fmt::format("Cannot read the kubeconfig {}: {}", failure.file.string(), why);
        }
        LOG_WARN("{}", *no_kubeconfig);
    }
    subscription_ = ctx.subscribe_updates();
}

NamespaceListView& LogMainView::namespace_list() {
    return static_cast<NamespaceListView&>(*sidebar_tree.tiles.get_pane(side_panes_[0])->view);
}

PodListView& LogMainView::pod_list() {
    return static_cast<PodListView&>(*sidebar_tree.tiles.get_pane(side_panes_[1])->view);
}

float LogMainView::sidebar_shown_width() const {
    if (!sidebar_available || sidebar_expansion_ <= 0.0f) return 0.0f;
    return std::round(sidebar_width * sidebar_expansion_);
}

void LogMainView::show(const shell::RepaintHandle& repaint, AppCtx& ctx) {
    // No widget of the application acts on these keys, so they need not be taken from the input.
    using keys::Key;
    const keys::Mods ctrl = keys::Mods::ctrl_only();
    if (keys::shortcut(ctrl, Key::Num1)) show_sidebar = !show_sidebar;
    if (keys::shortcut(ctrl, Key::O)) ctx.publish(AppMsg::Open{});
    if (keys::shortcut(ctrl, Key::W)) close_active_log(ctx);

    menu_bar(repaint, ctx);
    const float top = ImGui::GetFrameHeight();
    side_panel(ctx, top);
    default_central_panel(repaint, ctx, sidebar_shown_width(), top);
}

void LogMainView::menu_bar(const shell::RepaintHandle& repaint, AppCtx& ctx) {
    if (!ImGui::BeginMainMenuBar()) return;
    bool theme_clicked = false;
    if (util::begin_menu("File")) {
        ImGui::Dummy(ImVec2(100.0f, 0.0f));
        if (ImGui::MenuItem("Open file", shortcut(keys::Key::O).c_str())) ctx.publish(AppMsg::Open{});
        if (ImGui::MenuItem("Close active tab", shortcut(keys::Key::W).c_str())) close_active_log(ctx);
        if (ImGui::MenuItem("Exit")) ctx.publish(AppMsg::Quit{});
        util::end_menu();
    }
    if (util::begin_menu("View")) {
        ImGui::Dummy(ImVec2(100.0f, 0.0f));
        if (sidebar_available && ImGui::MenuItem("Sidebar", shortcut(keys::Key::Num1).c_str()))
            show_sidebar = !show_sidebar;
        // The zoom entries leave the menu open, so that one can click them repeatedly.
        ImGui::PushItemFlag(ImGuiItemFlags_SelectableDontClosePopup, true);
        if (ImGui::MenuItem("Zoom in", shortcut(keys::Key::Equals).c_str())) style::zoom_in();
        if (ImGui::MenuItem("Zoom out", shortcut(keys::Key::Minus).c_str())) style::zoom_out();
        ImGui::PopItemFlag();
        if (util::begin_menu("Theme")) {
            ImGui::Dummy(ImVec2(100.0f, 0.0f));
            ImGui::PushStyleColor(ImGuiCol_Header, IM_COL32(0, 71, 128, 255));
            theme_entry(ctx, "Dark", CorvaneTheme::Dark, theme_clicked);
            theme_entry(ctx, "Light", CorvaneTheme::Light, theme_clicked);
            ImGui::PopStyleColor();
            util::end_menu();
        }
        util::end_menu();
    }
    if (util::begin_menu("Help")) {
        ImGui::Dummy(ImVec2(100.0f, 0.0f));
        if (ImGui::MenuItem("About")) about_view.open(repaint, ctx);
        if (ImGui::MenuItem("Settings")) settings_view.open();
        util::end_menu();
    }
    ImGui::EndMainMenuBar();
    // Once no colour of the old style is pushed any more: popping one would bring it back.
    if (theme_clicked)
        style::set_theme(ctx.config->theme == CorvaneTheme::Dark ? style::Theme::Dark : style::Theme::Light);
}

void LogMainView::side_panel(AppCtx& ctx, float top) {
    if (!sidebar_available) return;
    // After the loop slept, the first frame's time step is long: the slide still shows.
    const float step = std::min(ImGui::GetIO().DeltaTime, 1.0f / 30.0f) / kSlideSeconds;
    sidebar_expansion_ = show_sidebar ? std::min(1.0f, sidebar_expansion_ + step)
                                      : std::max(0.0f, sidebar_expansion_ - step);
    sidebar_width = std::clamp(sidebar_width, kMinSidebarWidth, kMaxSidebarWidth);
    const float width = sidebar_shown_width();
    if (width <= 0.0f) return;

    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 pos(vp->Pos.x, vp->Pos.y + top);
    const ImVec2 size(width, std::max(0.0f, vp->Size.y - top));
    if (begin_panel("nav", pos, size, ImVec2(0.0f, 0.0f)) && sidebar_expansion_ >= 1.0f) {
        // The grip is left free of panes, which would otherwise take the pointer.
        const util::Area content{pos, ImVec2(pos.x + width - kResizeGrip, pos.y + size.y)};
        SidePaneBehavior behavior(ctx);
        sidebar_tree.ui(behavior, content);

        const util::Area grip{ImVec2(pos.x + width - kResizeGrip, pos.y), ImVec2(pos.x + width, pos.y + size.y)};
        const tiles::Response r = tiles::interact(grip, ImGui::GetID("resize"));
        if (r.hovered || r.held) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        if (r.held && ImGui::IsMousePosValid()) {
            const float wanted = std::round(ImGui::GetIO().MousePos.x - pos.x);
            sidebar_width = std::clamp(wanted, kMinSidebarWidth, kMaxSidebarWidth);
        }
        const auto& w = style::current().visuals.widgets;
        const Color32 line = r.held ? w.active.fg_stroke.color
                             : r.hovered ? w.hovered.fg_stroke.color
                                         : w.noninteractive.bg_stroke.color;
        const float x = pos.x + width - 0.5f;
        ImGui::GetWindowDrawList()->AddLine(ImVec2(x, pos.y), ImVec2(x, pos.y + size.y), im(line), 1.0f);
    }
    ImGui::End();
}

void LogMainView::default_central_panel(const shell::RepaintHandle& repaint, AppCtx& ctx, float left, float top) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 pos(vp->Pos.x + left, vp->Pos.y + top);
    const ImVec2 size(std::max(0.0f, vp->Size.x - left), std::max(0.0f, vp->Size.y - top));
    // The windows first: they float above the panel.
    about_view.show();
    settings_view.show(ctx);
    if (begin_panel("##central", pos, size, ImVec2(2.0f, 2.0f))) {
        if (logs_tree.tiles.empty()) {
            centred_heading("No logs loaded");
            if (no_kubeconfig) no_kubeconfig_lines(*no_kubeconfig);
        } else {
            TabBehavior behavior(ctx);
            logs_tree.simplify(behavior.simplification_options());
            close_unreachable(ctx);
            // Hidden tabs too: a stream that cannot start is told while another tab is shown.
            for (TileId id : logs_tree.tiles.pane_ids())
                if (LogPane* pane = logs_tree.tiles.get_pane(id); pane && pane->view) pane->view->poll_background(ctx);
            logs_tree.ui(behavior, util::free_area());
            if (behavior.close_tab) close_panes(logs_tree.tiles.remove(*behavior.close_tab), ctx);
        }
    }
    ImGui::End();
    handle_message(repaint, ctx);
}

void LogMainView::handle_message(const shell::RepaintHandle& repaint, AppCtx& ctx) {
    std::optional<AppMsg> msg = subscription_.poll();
    if (!msg) return;
    if (const auto* load = msg->get<AppMsg::LoadSelectedPods>()) {
        auto view = std::make_unique<LogViewWrapper>(ctx);
        view->load_k8s_logs(ctx, load->data, default_searches(*ctx.config), repaint);
        add_log_pane(std::move(view));
    } else if (msg->is<AppMsg::Open>()) {
        // The tab is made only for a chosen file: a cancelled chooser leaves nothing behind.
        file_dialog::Choice path = pick_file ? pick_file() : std::optional<std::string>();
        if (!path) {
            // Otherwise File > Open would do nothing visible.
            ctx.toasts.error(path.error().message);
            return;
        }
        if (!*path) return;
        auto view = std::make_unique<LogViewWrapper>(ctx);
        view->load_file_logs(repaint, std::move(**path), default_searches(*ctx.config), ctx);
        add_log_pane(std::move(view));
    } else if (const auto* open = msg->get<AppMsg::OpenFile>()) {
        auto view = std::make_unique<LogViewWrapper>(ctx);
        LOG_INFO("Loading log from path: {}", open->path);
        if (early_file && early_file->path() == open->path) {
            view->load_opened_file(open->path, early_file->take());
            early_file.reset();
        } else {
            view->load_file_logs(repaint, open->path, default_searches(*ctx.config), ctx);
        }
        add_log_pane(std::move(view));
    }
}

void LogMainView::add_log_pane(std::unique_ptr<AppView> view) {
    const TileId id = logs_tree.tiles.insert_pane(LogPane{std::move(view)});
    if (logs_tree.root && logs_tree.tiles.contains(*logs_tree.root)) {
        if (!logs_tree.tiles.is_container(*logs_tree.root)) {
            // Simplification keeps every pane in a tab group, so this does not happen; the tab is
            // closed with the unreachable tiles when the tree is drawn next.
            LOG_WARN("Expected root tile to be a container");
            return;
        }
        // A tab group makes it its active tab; a split area gets it as a group of its own.
        logs_tree.tiles.add_child(*logs_tree.root, id);
        return;
    }
    logs_tree.root = logs_tree.tiles.insert_tab_tile({id});
}

void LogMainView::close_active_log(AppCtx& ctx) {
    if (!logs_tree.is_root_visible()) return;
    const std::optional<TileId> last = logs_tree.deepest_active_tile();
    if (!last) return;
    // The group's neighbouring tab becomes its active one.
    close_panes(logs_tree.tiles.remove(*last), ctx);
}

void LogMainView::close_unreachable(AppCtx& ctx) {
    std::set<TileId> reachable;
    std::vector<TileId> stack;
    if (logs_tree.root) stack.push_back(*logs_tree.root);
    while (!stack.empty()) {
        const TileId t = stack.back();
        stack.pop_back();
        if (!logs_tree.tiles.contains(t) || !reachable.insert(t).second) continue;
        if (const tiles::Container* c = logs_tree.tiles.get_container(t))
            for (TileId ch : c->children()) stack.push_back(ch);
    }
    std::vector<LogPane> lost;
    for (TileId id : logs_tree.tiles.pane_ids()) {
        if (reachable.contains(id)) continue;
        for (LogPane& p : logs_tree.tiles.remove(id)) lost.push_back(std::move(p));
    }
    close_panes(std::move(lost), ctx);
}

void LogMainView::close_panes(std::vector<LogPane> panes, AppCtx& ctx) {
    // A tab may be a container of tabs: each view in it is closed.
    for (LogPane& p : panes)
        if (p.view) p.view->on_close(ctx);
}

}  // namespace corvane
