/*
 * Draws the facet pane: for each facet column a small scrollable two-column table of values and
 * their line counts, with sortable headings, a per-table filter field and include/exclude toggles
 * on every value. The facet_view functions build the sorted, filtered rows and the column widths.
 * FacetView::show draws them each frame. It first takes any new column set, which names the tables
 * and prunes filters, then reads the counts under the search service's lock and draws each table
 * through show_table, mode_toggles and column_header. Toggle and clear clicks edit facet_filters
 * in place and raise a shared `changed` flag. The whole filter set is sent to the processing task
 * once, after the locks are let go. Each frame also rebuilds `drawn`, the record of where tables,
 * headings, toggles and values landed.
 */
#include "ui/log_tab/facet_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "ui/shell/style.hpp"
#include "ui/shell/style_paint.hpp"
#include "core/text/text_case.hpp"
#include "core/text/utf8.hpp"
#include "ui/shell/util_ui.hpp"

namespace corvane {

namespace {

using util::im;

constexpr const char* kIconClear = "\uE4F8";
constexpr const char* kIconInclude = "\uE3D6";
constexpr const char* kIconExclude = "\uE32C";
constexpr const char* kIconSortDescending = "\uE08E";
constexpr const char* kIconSortAscending = "\uE03E";
// Button colours for a toggle that is on; hovered and active use the same fill so an on toggle
// does not flicker under the pointer.
constexpr Color32 kIncludeFill = Color32::rgb(78, 173, 94);
constexpr Color32 kExcludeFill = Color32::rgb(252, 104, 104);
// Width kept for the sort arrow even when a heading is not sorted, so headings do not shift as the
// sort column changes.
constexpr float kArrowSpace = 12.0f;
constexpr float kFilterGap = 12.0f;
constexpr float kTableGap = 15.0f;
constexpr float kInnerMargin = 4.0f;
// Values longer than this are shown cut, so one huge value costs no more than a short one.
constexpr size_t kMaxShownValueBytes = 256;
constexpr float kValueCountGap = 8.0f;

// Separator strokes take the current style's non-interactive widget stroke, so they follow theme
// changes.
ImU32 separator_color() { return im(style::current().visuals.widgets.noninteractive.bg_stroke.color); }

// Ids from the bytes of a text: keys and values come from log lines, and ImGui gives "##" and
// "###" inside id texts a meaning of their own.
void push_text_id(std::string_view text) { ImGui::PushID(int(ImHashData(text.data(), text.size(), 0))); }

// The last submitted item's rectangle, recorded into `drawn` for tests and tools.
util::Area item_rect() { return {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

void hand_cursor_on_hover() {
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

// A button drawn as its text only, with a faint highlight under the pointer.
bool frameless_text_button(const char* id, std::string_view text, ImFont* font, float height) {
    if (font != nullptr) ImGui::PushFont(font);
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Each side is kept at least 1 because ImGui's invisible button does not accept a zero size,
    // e.g. for an empty title.
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(std::max(size.x, 1.0f), std::max(height, 1.0f)));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (ImGui::IsItemHovered())
        dl->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), ImGui::GetColorU32(ImGuiCol_ButtonHovered),
                          2.0f);
    // Text is drawn at the item's top plus half the spare height: with height 20 and text 14 high,
    // 3 pixels down.
    dl->AddText(ImVec2(at.x, at.y + (height - size.y) / 2.0f), ImGui::GetColorU32(ImGuiCol_Text), text.data(),
                text.data() + text.size());
    if (font != nullptr) ImGui::PopFont();
    return clicked;
}

// Text as an item `height` high, centred in it: unlike moving the cursor down for it, this keeps
// the line (and with it the table row) as high as its tallest item.
void centred_text(std::string_view text, ImFont* font, float height) {
    if (font != nullptr) ImGui::PushFont(font);
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The dummy carries the full height, so the row grows to it; the text is painted over it
    // without moving the cursor.
    ImGui::Dummy(ImVec2(size.x, height));
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x, at.y + (height - size.y) / 2.0f),
                                        ImGui::GetColorU32(ImGuiCol_Text), text.data(), text.data() + text.size());
    if (font != nullptr) ImGui::PopFont();
}

}  // namespace

