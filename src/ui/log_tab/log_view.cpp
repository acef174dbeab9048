/*
 * Drives one log tab: it loads a pod or file stream, then each frame draws the bookmarks window,
 * the search windows, the toolbar, the detail window, the timeline and the main table over the
 * shown store, which is the filtered store while facet filters are active and the all-lines store
 * otherwise. Line requests from the bookmarks and search windows are taken in `show` and resolved
 * against the shown store in `draw_with_store`, which holds that store's read guard from choosing
 * it to the end of the frame's drawing. Bookmark restoring and moving onto replacing lines take
 * the all-lines hold before the shown store is held. Clear, column-set actions, picked saved
 * searches and saving run in `show_internal` only after `draw_with_store` has returned. Failure
 * texts and stream notifications are rebuilt only when the stream status version changes.
 */
#include "ui/log_tab/log_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "ui/log_tab/bookmarks_window.hpp"
#include "ui/components/dnd_list.hpp"
#include "core/model/constants.hpp"
#include "ui/log_tab/detail_window.hpp"
#include "ui/shell/file_dialog.hpp"
#include "ui/shell/item_probe.hpp"
#include "ui/shell/style.hpp"
#include "ui/shell/keys.hpp"
#include "core/base/logging.hpp"
#include "core/base/secrets.hpp"
#include "core/text/regex.hpp"
#include "ui/log_tab/timeline_view.hpp"
#include "core/model/util.hpp"
#include "ui/shell/ui_context.hpp"
#include "ui/shell/util_ui.hpp"

namespace corvane {

namespace {

// Shown as a warning toast whenever a requested line is not in the shown store, including when
// that store is empty.
constexpr const char* kNotSelectable = "The line cannot be selected. Make sure the log is not filtered and then try again.";
// The texts of an empty tab, chosen by `empty_tab`: the first after a clear or a stream that ended
// without lines, the second when filters hide lines the all-lines store has.
constexpr const char* kNoLines = "No lines. New lines show here as they arrive.";
constexpr const char* kAllFilteredOut = "No line passes the facet filters.";
constexpr double kNotSelectableSeconds = 10.0;
// Long enough to read a server's reason.
constexpr double kStreamFailureSeconds = 10.0;
// Drawn as each column chooser row's drag handle.
constexpr const char* kColumnHandleGlyph = "\uEAE2";
// The first line of a pod tab's hover text: the toolkit's default text format.
constexpr float kDetailsContextSize = 14.0f;
constexpr Color32 kDetailsContextColor = Color32::rgb(160, 160, 160);
// Caps the height, in points, of the column chooser's scroll child; shorter lists take only the
// height of their rows.
constexpr float kChooserMaxHeight = 300.0f;

// A column chooser row's identity: its name, kind and visibility.
uint64_t chooser_row_id(const ColumnDef& c) {
    // Hash-combines name, kind and visibility, so two columns with the same name but different
    // kinds get different row ids, and toggling a column's visibility changes its row's id; size_t
    // arithmetic wraps, so the multiplications cannot fail.
    size_t h = std::hash<std::string>{}(c.name);
    h = h * 31u + std::hash<LogColumn>{}(c.kind);
    h = h * 31u + size_t(c.visible ? 1 : 0);
    return uint64_t(h);
}

// A busy spinner centred in the rest of the window's content region.
void spinner() {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // A quarter of the smaller side, kept in 4..16: a 200x40 region gives 10, a 20x20 one gives 5
    // and a 400x400 one is held at 16.
    const float radius = std::clamp(std::min(avail.x, avail.y) * 0.25f, 4.0f, 16.0f);
    const ImVec2 c(start.x + std::max(avail.x, 0.0f) * 0.5f, start.y + std::max(avail.y, 0.0f) * 0.5f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The arc's start angle advances 6 radians per second of toolkit time, so the 4.2-radian arc
    // turns from frame to frame.
    const float t = float(ImGui::GetTime()) * 6.0f;
    dl->PathArcTo(c, radius, t, t + 4.2f, 24);
    // Flags 0 leave the path open, so only the arc is stroked, in the text colour with a 2.5-point
    // line.
    dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.5f);
}

// Lines of text, each centred across, the block centred in the rest of the window's content region.
// In place of an empty tab's lines there is room for more reasons than above them.
constexpr size_t kEmptyTabFailureLines = 8;
// The tooltip of the failures names this many sources of a reason at most: a few lines each.
constexpr size_t kMostNamedInDetails = 40;

// The groups' texts, the last line saying what did not fit when there are more than `most`.
std::vector<std::string> capped_failure_lines(const std::vector<StreamFailureGroup>& groups, size_t most) {
    std::vector<std::string> out;
    // Keeps the output at `most` lines or fewer: with 10 groups and `most` 8, 7 texts are kept and
    // the eighth line counts the 3 others.
    const size_t shown = groups.size() <= most ? groups.size() : most - 1;
    for (size_t i = 0; i < shown; ++i) out.push_back(secrets::redact(groups[i].text()));
    if (shown < groups.size()) {
        size_t streams = 0;
        // Counts the sources of only the groups left out, for the closing line.
        for (size_t i = shown; i < groups.size(); ++i) streams += groups[i].sources.size();
        out.push_back(fmt::format("and {} more reasons, for {} {}", groups.size() - shown, streams,
                                  streams == 1 ? "stream" : "streams"));
    }
    return out;
}

void centred_texts(const std::vector<std::string>& texts, std::optional<Color32> color) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The wrap width leaves one item spacing on each side, but never drops below 100 points in a
    // narrow window.
    const float wrap = std::max(avail.x - 2.0f * ImGui::GetStyle().ItemSpacing.x, 100.0f);
    std::vector<ImVec2> sizes;
    float height = 0.0f;
    for (const auto& t : texts) {
        sizes.push_back(ImGui::CalcTextSize(t.c_str(), nullptr, false, wrap));
        // Each text's wrapped height plus one spacing; the sum places the whole block.
        height += sizes.back().y + ImGui::GetStyle().ItemSpacing.y;
    }
    const ImVec2 start = ImGui::GetCursorPos();
    // Starts the block at half the spare height; when the texts are taller than the region it
    // starts at the cursor rather than above it.
    ImGui::SetCursorPosY(start.y + std::max((avail.y - height) * 0.5f, 0.0f));
    for (size_t i = 0; i < texts.size(); ++i) {
        // Each line is centred by its own wrapped width, so lines of different length are each
        // centred across.
        ImGui::SetCursorPosX(start.x + std::max((avail.x - sizes[i].x) * 0.5f, 0.0f));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
        if (color) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(util::im(*color)));
        ImGui::TextUnformatted(texts[i].c_str());
        if (color) ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
    }
}

