/*
 * Draws the saved-searches panel: a filter field above a scrollable two-column table of the
 * configuration's saved searches whose names contain the filter, ignoring case. Each row shows
 * either a clickable link or, while the entry is in edit mode, a colour picker and a name field,
 * followed by edit, default-mark and delete buttons. All edits write straight into the entries of
 * `ctx.config->saved_searches`. A deletion is only noted during the loop and carried out after the
 * table ends. Only a picked search closes the pop-up and is returned.
 */
#include "ui/log_tab/saved_searches_view.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cfloat>

#include "ui/shell/item_probe.hpp"
#include "ui/shell/keys.hpp"
#include "ui/shell/style.hpp"
#include "ui/shell/style_paint.hpp"
#include "core/text/utf8.hpp"
#include "ui/shell/util_ui.hpp"

namespace corvane {

namespace {

using util::im;

constexpr char32_t kEdit = U'\uE3AE';
constexpr char32_t kDefaultMark = U'\uE46A';
constexpr char32_t kDelete = U'\uE4A8';
constexpr Color32 kDefaultMarkColor = Color32::rgb(226, 224, 102);
constexpr float kMaxWidth = 300.0f;
// Height budget for the filter field and the table together; the table gets what remains after the
// field.
constexpr float kMaxHeight = 100.0f;
// Between a link's icon and its name.
constexpr float kIconGap = 2.0f;

// Each character by its simple lower-case mapping; bytes that are no UTF-8 stay as they are.
std::string lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    // The ICU macros index with int32_t, so at most INT32_MAX bytes are read; any bytes beyond
    // that are not copied to the output.
    const int32_t n = int32_t(std::min<size_t>(text.size(), INT32_MAX));
    int32_t i = 0;
    while (i < n) {
        const int32_t start = i;
        UChar32 c;
        // Advances `i` past one code point, or past an ill-formed sequence, in which case `c` is
        // negative.
        U8_NEXT(s, i, n, c);
        if (c < 0) {
            // Copies the ill-formed bytes unchanged, so they can only match the same bytes in the
            // other string.
            out.append(text.substr(size_t(start), size_t(i - start)));
            continue;
        }
        uint8_t buf[U8_MAX_LENGTH];
        int32_t len = 0;
        // u_tolower is a one-to-one mapping, so one code point goes in and one comes out; `buf`
        // holds U8_MAX_LENGTH bytes, the longest encoding of a single code point.
        U8_APPEND_UNSAFE(buf, len, u_tolower(c));
        out.append(reinterpret_cast<const char*>(buf), size_t(len));
    }
    return out;
}

// The search's icon in its colour and its name: a link, with the pattern in its tooltip.
bool link(const SavedSearch& s, float height) {
    ImFont* font = style::font(style::TextStyle::Body);
    const float size = util::get_body_font_size();
    const std::string icon = utf8::encode(s.icon);
    const float icon_w = font->CalcTextSizeA(size, FLT_MAX, 0.0f, icon.c_str()).x;
    const float name_w = font->CalcTextSizeA(size, FLT_MAX, 0.0f, s.name.c_str()).x;
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // At least 1 pixel wide and as tall as the font, so an empty name still gives a non-zero
    // button.
    const ImVec2 box(std::max(icon_w + kIconGap + name_w, 1.0f), std::max(height, size));
    const bool clicked = ImGui::InvisibleButton("##link", box);
    // A clipped row reports its click but draws nothing.
    if (!ImGui::IsItemVisible()) return clicked;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Centres the text in the row: a 24-pixel row with 16-pixel text starts 4 pixels down.
    const float y = pos.y + (box.y - size) * 0.5f;
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    dl->AddText(font, size, ImVec2(pos.x, y), im(s.color), icon.c_str());
    const float name_x = pos.x + icon_w + kIconGap;
    dl->AddText(font, size, ImVec2(name_x, y), text, s.name.c_str());
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // The underline runs under the name only, not under the icon.
        dl->AddLine(ImVec2(name_x, y + size), ImVec2(name_x + name_w, y + size), text);
        const std::string tip = s.name + ": " + s.query.as_str();
        ImGui::SetTooltip("%s", tip.c_str());
    }
    return clicked;
}

// The three buttons of a row side by side.
float buttons_width() {
    const ImGuiStyle& st = ImGui::GetStyle();
    // The two gaps between three buttons; each button then adds its glyph width plus padding on
    // both sides.
    float w = 2.0f * st.ItemSpacing.x;
    for (const char32_t cp : {kEdit, kDefaultMark, kDelete}) {
        util::IconFont font(cp == kDefaultMark);
        w += ImGui::CalcTextSize(utf8::encode(cp).c_str()).x + 2.0f * st.FramePadding.x;
    }
    return w;
}

}  // namespace

bool SavedSearchesView::name_matches(std::string_view name, std::string_view filter) {
    if (filter.empty()) return true;
    // Both strings are lowered on each call, so the filter "Err" matches the name "server ERROR".
    return lower(name).find(lower(filter)) != std::string::npos;
}

