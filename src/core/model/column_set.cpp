/*
 * Builds the column lists of column sets and keeps stored sets in shape. A new set's entries are
 * taken from the default table columns. A version 0 set gets the Timestamp, Pod and Container
 * entries inserted once. A set's text column is found and forced visible. The two mutating
 * functions edit `config.column_data` in place and report whether anything changed.
 */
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
    // A version 0 set that already has a Timestamp returns false before the version is raised, so
    // it stays at version 0 and takes this path again on every call.
    if (has_timestamp) return false;
    // Old sets start with Actions, Line, Matches; a hand-edited shorter list gets the columns at its end.
    const auto at = cols.begin() + std::ptrdiff_t(std::min<size_t>(3, cols.size()));
    cols.insert(at, {CustomColumnData::from(ColumnDef::timestamp(false)), CustomColumnData::from(ColumnDef::pod()),
                     CustomColumnData::from(ColumnDef::container())});
    config.version = 1;
    return true;
}

std::optional<size_t> text_column(const CustomColumnConfig& config) {
    const auto& cols = config.column_data;
    const auto is = [&](auto pred) -> std::optional<size_t> {
        const auto it = std::find_if(cols.begin(), cols.end(), pred);
        return it == cols.end() ? std::nullopt : std::optional<size_t>(size_t(it - cols.begin()));
    };
    if (config.extraction_type == ExtractionType::Regex)
        if (auto d = is([](const CustomColumnData& c) { return c.ty.is_custom() && c.is_default; })) return d;
    return is([](const CustomColumnData& c) { return c.ty.kind == LogColumn::Kind::Content; });
}

bool keep_text_shown(CustomColumnConfig& config) {
    if (const std::optional<size_t> i = text_column(config)) {
        CustomColumnData& c = config.column_data[*i];
        if (c.visible) return false;
        c.visible = true;
        return true;
    }
    // A regex set without a default Custom column finds this appended Content column on later
    // calls, so a second call returns false.
    config.column_data.push_back(CustomColumnData::from(ColumnDef::content(true)));
    return true;
}

}  // namespace corvane::extract_custom_columns
