#pragma once
// The "Bookmarks" window of a log tab: the bookmarked lines, by position, in a log table of their
// own whose Actions column offers "Show in log" and "Delete bookmark". UI thread only.
#include <vector>

#include "core/model/bookmarks_view.hpp"
#include "core/model/column_model.hpp"
#include "ui/components/log_data_table.hpp"
#include "core/model/log_data.hpp"
#include "ui/shell/util_ui.hpp"

namespace corvane::bookmarks_window {

inline constexpr const char* kEmptyHint = "Click on a line number to add or remove bookmarks.";

// Draws the window while `view.open`, at first 900 x 400 points at the bottom right of `area`.
// Leaves what its table asked for in `view.line_request` (none when nothing) and returns the line
// whose "Delete bookmark" was clicked, for the caller to toggle. `table` is kept by the caller for
// the life of the tab, as the main table is: its scroll position and its protection of column
// widths (other columns make a table of their own) last, while what it reports is taken fresh
// every frame.
LogDataPtr show(BookmarksView& view, const util::Area& area, const std::vector<ColumnDef>& columns,
                LogDataTable& table);

}  // namespace corvane::bookmarks_window
