#pragma once
// The chips and windows of a log tab's live searches.
//
// Every search that has a result list in the tab's search service gets a chip in the toolbar (its
// icon, name and number of matching lines) and a window of its own, of which at most one is open:
// a click on a chip opens its window and closes the others, a middle click removes the search, a
// window's close button deselects its chip. A window renames and recolours its search in place
// (under the search's own lock), replaces its pattern, removes it or hands it over to be saved,
// and lists its matching lines in a log table, whose line request the log view carries out. A
// pattern that does not compile is refused in the window with its reason and the pattern that
// stays in force, and the field keeps it to be corrected.
//
// The open window keeps its search's matches in store order between frames (`MatchRows`): each
// frame it takes only what the service appended to the search's list since, and merges that in;
// the whole list is copied and sorted again only when the service reset it (a search edited or
// added back, new facet filters, the tab cleared) or the window was closed meanwhile. Only the
// rows in view are drawn.
//
// Locks: the service's read hold only to copy what a frame needs (the searches, their counts, the
// matches the open window has not seen yet), released before anything is sorted or drawn; edits
// are applied after all windows, each under its own lock, and messages for the processing task
// are sent with no lock of the service held. UI thread only.
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/text/color.hpp"
#include "core/model/column_model.hpp"
#include "ui/components/log_data_table.hpp"
#include "core/model/line_request.hpp"
#include "core/model/log_data.hpp"
#include "core/model/search.hpp"
#include "core/pipeline/search_svc.hpp"
#include "ui/shell/util_ui.hpp"
#include "core/text/uuid.hpp"

namespace corvane {

// A search window's rows: its search's matching lines in store order, as of the service's list
// when last brought up to date.
class MatchRows {
public:
    // What a frame takes from the service's list under its read hold: the entries appended since
    // the last update, or the whole list when it was reset.
    struct Taken {
        bool whole = false;
        uint64_t stamp = 0;
        size_t list_size = 0;
        std::vector<LogDataPtr> lines;
    };
    // Under the service's read hold: copies what is new in `list`, whose stamp is `stamp`.
    Taken take(const ResultList& list, uint64_t stamp) const;
    // After the hold: puts what was taken in store order into the rows.
    void update(Taken taken);
    // Lets go of the rows and of the lines they keep alive (a closed window).
    void release();

    const std::vector<LogDataPtr>& lines() const { return lines_; }

private:
    std::vector<LogDataPtr> lines_;
    bool made_ = false;
    uint64_t stamp_ = 0;
    size_t taken_ = 0;  // entries of the service's list that `lines_` holds
};

// The window of one search, made the first time the search is seen and kept after it is gone.
struct WndState {
    // The editable name, pattern and colour; `applied_query` is the pattern in force.
    std::string name;
    std::string query;
    std::string applied_query;
    // Why the pattern entered last was not applied; shown, with the pattern in force, while the
    // field holds another pattern than that one.
    std::optional<std::string> query_refusal;
    // The pattern field takes the keys again in the next frame (after a refused pattern).
    bool refocus_query = false;
    // The window's id: stays the same whatever its title shows.
    std::string window_id;
    Color32 color{};
    bool open = false;
    // The match table: its results are taken every frame; what it keeps is its scroll position.
    LogDataTable table;
    // The matches it shows; kept only while the window is open.
    MatchRows rows;

    static WndState from(const Search& search);
};

class FindingsView {
public:
    // The tab's search service; none until the tab's stream exists.
    std::shared_ptr<SharedSearchSvc> search_svc;
    // The search whose window is open; nil when none.
    Uuid selected_search{};
    // Per search id.
    std::unordered_map<Uuid, WndState> windows;
    // The search whose "Add to saved searches" was clicked; the log view takes it.
    SearchPtr add_to_saved;
    // What the match table drawn last asked for; the log view takes it.
    std::optional<LineRequest> line_request;

    // Replaces the search service, letting go of the previous one.
    void set_data(std::shared_ptr<SharedSearchSvc> svc) { search_svc = std::move(svc); }
    // The chips of the live searches in a horizontal scroll area that takes the rest of the row.
    void show_search_chips(const util::Area& area);
    // One window per live search (only the open one is drawn); the log view's columns for the
    // match table, its area for the window's first placement.
    void show_windows(const util::Area& area, const std::vector<ColumnDef>& columns);

    // Opens the window of `id` and closes every other one.
    void select(const Uuid& id);
    // Hands the removal of a search to the processing task; a failure is logged.
    void remove_search(const SearchPtr& search) const;
    // Replaces a search by one with the same id, name and colour and the new pattern. A pattern
    // that does not compile is logged and returned as the error, and leaves the search as it is.
    Result<void> replace_pattern(const SearchPtr& search, const std::string& pattern) const;

private:
    TabSender sender() const;
};

}  // namespace corvane
