/*
 * Draws the workspace's log tabs for the tile tree and handles their close actions. pane_ui draws
 * each pane's view inset by a small margin. tab_ui draws one tab: its centred title, a close slot
 * at the right, the view's details as hover text and a right-click menu. A click on the close slot
 * only records the tile in close_tab for the workspace to act on after drawing. The menu's "Close
 * all" and "Close others" remove tiles at once, collecting the removed panes first and calling
 * each view's on_close only after every removal.
 */
#include "ui/workspace/log_pane_behavior.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "ui/shell/rich_text.hpp"
#include "core/base/logging.hpp"
#include "ui/shell/style.hpp"
#include "ui/shell/util_ui.hpp"

namespace corvane {

namespace {

using util::im;

using tiles::TileId;

constexpr float kTabPadding = 8.0f;

}  // namespace

namespace log_pane {

// The negated test also rejects NaN sizes, which a plain "< 1" check would let through.
void show_framed(const util::Area& area, float margin, AppView& view, AppCtx& ctx) {
    const util::Area inner = tiles::shrink(area, margin);
    const ImVec2 size(inner.max.x - inner.min.x, inner.max.y - inner.min.y);
    // A child of no size would fill the rest of the pane.
    if (!(size.x >= 1.0f && size.y >= 1.0f)) return;
    ImGui::SetCursorScreenPos(inner.min);
    // The zero padding is needed only while BeginChild runs, so the view's content starts exactly
    // at inner.min; it is popped right after.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    const bool open = ImGui::BeginChild("content", size, false, ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    if (open) view.show(inner, ctx);
    // EndChild is called even when BeginChild returned false, as ImGui requires.
    ImGui::EndChild();
}

}  // namespace log_pane

tiles::PaneAction TabBehavior::pane_ui(const util::Area& area, TileId, LogPane& pane) {
    if (pane.view) log_pane::show_framed(area, 2.0f, *pane.view, app_ctx);
    return tiles::PaneAction::None;
}

// A pane without a view gets an empty title rather than a failed dereference.
std::string TabBehavior::tab_title_for_pane(const LogPane& pane) { return pane.view ? pane.view->title() : ""; }

Color32 TabBehavior::tab_bar_color() const { return style::current().visuals.extreme_bg_color; }

Color32 TabBehavior::tab_bg_color(TileId, const tiles::TabState& state) const {
    return state.active ? log_pane::kActiveTabColor : Color32{};
}

// rgba(35, 71, 99, 128) with premultiplied alpha; the tree draws straight alpha.
Color32 TabBehavior::drag_preview_color() const { return Color32::rgba(70, 142, 198, 128); }

// Tab width is the title width plus padding on both sides plus the close part. For example, with a
// title 100 points wide and 13 high and an item spacing of 8: slot_side is 10, right_part is 8 +
// 10 + 8 = 26, and width is 100 + 16 + 26 = 142.
tiles::Response TabBehavior::tab_ui(tiles::Tiles<LogPane>& tiles, const tiles::TabContext& tab) {
    ImGui::PushFont(style::font(style::TextStyle::Button));
    const std::string title = util::fit_text(tab_title_for_tile(tiles, tab.tile), log_pane::kMaxTitleWidth);
    const ImVec2 ts = ImGui::CalcTextSize(title.data(), title.data() + title.size());
    const float slot_side = ts.y / 1.3f;
    const float right_part = kTabPadding + slot_side + ImGui::GetStyle().ItemSpacing.x;
    const float width = ts.x + 2.0f * kTabPadding + right_part;
    const util::Area rect{tab.area.min, ImVec2(tab.area.min.x + width, tab.area.max.y)};
    // This response covers the whole tab and drives the tooltip, the context menu and the return
    // value; the close slot gets its own response below.
    const tiles::Response r = tiles::interact(rect, tab.id, {.allow_overlap = true});

    // A dragged tab draws nothing here and its close slot takes no clicks.
    if (!tab.state.is_being_dragged && ImGui::IsRectVisible(rect.min, rect.max)) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        if (const Color32 bg = tab_bg_color(tab.tile, tab.state); bg.a > 0) {
            const util::Area b = tiles::shrink(rect, 0.5f);
            dl->AddRectFilled(b.min, b.max, im(bg));
        }
        const Color32 text = style::is_dark() || tab.state.active ? Color32::rgb(255, 255, 255)
                                                                   : log_pane::kLightInactiveText;
        const float h = rect.max.y - rect.min.y;
        const float sx1 = rect.max.x - kTabPadding, sy0 = rect.min.y + (h - slot_side) / 2.0f;
        const util::Area slot{ImVec2(sx1 - slot_side, sy0), ImVec2(sx1, sy0 + slot_side)};
        const tiles::Response close = tiles::interact(slot, ImHashStr("close_button", 0, tab.id));

        // The title is centred in the part of the tab left of the close slot, and rounded to whole
        // pixels.
        const float title_w = rect.max.x - rect.min.x - right_part;
        const ImVec2 title_pos(std::round(rect.min.x + (title_w - ts.x) / 2.0f),
                               std::round(rect.min.y + (h - ts.y) / 2.0f));
        dl->AddText(title_pos, im(text), title.data(), title.data() + title.size());

        if (close.hovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            const util::Area hl = tiles::shrink(slot, -4.0f);
            dl->AddRectFilled(hl.min, hl.max, im(style::current().visuals.widgets.active.bg_fill), 4.0f);
        }
        // The glyph is hidden on inactive tabs until the pointer is over the slot, yet the slot is
        // clickable on every drawn tab.
        if (tab.state.active || close.hovered) {
            const std::string_view g = log_pane::kCloseGlyph;
            const ImVec2 gs = ImGui::CalcTextSize(g.data(), g.data() + g.size());
            const ImVec2 gp(std::round((slot.min.x + slot.max.x - gs.x) / 2.0f),
                            std::round((slot.min.y + slot.max.y - gs.y) / 2.0f));
            dl->AddText(gp, im(text), g.data(), g.data() + g.size());
        }
        // The tab is not removed here, because the tree is still being drawn; the workspace reads
        // close_tab afterwards.
        if (close.clicked) {
            LOG_INFO("Close tab: {}", tab.tile.to_string());
            close_tab = tab.tile;
        }
    }
    ImGui::PopFont();

