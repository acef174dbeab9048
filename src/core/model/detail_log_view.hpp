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

#include "core/text/color.hpp"
#include "core/model/column_model.hpp"
#include "core/model/line_store.hpp"
#include "core/model/log_data.hpp"
#include "core/model/separator.hpp"

namespace corvane {

struct LogDetailData {
    // Per line the values of the used columns joined by the separator, then "\n".
    std::string text;
    std::vector<LogDataPtr> lines;
    // The visible Timestamp, Content and Custom columns, in the table's order.
    std::vector<ColumnDef> columns;
};

// What the window shows of the data, for one theme and separator: the text as displayed (escape
// sequences removed) and its colour runs. Built when the data, the theme or the separator changed,
// not every frame. Each shown line is cut after kMaxShownLineBytes bytes (a mark follows): a
// megabyte line would cost every frame in the text field and could not be scrolled to anyway.
struct DetailRun {
    // Bytes [begin, end) of `DetailDisplay::text`.
    size_t begin = 0;
    size_t end = 0;
    std::optional<Color32> foreground;  // none: the window's default text colour
    std::optional<Color32> background;  // none: no background
    bool operator==(const DetailRun&) const = default;
};

struct DetailDisplay {
    static constexpr size_t kMaxShownLineBytes = size_t(32) << 10;

    bool dark = true;
    std::string separator;
    // One line per shown log line, each ended by "\n". Line breaks and NUL bytes inside a value
    // are shown as U+21B5 and U+FFFD, so that text lines and log lines stay one to one; so are
    // characters beyond the basic plane and bytes that are no text, which the window's text field
    // cannot hold as they are.
    std::string text;
    std::vector<DetailRun> runs;
    // Runs of line i: [line_runs[i], line_runs[i + 1]).
    std::vector<size_t> line_runs{0};
    // Byte offset in `text` of line i's start; one more entry for the end.
    std::vector<size_t> line_starts{0};

    size_t line_count() const { return line_starts.size() - 1; }
    static DetailDisplay build(const LogDetailData& data, std::string_view separator, bool dark);

    // The user edited the text in the window: `edited` replaces `text`. What stayed keeps its
    // colours, what was typed takes the window's default colour, and lines are split anew where
    // the edited text has its line breaks.
    void apply_edit(std::string edited);

    // Kept by the window: the widest line's width at `width_font_size`; negative when not measured.
    float width = -1.0f;
    float width_font_size = 0.0f;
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
    // What the window drew from `data`; dropped with every rebuild of the data.
    std::optional<DetailDisplay> display;
    // The window's text field edits this copy of the display's text; none until the field is
    // drawn after `display` was built.
    std::optional<std::string> edit_buffer;

    // Rebuilds `data` from the shown store's lines; nothing while `start_row` is none.
    void set_detail_log_data(std::span<LogData* const> lines, const std::vector<ColumnDef>& columns,
                             const ColumnSeparatorConfig& separator);
    // Moves the shown lines that another line took the place of onto that line, as bookmarks do
    // (`all`: the all-lines store, held), and rebuilds the text from the lines shown. True when
    // the first line moved: its row in the shown store may have changed (see start_row).
    bool follow_replaced(const LineList& all, const ColumnSeparatorConfig& separator);
    // Whether the store holds lines after the shown ones (the window's "Loading" label). A start
    // row at or past the end has none.
    bool has_more_rows(size_t store_len) const;
    // The display for this theme and separator, built when missing or stale.
    DetailDisplay* current_display(std::string_view separator, bool dark);
};

}  // namespace corvane
