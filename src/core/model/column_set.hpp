#pragma once
// Column sets: named, stored descriptions of a tab's columns and of how custom columns are extracted.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/column_model.hpp"

namespace corvane {

enum class ExtractionType : uint8_t { Regex = 0, Json = 1 };

struct CustomColumnData {
    LogColumn ty;
    bool visible = false;
    std::optional<bool> facet;
    bool is_default = false;
    std::string name;
    std::string sample_value;  // in memory only, never stored

    static CustomColumnData from(const ColumnDef& c) { return {c.kind, c.visible, c.facet, c.is_default, c.name, {}}; }
    bool operator==(const CustomColumnData&) const = default;
};

struct CustomColumnConfig {
    std::string name;
    std::string regex;
    std::optional<std::vector<std::string>> json_fields;
    ExtractionType extraction_type = ExtractionType::Regex;
    uint16_t version = 0;
    std::vector<CustomColumnData> column_data;

    bool operator==(const CustomColumnConfig&) const = default;
};

namespace extract_custom_columns {

// The standard columns of a new set: the default table columns as set entries, facets present.
std::vector<CustomColumnData> init_column_data(bool content_visible);

// Sets of version 0 predate the Timestamp, Pod and Container columns. When such a set has no
// Timestamp column, inserts Timestamp, Pod and Container after its first three columns (at the end
// of a shorter list) and raises the version to 1. Returns whether the set changed; sets of another
// version, or that already have a Timestamp column, are left alone.
bool upgrade_version_0(CustomColumnConfig& config);

// A set never hides a line's text: the column that shows what no other column holds stays shown.
// In a regex set that is its default column, which holds the pattern's tail and, for a line the
// pattern does not read, the whole text. In a JSON set, and in a regex set without a default
// column, it is Content: a line may be no JSON object, or hold fields that the set does not list.
// The column's index in `config.column_data`; none when the set has no such column.
std::optional<size_t> text_column(const CustomColumnConfig& config);
// Shows that column; a set without one gets a shown Content column at its end. Returns whether the
// set changed.
bool keep_text_shown(CustomColumnConfig& config);

}  // namespace extract_custom_columns

}  // namespace corvane
