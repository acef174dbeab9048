#pragma once
// The tabs of the workspace's log area: each tab is a LogPane holding one log tab's view, drawn by
// TabBehavior with its own tab look (title cut at 200 points, a close slot that shows its glyph on
// the active tab or under the pointer, the view's details as hover text) and a context menu that
// closes all tabs or all others. Every pane stays inside a tab group, so a single tab still shows
// its tab bar. UI thread only.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/shell/app_view.hpp"
#include "ui/components/tiles.hpp"

namespace corvane {

struct LogPane {
    std::unique_ptr<AppView> view;
};

class TabBehavior final : public tiles::Behavior<LogPane> {
public:
    // Built for one frame of the tree.
    explicit TabBehavior(AppCtx& ctx) : app_ctx(ctx) {}

    // The tab whose close button was clicked in this frame; the workspace closes it after drawing.
    std::optional<tiles::TileId> close_tab;
    AppCtx& app_ctx;

    tiles::PaneAction pane_ui(const util::Area& area, tiles::TileId id, LogPane& pane) override;
    std::string tab_title_for_pane(const LogPane& pane) override;
    tiles::Response tab_ui(tiles::Tiles<LogPane>& tiles, const tiles::TabContext& tab) override;

    tiles::SimplificationOptions simplification_options() const override {
        return tiles::SimplificationOptions::all_on();
    }
    Color32 tab_bar_color() const override;
    Color32 tab_bg_color(tiles::TileId tile, const tiles::TabState& state) const override;
    style::Stroke tab_outline_stroke(tiles::TileId, const tiles::TabState&) const override { return {}; }
    Color32 drag_preview_color() const override;

    // "Close all" of the tab menu: removes every tile; each removed view gets on_close once.
    void close_all(tiles::Tiles<LogPane>& tiles);
    // "Close others": removes every tile but `keep`, what it holds and the containers above it.
    void close_others(tiles::Tiles<LogPane>& tiles, tiles::TileId keep);
};

namespace log_pane {

inline constexpr float kMaxTitleWidth = 200.0f;
// The close slot's glyph (an "x" of the icon font).
inline constexpr std::string_view kCloseGlyph = "\xee\x93\xb6";  // U+E4F6
inline constexpr Color32 kActiveTabColor = Color32::rgb(0, 71, 128);
inline constexpr Color32 kLightInactiveText = Color32::rgb(41, 41, 41);

// A pane's content: `view` drawn in a frame of `area` shrunk by `margin` on every side, without
// fill or outline.
void show_framed(const util::Area& area, float margin, AppView& view, AppCtx& ctx);

}  // namespace log_pane

}  // namespace corvane
