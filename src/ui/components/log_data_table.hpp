#pragma once
// The log table: a list of log lines drawn as a table with one row per line and one column per
// shown column. Three places use it: the log view with a state it keeps for the life of its tab,
// and the search and bookmarks windows with a state made fresh every frame.
//
// The table does not own the lines, the columns or the bookmarks: the caller lends them for one
// call of `show` (the lines usually straight from a line store under its read hold). Only the rows
// in view are built, and of a cell's text only the part inside the cell's clip rectangle is laid
// out for drawing, so a frame costs the same for a thousand lines or millions, short lines or
// lines of a megabyte. The rows scroll by whole rows, counted as row positions (never as pixel
// offsets in floats, which lose whole rows past a few million lines): a row stands exactly where
// it belongs at any length, paging moves by whole rows, and at the end the last row stands whole
// at the bottom. What the user did is left in the result fields, which the caller reads and
// clears after `show`.
//
// UI thread only; the caller holds the store's read lock while the table draws.
#include <imgui.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/text/color.hpp"
#include "core/model/column_model.hpp"
#include "core/model/drawn_lines.hpp"
#include "core/model/line_request.hpp"
#include "core/model/log_data.hpp"
#include "ui/shell/util_ui.hpp"

struct ImFont;
struct ImDrawList;
struct ImGuiTable;

namespace corvane {

// A row to bring into view; with `mark_target` it also becomes the target line, and the table
// scrolls only when the row lies outside the rows drawn in the last frame.
struct ScrollRequest {
    size_t row = 0;
    bool mark_target = false;
    bool operator==(const ScrollRequest&) const = default;
};

// The entry chosen in a cell's context menu.
struct ContextMenuAction {
    enum class Kind : uint8_t { ConfigureCustomColumns };
    Kind kind = Kind::ConfigureCustomColumns;
    LogDataPtr line;
};

// The rows of a table: borrowed lines of a store, or shared references (window copies).
class LineView {
public:
    LineView() = default;
    LineView(std::span<LogData* const> rows) : raw_(rows) {}
    LineView(std::span<const LogDataPtr> rows) : shared_(rows), is_shared_(true) {}

    size_t size() const { return is_shared_ ? shared_.size() : raw_.size(); }
    LogData& operator[](size_t i) const { return is_shared_ ? *shared_[i] : *raw_[i]; }
    LogDataPtr ptr(size_t i) const { return is_shared_ ? shared_[i] : LogDataPtr(raw_[i]); }

private:
    std::span<LogData* const> raw_;
    std::span<const LogDataPtr> shared_;
    bool is_shared_ = false;
};

// One styled piece of a cell's text. A transparent background draws none.
struct TextRun {
    std::string_view text;
    Color32 color;
    Color32 background;
    bool operator==(const TextRun&) const = default;
};

// A cell's text as runs, in order; every byte of the text appears once. The runs point into the
// colour runs the table keeps for the lines it draws (valid for the frame) or into segments parsed
// for this layout, which the layout keeps alive.
class CellLayout {
public:
    CellLayout() = default;
    CellLayout(CellLayout&&) noexcept = default;
    CellLayout& operator=(CellLayout&&) noexcept = default;
    CellLayout(const CellLayout&) = delete;
    CellLayout& operator=(const CellLayout&) = delete;

    std::vector<TextRun> runs;
    // Bytes of the text past the laid-out part (beyond what a cell can show); they count for the
    // cell's width only.
    size_t rest_bytes = 0;

    // The runs' texts joined.
    std::string text() const;

