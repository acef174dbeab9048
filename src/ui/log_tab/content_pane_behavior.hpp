#pragma once
// How a log tab draws its own tile tree: each pane shows its view with a margin of 4 points.
#include <memory>
#include <string>

#include "ui/shell/app_view.hpp"
#include "ui/components/tiles.hpp"

namespace corvane {

// One pane of a tab's tree: a view the tab shares with it.
struct ContentPane {
    std::shared_ptr<AppView> view;
};

// Built anew for each frame.
class ContentPaneBehavior final : public tiles::Behavior<ContentPane> {
public:
    explicit ContentPaneBehavior(AppCtx& ctx) : app_ctx(ctx) {}

    tiles::PaneAction pane_ui(const util::Area& area, tiles::TileId id, ContentPane& pane) override;
    std::string tab_title_for_pane(const ContentPane& pane) override;
    // rgb(61, 61, 61) dark, rgb(190, 190, 190) light.
    Color32 tab_bar_color() const override;

    AppCtx& app_ctx;
};

}  // namespace corvane
