#include "core/model/column_set.hpp"

#include <algorithm>

#include "core/model/constants.hpp"

namespace corvane::extract_custom_columns {

std::vector<CustomColumnData> init_column_data(bool content_visible) {
    std::vector<CustomColumnData> out;
    for (const ColumnDef& c : constants::default_columns(content_visible)) out.push_back(CustomColumnData::from(c));
    return out;
}

bool upgrade_version_0(CustomColumnConfig& config) {
    if (config.version != 0) return false;
    auto& cols = config.column_data;
    const bool has_timestamp = std::any_of(
        cols.begin(), cols.end(), [](const CustomColumnData& c) { return c.ty.kind == LogColumn::Kind::Timestamp; });
    if (has_timestamp) return false;
    // Old sets start with Actions, Line, Matches; a hand-edited shorter list gets the columns at its end.
    const auto at = cols.begin() + std::ptrdiff_t(std::min<size_t>(3, cols.size()));
    cols.insert(at, {CustomColumnData::from(ColumnDef::timestamp(false)), CustomColumnData::from(ColumnDef::pod()),
                     CustomColumnData::from(ColumnDef::container())});
    config.version = 1;
    return true;
}

}  // namespace corvane::extract_custom_columns
