#include "ui/workspace/side_pane_behavior.hpp"

#include "ui/workspace/log_pane_behavior.hpp"

namespace corvane {

tiles::PaneAction SidePaneBehavior::pane_ui(const util::Area& area, tiles::TileId, SidePane& pane) {
    if (pane.view) log_pane::show_framed(area, 4.0f, *pane.view, app_ctx);
    return tiles::PaneAction::None;
}

std::string SidePaneBehavior::tab_title_for_pane(const SidePane& pane) { return pane.view ? pane.view->title() : ""; }

Color32 SidePaneBehavior::tab_bg_color(tiles::TileId, const tiles::TabState& state) const {
    return state.active ? log_pane::kActiveTabColor : Color32{};
}

}  // namespace corvane
