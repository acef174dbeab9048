#pragma once
// The left pane of a log tab: owner of the tab's pipeline handle and of everything the tab shows
// about its lines. Each frame it draws, in a fixed order, the pieces it hosts (editor, search
// windows, detail window, bookmarks window, toolbar, timeline) and the main log table, handles
// its keys, and carries out what those pieces hand back in the same frame: bookmark toggles,
// line requests, clearing, column-set actions, a saved search to run.
//
// The hosted pieces are seams here: their state lives in the fields below under the names the
// pieces use, and the methods that draw them (`show_toolbar`, `show_timeline_strip`, ...) draw
// nothing until those pieces fill them in.
//
// The tab's stream status (which containers cannot start their stream, which file cannot be read,
// and why) is read every frame, also while the tab is hidden, and told as notifications, one per
// kind of failure, its count updated in place; a notice that streams told of since contradict is
// withdrawn or reworded. The tab also says it in place of its lines, or above them, grouped by kind
// as the notices are. Above the lines it takes a few lines at most (the kinds and their streams are
// in its tooltip, as many as fit in the window), and it names only failures that outlasted the
// retry after them: a stream that fails once and starts at its next try does not move the table.
// An empty tab shows the spinner only while it loads: a tab whose sources were read to their end,
// or that was cleared, says it has no lines.
//
// Locks, all within one frame: the search service's read hold, briefly, to see whether facet
// filters are in force; the all-lines store's read hold alone to restore saved bookmarks; then the
// shown store's read hold from choosing it until its table is drawn, during which nothing takes
// the same store again. Changes for the processing task (searches, column sets, clearing) are made
// outside the store's hold, and their messages leave after the service's lock is released. UI
// thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ui/shell/app_view.hpp"
#include "core/model/bookmarks_view.hpp"
#include "core/app/bus.hpp"
#include "core/runtime/sync/unbounded_channel.hpp"
#include "core/model/column_model.hpp"
#include "core/model/column_set.hpp"
#include "ui/components/log_data_table.hpp"
#include "ui/log_tab/custom_column_sets_view.hpp"
#include "core/model/detail_log_view.hpp"
#include "ui/log_tab/extract_custom_columns.hpp"
#include "ui/log_tab/findings_view.hpp"
#include "core/model/line_request.hpp"
#include "core/pipeline/log_stream.hpp"
#include "core/sources/save_log_data_view.hpp"
#include "core/model/search.hpp"
#include "ui/shell/shell.hpp"
#include "ui/log_tab/timeline_view.hpp"

namespace corvane {

// From a tab's log view to its facet view: the column set the log view applied.
struct LogViewMsg {
    CustomColumnConfig config;
};

// How the search field's text becomes a pattern.
enum class SearchMode : uint8_t { CaseInsensitive = 0, Regex = 1 };

// What the log view prepares for the toolbar each frame, and what the toolbar hands back.
struct ToolbarFrame {
    // Set by the toolbar: "Clear log data" was clicked.
    bool clear_request = false;
    // Set by the view (Ctrl+S): the toolbar saves the tab.
    bool save_request = false;
    // Set by the toolbar: it handed the tab to the saving (Ctrl+S or its button).
    bool saved = false;
    // Set by the view (Ctrl+F): the toolbar gives keyboard focus to its search field.
    bool focus_search_field = false;
    // Set by the toolbar: a search picked in the saved-searches panel.
    std::optional<SavedSearch> picked_saved_search;
    // Set by the toolbar: what the column-set list returned.
    std::optional<CustomColumnAction> column_set_action;
    // The pipeline's search service.
    std::shared_ptr<SharedSearchSvc> search_svc;
    // "search_box_{n}".
    std::string search_field_id;
};

// What a frame's keys ask for.
struct KeyRequests {
    bool focus_search = false;
    bool save = false;
    std::optional<ScrollRequest> scroll;
};

class LogView final : public AppView {
public:
    // Takes the view number and then the subscription from the bus, so the subscription id is the
    // view number + 1.
    LogView(AppCtx& ctx, UnboundedSender<LogViewMsg> column_config_sender);
    ~LogView() override;