ColumnDef column_from_set(const CustomColumnData& d) {
    // The built-in kinds take only their visibility from the stored set; everything else comes
    // from their factory.
    switch (d.ty.kind) {
        case LogColumn::Kind::Line: return ColumnDef::line(d.visible);
        case LogColumn::Kind::Matches: return ColumnDef::matches(d.visible);
        case LogColumn::Kind::Timestamp: return ColumnDef::timestamp(d.visible);
        case LogColumn::Kind::Actions: return ColumnDef::actions(d.visible);
        case LogColumn::Kind::Content: return ColumnDef::content(d.visible);
        case LogColumn::Kind::Custom: break;
    }
    // A custom column gets its name, type name, an automatic width starting at 80, its default
    // flag, and no facet when the set leaves that unset.
    return ColumnDef::new_(d.name, LogColumn::Custom(d.ty.name), ColumnWidth::auto_(80.0f), d.visible, d.is_default,
                           d.facet.value_or(false));
}

}  // namespace

ColumnSeparatorConfig configured_separator(const AppCtx& ctx) {
    // Falls back to the default separator both with no config and with a config that sets none.
    if (ctx.config && ctx.config->column_separator) return *ctx.config->column_separator;
    return ColumnSeparatorConfig::default_();
}

LogView::LogView(AppCtx& ctx, UnboundedSender<LogViewMsg> sender)
    : columns(constants::default_columns(true)),
      hidden_columns(constants::hidden_columns()),
      column_config_sender(std::move(sender)) {
    // Incrementing the shared counter gives each view its own number, which keeps the custom
    // columns window and search box ids of different tabs apart.
    view_number = ++ctx.next_id;
    subscription = ctx.subscribe_updates();
    // The detail window's id is made unique with a random UUID instead of the view number.
    detail_view.window_id = "log_details_" + Uuid::new_v4().to_string();
    save_view.ask_path = [] { return file_dialog::save_file(); };
    custom_columns_view.window_id = fmt::format("Configure custom columns##custom_columns_{}", view_number);
    custom_columns_view.wake = ctx.wake;
}

LogView::~LogView() = default;

// ------------------------------------------------------------------------------------ loading

std::string LogView::pods_title(const std::vector<PodData>& pods) {
    // Shortens each pod name by dropping its second-to-last dash part and putting the last one in
    // parentheses, joining pods with " / ".
    std::string title;
    for (size_t i = 0; i < pods.size(); ++i) {
        if (i > 0) title += " / ";
        const std::string& name = pods[i].name;
        std::vector<std::string_view> parts;
        size_t from = 0;
        while (true) {
            // Splits on every dash; consecutive dashes give empty parts, which are kept.
            const size_t dash = name.find('-', from);
            parts.emplace_back(std::string_view(name).substr(from, dash == std::string::npos ? std::string::npos
                                                                                               : dash - from));
            if (dash == std::string::npos) break;
            from = dash + 1;
        }
        // A name with fewer than three parts, such as "a-b", stays whole.
        if (parts.size() < 3) {
            title += name;
            continue;
        }
        // Joins all but the last two parts: "api-server-7d9f-x2k4p" becomes "api-server (x2k4p)".
        for (size_t p = 0; p + 2 < parts.size(); ++p) {
            if (p > 0) title += '-';
            title += parts[p];
        }
        title.append(" (").append(parts.back()).append(")");
    }
    return title;
}

Result<void> LogView::load_k8s_logs(AppCtx& ctx, const LoadPodsData& request, std::vector<SavedSearch> default_searches,
                                    RepaintCallback repaint) {
    // The request and the title are set before anything can fail, so a failed load still shows the
    // pods' names in the tab.
    load_pods_data = request;
    tab_title = pods_title(request.pods);
    if (!ctx.kube_svc) return fail("no cluster service");
    std::optional<ProxyConfig> proxy;
    if (ctx.config) proxy = ctx.config->proxy_config;
    Result<LogStreamData> stream =
        ctx.kube_svc->get_k8s_log_stream(request.kube_context, request.pods, request.since_seconds,
                                         std::move(default_searches), request.load_previous_logs, std::move(repaint),
                                         std::move(proxy));
    // On failure the previous stream, search service and timeline stay as they were.
    if (!stream) return fail(stream.error());
    // The search windows switch to the new stream's service before the stream is moved into place;
    // the timeline is reset because it was built from the old one.
    findings.set_data(stream->search_svc);
    timeline = {};  // built from the old stream's service
    log_stream = std::move(*stream);
    return {};
}

