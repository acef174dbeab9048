/*
 * Draws the bookmarks window and passes on what its embedded log table asked for. With no
 * bookmarks it centres a hint and drops any pending line request. Otherwise it hands the
 * position-sorted bookmarks to the caller-kept table. It then copies the table's line request into
 * the view and returns the table's bookmark request.
 */
#include "ui/log_tab/bookmarks_window.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

namespace corvane::bookmarks_window {

LogDataPtr show(BookmarksView& view, const util::Area& area, const std::vector<ColumnDef>& columns,
                LogDataTable& table) {
    if (!view.open || view.window_id.empty()) return nullptr;
    const util::WindowPlacement p = util::get_wnd_bottom_right_pos(area);
    ImGui::SetNextWindowSize(p.size, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(p.pos, ImGuiCond_FirstUseEver);
    // Only the part after ### is the ImGui ID, so every tab's window reads "Bookmarks" yet keeps
    // its own position and size.
    const std::string title = "Bookmarks###" + view.window_id;
    LogDataPtr remove;
    if (util::begin_window(title.c_str(), &view.open)) {
        if (ImGui::BeginChild("##bookmarks_scroll", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_HorizontalScrollbar)) {
            if (view.lines.empty()) {
                // Nothing is listed, so a request left from an earlier frame must not be acted on
                // again.
                view.line_request.reset();
                const ImVec2 avail = ImGui::GetContentRegionAvail();
                const ImVec2 text = ImGui::CalcTextSize(kEmptyHint);
                const ImVec2 cursor = ImGui::GetCursorPos();
                ImGui::SetCursorPos(ImVec2(cursor.x + std::max(0.0f, (avail.x - text.x) * 0.5f),
                                           cursor.y + std::max(0.0f, (avail.y - text.y) * 0.5f)));
                ImGui::TextUnformatted(kEmptyHint);
            } else {
                // Shared references only: sorting each frame copies no line.
                const std::vector<LogDataPtr> sorted = view.sorted_by_position();
                table.show_delete_bookmark = true;
                table.clear_results();
                table.show(LineView(std::span<const LogDataPtr>(sorted)), columns, nullptr, nullptr);
                view.line_request = table.line_request;
                remove = std::move(table.bookmark_request);
            }
        }
        ImGui::EndChild();
    }
    ImGui::End();
    return remove;
}

}  // namespace corvane::bookmarks_window