    // ---- AppView
    void show(const util::Area& area, AppCtx& ctx) override;
    std::string title() const override { return tab_title; }
    std::optional<RichText> details() const override;
    // Logs "Closing log view" and gives the subscription back to the bus at once.
    void on_close(AppCtx& ctx) override;
    // Tells, as notifications, why streams of the tab cannot start (one per kind of failure) and
    // which are back (the pipeline's StreamStatus, through StreamNotices). Every frame, shown or not.
    void tell_stream_status(AppCtx& ctx);

    // What the table's place shows while the shown store is empty: why sources cannot be read,
    // that there are no lines (the sources were read to their end, or the tab was cleared), that
    // the facet filters hide every line, or the spinner while the tab loads.
    enum class EmptyTab { Loading, Failed, NoLines, Filtered };
    // `hidden_lines`: the shown store is the filtered one and the all-lines store is not empty.
    EmptyTab empty_tab(bool hidden_lines) const;
    // Reads the failing sources again when the stream status moved.
    void refresh_source_failures();
    void draw_failure_block();

    // ---- loading (called once by the tab)
    // Stores the request and the title, asks the cluster service for the stream; on success the
    // view takes the handle. The error is returned for the tab to report.
    Result<void> load_k8s_logs(AppCtx& ctx, const LoadPodsData& request, std::vector<SavedSearch> default_searches,
                               RepaintCallback repaint);
    // Takes the handle of a file stream: its saved columns and bookmarks, then the pipeline.
    void load_file_stream(LogStreamData stream);
    // The title of a pod tab: "web (x2k4p) / redis-0".
    static std::string pods_title(const std::vector<PodData>& pods);

    // ---- the frame
    void show_internal(const util::Area& area, AppCtx& ctx);
    // Applies a column set: rebuilds the columns, tells the facet view, hands the extraction to
    // the pipeline. The set's text column is shown whatever its flag (keep_text_shown). Nothing
    // without a pipeline.
    void apply_column_config(const CustomColumnConfig& config);
    // Lines in the all-lines store; 0 without a pipeline. Takes the store's read hold: never call
    // it while holding that store.
    static size_t get_row_count(const std::optional<LogStreamData>& stream);

    // ---- steps of the frame, public for the pieces that plug in and for tests
    // The keys of this frame (pointer over the view); `row_count`: lines in the all-lines store.
    KeyRequests handle_keys(bool pointer_over, size_t row_count);
    // Restores saved bookmarks whose lines have arrived (positions in the all-lines store).
    void restore_pending_bookmarks();
    // The scroll request for a clicked minute of the timeline (seconds since the epoch).
    static std::optional<ScrollRequest> scroll_to_minute(const LineList& shown, int64_t minute);
    // The row of a requested line in `shown`: its remembered position first, else a search.
    static std::optional<size_t> find_line(const LineList& shown, const LineRequest& request);
    void carry_out_clear();
    void carry_out_column_set_action(const CustomColumnAction& action, AppCtx& ctx);
    void add_saved_search(const SavedSearch& saved);
    // Opens the detail window at a row of the shown store.
    void open_details(size_t row, const LineList& shown, const ColumnSeparatorConfig& separator);

    // ---- seams of the hosted pieces; they draw nothing yet
    // The row of controls above the table (log_view_toolbar.cpp).
    void show_toolbar(const util::Area& area, AppCtx& ctx, ToolbarFrame& frame);
    // The pattern the search field's text stands for.
    static std::string search_pattern(std::string_view text, SearchMode mode);
    // The timeline strip (timeline_view) under the service's read hold; the clicked minute, in seconds
    // since the epoch, if any.
    std::optional<int64_t> show_timeline_strip(const util::Area& area);
    // Returns the line whose "Delete bookmark" was clicked, if any.
    LogDataPtr show_bookmarks_window(const util::Area& area);
    // Returns whether more rows were asked for.
    bool show_detail_window(const LineList& shown, const std::string& separator);
    // Draws the custom-column editor, carries out what it reported and applies the set it handed back.
    void show_custom_columns_editor(AppCtx& ctx);
    // The content of the toolbar's "Select columns" menu: the table's columns, reordered by drag
    // and drop and shown or hidden by their check boxes, over a working copy that replaces
    // `columns` as soon as something changed.
    void show_column_chooser(const util::Area& area);