    // Keep what the runs point into alive for as long as the layout.
    const std::vector<AnsiSegment>& keep(std::vector<AnsiSegment> segments) { return parsed_ = std::move(segments); }

private:
    std::vector<AnsiSegment> parsed_;
};

namespace log_data_table {

using Clock = std::chrono::steady_clock;

// Height of a row's content, in points; rows are this plus the table's cell padding above and below.
inline constexpr float kRowHeight = 18.0f;
// At most this many columns are shown (the table widget's limit); later ones are left out.
inline constexpr size_t kMaxColumns = 64;
// The target line keeps its background for this long.
inline constexpr auto kTargetLifetime = std::chrono::seconds(6);
// Rows moved by one notch of the mouse wheel.
inline constexpr float kWheelRows = 3.0f;

// The target line's background: rgb(126,124,2) dark, rgb(226,224,102) light.
Color32 target_background(bool dark);
// White or black text for a background, whichever reads better (remembered per background).
Color32 chosen_text_color(Color32 background);

// Width of a layout drawn with `font` at `size` points. Exact for the first few thousand bytes,
// estimated beyond (and for `rest_bytes`), so a megabyte line is not measured glyph by glyph.
float layout_width(const CellLayout& layout, ImFont* font, float size);
// Draws the part of a layout that falls between `clip_min_x` and `clip_max_x`, the text centred
// in `height`; the rest is only stepped over. Stops at the first glyph past `clip_max_x`.
void draw_layout(ImDrawList* dl, const CellLayout& layout, ImFont* font, float size, ImVec2 pos, float height,
                 float clip_min_x, float clip_max_x);

// Lays `matches` (byte ranges into `text` without its escape sequences, sorted by start) over the
// colour runs of `text`: each match's bytes on its search's colour (transparent once the search is
// gone) with the text colour chosen for it; where matches overlap, the earlier one keeps the
// bytes it coloured. `line`: the line whose raw text `text` may be, whose colour runs `drawn`
// keeps when given. Only the first `byte_limit` bytes of the text without escape sequences are
// laid out.
CellLayout layout_with_matches(std::string_view text, const std::vector<SearchMatch>* matches, Color32 text_color,
                               bool dark, const LogData* line = nullptr, size_t byte_limit = SIZE_MAX,
                               DrawnLines* drawn = nullptr);
// Bytes of a text that can fall inside a cell drawn at `x` (left edge) and clipped at `clip_max_x`:
// an upper bound, from the narrowest glyph a font may have and four bytes per character.
size_t visible_byte_limit(float x, float clip_max_x, ImFont* font, float size);

}  // namespace log_data_table

class LogDataTable {
public:
    using Clock = log_data_table::Clock;

    // ---- results of the last `show`
    // Row of the text cell clicked.
    std::optional<size_t> selected_row;
    // First and last rows in view in the last frame; none / 0 when no row was.
    std::optional<size_t> first_visible_row;
    size_t last_visible_row = 0;
    // "Show in log" or a text-cell click.
    std::optional<LineRequest> line_request;
    std::optional<ContextMenuAction> context_menu_action;
    // The line whose line number or "Delete bookmark" button was clicked.
    LogDataPtr bookmark_request;
    // Forgets the results of the last `show`, for a table kept across frames whose owner reads
    // only what the next `show` reports.
    void clear_results() {
        selected_row.reset();
        line_request.reset();
        context_menu_action.reset();
        bookmark_request = nullptr;
    }

    // ---- the target line: its text cells get the target background until it expires
    size_t target_line = 0;
    std::optional<Clock::time_point> target_line_since;

    // ---- configuration
    // The caller's scroll wish for this frame; read, not cleared.
    std::optional<ScrollRequest> scroll_request;
    // Keep the bottom in view while the view is at the bottom; any scroll request clears it.
    bool stick_to_bottom = true;
    // One-shot: scroll to the end of the list (in a frame without scroll request).
    bool scroll_to_end = false;
    // One-shot: forget the column widths of this table.
    bool reset_column_widths = false;
    // Content and Custom cells show search matches.
    bool highlight_matches = false;
    // The Line cell is a bookmark button.
    bool line_numbers_toggle_bookmarks = false;
    // The Actions cell also offers "Delete bookmark".
    bool show_delete_bookmark = false;

    // Draws `lines` with the shown columns: visible ones whose kind is not in `hidden`, at most
    // kMaxColumns. `bookmarks` (line ids) only marks line numbers. The widget id of the table is
    // "log_data_table" in the current id scope ("log_data_table_N" once the shown columns changed).
    void show(LineView lines, const std::vector<ColumnDef>& columns, const std::unordered_set<LogColumn>* hidden,
              const std::unordered_set<uint64_t>* bookmarks);