void LogView::load_file_stream(LogStreamData stream) {
    if (stream.columns) {
        // Saved columns replace the current ones, behind the three built-in columns, each custom
        // one starting at an automatic width of 100.
        std::vector<ColumnDef> restored{ColumnDef::actions(true), ColumnDef::line(true), ColumnDef::matches(true)};
        for (const SavedColumnMetadata& m : *stream.columns)
            restored.push_back(
                ColumnDef::new_(m.name, m.ty, ColumnWidth::auto_(100.0f), m.is_visible, m.is_default, m.is_facet));
        columns = std::move(restored);
        LOG_INFO("Restored {} columns from saved log file", columns.size());
    }
    findings.set_data(stream.search_svc);
    timeline = {};  // built from the old stream's service
    if (stream.bookmarks) {
        LOG_INFO("Will restore {} bookmarks once file is loaded", stream.bookmarks->size());
        // Saved bookmarks are positions in the all-lines store; they wait here until
        // `restore_pending_bookmarks` finds lines to attach them to.
        pending_bookmarks = *stream.bookmarks;
    }
    log_stream = std::move(stream);
}

// --------------------------------------------------------------------------------- view interface

std::optional<RichText> LogView::details() const {
    // A tab opened from a file, with no pod request, shows only its title.
    if (!load_pods_data) return RichText::plain(tab_title);
    const LoadPodsData& d = *load_pods_data;
    const float s = util::get_body_font_size();
    RichText out;
    // The context in the toolkit's default text format, the rest at the body size, indented.
    out.lines.push_back({d.kube_context, kDetailsContextSize, kDetailsContextColor, 0.0f});
    std::string previous_namespace;
    for (const PodData& pod : d.pods) {
        // A namespace line is written only when it differs from the previous pod's, so a run of
        // pods in one namespace shares one heading; a namespace that comes back later gets
        // another.
        if (pod.namespace_ != previous_namespace) {
            out.lines.push_back({pod.namespace_, s, std::nullopt, 0.0f});
            previous_namespace = pod.namespace_;
        }
        // Pods are indented by half the body size and containers by one and a half, under their
        // namespace.
        out.lines.push_back({"\u2630 " + pod.name, s, std::nullopt, s / 2.0f});
        for (const std::string& container : pod.containers)
            out.lines.push_back({"\u26ED " + container, s, std::nullopt, 1.5f * s});
    }
    // Every line but the last container's ends with a line break: without one at the end, the
    // text shows an empty line after it.
    if (d.pods.empty() || d.pods.back().containers.empty()) out.lines.push_back({"", s, std::nullopt, 0.0f});
    return out;
}

void LogView::on_close(AppCtx& ctx) {
    LOG_INFO("Closing log view");
    // Stops the updates subscription made in the constructor.
    ctx.unsubscribe(subscription.id);
}

void LogView::tell_stream_status(AppCtx& ctx) {
    if (!log_stream || !log_stream->stream_status) return;
    const StreamStatus& status = *log_stream->stream_status;
    const uint64_t version = status.version();
    // Also goes on with an unchanged version when a notice is due, so changes on a timer still
    // happen without a new status.
    if (version == stream_status_seen && !stream_notices.next_due()) return;
    stream_status_seen = version;
    const StreamNotices::Clock::time_point now = stream_clock();
    // `update` compares the status snapshot with the notices shown so far and returns the toasts
    // to show, reword or withdraw.
    for (StreamNotice& notice : stream_notices.update(status.snapshot(), now)) {
        // The reasons come redacted from the client; a notification is shown, so once more.
        std::string text = secrets::redact(std::move(notice.text));
        switch (notice.change) {
            case StreamNotice::Change::Show:
                // A Show replaces any toast recorded under the same key; failures stay up for
                // `kStreamFailureSeconds`.
                stream_toasts[notice.key] = notice.failure ? ctx.toasts.error(std::move(text), kStreamFailureSeconds)
                                                           : ctx.toasts.success(std::move(text));
                break;
            case StreamNotice::Change::Reword:
                // One that has timed out stays away.
                if (auto it = stream_toasts.find(notice.key); it != stream_toasts.end())
                    ctx.toasts.set_text(it->second, std::move(text));
                break;
            case StreamNotice::Change::Withdraw:
                if (auto it = stream_toasts.find(notice.key); it != stream_toasts.end()) {
                    ctx.toasts.dismiss(it->second);
                    // Erased after dismissal so a later Reword for this key finds nothing.
                    stream_toasts.erase(it);
                }
                break;
        }
    }
    if (std::optional<StreamNotices::Clock::time_point> due = stream_notices.next_due()) {
        // Asks for a repaint when the next notice falls due, clamped at zero, so a timed change
        // shows without user input.
        ui::request_repaint_after(std::max(0.0, std::chrono::duration<double>(*due - now).count()));
    }
}

size_t LogView::get_row_count(const std::optional<LogStreamData>& stream) {
    if (!stream || !stream->all_lines) return 0;
    // Counts the all-lines store, not the filtered one, under its read hold, and is 0 with no
    // stream or store.
    return stream->all_lines->read()->size();
}

std::string LogView::separator_text(const AppCtx& ctx) const { return configured_separator(ctx).as_string(); }

