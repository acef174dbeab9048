#pragma once
// The facet pane beside a log tab's table. Stand-in: it takes the column sets the tab's log view
// sends and holds the tab's search service, and draws an empty pane.
#include <memory>
#include <optional>
#include <string>

#include "app_view.hpp"
#include "channel.hpp"
#include "log_view.hpp"
#include "search_svc.hpp"

namespace corvane {

class FacetView final : public AppView {
public:
    explicit FacetView(UnboundedReceiver<LogViewMsg> receiver) : receiver(std::move(receiver)) {}

    // Takes at most one column set per frame.
    void show(const util::Area& area, AppCtx& ctx) override;
    std::string title() const override { return "Facets"; }
    // Keeps the tab's search service, letting go of the one held before.
    void set_search(std::shared_ptr<SharedSearchSvc> svc) { search_svc = std::move(svc); }

    UnboundedReceiver<LogViewMsg> receiver;
    std::shared_ptr<SharedSearchSvc> search_svc;
    // The column set received last.
    std::optional<CustomColumnConfig> column_config;
};

}  // namespace corvane
