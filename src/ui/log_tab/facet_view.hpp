#pragma once
// The facet pane beside a log tab's table: per facet column ("dimension") a small table of its
// values with their line counts, a filter field, sortable headings, and for each value the toggles
// that include or exclude it. The view owns the tab's facet filters; after each change it hands a
// copy to the tab's processing task, which rebuilds the filtered store the log table then shows.
// A column set the log view applied names the tables; the filters of columns it no longer counts
// are dropped then, since nothing would be left on screen to clear them.
//
// Locks: while drawing it holds the search service's read lock and, inside it, the facet counts'
// read lock; filter changes leave for the processing task only after both are released. UI thread
// only.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/shell/app_view.hpp"
#include "core/runtime/sync/unbounded_channel.hpp"
#include "core/model/facet_filters.hpp"
#include "ui/log_tab/log_view.hpp"
#include "core/pipeline/search_svc.hpp"

namespace corvane {

// How one facet table is sorted: column 0 by value, 1 by count.
struct FacetSortState {
    bool descending = false;
    uint8_t column = 0;
    bool operator==(const FacetSortState&) const = default;
};

namespace facet_view {

inline constexpr float kCountColumnWidth = 65.0f;
inline constexpr float kRowHeight = 20.0f;
inline constexpr float kMaxTableHeight = 400.0f;

using Row = std::pair<std::string_view, uint32_t>;

// The rows of one table: values whose lower-case form holds the lower-case filter text and whose
// count is not 0, sorted stably by value or count; descending swaps the operands, so equal counts
// stay in ascending value order both ways.
std::vector<Row> rows(const std::map<std::string, uint32_t, std::less<>>& values, std::string_view filter,
                      FacetSortState sort);
// The value column's width for the content width W: W - (65 mod W); 0 when W is not above 0.
float value_column_width(float content_width);
// The state of a heading after a click on it: the same column flips the direction, another one
// is chosen from high to low.
FacetSortState clicked(FacetSortState state, uint8_t column);

}  // namespace facet_view

class FacetView final : public AppView {
public:
    explicit FacetView(UnboundedReceiver<LogViewMsg> receiver) : receiver(std::move(receiver)) {}

    void show(const util::Area& area, AppCtx& ctx) override;
    std::string title() const override { return "Facets"; }
    // Keeps the tab's search service, letting go of the one held before.
    void set_search(std::shared_ptr<SharedSearchSvc> svc) { search_svc = std::move(svc); }
    // Takes the next column set the log view applied, at most one a frame: its facet columns name
    // the tables, and the filters of every other column are dropped, what is left going to the
    // processing task. `show` calls it, and the tab every frame, also while the pane is hidden.
    void take_column_set();

    // Draws one header cell of a facet table: the heading (a click sorts by its column), the sort
    // arrow, and the filter field when a filter text is given.
    void column_header(const util::Area& area, FacetSortState& sort, uint8_t column, std::string_view title,
                       std::string* filter);

    UnboundedReceiver<LogViewMsg> receiver;
    FacetFilters facet_filters;
    std::unordered_map<std::string, std::string> filter_texts;
    // Column key -> display name, from the facet columns of the column set received last.
    std::unordered_map<std::string, std::string> facet_columns;
    std::unordered_map<std::string, FacetSortState> sort_states;
    std::shared_ptr<SharedSearchSvc> search_svc;

    // What the last frame drew, per dimension in drawing order; for tests and tools.
    struct DrawnRow {
        std::string value;
        uint32_t count = 0;
        util::Area include;  // the toggles, when the row was in view
        util::Area exclude;
        util::Area text;  // the value as drawn
        bool in_view = false;
    };
    struct DrawnTable {
        std::string key;
        std::string title;
        bool active = false;
        std::vector<DrawnRow> rows;
        std::optional<util::Area> clear_button;
        util::Area value_heading;
        util::Area count_heading;
        std::optional<util::Area> filter_field;
        float value_column_width = 0.0f;
    };
    std::vector<DrawnTable> drawn;

private:
    void show_table(const std::string& key, const std::map<std::string, uint32_t, std::less<>>& values, float width,
                    bool& changed);
    void mode_toggles(const std::string& key, const std::string& value, DrawnRow& drawn_row, bool& changed);

    // The frame in which a column set was taken last.
    int column_set_frame_ = -1;
    // Where column_header drew its heading and its filter field.
    util::Area last_heading_{};
    std::optional<util::Area> last_filter_;
};

}  // namespace corvane