// -------------------------------------------------------------------------------------- frame

void LogView::show(const util::Area& area, AppCtx& ctx) {
    if (bookmarks.open) {
        // A line returned by the bookmarks window is one whose bookmark is removed, by toggling it
        // off.
        if (LogDataPtr remove = show_bookmarks_window(area)) bookmarks.toogle_bookmark(std::move(remove));
    }
    // A request is taken, not copied: it is carried out once, in this frame. A window that drew
    // nothing since keeps none to repeat.
    std::optional<LineRequest> from_bookmarks = std::exchange(bookmarks.line_request, std::nullopt);
    std::optional<LineRequest> from_findings = std::exchange(findings.line_request, std::nullopt);
    // When both windows asked for a line in the same frame, the bookmarks window's request wins
    // and the search windows' one is dropped.
    line_request = from_bookmarks ? from_bookmarks : from_findings;
    show_internal(area, ctx);
}

void LogView::show_internal(const util::Area& area, AppCtx& ctx) {
    // 1. The custom-column editor and what it handed back.
    show_custom_columns_editor(ctx);

    // 2. The wheel over the view stops following the newest line.
    const bool pointer_over = util::ui_contains_pointer(area);
    // Any wheel movement over the view turns off following, even before the table is drawn.
    if (pointer_over && ImGui::GetIO().MouseWheel != 0.0f) follow_bottom = false;

    // 3. The view acts on no bus message.
    (void)subscription.poll();

    // 4. Search windows.
    if (findings.search_svc) findings.show_windows(area, columns);
    // The hand-over is taken, so a search is added at most once; if it cannot become a saved
    // search, or there is no config, it is dropped without a message.
    if (SearchPtr search = std::exchange(findings.add_to_saved, nullptr)) {
        if (Result<SavedSearch> saved = SavedSearch::try_from(std::move(search)); saved && ctx.config) {
            ctx.toasts.info("Added to saved searches");
            ctx.config->saved_searches.push_back(std::move(*saved));
        }
    }

    // 5. Keys; the row count is read before any store is held.
    const KeyRequests keys = handle_keys(pointer_over, pointer_over ? get_row_count(log_stream) : 0);
    const bool escape = keys::pressed(keys::Key::Escape);
    ToolbarFrame toolbar;
    toolbar.save_request = keys.save;
    toolbar.focus_search_field = keys.focus_search;
    // Built from the view number, so each tab's search field has its own id.
    toolbar.search_field_id = fmt::format("search_box_{}", view_number);

    // 6. - 15.
    if (!log_stream) {
        ImGui::TextUnformatted("Please select a pod");
    } else {
        toolbar.search_svc = log_stream->search_svc;
        // The toolbar frame is filled during drawing with the requests that steps 16 to 18 carry
        // out.
        draw_with_store(area, ctx, toolbar, keys.scroll, escape);
    }

    // 16. - 18.: outside every hold of the frame.
    if (toolbar.clear_request && log_stream) carry_out_clear();
    if (toolbar.column_set_action) carry_out_column_set_action(*toolbar.column_set_action, ctx);
    if (toolbar.picked_saved_search) add_saved_search(*toolbar.picked_saved_search);
    // `save_requested` is reset whether or not a stream exists, so a request does not linger.
    if (std::exchange(save_requested, false) && log_stream) save_now(ctx);
}