// ------------------------------------------------------------------------------------- pure parts

namespace facet_view {

std::vector<Row> rows(const std::map<std::string, uint32_t, std::less<>>& values, std::string_view filter,
                      FacetSortState sort) {
    // The filter is lowered once here rather than once per value.
    const std::string needle = text_case::lower(filter);
    std::vector<Row> out;
    for (const auto& [value, count] : values) {
        // Values with a count of 0 stay in the map but get no row.
        if (count == 0) continue;
        if (!text_case::contains_lowered(value, needle)) continue;
        // Rows hold views into the map's keys, so they are valid only while `values` lives and is
        // unchanged.
        out.emplace_back(value, count);
    }
    // The map yields ascending values; a stable sort keeps that order among equal counts, in both
    // directions, because descending swaps the operands instead of reversing the result.
    const auto less = [&](const Row& a, const Row& b) {
        // Column 1 compares counts; every other column number compares values.
        return sort.column == 1 ? a.second < b.second : a.first < b.first;
    };
    if (sort.descending) {
        std::stable_sort(out.begin(), out.end(), [&](const Row& a, const Row& b) { return less(b, a); });
    } else {
        std::stable_sort(out.begin(), out.end(), less);
    }
    return out;
}

float value_column_width(float content_width) {
    // Written as a negation so NaN, like 0 and negatives, gives 0.
    if (!(content_width > 0.0f)) return 0.0f;
    // For W above 65 this is W - 65, e.g. 300 gives 235; for smaller W it is W minus the
    // remainder, e.g. 40 gives 40 - 25 = 15.
    return content_width - std::fmod(kCountColumnWidth, content_width);
}

FacetSortState clicked(FacetSortState state, uint8_t column) {
    // Same column: only the direction flips, so repeated clicks alternate high-to-low and
    // low-to-high.
    if (state.column == column) return {!state.descending, column};
    return {true, column};
}

}  // namespace facet_view

// ------------------------------------------------------------------------------------------ frame

void FacetView::show(const util::Area& area, AppCtx& ctx) {
    (void)ctx;
    // Cleared first so `drawn` only ever describes the current frame.
    drawn.clear();

    ImGui::PushFont(style::font(style::TextStyle::Heading));
    ImGui::TextUnformatted("Facets");
    ImGui::PopFont();
    ImGui::Separator();

    // Done before the counts are read so this frame's tables already use the new names and pruned
    // filters.
    take_column_set();

    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kInnerMargin, kInnerMargin));
    // The child's padding is pushed only for its creation and popped right after, so it does not
    // leak into the tables inside.
    const bool open = ImGui::BeginChild("facet_content", ImVec2(0.0f, 0.0f), false,
                                        ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    // With no search service the child stays empty; the matching EndChild below still runs, as
    // ImGui requires it after every BeginChild.
    if (open && search_svc) {
        bool changed = false;
        TabSender tx;
        {
            // Declared in this order, released in the other: the facet counts first.
            const auto svc = search_svc->read();
            const auto facets = svc->facet_data.read();
            // The sender is copied out while the service is held, so it can be used after both
            // locks are gone.
            tx = svc->sender();
            const float width = ImGui::GetContentRegionAvail().x;
            for (const auto& [key, values] : facets->facets) {
                show_table(key, values, width, changed);
                // Fixed vertical gap between consecutive facet tables.
                ImGui::Dummy(ImVec2(0.0f, kTableGap));
            }
        }
        // Outside every lock: the processing task may need the service's lock to make room.
        if (changed) tx.apply_facet_filters(facet_filters);
    }
    (void)area;
    ImGui::EndChild();
}

