#pragma once
// The chips and windows of a log tab's live searches. Stand-in: it holds the state the log view
// and the toolbar reach (the search service, the window's line request, a search to add to the
// saved searches) and draws nothing yet.
#include <memory>
#include <optional>
#include <vector>

#include "column_model.hpp"
#include "line_request.hpp"
#include "search.hpp"
#include "search_svc.hpp"
#include "util_ui.hpp"
#include "uuid.hpp"

namespace corvane {

class FindingsView {
public:
    // The tab's search service; none until the tab's stream exists.
    std::shared_ptr<SharedSearchSvc> search_svc;
    // The search whose window is open; nil when none.
    Uuid selected_search{};
    // The search whose "Add to saved searches" was clicked; the log view takes it.
    SearchPtr add_to_saved;
    // What the match table drawn last asked for; the log view takes it.
    std::optional<LineRequest> line_request;

    // Replaces the search service, letting go of the previous one.
    void set_data(std::shared_ptr<SharedSearchSvc> svc) { search_svc = std::move(svc); }
    // The chips of the live searches, in the toolbar.
    void show_search_chips(const util::Area& area);
    // One window per live search; the log view's columns for their match tables.
    void show_windows(const util::Area& area, const std::vector<ColumnDef>& columns);
};

}  // namespace corvane