void LogView::draw_with_store(const util::Area& area, AppCtx& ctx, ToolbarFrame& toolbar,
                              std::optional<ScrollRequest> key_scroll, bool escape) {
    // 7. The shown store.
    const bool filtered = log_stream->search_svc->read()->filters_active;
    // Whether an empty filtered store hides lines, asked before any store is held.
    const bool hidden_lines = filtered && !log_stream->all_lines->read()->empty();
    refresh_source_failures();

    // 8. Saved bookmarks are positions in the all-lines store: restored from it, and bookmarks and
    // detail lines of lines that another took the place of moved onto it, under its own holds,
    // before the shown store (possibly the same store) is held.
    restore_pending_bookmarks();
    const ColumnSeparatorConfig separator = configured_separator(ctx);
    bool detail_start_moved = false;
    if (!bookmarks.lines.empty() || detail_view.data) {
        // One hold of the all-lines store for both bookmarks and the detail window, released
        // before the shown store is held, which may be the same store.
        const auto all = log_stream->all_lines->read();
        if (!bookmarks.lines.empty()) bookmarks.follow_replaced(*all);
        detail_start_moved = detail_view.follow_replaced(*all, separator);
    }

    const SharedLineStore& store = filtered ? log_stream->filtered_lines : log_stream->all_lines;
    // Held until the function returns: the toolbar, detail window, timeline and table all draw
    // from this guard.
    const auto guard = store->read();
    const LineList& shown = *guard;
    // The window opened on a line that another took the place of starts where that one stands.
    if (detail_start_moved && detail_view.start_row && !detail_view.data->lines.empty()) {
        const LogData& first = *detail_view.data->lines.front();
        const LineRequest at{first.id(), first.index(), LineRequestKind::ShowDetails};
        // Only a line still found in the shown store moves the start row; otherwise it stays.
        if (const std::optional<size_t> row = find_line(shown, at)) detail_view.start_row = *row;
    }

    // 9. Detail window.
    if (!detail_view.placement) {
        // The detail window's first placement: a 1000x400 window centred, chosen once.
        const util::WindowPlacement p = util::get_wnd_center_pos(ImVec2(1000.0f, 400.0f));
        detail_view.placement = WindowGeometry{p.size.x, p.size.y, p.pos.x, p.pos.y};
    }
    if (detail_view.data) {
        if (escape) detail_view.open = false;
        // When the detail window reports a change, its data is rebuilt from the lines now shown.
        if (show_detail_window(shown, separator.as_string()))
            detail_view.set_detail_log_data(shown.all(), columns, separator);
    }

    // 10.
    if (line_request && line_request->kind == LineRequestKind::ShowInLog) follow_bottom = false;
    // An empty store holds no requested line either (the lines were cleared, or none passes the
    // filters): the request is refused with its reason, as for a line that is not shown.
    if (line_request && shown.empty()) ctx.toasts.warning(kNotSelectable, kNotSelectableSeconds);

    // 11.
    show_toolbar(area, ctx, toolbar);

    // 12. An empty store: why, or that there is nothing yet; the spinner only while loading.
    if (shown.empty()) {
        const ImVec2 place = ImGui::GetCursorScreenPos();
        const ImVec2 size = ImGui::GetContentRegionAvail();
        // Priority: failures, then filters hiding lines, then nothing to show, otherwise still
        // loading.
        switch (empty_tab(hidden_lines)) {
            case EmptyTab::Loading: spinner(); break;
            case EmptyTab::Failed: centred_texts(source_failures, style::current().visuals.error_fg_color); break;
            case EmptyTab::NoLines: centred_texts({kNoLines}, std::nullopt); break;
            case EmptyTab::Filtered: centred_texts({kAllFilteredOut}, std::nullopt); break;
        }
        if (item_probe::enabled()) {
            // The table's place as one item, for tests that look at what it shows.
            ImGui::SetCursorScreenPos(place);
            // At least 1x1, so the probe gets an item even in a collapsed window.
            ImGui::Dummy(ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
            item_probe::note("log_view/empty");
        }
        return;
    }
    // A source that cannot be read while lines are shown: said above them.
    if (!failure_block.empty()) draw_failure_block();

    // 13.
    std::optional<int64_t> clicked_minute;
    if (show_timeline) {
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        clicked_minute = show_timeline_strip(area);
    } else {
        ImGui::Separator();
    }

    // 14. Scroll and line requests.
    std::optional<ScrollRequest> scroll = key_scroll;
    std::optional<size_t> details_row;
    // A timeline click takes precedence; a line request taken in this frame is then dropped
    // unused.
    if (clicked_minute) {
        scroll = scroll_to_minute(shown, *clicked_minute);
        // Following stops only when a row of that minute exists.
        if (scroll) follow_bottom = false;
    } else if (line_request) {
        const std::optional<size_t> row = find_line(shown, *line_request);
        if (!row) {
            ctx.toasts.warning(kNotSelectable, kNotSelectableSeconds);
            // A missing ShowInLog line also cancels any key scroll of this frame.
            if (line_request->kind == LineRequestKind::ShowInLog) scroll.reset();
        } else if (line_request->kind == LineRequestKind::ShowInLog) {
            scroll = ScrollRequest{*row, true};
        } else {
            // A ShowDetails request opens the detail window at the row instead of scrolling.
            details_row = row;
        }
    }

    // Follow state of the main table.
    if (std::exchange(scroll_to_bottom_request, std::nullopt)) {
        if (!table.stick_to_bottom) table.scroll_to_end = true;
        table.stick_to_bottom = true;
    } else {
        // Same rule for following: the jump happens on the switch to following, not every frame.
        if (follow_bottom && !table.stick_to_bottom) table.scroll_to_end = true;
        table.stick_to_bottom = follow_bottom;
    }

    // The main table.
    ImGui::PushID("log_view_content");
    table.line_numbers_toggle_bookmarks = true;
    table.scroll_request = scroll;
    table.show(LineView(shown.all()), columns, &hidden_columns, &bookmarks.ids);
    ImGui::PopID();
    // The table's bookmark click is taken so it is toggled once.
    if (LogDataPtr line = std::exchange(table.bookmark_request, nullptr)) bookmarks.toogle_bookmark(std::move(line));
    if (std::optional<ContextMenuAction> action = std::exchange(table.context_menu_action, std::nullopt)) {
        // A context-menu action with a line opens the custom column editor on that line's content.
        if (action->line) custom_columns_view.open_on_line(std::string(action->line->content()));
    }
    // The main table's cell clicks arrive as the selected row.
    table.line_request.reset();
    // Kept for the next frame's key handling, which pages from these rows.
    first_visible_row = table.first_visible_row.value_or(0);
    last_visible_row = table.last_visible_row;
    table.highlight_matches = true;

    // Detail opening: the table's row wins over a request's.
    if (std::optional<size_t> selected = std::exchange(table.selected_row, std::nullopt)) details_row = selected;
    if (details_row) open_details(*details_row, shown, separator);
}

// ------------------------------------------------------------------------------- frame steps

KeyRequests LogView::handle_keys(bool pointer_over, size_t row_count) {
    KeyRequests k;
    // Keys count only while the pointer is over the view, so other tabs and windows keep theirs.
    if (!pointer_over) return k;
    using keys::Key;
    const bool command = ImGui::GetIO().KeyCtrl;
    if (command && keys::pressed(Key::F)) k.focus_search = true;
    if (command && keys::pressed(Key::S)) k.save = true;
    // Visible rows are those of the previous frame's table.
    const size_t first = first_visible_row;
    const size_t last = last_visible_row;
    // PageDown moves to the last visible row if rows lie below it: first 100, last 140, 500 rows
    // scrolls to 140.
    if (keys::pressed(Key::PageDown, true) && row_count > last + 1) {
        k.scroll = ScrollRequest{last, false};
        follow_bottom = false;
    }
    if (keys::pressed(Key::PageUp, true) && last > first) {
        const size_t page = last - first;
        // PageUp moves back by one page, stopping at 0: first 100, last 140 gives 60, first 30
        // gives 0.
        k.scroll = ScrollRequest{first > page ? first - page : 0, false};
        follow_bottom = false;
    }
    // Each arrow moves by one row; a later key overwrites an earlier one's scroll, so Up wins over
    // PageDown pressed together.
    if (keys::pressed(Key::Down, true) && row_count > last + 1) {
        k.scroll = ScrollRequest{first + 1, false};
        follow_bottom = false;
    }
    if (keys::pressed(Key::Up, true) && first > 0) {
        k.scroll = ScrollRequest{first - 1, false};
        follow_bottom = false;
    }
    return k;
}

void LogView::restore_pending_bookmarks() {
    if (!pending_bookmarks || !log_stream) return;
    const auto all = log_stream->all_lines->read();
    // Waits until the store has lines, so positions of a file still loading are not dropped.
    if (all->empty()) return;
    std::vector<uint64_t> held;
    size_t restored = 0;
    for (const uint64_t pos : *pending_bookmarks) {
        // Positions beyond the lines loaded so far are kept for later frames: pending {5, 900}
        // with 100 lines restores 5 and keeps 900.
        if (pos >= all->size()) {
            held.push_back(pos);
            continue;
        }
        LogDataPtr line = all->at(size_t(pos));
        // Skipped if already bookmarked: toggling again would remove it.
        if (bookmarks.contains(line->id())) continue;
        bookmarks.toogle_bookmark(std::move(line));
        ++restored;
    }
    if (restored > 0)
        LOG_INFO("Restored {} bookmarks ({} remaining, log has {} lines)", restored, held.size(), all->size());
    if (held.empty()) {
        // Reset once all are restored, so later frames skip this work.
        pending_bookmarks.reset();
    } else {
        pending_bookmarks = std::move(held);
    }
}

std::optional<ScrollRequest> LogView::scroll_to_minute(const LineList& shown, int64_t minute) {
    for (size_t r = 0; r < shown.size(); ++r) {
        // The first row of that minute, by a linear scan; none gives no scroll.
        if (shown[r].minute() == minute) return ScrollRequest{r, false};
    }
    return std::nullopt;
}

std::optional<size_t> LogView::find_line(const LineList& shown, const LineRequest& request) {
    // The recorded position is tried first; if filtering moved the line, say from 10 to 4, the
    // scan by id finds it.
    if (request.position < shown.size() && shown[request.position].id() == request.line_id) return request.position;
    for (size_t r = 0; r < shown.size(); ++r)
        if (shown[r].id() == request.line_id) return r;
    return std::nullopt;
}

void LogView::open_details(size_t row, const LineList& shown, const ColumnSeparatorConfig& separator) {
    detail_view.start_row = row;
    // Each opening starts with one step of rows, from the top.
    detail_view.rows_to_show = DetailLogView::kRowsStep;
    detail_view.scroll_to_top = true;
    detail_view.open = true;
    detail_view.set_detail_log_data(shown.all(), columns, separator);
}

void LogView::carry_out_clear() {
    if (!log_stream) return;
    log_stream->clear();
    // After a clear an empty tab says there are no lines instead of showing the spinner.
    cleared = true;
}

void LogView::refresh_source_failures() {
    if (!log_stream || !log_stream->stream_status) return;
    const StreamStatus& status = *log_stream->stream_status;
    const uint64_t version = status.version();
    // Rebuilt only when the status changes, not every frame.
    if (version == source_failures_seen) return;
    source_failures_seen = version;
    const std::vector<StreamStatus::Entry> snapshot = status.snapshot();
    // Redacted like the notifications: all are shown.
    source_failures = capped_failure_lines(failure_groups(snapshot, false), kEmptyTabFailureLines);
    const std::vector<StreamFailureGroup> lasting = failure_groups(snapshot, true);
    failure_block = capped_failure_lines(lasting, kFailureBlockLines);
    failure_details.clear();
    for (const StreamFailureGroup& g : lasting) {
        if (g.file) {
            // A file's group shows only its reason.
            failure_details.push_back(secrets::redact(g.reason));
            continue;
        }
        std::string text = fmt::format("{} ({}):\n", g.reason, g.sources.size());
        // At most 40 sources named: 45 sources give 40 names and " and 5 more".
        const size_t named = std::min(g.sources.size(), kMostNamedInDetails);
        for (size_t i = 0; i < named; ++i) text += (i ? ", " : "") + g.sources[i];
        if (named < g.sources.size()) text += fmt::format(" and {} more", g.sources.size() - named);
        // Redacted after formatting, so the source names are redacted too.
        failure_details.push_back(secrets::redact(std::move(text)));
    }
}

void LogView::draw_failure_block() {
    // One line each, cut to the width: the block's height does not depend on the texts, and the
    // table below keeps its rows. The whole story is in the tooltip.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const float height = ImGui::GetTextLineHeight();
    ImGui::BeginGroup();
    ImGui::PushStyleColor(ImGuiCol_Text,
                          ImGui::ColorConvertU32ToFloat4(util::im(style::current().visuals.error_fg_color)));
    for (const std::string& line : failure_block) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 end(at.x + width, at.y + height);
        // Cut with an ellipsis at the width instead of wrapped, so each line takes exactly one
        // text height.
        ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), at, end, end.x, end.x, line.data(),
                                  line.data() + line.size(), nullptr);
        ImGui::Dummy(ImVec2(width, height));
    }
    ImGui::PopStyleColor();
    ImGui::EndGroup();
    if (ImGui::IsItemHovered() && !failure_details.empty()) {
        // As many reasons as the window has room for, the rest counted: a tooltip taller than
        // the window would run off it.
        const ImGuiStyle& st = ImGui::GetStyle();
        // One line height is kept back for the closing count of reasons left out.
        const float room = ImGui::GetMainViewport()->Size.y - 2.0f * st.WindowPadding.y - 2.0f * st.DisplaySafeAreaPadding.y -
                           ImGui::GetTextLineHeightWithSpacing();
        ImGui::BeginTooltip();
        const float wrap_at = ImGui::GetFontSize() * 45.0f;
        ImGui::PushTextWrapPos(wrap_at);
        const float wrap = std::max(wrap_at - ImGui::GetCursorPosX(), 1.0f);
        float used = 0.0f;
        size_t shown = 0;
        for (const std::string& text : failure_details) {
            const float height = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, wrap).y +
                                 (shown > 0 ? st.ItemSpacing.y + ImGui::GetTextLineHeight() : 0.0f);
            // The first reason is always shown, even if it is taller than the room.
            if (shown > 0 && used + height > room) break;
            if (shown > 0) ImGui::Dummy(ImVec2(0.0f, ImGui::GetTextLineHeight() - st.ItemSpacing.y));
            ImGui::TextUnformatted(text.data(), text.data() + text.size());
            used += height;
            ++shown;
        }
        if (shown < failure_details.size()) {
            const size_t more = failure_details.size() - shown;
            ImGui::TextUnformatted(fmt::format("and {} more {}", more, more == 1 ? "reason" : "reasons").c_str());
        }
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    // Noted after the group and tooltip, so the probe sees the block as the last item.
    item_probe::note("log_view/failure");
}

