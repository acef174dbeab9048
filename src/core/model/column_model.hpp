#pragma once
// The columns of a log table and their saved forms.
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/search.hpp"
#include "core/model/separator.hpp"

namespace corvane {

// The kind of a column. `Custom` carries the name of an extra field or extracted column.
struct LogColumn {
    enum class Kind : uint8_t { Line = 0, Matches = 1, Timestamp = 2, Actions = 3, Content = 4, Custom = 5 };

    Kind kind = Kind::Content;
    std::string name;  // only for Custom

    static LogColumn Line() { return {Kind::Line, {}}; }
    static LogColumn Matches() { return {Kind::Matches, {}}; }
    static LogColumn Timestamp() { return {Kind::Timestamp, {}}; }
    static LogColumn Actions() { return {Kind::Actions, {}}; }
    static LogColumn Content() { return {Kind::Content, {}}; }
    static LogColumn Custom(std::string n) { return {Kind::Custom, std::move(n)}; }

    bool is_custom() const { return kind == Kind::Custom; }
    // Variant name: "Line", ..., "Custom".
    std::string_view variant_name() const;

    bool operator==(const LogColumn& o) const {
        return kind == o.kind && (kind != Kind::Custom || name == o.name);
    }
};

// The table widget's sizing rule of a column.
struct ColumnWidth {
    enum class Initial : uint8_t { Auto, Absolute, Remainder };
    Initial initial = Initial::Auto;
    float size = 0.0f;  // suggested width (Auto) or width (Absolute), in points
    float min = 0.0f;
    float max = std::numeric_limits<float>::infinity();
    bool clip = false;
    std::optional<bool> resizable;

    static ColumnWidth auto_(float suggested) {
        ColumnWidth w;
        w.size = suggested;
        return w;
    }
};

struct ColumnDef {
    std::string name;
    LogColumn kind;
    ColumnWidth width;
    bool visible = true;
    bool facet = false;
    bool is_default = false;

    // Flag order (visible, is_default, facet) differs from the field order on purpose.
    static ColumnDef new_(std::string name, LogColumn kind, ColumnWidth width, bool visible, bool is_default,
                          bool facet);
    static ColumnDef line(bool visible);
    static ColumnDef matches(bool visible);
    static ColumnDef timestamp(bool visible);
    static ColumnDef actions(bool visible);
    static ColumnDef content(bool visible);
    static ColumnDef pod();
    static ColumnDef container();
};

struct SavedColumnMetadata {
    std::string name;
    LogColumn ty;
    bool is_default = false;
    bool is_facet = false;
    bool is_visible = false;
    // A Custom column whose values a column set extracted from the lines' text: shown, counted
    // and saved, but not searched (see FieldSet). Set by the saver, read by the file reader.
    bool is_extracted = false;

    static SavedColumnMetadata from(const ColumnDef& c) { return {c.name, c.kind, c.is_default, c.facet, c.visible}; }
    bool operator==(const SavedColumnMetadata&) const = default;
};

struct LogFileMetadata {
    std::vector<SavedColumnMetadata> columns;
    std::optional<std::vector<uint64_t>> bookmarks;
    std::optional<ColumnSeparatorConfig> column_separator;
    std::optional<std::vector<SavedSearch>> searches;

    bool operator==(const LogFileMetadata&) const = default;
};

}  // namespace corvane

template <>
struct std::hash<corvane::LogColumn> {
    size_t operator()(const corvane::LogColumn& c) const noexcept {
        size_t h = std::hash<int>{}(int(c.kind));
        if (c.kind == corvane::LogColumn::Kind::Custom) h ^= std::hash<std::string>{}(c.name) * 31u;
        return h;
    }
};
