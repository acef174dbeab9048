/*
 * Gives the search chips and search windows their drawing entry points, which currently draw
 * nothing.
 */
#include "findings_view.hpp"

namespace corvane {

void FindingsView::show_search_chips(const util::Area& area) { (void)area; }

void FindingsView::show_windows(const util::Area& area, const std::vector<ColumnDef>& columns) {
    (void)area;
    (void)columns;
}

}  // namespace corvane