LogView::EmptyTab LogView::empty_tab(bool hidden_lines) const {
    if (!source_failures.empty()) return EmptyTab::Failed;
    if (hidden_lines) return EmptyTab::Filtered;
    if (cleared || (log_stream && log_stream->stream_status && log_stream->stream_status->is_ended_without_lines()))
        return EmptyTab::NoLines;
    return EmptyTab::Loading;
}

void LogView::carry_out_column_set_action(const CustomColumnAction& action, AppCtx& ctx) {
    // Applying, editing and deleting are the three variants; only Delete needs the config.
    if (const auto* apply = std::get_if<CustomColumnAction::Apply>(&action.value)) {
        apply_column_config(apply->config);
    } else if (const auto* edit = std::get_if<CustomColumnAction::Edit>(&action.value)) {
        custom_columns_view.open_on_set(edit->id, edit->config);
    } else if (const auto* del = std::get_if<CustomColumnAction::Delete>(&action.value)) {
        // Without a config or stored column sets nothing is deleted and no toast is shown.
        if (!ctx.config || !ctx.config->custom_column_config) return;
        ctx.config->custom_column_config->erase(del->id);
        ctx.toasts.info("Column set deleted");
    }
}

void LogView::add_saved_search(const SavedSearch& saved) {
    if (!log_stream) return;
    // The saved search becomes a live search, handed to the processing task.
    SearchPtr search = Search::from(saved);
    // The sender never waits, and it is used after the service's hold is gone.
    TabSender tx = log_stream->search_svc->read()->sender();
    if (Result<void> r = tx.add_search(std::move(search)); !r) LOG_ERROR("Failed to add search: {}", r.error().message);
}

