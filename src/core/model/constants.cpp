/*
 * Gives the fixed starting columns of a new log tab, and the set of kinds the main table leaves
 * out.
 */
#include "core/model/constants.hpp"

namespace corvane::constants {

std::vector<ColumnDef> default_columns(bool content_visible) {
    return {ColumnDef::actions(true),           ColumnDef::line(true), ColumnDef::matches(true),
            ColumnDef::timestamp(false),        ColumnDef::pod(),      ColumnDef::container(),
            ColumnDef::content(content_visible)};
}

std::unordered_set<LogColumn> hidden_columns() { return {LogColumn::Actions()}; }

}  // namespace corvane::constants
