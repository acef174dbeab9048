#pragma once
// The workspace as far as the application shell needs it until the real one (side bar lists, log
// tabs) takes its place: the same bus subscriptions, the shortcuts, the menu bar, an empty side
// panel and an empty central panel. Open requests taken from the bus are kept, not opened.
#include <cstddef>
#include <vector>

#include "app_view.hpp"
#include "bus.hpp"

namespace corvane {

class WorkspaceStandIn {
public:
    // The subscriptions of the namespace list, the pod list and the workspace itself.
    WorkspaceStandIn(Subscription namespace_list, Subscription pod_list, Subscription own, bool sidebar_available);

    // One frame: shortcuts, menu bar, side panel, central panel; at most one message per
    // subscription.
    void show(AppCtx& ctx);
    // Closes the active log tab; there are none yet.
    void close_active_log(AppCtx& ctx);

    // The navigation side bar is shown (Ctrl+1, View > Sidebar) and offered at all.
    bool show_sidebar = true;
    bool sidebar_available = false;

    // LoadSelectedPods, Open and OpenFile taken from the bus, oldest first (the last 64).
    const std::vector<AppMsg>& open_requests() const { return open_requests_; }
    size_t close_requests() const { return close_requests_; }
    uint64_t subscription_id() const { return own_.id; }

private:
    void menu_bar(AppCtx& ctx);
    void side_panel(float top);
    void central_panel(AppCtx& ctx, float top);

    Subscription namespace_list_;
    Subscription pod_list_;
    Subscription own_;
    std::vector<AppMsg> open_requests_;
    size_t close_requests_ = 0;
};

}  // namespace corvane