void LogView::apply_column_config(const CustomColumnConfig& set) {
    if (!log_stream) return;
    // The column that holds the text no other column does is shown, also for a set stored before
    // that was so or edited by hand: otherwise lines of another shape would show little or nothing.
    CustomColumnConfig config = set;
    extract_custom_columns::keep_text_shown(config);
    std::vector<ColumnDef> rebuilt;
    rebuilt.reserve(config.column_data.size());
    // Names of custom columns marked as facets, sent with the extraction.
    std::set<std::string> facet_columns;
    for (const CustomColumnData& d : config.column_data) {
        rebuilt.push_back(column_from_set(d));
        if (d.ty.is_custom() && d.facet.value_or(false)) facet_columns.insert(d.ty.name);
    }
    columns = std::move(rebuilt);
    // The column set goes to the view's own message channel even if extraction fails below.
    if (Result<void> r = column_config_sender.send(LogViewMsg{config}); !r)
        LOG_WARN("Could not update column config: {}", r.error().message);
    // An open chooser's working copy is replaced too, so it does not bring back the old columns
    // when it commits.
    if (column_chooser_columns) column_chooser_columns = columns;
    table.reset_column_widths = true;

    std::optional<ExtractionConfig> extraction;
    if (config.extraction_type == ExtractionType::Json) {
        // JSON extraction with the set's fields, or none if it lists none.
        extraction = ExtractionConfig::json(config.json_fields.value_or(std::vector<std::string>{}));
    } else if (Result<Regex> re = Regex::compile(config.regex)) {
        extraction = ExtractionConfig::regex(std::move(*re));
    } else {
        // A stored set may hold a pattern that no longer compiles: the columns change, the lines
        // keep what they had.
        LOG_WARN("Column set {} has an invalid pattern: {}", util::debug_quoted(config.name), re.error().message);
        // Returns after the columns changed and the set was sent, but with no extraction update.
        return;
    }
    TabSender tx = log_stream->search_svc->read()->sender();
    if (Result<void> r = tx.update_column_config(std::move(*extraction), std::move(facet_columns)); !r)
        LOG_ERROR("Failed to extract column data: {}", r.error().message);
}