    // ---- saving
    // Asks for a save of the tab (the toolbar's save button, Ctrl+S). Carried out later in the
    // frame, once no store is held: the save dialog is modal and may stay open for long.
    void request_save() { save_requested = true; }
    // Saves the tab now through `save_view`: its lines, columns, bookmarks, configured separator
    // and live searches. Must not be called while holding a store of the tab.
    void save_now(AppCtx& ctx);

    // ---- state
    DetailLogView detail_view;
    LogDataTable table;
    std::string tab_title;
    std::string search_text;
    SearchMode search_mode = SearchMode::CaseInsensitive;
    // The last text the search field could not start a search from, and why. While it is set the
    // field keeps its text when it takes focus, so that the text can be corrected and sent again;
    // the reason shows beside the field while the field holds that text.
    struct SearchFailure {
        std::string text;
        std::string reason;
    };
    std::optional<SearchFailure> search_failure;
    // The search field takes the keys again in the next frame (after a refused search).
    bool refocus_search_field = false;
    std::vector<ColumnDef> columns;
    std::unordered_set<LogColumn> hidden_columns;
    // The column chooser's working copy.
    std::optional<std::vector<ColumnDef>> column_chooser_columns;
    std::string saved_search_filter;
    ExtractCustomColumnsView custom_columns_view;
    BookmarksView bookmarks;
    // The table of the bookmarks window: its scroll position and column widths last with the tab.
    LogDataTable bookmarks_table;
    // The request of a pod tab; none for file tabs.
    std::optional<LoadPodsData> load_pods_data;
    std::optional<LogStreamData> log_stream;
    // Saved bookmarks of a loaded file not restored yet: positions in the all-lines store.
    std::optional<std::vector<uint64_t>> pending_bookmarks;
    // The line request of this frame.
    std::optional<LineRequest> line_request;
    FindingsView findings;
    Subscription subscription;
    uint64_t view_number = 0;
    size_t first_visible_row = 0;
    size_t last_visible_row = 0;
    bool follow_bottom = true;
    bool show_timeline = false;
    // The timeline's bars, kept between frames (also while it is hidden).
    timeline_view::Strip timeline;
    // Raised by the toolbar when "Scroll to bottom" is switched on; taken each frame.
    std::optional<bool> scroll_to_bottom_request;
    UnboundedSender<LogViewMsg> column_config_sender;
    // Saving the tab to a file; its dialog is the native one.
    SaveLogDataView save_view;
    bool save_requested = false;
    // What the tab told of its streams, and the stream status version it last read.
    StreamNotices stream_notices;
    std::optional<uint64_t> stream_status_seen;
    // The notification that shows each stream notice (by the notice's key), to reword or withdraw it.
    std::map<uint64_t, uint64_t> stream_toasts;
    // What the tab says of its failing sources, one text per reason, and the version it was read at.
    std::vector<std::string> source_failures;
    std::optional<uint64_t> source_failures_seen;
    // Above the lines: the lasting failures in at most kFailureBlockLines lines, and for the
    // tooltip each kind with its sources named, as many of them as the window has room for.
    static constexpr size_t kFailureBlockLines = 3;
    std::vector<std::string> failure_block;
    std::vector<std::string> failure_details;
    // The user cleared the tab: an empty store is not loading.
    bool cleared = false;
    // The clock of the stream notices; tests set their own.
    std::function<StreamNotices::Clock::time_point()> stream_clock = [] { return StreamNotices::Clock::now(); };

private:
    void draw_with_store(const util::Area& area, AppCtx& ctx, ToolbarFrame& toolbar,
                         std::optional<ScrollRequest> key_scroll, bool escape);
    std::string separator_text(const AppCtx& ctx) const;
};

// The configured column separator; Space repeated 4 times when none is configured.
ColumnSeparatorConfig configured_separator(const AppCtx& ctx);

}  // namespace corvane
