/*
 * Lists the configured custom column sets in a two-column table. Each row has a link that applies
 * its set, plus buttons to edit or delete it. It returns at most one action for the caller to
 * carry out. The table's height follows the row count up to a cap and scrolls beyond it.
 */
#include "ui/log_tab/custom_column_sets_view.hpp"

#include <imgui.h>

#include <algorithm>

#include "ui/shell/app_view.hpp"
#include "ui/shell/style.hpp"

namespace corvane {

namespace {

constexpr const char* kEditGlyph = "\uE3AE";
constexpr const char* kDeleteGlyph = "\uE4A8";
constexpr float kMaxWidth = 300.0f;
constexpr float kMaxHeight = 100.0f;

ImU32 to_u32(Color32 c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// A text in the link colour, underlined under the pointer; true when clicked.
bool link(const std::string& text, const char* tooltip) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    const ImVec2 size = ImGui::CalcTextSize(begin, end);
    const float height = std::max(ImGui::GetFrameHeight(), size.y);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    // Centres the text vertically in the button: with a frame height of 20 and text 13 high, it
    // sits 3.5 points down.
    const ImVec2 at(top.x, top.y + (height - size.y) * 0.5f);
    // ImGui rejects zero-sized invisible buttons, hence the 1-point floor. The button takes the
    // click and the hover, and reserves the space the text is drawn over.
    const bool clicked = ImGui::InvisibleButton("##link", ImVec2(std::max(size.x, 1.0f), std::max(height, 1.0f)));
    const bool hovered = ImGui::IsItemHovered();
    const ImU32 color = to_u32(style::current().visuals.hyperlink_color);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddText(at, color, begin, end);
    if (hovered) {
        dl->AddLine(ImVec2(at.x, at.y + size.y), ImVec2(at.x + size.x, at.y + size.y), color);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", tooltip);
    }
    return clicked;
}

}  // namespace

std::optional<CustomColumnAction> CustomColumnSetsView::show(const util::Area& area, AppCtx& ctx) {
    (void)area;
    std::optional<CustomColumnAction> result;
    std::optional<std::string> marked_for_deletion;

    const float row_h = std::max(util::get_row_height(), ImGui::GetFrameHeight());
    const auto* sets = ctx.config && ctx.config->custom_column_config ? &*ctx.config->custom_column_config : nullptr;
    const size_t rows = sets ? sets->size() : 0;
    // At least one row, so an empty list still gets a visible table. With a row of 20 and cell
    // padding of 2, 3 rows give 72 points, under the 100 cap, while 5 rows give 120 and are capped
    // and scroll.
    const float rows_h = float(std::max<size_t>(rows, 1)) * (row_h + ImGui::GetStyle().CellPadding.y * 2.0f);
    const ImVec2 outer(kMaxWidth, std::min(kMaxHeight, rows_h));

    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingFixedFit;
    // EndTable may only follow a BeginTable that returned true, so this returns before it.
    if (!ImGui::BeginTable("custom_column_sets", 2, flags, outer)) return std::nullopt;
    ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("actions", ImGuiTableColumnFlags_WidthFixed);
    if (sets) {
        int index = 0;
        for (const auto& [key, set] : *sets) {
            // Every row reuses the same labels, so the index gives its link and buttons distinct
            // IDs.
            ImGui::PushID(index++);
            ImGui::TableNextRow(ImGuiTableRowFlags_None, row_h);
            // Centres frame-height widgets in a row taller than a frame.
            const float pad = std::max(0.0f, (row_h - ImGui::GetFrameHeight()) * 0.5f);
            ImGui::TableSetColumnIndex(0);
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
            if (link(set.name, "Apply column set")) result = CustomColumnAction{CustomColumnAction::Apply{set}};
            ImGui::TableSetColumnIndex(1);
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
            if (util::icon_button(kEditGlyph, "edit", "Edit"))
                result = CustomColumnAction{CustomColumnAction::Edit{key, set}};
            ImGui::SameLine();
            if (util::icon_button(kDeleteGlyph, "delete", "Delete column set")) marked_for_deletion = key;
            ImGui::PopID();
        }
    }
    ImGui::EndTable();

    // Applied after the loop, so a delete outranks an Apply or Edit clicked in the same frame.
    if (marked_for_deletion) result = CustomColumnAction{CustomColumnAction::Delete{std::move(*marked_for_deletion)}};
    return result;
}

}  // namespace corvane