void FacetView::take_column_set() {
    const int frame = ImGui::GetFrameCount();
    // A second call in the same frame (show and the tab both call it) takes nothing more.
    if (frame == column_set_frame_) return;
    // A closed channel changes nothing: the names and filters stay as they are.
    auto msg = receiver.try_recv();
    if (!msg) return;
    // The frame is noted only when a message arrived, so a later call in a frame that received
    // nothing polls again.
    column_set_frame_ = frame;
    std::unordered_map<std::string, std::string> names;
    for (const CustomColumnData& d : msg->config.column_data) {
        // Only custom columns flagged as facets get a name; an unset flag counts as not a facet.
        if (!d.facet.value_or(false) || !d.ty.is_custom()) continue;
        // For two entries with the same column name the later display name wins.
        names.insert_or_assign(d.ty.name, d.name);
    }
    facet_columns = std::move(names);

    // The processing task counts only the set's facet columns from now on: a filter on any other
    // column would go on hiding lines without a table to clear it from.
    std::vector<std::string> gone;
    for (const auto& [dimension, values] : facet_filters.filters)
        if (!facet_columns.contains(dimension)) gone.push_back(dimension);
    if (gone.empty()) return;
    for (const std::string& dimension : gone) facet_filters.remove_dimension(dimension);
    if (!search_svc) return;
    // The sender is used after the service's hold is gone.
    TabSender tx = search_svc->read()->sender();
    // Sent only when something was dropped, so an unchanged set costs no message.
    tx.apply_facet_filters(facet_filters);
}