// ----------------------------------------------------------------------------- hosted pieces

std::optional<int64_t> LogView::show_timeline_strip(const util::Area& area) {
    if (!log_stream) return std::nullopt;
    std::optional<timeline_view::UtcTime> clicked;
    {
        // Taken while the shown store is held: a store before the service, as the pipeline does.
        const auto svc = log_stream->search_svc->read();
        // The service's hold ends with this block, before the click is converted.
        clicked = timeline_view::show(area, *svc, timeline);
    }
    if (!clicked) return std::nullopt;
    // The click's minute since the epoch, times 60: 12:34:56 gives the seconds at 12:34:00.
    return int64_t(std::chrono::floor<std::chrono::minutes>(*clicked).time_since_epoch().count()) * 60;
}

LogDataPtr LogView::show_bookmarks_window(const util::Area& area) {
    return bookmarks_window::show(bookmarks, area, columns, bookmarks_table);
}

bool LogView::show_detail_window(const LineList& shown, const std::string& separator) {
    return detail_window::show(detail_view, shown.size(), separator);
}

void LogView::save_now(AppCtx& ctx) {
    Result<std::optional<std::string>> chosen = save_view.choose_path();
    // A path chooser error becomes an error toast; no path chosen saves nothing.
    if (!chosen) {
        // Otherwise Save would do nothing visible.
        ctx.toasts.error(chosen.error().message);
        return;
    }
    if (!*chosen) return;
    // Saves the stream with the columns, bookmarks, separator and search service.
    save_view.save_to(**chosen, log_stream, columns, bookmarks.lines, configured_separator(ctx),
                      log_stream ? log_stream->search_svc : nullptr);
}

void LogView::show_custom_columns_editor(AppCtx& ctx) {
    EditorOutcome outcome = custom_columns_view.show(ctx);
    // Only a set returned by the editor is applied.
    if (std::optional<CustomColumnConfig> set = custom_columns_view.process(std::move(outcome)))
        apply_column_config(*set);
}

void LogView::show_column_chooser(const util::Area& area) {
    (void)area;
    // A working copy kept across frames, so drags and ticks edit it until a change commits it to
    // `columns`.
    if (!column_chooser_columns) column_chooser_columns = columns;
    std::vector<ColumnDef>& working = *column_chooser_columns;

    std::vector<dnd::Entry> entries;
    entries.reserve(working.size());
    size_t rows = 0;
    float label_width = 0.0f;
    for (const ColumnDef& c : working) {
        // Columns whose kind is hidden stay in the list but are neither counted nor measured.
        const bool shown = !hidden_columns.contains(c.kind);
        entries.push_back({chooser_row_id(c), shown});
        if (!shown) continue;
        ++rows;
        label_width = std::max(label_width, ImGui::CalcTextSize(c.name.c_str()).x);
    }

    // At most 300 points high, otherwise as high as the rows.
    const ImGuiStyle& st = ImGui::GetStyle();
    const float content_h = float(rows) * ImGui::GetFrameHeightWithSpacing();
    // Rows plus padding, held within 1..300 points.
    const float height = std::clamp(content_h + st.WindowPadding.y * 2.0f, 1.0f, kChooserMaxHeight);
    // Room for the handle, checkbox, widest label, spacings, scrollbar and padding.
    const float width = std::max(util::kIconSize + ImGui::GetFrameHeight() + label_width + st.ItemSpacing.x * 2.0f +
                                     st.ItemInnerSpacing.x + st.ScrollbarSize + st.WindowPadding.x * 2.0f,
                                 1.0f);
    bool visibility_changed = false;
    std::optional<dnd::Move> move;
    if (ImGui::BeginChild("colcfg_scroll", ImVec2(width, height), false, ImGuiWindowFlags_AlwaysUseWindowPadding)) {
        move = dnd::list("colcfg", entries, [&](size_t i, dnd::Row& row) {
            ColumnDef& c = working[i];
            row.handle(kColumnHandleGlyph);
            ImGui::SameLine();
            bool value = c.visible;
            // The name is drawn as text: a column's name is no widget id.
            if (ImGui::Checkbox("##visible", &value) && !row.preview()) {
                c.visible = value;
                visibility_changed = true;
            }
            ImGui::SameLine(0.0f, st.ItemInnerSpacing.x);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(c.name.c_str());
            // Clicking the name toggles like the checkbox.
            if (!row.preview() && ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
                c.visible = !c.visible;
                visibility_changed = true;
            }
        });
    }
    ImGui::EndChild();

    // The move is applied after the list is drawn, so rows keep their indices while drawing.
    if (move) dnd::apply_move(working, *move);
    if (move || visibility_changed) {
        // Commits the working copy; resetting it makes the next frame copy `columns` again, and
        // the table's widths are recomputed.
        columns = std::move(working);
        column_chooser_columns.reset();
        table.reset_column_widths = true;
    }
}

}  // namespace corvane
