#pragma once
// One log tab of the workspace: the tab's log view beside its facet view, in a tile tree of its own.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/shell/app_view.hpp"
#include "core/app/bus.hpp"
#include "core/base/error.hpp"
#include "core/pipeline/log_stream.hpp"
#include "core/model/search.hpp"
#include "ui/shell/shell.hpp"

namespace corvane {

class LogView;
class FacetView;

class LogViewWrapper final : public AppView {
public:
    // An empty tab: takes the view number and the subscription from the bus; no service call.
    explicit LogViewWrapper(AppCtx& ctx);
    ~LogViewWrapper() override;

    // Fills the tab from a log file. `default_searches`: the saved searches marked for every tab.
    void load_file_logs(shell::RepaintHandle repaint, std::string path, std::vector<SavedSearch> default_searches,
                        AppCtx& ctx);
    // Fills the tab from the stream of a log file opened already (or the reason it could not be).
    void load_opened_file(const std::string& path, Result<LogStreamData> stream);
    // Fills the tab from the containers of the requested pods.
    void load_k8s_logs(AppCtx& ctx, const LoadPodsData& request, std::vector<SavedSearch> default_searches,
                       shell::RepaintHandle repaint);

    void show(const util::Area& area, AppCtx& ctx) override;
    std::string title() const override;
    std::optional<RichText> details() const override;
    void on_close(AppCtx& ctx) override;
    // The log view tells what its streams reported (LogView::tell_stream_status).
    void poll_background(AppCtx& ctx) override;

    // The two panes' views, shared with the tab's tile tree.
    LogView& log_view();
    FacetView& facet_view();
    // Whether the facet pane takes part in the layout (it follows the search service's flag).
    bool facet_pane_visible() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane
