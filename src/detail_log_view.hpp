#pragma once
// State of a log tab's "Log Details" window: a run of consecutive lines from a chosen row of the
// shown store on, as one block of text. The log view opens it, rebuilds its data and closes it;
// the window that draws the data is a piece of its own.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "column_model.hpp"
#include "log_data.hpp"
#include "separator.hpp"

namespace corvane {

struct LogDetailData {
    // Per line the values of the used columns joined by the separator, then "\n".
    std::string text;
    std::vector<LogDataPtr> lines;
    // The visible Timestamp, Content and Custom columns, in the table's order.
    std::vector<ColumnDef> columns;
};

// Default size and top-left position of the window, in points.
struct WindowGeometry {
    float width = 0.0f;
    float height = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
};

class DetailLogView {
public:
    static constexpr uint32_t kRowsStep = 100;

    // Row of the shown store of the first line.
    std::optional<size_t> start_row;
    std::optional<LogDetailData> data;
    // Keeps every tab's window apart ("log_details_<uuid>").
    std::string window_id;
    std::optional<WindowGeometry> placement;
    uint32_t rows_to_show = kRowsStep;
    bool scroll_to_top = false;
    bool open = false;

    // Rebuilds `data` from the shown store's lines; nothing while `start_row` is none.
    void set_detail_log_data(std::span<LogData* const> lines, const std::vector<ColumnDef>& columns,
                             const ColumnSeparatorConfig& separator);
    // Whether the store holds lines after the shown ones (the window's "Loading" label). A start
    // row at or past the end has none.
    bool has_more_rows(size_t store_len) const;
};

}  // namespace corvane