void FacetView::show_table(const std::string& key, const std::map<std::string, uint32_t, std::less<>>& values,
                           float width, bool& changed) {
    // `t` refers into `drawn` and is used only within this call, before the next table is added.
    DrawnTable& t = drawn.emplace_back();
    t.key = key;
    const auto name = facet_columns.find(key);
    t.title = name != facet_columns.end() ? name->second : key;
    // Sort state and filter text are created on first sight of a key and kept across frames.
    FacetSortState& sort = sort_states.try_emplace(key).first->second;
    std::string& filter = filter_texts.try_emplace(key).first->second;
    const auto count = facet_filters.dimension_counts.find(key);
    // A table counts as active when its dimension has a non-zero count in the filters; only then
    // is the clear button shown.
    t.active = count != facet_filters.dimension_counts.end() && count->second != 0;
    const std::vector<facet_view::Row> rows = facet_view::rows(values, filter, sort);
    t.rows.reserve(rows.size());
    // Values are copied here because `drawn` outlives the locks the row views depend on.
    for (const auto& [value, n] : rows) t.rows.push_back({std::string(value), n, {}, {}, {}, false});
    t.value_column_width = facet_view::value_column_width(width);

    push_text_id(key);
    const float content_h = facet_view::kRowHeight * float(rows.size() + 1);
    // One row per value plus the header, capped: 3 values give 80, 30 values give 620 and are
    // capped at 400 with scrolling.
    const float height = std::min(facet_view::kMaxTableHeight, content_h);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    const bool open = ImGui::BeginChild("facet_scroll", ImVec2(0.0f, height), false, ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(0.0f, 0.0f));
    if (open && ImGui::BeginTable("facet_table", 2, ImGuiTableFlags_NoSavedSettings)) {
        // Columns are set by their full width: the value column takes what the count column leaves.
        ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize,
                                std::max(t.value_column_width, 1.0f));
        ImGui::TableSetupColumn("count", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize,
                                facet_view::kCountColumnWidth);

        const util::Area none{};
        ImGui::TableNextRow(ImGuiTableRowFlags_None, facet_view::kRowHeight);
        if (ImGui::TableSetColumnIndex(0)) {
            // Centres a frame-high widget in the 20-high row; with a frame height of 19 that moves
            // it down half a pixel.
            const float y = ImGui::GetCursorPosY() + (facet_view::kRowHeight - ImGui::GetFrameHeight()) / 2.0f;
            ImGui::SetCursorPosY(y);
            if (t.active) {
                // A transparent button background so the clear icon sits bare in the header.
                ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
                const bool clear = util::icon_button(kIconClear, "clear", "Clear active filters");
                ImGui::PopStyleColor();
                hand_cursor_on_hover();
                t.clear_button = item_rect();
                if (clear) {
                    facet_filters.remove_dimension(key);
                    changed = true;
                }
                ImGui::SameLine(0.0f, 2.0f);
                // Back to the centred height, which SameLine would otherwise reset to the line's
                // top.
                ImGui::SetCursorPosY(y);
            }
            column_header(none, sort, 0, t.title, &filter);
            // column_header leaves its rectangles in last_heading_ and last_filter_, so they are
            // read right after each call.
            t.value_heading = last_heading_;
            t.filter_field = last_filter_;
        }
        if (ImGui::TableSetColumnIndex(1)) {
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (facet_view::kRowHeight - ImGui::GetFrameHeight()) / 2.0f);
            column_header(none, sort, 1, "Count", nullptr);
            t.count_heading = last_heading_;
        }

        ImGuiListClipper clipper;
        // Only the rows in view are submitted; the rest keep in_view false and empty rectangles in
        // `drawn`.
        clipper.Begin(int(rows.size()), facet_view::kRowHeight);
        while (clipper.Step()) {
            for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
                DrawnRow& row = t.rows[size_t(r)];
                ImGui::TableNextRow(ImGuiTableRowFlags_None, facet_view::kRowHeight);
                // The id from the value's bytes keeps each row's toggle ids apart; the map's keys
                // are unique.
                push_text_id(row.value);
                if (ImGui::TableSetColumnIndex(0)) {
                    const float top = ImGui::GetCursorPosY();
                    mode_toggles(key, row.value, row, changed);
                    row.in_view = true;
                    ImGui::SameLine(0.0f, 4.0f);
                    ImGui::SetCursorPosY(top);
                    const std::string_view v = row.value;
                    // The cut lands on a UTF-8 boundary, so no multibyte character is split: a
                    // 300-byte value is cut at or before byte 256 and gets an ellipsis.
                    const size_t cut = utf8::boundary_at_or_before(v, kMaxShownValueBytes);
                    std::string shown(v.substr(0, cut));
                    if (cut < v.size()) shown += "\u2026";
                    // Cut to the column, a gap before the count: a long value would run into it.
                    const float room = ImGui::GetContentRegionAvail().x - kValueCountGap;
                    centred_text(util::fit_text(shown, std::max(room, 0.0f)), nullptr, facet_view::kRowHeight);
                    row.text = item_rect();
                }
                if (ImGui::TableSetColumnIndex(1))
                    centred_text(fmt::format("{}", row.count), nullptr, facet_view::kRowHeight);
                ImGui::PopID();
            }
        }
        clipper.End();
        ImGui::EndTable();
    }
    // Popped whether or not the child or table opened, to balance the push above.
    ImGui::PopStyleVar();
    ImGui::EndChild();
    ImGui::PopID();
}