    // The tooltip appears only when the view has details to give.
    if (r.hovered && !tab.state.is_being_dragged) {
        if (const LogPane* p = tiles.get_pane(tab.tile); p != nullptr && p->view) {
            if (auto details = p->view->details()) {
                ImGui::BeginTooltip();
                rich_text::show(*details);
                ImGui::EndTooltip();
            }
        }
    }

    const ImGuiID menu_id = ImHashStr("tab_menu", 0, tab.id);
    // Opened on the release, as ImGui's context menus are: the press itself closes open pop-ups.
    if (r.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopupEx(menu_id);
    if (ImGui::BeginPopupEx(menu_id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                         ImGuiWindowFlags_NoSavedSettings)) {
        // A menu entry closes the menu when clicked.
        if (ImGui::MenuItem("Close all")) close_all(tiles);
        if (ImGui::MenuItem("Close others")) close_others(tiles, tab.tile);
        ImGui::EndPopup();
    }
    return r;
}

// Every view's on_close runs only after all removals, so no view is closed while the tree is half
// emptied.
void TabBehavior::close_all(tiles::Tiles<LogPane>& tiles) {
    std::vector<LogPane> removed;
    for (TileId id : tiles.ids()) {
        for (LogPane& p : tiles.remove(id)) removed.push_back(std::move(p));
    }
    for (LogPane& p : removed)
        if (p.view) p.view->on_close(app_ctx);
}

// An unknown `keep` leaves the tree untouched.
void TabBehavior::close_others(tiles::Tiles<LogPane>& tiles, TileId keep) {
    if (!tiles.contains(keep)) return;
    // The kept tab with whatever it holds (a tab may be a container), and the containers above it.
    std::set<TileId> kept;
    std::vector<TileId> stack{keep};
    while (!stack.empty()) {
        const TileId t = stack.back();
        stack.pop_back();
        // Ids already kept are skipped, so no subtree is walked twice.
        if (!kept.insert(t).second) continue;
        if (const tiles::Container* c = tiles.get_container(t))
            for (TileId ch : c->children()) stack.push_back(ch);
    }
    std::optional<TileId> parent = tiles.parent_of(keep);
    // The walk goes up from the kept tab's parent and stops at the root or at an ancestor already
    // kept.
    for (auto p = parent; p && kept.insert(*p).second;) p = tiles.parent_of(*p);

    std::vector<LogPane> removed;
    for (TileId id : tiles.ids()) {
        if (kept.contains(id)) continue;
        for (LogPane& p : tiles.remove(id)) removed.push_back(std::move(p));
    }
    // When the parent is a tab group, the kept tab becomes its active tab.
    if (parent) {
        if (tiles::Tabs* t = tiles.get_container(*parent) ? tiles.get_container(*parent)->tabs() : nullptr)
            t->active = keep;
    }
    for (LogPane& p : removed)
        if (p.view) p.view->on_close(app_ctx);
}

}  // namespace corvane
