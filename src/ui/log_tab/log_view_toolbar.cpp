// The log view's toolbar: one row of controls above the table. Local effects (toggles, the search
// field) change the view's fields at once; what changes the tab as a whole (clearing, a saved
// search to run, a column-set action) goes back to the frame through `ToolbarFrame`. A search the
// field cannot start (a pattern that does not compile) is refused beside the field with its reason,
// and its text stays in the field, which takes the keys again, to be corrected.
//
// Drawn while the shown store is held for reading: the controls take only the search service's
// locks, one at a time, and send to the processing task with none of them held.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <utility>

#include "ui/log_tab/custom_column_sets_view.hpp"
#include "ui/shell/item_probe.hpp"
#include "ui/shell/keys.hpp"
#include "ui/log_tab/log_view.hpp"
#include "core/base/logging.hpp"
#include "ui/log_tab/saved_searches_view.hpp"
#include "ui/shell/style.hpp"
#include "ui/shell/style_paint.hpp"
#include "core/text/regex.hpp"
#include "core/text/utf8.hpp"
#include "ui/shell/util_ui.hpp"

namespace corvane {

namespace {

using util::im;

constexpr char32_t kSelectColumns = U'\uE270';
constexpr char32_t kColumnSets = U'\uE476';
constexpr char32_t kTimeline = U'\uE150';
constexpr char32_t kSave = U'\uE248';
constexpr char32_t kClear = U'\uEC54';
constexpr char32_t kFacets = U'\uE266';
constexpr char32_t kFollow = U'\uE518';
constexpr char32_t kBookmarks = U'\uE0EC';
constexpr char32_t kSavedSearches = U'\uE30C';
constexpr char32_t kCaseInsensitive = U'\uE6EE';
constexpr char32_t kRegex = U'\uE0AA';

// The row's own selection fill: a selected toggle is blue, its glyph in the selected-text colour.
constexpr Color32 kSelectionFill = Color32::rgb(0, 71, 128);
// Text selected in the search field.
constexpr Color32 kFieldSelectionDark = Color32::rgb(80, 80, 80);
constexpr Color32 kFieldSelectionLight = Color32::rgb(210, 210, 210);
constexpr float kSearchFieldWidth = 200.0f;
// The reason a search was refused takes at most this much of the row, the chips the rest.
constexpr float kMaxRefusalWidth = 420.0f;
constexpr float kRefusalShare = 0.5f;

// The characters the case-insensitive mode escapes, so the typed text matches itself.
constexpr std::string_view kRegexSpecials = "\\+*?^$()[]{}|.";

bool enter_pressed() { return keys::pressed(keys::Key::Enter) || keys::pressed(keys::Key::KeypadEnter); }

// A selectable glyph, filled with the selection colour and drawn in its stroke colour while `on`.
bool icon_toggle(char32_t cp, const char* id, bool on, const char* tooltip, float height) {
    const std::string g = utf8::encode(cp);
    const std::string label = g + "##" + id;
    bool clicked;
    {
        util::IconFont font;
        const float w = ImGui::CalcTextSize(g.c_str()).x + 2.0f * ImGui::GetStyle().FramePadding.x;
        clicked = util::selectable(label.c_str(), on, ImGuiSelectableFlags_None, ImVec2(w, height));
    }
    if (item_probe::enabled()) item_probe::note(std::string("toolbar/") + id);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    return clicked;
}

// Places the next pop-up under the last item, left-aligned with it.
void below_last_item() {
    ImGui::SetNextWindowPos(ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y));
}

// A framed button that opens the pop-up `id` under itself. The pop-up closes on a second click on
// the button or any click elsewhere (the toolkit's way), and here also on Escape and, unless
// `keep_on_inside_click`, on a click inside it; a drag inside it is no click. Returns whether the
// pop-up is open; then the caller draws the content and calls `end_menu`.
bool begin_menu(char32_t cp, const char* id, const char* tooltip) {
    if (util::icon_button(utf8::encode(cp), id, tooltip)) ImGui::OpenPopup(id);
    if (item_probe::enabled()) item_probe::note(std::string("toolbar/") + id);
    below_last_item();
    return ImGui::BeginPopup(id);
}

void end_menu(bool keep_on_inside_click) {
    const ImGuiIO& io = ImGui::GetIO();
    const float t = io.MouseDragThreshold;
    const bool inside_click = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) && ImGui::IsMouseReleased(0) &&
                              io.MouseDragMaxDistanceSqr[0] < t * t;
    if (keys::pressed(keys::Key::Escape) || (!keep_on_inside_click && inside_click)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// The text of an active text field, emptied also in the field's own copy. Its undo history goes
// too: it describes edits of the text that is gone (a field taking focus again keeps its history),
// and undoing them over the empty text would break the field's lengths.
void clear_active_field(ImGuiID id, std::string& text) {
    text.clear();
    if (ImGuiInputTextState* st = ImGui::GetInputTextState(id)) {
        st->CurLenW = st->CurLenA = 0;
        if (st->TextW.Size > 0) st->TextW[0] = 0;
        if (st->TextA.Size > 0) st->TextA[0] = 0;
        st->CursorClamp();
        ImStb::StbUndoState& undo = st->Stb.undostate;
        undo.undo_point = 0;
        undo.undo_char_point = 0;
        undo.redo_point = STB_TEXTEDIT_UNDOSTATECOUNT;
        undo.redo_char_point = STB_TEXTEDIT_UNDOCHARCOUNT;
    }
}

// Puts the active field's cursor after its text, nothing selected.
void cursor_to_end(ImGuiID id) {
    if (ImGuiInputTextState* st = ImGui::GetInputTextState(id)) {
        st->Stb.cursor = st->Stb.select_start = st->Stb.select_end = st->CurLenW;
        st->CursorClamp();
    }
}

}  // namespace

std::string LogView::search_pattern(std::string_view text, SearchMode mode) {
    if (mode == SearchMode::Regex) return std::string(text);
    std::string out = "(?i)";
    out.reserve(text.size() * 2 + 4);
    for (const char c : text) {
        if (kRegexSpecials.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

void LogView::show_toolbar(const util::Area& area, AppCtx& ctx, ToolbarFrame& frame) {
    (void)area;
    if (!log_stream || !frame.search_svc) return;
    const std::shared_ptr<SharedSearchSvc>& svc = frame.search_svc;
    const float row_h = ImGui::GetFrameHeight();

    ImGui::PushID("toolbar");
    ImGui::PushStyleColor(ImGuiCol_Header, im(kSelectionFill));
    // Also the fill of text selected in the fields of the row's menus, where the text reads on it.
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, im(util::text_selection_fill(kSelectionFill)));
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));

    // 1. Columns: the chooser draws itself into the menu.
    if (begin_menu(kSelectColumns, "select_columns", "Select columns")) {
        show_column_chooser(util::free_area());
        end_menu(false);
    }

    // 2. Saved column sets, only when there are any.
    const bool has_column_sets =
        ctx.config && ctx.config->custom_column_config && !ctx.config->custom_column_config->empty();
    if (has_column_sets) {
        ImGui::SameLine();
        if (begin_menu(kColumnSets, "custom_column_sets", "Custom column sets")) {
            if (std::optional<CustomColumnAction> action = CustomColumnSetsView::show(util::free_area(), ctx)) frame.column_set_action = action;
            end_menu(false);
        }
    }

    // 3. The timeline, once a minute has been counted.
    if (!svc->read()->minutes.empty()) {
        ImGui::SameLine();
        if (icon_toggle(kTimeline, "timeline", show_timeline, "Toggle timeline", row_h)) show_timeline = !show_timeline;
    }

    // 4. and 5.
    ImGui::SameLine();
    if (util::icon_button(utf8::encode(kSave), "save", "Save log to disk (Ctrl/Cmd+S)")) frame.save_request = true;
    item_probe::note("toolbar/save");
    ImGui::SameLine();
    if (util::icon_button(utf8::encode(kClear), "clear", "Clear log data")) frame.clear_request = true;
    item_probe::note("toolbar/clear");

    // 6. The facet pane, once a facet column has been counted; its look follows the flag wherever
    // it was changed. While the pane is shown the button stays, also after a column set without
    // facets, so that the emptied pane can still be closed.
    bool has_facets = false;
    bool facets_shown = false;
    {
        const auto s = svc->read();
        has_facets = !s->facet_data.read()->facets.empty();
        facets_shown = s->facet_view_shown;
    }
    if (has_facets || facets_shown) {
        ImGui::SameLine();
        if (icon_toggle(kFacets, "facets", facets_shown, "Facet view", row_h)) {
            auto s = svc->write();
            s->facet_view_shown = !s->facet_view_shown;
        }
    }

    // 7. and 8.
    ImGui::SameLine();
    if (icon_toggle(kFollow, "follow", follow_bottom, "Scroll to bottom", row_h)) {
        follow_bottom = !follow_bottom;
        if (follow_bottom) scroll_to_bottom_request = true;
    }
    ImGui::SameLine();
    if (icon_toggle(kBookmarks, "bookmarks", bookmarks.open, "Bookmarks", row_h)) bookmarks.open = !bookmarks.open;

    // 9. Saved searches: clicks inside the panel keep it open; picking a search closes it.
    ImGui::SameLine();
    if (util::icon_button(utf8::encode(kSavedSearches), "saved_searches", "Saved searches"))
        ImGui::OpenPopup("saved_searches_popup");
    item_probe::note("toolbar/saved_searches");
    below_last_item();
    if (ImGui::BeginPopup("saved_searches_popup")) {
        if (std::optional<SavedSearchAction> action = SavedSearchesView::show(ctx, saved_search_filter)) {
            if (auto* pick = std::get_if<SavedSearchAction::Select>(&action->value))
                frame.picked_saved_search = std::move(pick->search);
        }
        end_menu(true);
    }

    // 10. The search field.
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg,
                          im(style::is_dark() ? kFieldSelectionDark : kFieldSelectionLight));
    const bool refocus = std::exchange(refocus_search_field, false);
    if (frame.focus_search_field || refocus) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(kSearchFieldWidth);
    const std::string field_label = "##" + frame.search_field_id;
    {
        const util::RefusedFrame refused(search_failure && search_text == search_failure->text);
        ImGui::InputTextWithHint(field_label.c_str(), "Search", &search_text);
    }
    style_paint::text_cursor();
    const ImGuiID field_id = ImGui::GetItemID();
    item_probe::note("toolbar/search_field");
    ImGui::PopStyleColor();
    // A field that takes focus starts empty: each search is typed afresh. Not so a refused text,
    // which stays to be corrected; given the keys (not clicked), the field goes on at its end.
    if (ImGui::IsItemActivated()) {
        if (!search_failure) {
            clear_active_field(field_id, search_text);
        } else if (refocus || frame.focus_search_field) {
            cursor_to_end(field_id);
        }
    }
    if (ImGui::IsItemDeactivated() && enter_pressed() && !search_text.empty()) {
        const std::string pattern = search_pattern(search_text, search_mode);
        // The sender is used after the service's hold is gone.
        TabSender tx = svc->read()->sender();
        // A pattern that does not compile is the user's typo, told beside the field: the log only
        // notes it. A search the tab cannot take is a fault.
        Result<void> r;
        if (Result<Regex> re = Regex::compile(pattern); !re) r = fail(re.error());
        const bool typo = !r;
        if (r) r = tx.search(std::nullopt, search_text, pattern, std::nullopt);
        if (r) {
            search_text.clear();
            search_failure.reset();
        } else {
            if (typo) LOG_DEBUG("Failed to search: {}", r.error().message);
            else LOG_ERROR("Failed to search: {}", r.error().message);
            search_failure = SearchFailure{search_text, r.error().message};
            refocus_search_field = true;
        }
    }
    // Emptied by the user: nothing is left to correct.
    if (search_text.empty()) search_failure.reset();

    // 11. and 12. The two modes.
    ImGui::SameLine();
    if (icon_toggle(kCaseInsensitive, "case_insensitive", search_mode == SearchMode::CaseInsensitive,
                    "Search case insensitive", row_h))
        search_mode = SearchMode::CaseInsensitive;
    ImGui::SameLine();
    if (icon_toggle(kRegex, "regex", search_mode == SearchMode::Regex, "Regex search", row_h))
        search_mode = SearchMode::Regex;

    // Why the text in the field started no search, while it is still that text.
    if (search_failure && search_text == search_failure->text) {
        ImGui::SameLine();
        util::refusal_text(search_failure->reason,
                           std::min(kMaxRefusalWidth, ImGui::GetContentRegionAvail().x * kRefusalShare));
        item_probe::note("toolbar/search_refusal");
    }

    // 13. The chips of the live searches take the rest of the row.
    ImGui::SameLine();
    findings.show_search_chips(util::free_area());

    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    ImGui::PopID();

    // Saving: the button above or Ctrl/Cmd+S.
    // Carried out after the frame's store hold (the save dialog is modal).
    if (frame.save_request) {
        request_save();
        frame.saved = true;
    }
}

}  // namespace corvane