void FacetView::mode_toggles(const std::string& key, const std::string& value, DrawnRow& drawn_row, bool& changed) {
    FilterMode mode = FilterMode::Neutral;
    if (const auto dim = facet_filters.filters.find(key); dim != facet_filters.filters.end()) {
        // A value with no entry in its dimension is Neutral.
        if (const auto v = dim->second.find(value); v != dim->second.end()) mode = v->second;
    }
    const float top = ImGui::GetCursorPosY();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4.0f, 2.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0.0f);
    const float button_h = style::kIconSize + 4.0f;
    // Centres the icon-high buttons in the row, never above the row's top.
    ImGui::SetCursorPosY(top + std::max(0.0f, (facet_view::kRowHeight - button_h) / 2.0f));

    const auto toggle = [&](const char* glyph, const char* id, const char* tooltip, bool on, Color32 fill) {
        if (on) {
            ImGui::PushStyleColor(ImGuiCol_Button, im(fill));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, im(fill));
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, im(fill));
        }
        const bool clicked = util::icon_button(glyph, id, tooltip);
        // Exactly the three colours pushed for an on toggle are popped again.
        if (on) ImGui::PopStyleColor(3);
        return clicked;
    };

    ImGui::BeginGroup();
    const bool include = toggle(kIconInclude, "include", "Include", mode == FilterMode::Include, kIncludeFill);
    drawn_row.include = item_rect();
    ImGui::SameLine(0.0f, 1.0f);
    // A one-pixel divider half a pixel past the include button's right edge, drawn between the two
    // buttons.
    const ImVec2 line_top(drawn_row.include.max.x + 0.5f, drawn_row.include.min.y);
    const ImVec2 line_bottom(drawn_row.include.max.x + 0.5f, drawn_row.include.max.y);
    ImGui::GetWindowDrawList()->AddLine(line_top, line_bottom, separator_color(), 1.0f);
    const bool exclude = toggle(kIconExclude, "exclude", "Exclude", mode == FilterMode::Exclude, kExcludeFill);
    drawn_row.exclude = item_rect();
    ImGui::EndGroup();
    // The group's rectangle is both buttons together, outlined as one control.
    ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), separator_color(), 3.0f, 0,
                                        1.0f);
    // Pops the four style variables pushed above; the count must match those pushes.
    ImGui::PopStyleVar(4);

    // A value has one mode at a time: including an excluded value ends its exclusion.
    std::optional<FilterMode> next;
    // Clicking the mode already on returns the value to Neutral; e.g. Exclude with a click on
    // include gives Include.
    if (include) next = mode == FilterMode::Include ? FilterMode::Neutral : FilterMode::Include;
    // Assigned after include, so exclude decides if both report a click in one frame.
    if (exclude) next = mode == FilterMode::Exclude ? FilterMode::Neutral : FilterMode::Exclude;
    if (next) {
        facet_filters.set(key, value, *next);
        changed = true;
    }
}

void FacetView::column_header(const util::Area& area, FacetSortState& sort, uint8_t column, std::string_view title,
                              std::string* filter) {
    (void)area;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2.0f, 0.0f));
    // As the state was before any click of this frame.
    const bool sorted = sort.column == column;
    const char* arrow = sort.descending ? kIconSortDescending : kIconSortAscending;
    const float row_h = ImGui::GetFrameHeight();
    const float top = ImGui::GetCursorPosY();

    // The column number keeps the two headers' "##heading" and "##filter" ids apart.
    ImGui::PushID(column);
    const bool clicked = frameless_text_button("##heading", title, style::font(style::TextStyle::Heading), row_h);
    hand_cursor_on_hover();
    last_heading_ = item_rect();
    ImGui::SameLine();
    if (sorted) {
        centred_text(arrow, style::icon_font(), row_h);
    } else {
        ImGui::Dummy(ImVec2(kArrowSpace, row_h));
    }
    // Reset on every call so a header without a filter records none, not the previous header's
    // field.
    last_filter_.reset();
    if (filter != nullptr) {
        ImGui::SameLine(0.0f, 0.0f);
        const float space = ImGui::GetContentRegionAvail().x;
        // Room 100 gives an 88-wide field after the gap; room 12 or less gives no field at all.
        const float field_w = space - kFilterGap;
        // No room for a usable field: none rather than one ImGui would size on its own.
        if (field_w >= 1.0f) {
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + kFilterGap);
            // Back to the header's top so the field lines up with the heading, not below the
            // arrow.
            ImGui::SetCursorPosY(top);
            ImGui::SetNextItemWidth(field_w);
            ImGui::InputTextWithHint("##filter", "Filter", filter);
            style_paint::text_cursor();
            last_filter_ = item_rect();
        }
    }
    ImGui::PopID();
    ImGui::PopStyleVar();

    // Applied last so the heading, arrow and filter above were all laid out with this frame's
    // state.
    if (clicked) sort = facet_view::clicked(sort, column);
}

}  // namespace corvane