std::optional<SavedSearchAction> SavedSearchesView::show(AppCtx& ctx, std::string& filter) {
    // Without a configuration nothing is drawn.
    if (!ctx.config) return std::nullopt;
    const float top = ImGui::GetCursorPosY();
    ImGui::SetNextItemWidth(kMaxWidth);
    // Escape closes the pop-up; the field's own Escape would also undo the typed filter.
    const std::string typed = filter;
    ImGui::InputTextWithHint("##saved_search_filter", "Filter", &filter);
    style_paint::text_cursor();
    // Restores the filter to its value from before this frame, undoing the field's own Escape
    // edit.
    if (ImGui::IsItemDeactivated() && keys::pressed(keys::Key::Escape)) filter = typed;
    item_probe::note("saved_searches/filter");
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 2.0f);

    std::optional<SavedSearchAction> result;
    std::optional<Uuid> to_delete;
    const float row_h = util::get_row_height();
    // With a field 24 pixels tall including the gap, the table gets 100 - 24 = 76 pixels, but
    // never less than one row.
    const float table_h = std::max(kMaxHeight - (ImGui::GetCursorPosY() - top), row_h);
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingFixedFit;
    if (ImGui::BeginTable("saved_searches", 2, flags, ImVec2(kMaxWidth, table_h))) {
        ImGui::TableSetupColumn("search", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("actions", ImGuiTableColumnFlags_WidthFixed, buttons_width());
        std::vector<SavedSearch>& searches = ctx.config->saved_searches;
        for (size_t i = 0; i < searches.size(); ++i) {
            SavedSearch& s = searches[i];
            // `i` remains the index in the full list, so the IDs of rows that are shown stay the
            // same when the filter hides others.
            if (!name_matches(s.name, filter)) continue;
            ImGui::TableNextRow(ImGuiTableRowFlags_None, row_h);
            // The entry's id in the row's: a name field that takes focus again keeps its undo
            // history, which must not pass to another entry when rows move up after a deletion.
            ImGui::PushID(static_cast<int>(i));
            const std::string entry_id = s.id.to_string();
            ImGui::PushID(entry_id.c_str());

            const std::string probe = item_probe::enabled() ? "saved_searches/" + s.name + "/" : std::string();
            ImGui::TableSetColumnIndex(0);
            if (!s.editing) {
                // The row's search is copied into the action; it is returned only after the table
                // is closed.
                if (link(s, row_h)) result = SavedSearchAction{SavedSearchAction::Select{s}};
                item_probe::note(probe + "link");
            } else {
                // ColorEdit4 works in 0–1 floats; the colour is written back only on a frame in
                // which the picker reports a change.
                float rgba[4] = {s.color.r / 255.0f, s.color.g / 255.0f, s.color.b / 255.0f, s.color.a / 255.0f};
                if (ImGui::ColorEdit4("##color", rgba,
                                      ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                                          ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_AlphaPreviewHalf))
                    s.color = util::color_of(ImVec4(rgba[0], rgba[1], rgba[2], rgba[3]));
                ImGui::SameLine();
                ImGui::SetNextItemWidth(-FLT_MIN);
                ImGui::InputText("##name", &s.name);
                style_paint::text_cursor();
                item_probe::note(probe + "name_field");
                if (ImGui::IsItemDeactivated() &&
                    (keys::pressed(keys::Key::Enter) || keys::pressed(keys::Key::KeypadEnter)))
                    s.editing = false;
            }

            ImGui::TableSetColumnIndex(1);
            if (util::icon_button(utf8::encode(kEdit), "edit", s.editing ? "Save" : "Edit")) {
                s.editing = !s.editing;
                // A Changed result only records that something happened; show returns nothing for
                // it.
                result = SavedSearchAction{SavedSearchAction::Changed{}};
            }
            item_probe::note(probe + "edit");
            ImGui::SameLine();
            // Marked: the filled glyph in yellow. The tooltip keeps the text colour: yellow on a
            // light tooltip cannot be read.
            if (s.default_) ImGui::PushStyleColor(ImGuiCol_Text, im(kDefaultMarkColor));
            const bool flip_default = util::icon_button(utf8::encode(kDefaultMark), "default", nullptr, s.default_);
            if (s.default_) ImGui::PopStyleColor();
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Search by default in every log");
            item_probe::note(probe + "default");
            if (flip_default) {
                s.default_ = !s.default_;
                result = SavedSearchAction{SavedSearchAction::Changed{}};
            }
            ImGui::SameLine();
            if (util::icon_button(utf8::encode(kDelete), "delete", "Delete saved search")) {
                // The entry is only noted here; erasing it now would change the vector while the
                // loop and `s` still refer into it.
                to_delete = s.id;
                result = SavedSearchAction{SavedSearchAction::Changed{}};
            }
            item_probe::note(probe + "delete");
            ImGui::PopID();
            ImGui::PopID();
        }
        ImGui::EndTable();
    }

    if (to_delete) {
        std::vector<SavedSearch>& searches = ctx.config->saved_searches;
        // Found again by id rather than index, since the id is what was recorded.
        const auto it = std::find_if(searches.begin(), searches.end(),
                                     [&](const SavedSearch& s) { return s.id == *to_delete; });
        if (it != searches.end()) searches.erase(it);
    }
    if (result && std::holds_alternative<SavedSearchAction::Select>(result->value)) {
        // show runs inside the open pop-up, so closing the current pop-up here closes the
        // saved-searches panel.
        ImGui::CloseCurrentPopup();
        return result;
    }
    return std::nullopt;
}

}  // namespace corvane
