#pragma once
// The workspace: the whole window below the title bar. A menu bar on top, the navigation side bar
// on the left (the cluster context with its namespaces above the pods; offered in demo mode or
// when a kubeconfig can be read; without one, the empty window says why) and the log tabs in the
// rest. It turns the bus's open requests
// (a pod load, the file chooser, a file named on the command line or dropped on the window) into
// log tabs, one request per frame, and closes tabs. Every closed tab's view gets on_close once,
// whichever way it was closed, so its subscription goes back to the bus at once. UI thread only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/workspace/about_view.hpp"
#include "ui/shell/app_view.hpp"
#include "core/app/bus.hpp"
#include "core/app/early_file_stream.hpp"
#include "ui/components/tiles.hpp"
#include "ui/shell/file_dialog.hpp"
#include "ui/workspace/log_pane_behavior.hpp"
#include "core/model/search.hpp"
#include "ui/workspace/settings_view.hpp"
#include "ui/shell/shell.hpp"
#include "ui/workspace/side_pane_behavior.hpp"

namespace corvane {

class NamespaceListView;
class PodListView;

class LogMainView {
public:
    // Subscribes, in this order, the side bar's context list and its pod list, then the workspace
    // itself. The side bar is offered when `demo` is set or the kubeconfig can be read now.
    LogMainView(AppCtx& ctx, bool demo);
    LogMainView(const LogMainView&) = delete;
    LogMainView& operator=(const LogMainView&) = delete;

    // One frame: the shortcuts (Ctrl+1 side bar, Ctrl+O open, Ctrl+W close the active tab), the
    // menu bar, the side bar, the central panel. `repaint` goes to the tabs opened in this frame.
    void show(const shell::RepaintHandle& repaint, AppCtx& ctx);
    // The central panel: the log tabs or "No logs loaded", then at most one bus message.
    void default_central_panel(const shell::RepaintHandle& repaint, AppCtx& ctx, float left, float top);
    // Makes `view` a new tab: the active tab of the root tab group, or a group of its own beside
    // the others when the tab area is split.
    void add_log_pane(std::unique_ptr<AppView> view);
    // Closes the active tab (of the last group when the area is split); nothing without tabs.
    void close_active_log(AppCtx& ctx);

    uint64_t subscription_id() const { return subscription_.id; }
    // The width the side bar takes now (0 while collapsed or not offered; less while sliding).
    float sidebar_shown_width() const;
    // The side bar's two views.
    NamespaceListView& namespace_list();
    PodListView& pod_list();

    tiles::Tree<SidePane> sidebar_tree{"sidebar"};
    tiles::Tree<LogPane> logs_tree{"logs"};
    AboutView about_view;
    SettingsView settings_view;
    // The side bar is expanded (Ctrl+1, View > Sidebar) and offered at all.
    bool show_sidebar = true;
    bool sidebar_available = false;
    // Why the side bar is not offered: no kubeconfig found, or which file cannot be read and why.
    // Said under "No logs loaded" while no tab is open.
    std::optional<std::string> no_kubeconfig;
    // Width of the expanded side bar, in points; the user drags its edge within 300 .. 600.
    float sidebar_width = 400.0f;
    // Asks the user for a file to open (File > Open file, Ctrl+O); the native chooser by default.
    file_dialog::PickFile pick_file = file_dialog::pick_file;
    // The stream of the file named on the command line, opened before the window: the open request
    // for its path takes it, once.
    std::optional<EarlyFileStream> early_file;

private:
    void menu_bar(const shell::RepaintHandle& repaint, AppCtx& ctx);
    void side_panel(AppCtx& ctx, float top);
    void handle_message(const shell::RepaintHandle& repaint, AppCtx& ctx);
    // Closes the tabs that can no longer be reached from the root, before the tree drops them.
    void close_unreachable(AppCtx& ctx);
    void close_panes(std::vector<LogPane> panes, AppCtx& ctx);

    Subscription subscription_;
    // The side bar's panes: the namespace list, then the pod list.
    std::array<tiles::TileId, 2> side_panes_{};
    // 0 collapsed .. 1 expanded; follows show_sidebar with a short slide.
    float sidebar_expansion_ = 1.0f;
};

// The saved searches marked to run in every new tab, in their stored order.
std::vector<SavedSearch> default_searches(const AppConfig& config);

}  // namespace corvane
