#pragma once
// What the views share and how they are shown. AppCtx is the one context of a run, owned by the
// application object and handed by reference to every view it draws: the bus (bus.hpp), the pop-up
// notifications, the chosen cluster context and namespaces, the shared configuration, the
// cluster service, the return of closed tabs' memory and the wake of the frame loop. AppView is the interface of the views that sit in panes and tabs.
// User-interface thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app/bus.hpp"
#include "ui/shell/rich_text.hpp"
#include "ui/shell/toasts.hpp"
#include "core/app/config.hpp"
#include "core/sources/kube_lists.hpp"
#include "core/runtime/system/memory_return.hpp"
#include "core/sources/kube_svc_impl.hpp"
#include "ui/shell/util_ui.hpp"

namespace corvane {

struct AppCtx : Bus {
    AppCtx(std::shared_ptr<AppConfig> config, std::unique_ptr<KubeSvcImpl> kube_svc);

    Toasts toasts;
    std::optional<std::string> kube_ctx;
    // The ticked namespace entries; none while nothing is ticked.
    std::optional<std::vector<NamespaceData>> namespaces;
    // One configuration for the whole run; views change it in place, the shell's save writes it.
    std::shared_ptr<AppConfig> config;
    // Chosen at start; absent only where no service is available (tests).
    std::unique_ptr<KubeSvcImpl> kube_svc;
    // Gives the memory of closed tabs back to the system once their stores are gone.
    std::shared_ptr<MemoryReturn> memory_return = std::make_shared<MemoryReturn>();
    // Asks the frame loop for a frame, from any thread: what a view's background work hands over
    // is drawn at once, not at the next input. Does nothing where no window runs (tests).
    RepaintCallback wake = [] {};

    // Sends a copy of `msg` to every subscriber. A subscriber whose view is gone is logged and
    // removed. Never waits.
    void publish(AppMsg msg);
    void set_kube_ctx(std::string name) { kube_ctx = std::move(name); }
    // The proxy to hand to a list call of the service.
    const std::optional<ProxyConfig>& proxy_config_ref() const { return config->proxy_config; }
};

class AppView {
public:
    virtual ~AppView() = default;
    // Draws one frame into the current ImGui window, within `area`.
    virtual void show(const util::Area& area, AppCtx& ctx) = 0;
    // The text of the pane's or tab's title.
    virtual std::string title() const = 0;
    // Shown while the pointer rests on the tab.
    virtual std::optional<RichText> details() const { return std::nullopt; }
    virtual void on_close(AppCtx& ctx) { (void)ctx; }
    // Called every frame for every open tab, shown or hidden, before the tabs are drawn: what
    // background work reported that the user must hear of even while the tab is not shown.
    virtual void poll_background(AppCtx& ctx) { (void)ctx; }
    // Views take their messages from their own subscription; this exists for symmetry only.
    virtual void update(AppMsg msg) { (void)msg; }
};

}  // namespace corvane