    // Distance between two rows' tops in the current style.
    static float row_stride();

    // ---- cell text layout
    // The cell's colour runs; on the target row every run gets the target background. `line`:
    // the line whose text this is (when `text` is its raw content, its runs are kept in `drawn`
    // when given).
    static CellLayout highlight_selected_row(size_t target_line, std::optional<Clock::time_point> target_since,
                                             bool dark, std::string_view text, size_t row, Color32 text_color,
                                             const LogData* line, size_t byte_limit = SIZE_MAX,
                                             DrawnLines* drawn = nullptr);
    // As above, with the matches of the live searches on their colours (not on the target row,
    // and only while `highlight_matches` is on). `column`: a custom column's name, or none for
    // the content; `is_default`: the column's default flag.
    CellLayout highlight_search_text(bool dark, std::string_view text, size_t row, const LogData* line,
                                     Color32 text_color, std::optional<std::string_view> column, bool is_default,
                                     size_t byte_limit = SIZE_MAX) const;
    // The marker of a line that no search matches, at `size` points, with the tooltip "No match".
    static void no_highlighter_icon(float size);

    // Where a cell was drawn in the last frame: a row in view and a shown column's position.
    std::optional<util::Area> cell_rect(size_t row, size_t column) const;
    // Lets go of the lines the table keeps from its last frame (a window closed for a while).
    void release_drawn() { drawn_.clear(); }

private:
    bool is_target_row(size_t row) const { return target_line_since && target_line == row; }
    void draw_cell(const ColumnDef& col, LineView lines, size_t row, const std::unordered_set<uint64_t>* bookmarks);
    void detail_view_click_handler(const CellLayout& layout, LineView lines, size_t row);
    size_t cell_byte_limit() const;
    // `grown`: how much wider the columns before it became in this frame.
    void fill_last_column(ImGuiTable& table, const ColumnDef& c, int index, float grown);

    // Per frame while drawing: the fonts and sizes of the cells, looked up once.
    struct FrameFonts {
        ImFont* mono = nullptr;
        float mono_size = 0.0f;
        ImFont* body = nullptr;
        float body_size = 0.0f;
        float match_size = 0.0f;  // the Matches column's icons, in the body font
        ImFont* icons = nullptr;
    };
    FrameFonts fonts_;
    // Match ranges and colour runs of the lines drawn in the last frame and this one.
    mutable DrawnLines drawn_;
    // The live searches of the Matches cell being drawn.
    std::vector<SearchPtr> alive_;
    Color32 text_color_{};
    bool dark_ = true;
    // The view was at the end of the list at the end of the last frame.
    bool was_at_bottom_ = true;
    // The row at the top of the body: the table scrolls by whole rows, exact at any length.
    size_t top_row_ = 0;
    // Whole rows that fitted the body in the last frame; 0 before the first.
    size_t rows_in_view_ = 0;
    // Wheel movement not yet a whole row.
    float wheel_rows_ = 0.0f;
    // The last frame's horizontal scroll bar, which the rows' scroll bar ends above.
    float hbar_height_ = 0.0f;
    // Where the rows' scroll bar was drawn in this frame; none without one.
    std::optional<util::Area> bar_area_;
    // The shown columns' names, and how often they changed: each list is a table of its own.
    std::vector<std::string> shown_names_;
    unsigned generation_ = 0;
    std::string table_name_ = "log_data_table";
    // Columns the user resized by hand keep their width; the others grow to fit their content.
    std::unordered_set<std::string> user_sized_;
    // The last shown column fills the rest of the visible width, and is wider when what it showed
    // (or the user's resizing) asks for more: that width, for the column named `last_name_`.
    std::string last_name_;
    std::optional<float> last_natural_;
    // The last frame's geometry: the rows in view with their tops, the shown columns' extents.
    std::vector<std::pair<size_t, float>> drawn_rows_;
    std::vector<std::pair<float, float>> drawn_columns_;
    float drawn_stride_ = 0.0f;
};

}  // namespace corvane
