#pragma once
// The panes of the navigation side bar (the cluster context with its namespaces above the pods),
// stacked in a tile tree of their own. UI thread only.
#include <memory>
#include <string>

#include "ui/shell/app_view.hpp"
#include "ui/components/tiles.hpp"

namespace corvane {

struct SidePane {
    std::unique_ptr<AppView> view;
};

class SidePaneBehavior final : public tiles::Behavior<SidePane> {
public:
    // Built for one frame of the side bar.
    explicit SidePaneBehavior(AppCtx& ctx) : app_ctx(ctx) {}

    AppCtx& app_ctx;

    tiles::PaneAction pane_ui(const util::Area& area, tiles::TileId id, SidePane& pane) override;
    std::string tab_title_for_pane(const SidePane& pane) override;
    // The tab bar keeps the tree's default colour; tabs look like the log tabs'.
    Color32 tab_bg_color(tiles::TileId tile, const tiles::TabState& state) const override;
    style::Stroke tab_outline_stroke(tiles::TileId, const tiles::TabState&) const override { return {}; }
};

}  // namespace corvane
