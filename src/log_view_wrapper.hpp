#pragma once
// One log tab of the workspace: the tab's log view beside its facet view, in a tile tree of its own.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_view.hpp"
#include "bus.hpp"
#include "search.hpp"
#include "shell.hpp"

namespace corvane {

class LogViewWrapper final : public AppView {
public:
    // An empty tab: takes the view number and the subscription from the bus; no service call.
    explicit LogViewWrapper(AppCtx& ctx);
    ~LogViewWrapper() override;

    // Fills the tab from a log file. `default_searches`: the saved searches marked for every tab.
    void load_file_logs(shell::RepaintHandle repaint, std::string path, std::vector<SavedSearch> default_searches,
                        AppCtx& ctx);
    // Fills the tab from the containers of the requested pods.
    void load_k8s_logs(AppCtx& ctx, const LoadPodsData& request, std::vector<SavedSearch> default_searches,
                       shell::RepaintHandle repaint);

    void show(const util::Area& area, AppCtx& ctx) override;
    std::string title() const override;
    std::optional<std::string> details() const override;
    void on_close(AppCtx& ctx) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane
