#pragma once
// Tiling layout: a tree of tiles drawn into an area of the current ImGui window each frame.
//
// A tile is either a pane (a payload of the user's type) or a container of other tiles:
//   - Tabs: a tab bar with one tab per child; the active child's content below it;
//   - Linear: children side by side (horizontal) or stacked (vertical), each taking a share
//     of the room, with draggable splitters between them;
//   - Grid: children in rows and columns of resizable shares.
// Tiles live in a Tiles<Pane> collection under stable ids (TileId, shown "#N"); the tree names
// its root. Every frame Tree::ui first simplifies the tree (the behaviour's options) and
// discards the tiles no longer reachable from the root, then lays it out and asks a Behavior
// how to draw each pane and tab and in which colours. The user selects tabs by clicking them,
// moves a tab into another tab bar or beside a tile by dragging it (a preview shows where it
// goes), and resizes linear and grid children with the splitters.
//
// Behaviours may insert and remove tiles while the tree is drawn: a removed tile is gone at
// once (its panes are handed back), its parent forgets it at once, and whatever is left empty
// or needless is simplified away the next time the tree is drawn; what ImGui kept for a removed
// pane's child window (buffers, tables) is let go of when a tree is drawn in a later frame
// (window_memory.hpp). The drawing code holds no reference across a call into the behaviour.
//
// Everything the tree keeps from frame to frame (active tabs, shares, visibility, the drag in
// progress, tab bar scrolling) is in the Tree itself, none in ImGui's settings. UI thread only.
//
// Building and drawing:
//     Tree<MyPane> tree("logs");
//     TileId a = tree.tiles.insert_pane(MyPane{...});
//     TileId b = tree.tiles.insert_pane(MyPane{...});
//     tree.root = tree.tiles.insert_tab_tile({a, b});
//     ...
//     MyBehavior behavior{...};
//     tree.ui(behavior, util::free_area());
// with a behaviour that answers at least the two questions without a default:
//     struct MyBehavior : Behavior<MyPane> {
//         PaneAction pane_ui(const util::Area& area, TileId, MyPane& p) override {
//             p.view->show(area, ctx);
//             return PaneAction::None;
//         }
//         std::string tab_title_for_pane(const MyPane& p) override { return p.view->title(); }
//     };
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/text/color.hpp"
#include "ui/shell/style.hpp"
#include "ui/shell/util_ui.hpp"

namespace corvane::tiles {

// ---------------------------------------------------------------- ids and containers

struct TileId {
    uint64_t value = 0;
    // "#N"
    std::string to_string() const;
    constexpr auto operator<=>(const TileId&) const = default;
};

enum class LinearDir { Horizontal, Vertical };
enum class ContainerKind { Tabs, Horizontal, Vertical, Grid };

// "Tabs", "Horizontal", "Vertical", "Grid".
std::string_view kind_name(ContainerKind kind);

// The share of the room each child of a linear container takes; 1 unless set.
class Shares {
public:
    static constexpr float kDefault = 1.0f;
    float get(TileId id) const;
    // Shares that are not finite or not positive are stored as a tiny positive share.
    void set(TileId id, float share);
    void erase(TileId id) { shares_.erase(id); }
    const std::map<TileId, float>& entries() const { return shares_; }

private:
    std::map<TileId, float> shares_;
};

struct Tabs {
    std::vector<TileId> children;
    std::optional<TileId> active;
};

struct Linear {
    LinearDir dir = LinearDir::Horizontal;
    std::vector<TileId> children;
    Shares shares;
};

struct Grid {
    std::vector<TileId> children;
    // Per column and per row, 1 each unless resized; kept as long as the layout needs.
    std::vector<float> col_shares;
    std::vector<float> row_shares;
};

class Container {
public:
    Container(Tabs t) : v_(std::move(t)) {}
    Container(Linear l) : v_(std::move(l)) {}
    Container(Grid g) : v_(std::move(g)) {}

    ContainerKind kind() const;
    const std::vector<TileId>& children() const;
    std::vector<TileId>& children();
    bool has_child(TileId id) const;
    // Appends; in a tab container the new child becomes the active tab.
    void add_child(TileId id);
    // Inserts before position `index` (clamped); a linear child gets `share` when given.
    void insert_child(size_t index, TileId id, std::optional<float> share = std::nullopt);
    // Removes every occurrence; a tab container whose active tab goes selects the one that
    // followed it, else the one before, else none.
    void remove_child(TileId id);
    // Puts `with` in the place of `child`, keeping its share and its being the active tab.
    void replace_child(TileId child, TileId with);

    Tabs* tabs() { return std::get_if<Tabs>(&v_); }
    const Tabs* tabs() const { return std::get_if<Tabs>(&v_); }
    Linear* linear() { return std::get_if<Linear>(&v_); }
    const Linear* linear() const { return std::get_if<Linear>(&v_); }
    Grid* grid() { return std::get_if<Grid>(&v_); }
    const Grid* grid() const { return std::get_if<Grid>(&v_); }

private:
    std::variant<Tabs, Linear, Grid> v_;
};

// ---------------------------------------------------------------- the tile collection

// The structure of the collection: which ids exist, which are containers and what they hold,
// which are hidden. Tiles<Pane> adds the panes' payloads.
class TilesBase {
public:
    TilesBase() = default;
    TilesBase(const TilesBase&) = default;
    TilesBase(TilesBase&&) = default;
    TilesBase& operator=(const TilesBase&) = default;
    TilesBase& operator=(TilesBase&&) = default;
    virtual ~TilesBase() = default;

    bool contains(TileId id) const { return slots_.contains(id); }
    bool is_pane(TileId id) const;
    bool is_container(TileId id) const;
    Container* get_container(TileId id);
    const Container* get_container(TileId id) const;
    // The kind of a container; none for a pane or an unknown id.
    std::optional<ContainerKind> container_kind(TileId id) const;

    size_t size() const { return slots_.size(); }
    bool empty() const { return slots_.empty(); }
    // Every id, in the order the tiles were made.
    std::vector<TileId> ids() const;

    TileId insert_container(Container c);
    // The first child becomes the active tab.
    TileId insert_tab_tile(std::vector<TileId> children);
    TileId insert_horizontal_tile(std::vector<TileId> children);
    TileId insert_vertical_tile(std::vector<TileId> children);
    TileId insert_grid_tile(std::vector<TileId> children);
    // Appends `child` to a container (as the active tab of a tab container). False when
    // `container` is no container or `child` is unknown.
    bool add_child(TileId container, TileId child);

    // The container that holds `id`, if any.
    std::optional<TileId> parent_of(TileId id) const;

    // Hidden tiles take no room and show no tab; hiding the active tab shows another one.
    bool is_visible(TileId id) const { return !hidden_.contains(id); }
    void set_visible(TileId id, bool visible);
    void toggle_visibility(TileId id) { set_visible(id, !is_visible(id)); }

protected:
    TileId allocate_pane_slot();
    // Takes `id` and everything below it out of the collection and out of its parent. Returns
    // the ids of the panes among them, depth first; their payloads are the caller's to take.
    std::vector<TileId> remove_subtree(TileId id);
    // Drops a pane's payload without handing it out (unreachable tiles).
    virtual void discard_pane(TileId id) = 0;

private:
    friend class TreeCore;
    struct Slot {
        std::optional<Container> container;  // none: a pane
    };
    TileId next_id();
    void erase_slot(TileId id);  // the slot alone: no children, no parent

    std::map<TileId, Slot> slots_;
    std::set<TileId> hidden_;
    uint64_t last_id_ = 0;
    // The child window each pane was drawn in: ImGui's memory of it goes with the pane.
    std::map<TileId, std::pair<ImGuiContext*, ImGuiID>> pane_windows_;
};

template <class Pane>
class Tiles : public TilesBase {
public:
    TileId insert_pane(Pane pane) {
        const TileId id = allocate_pane_slot();
        panes_.insert_or_assign(id, std::move(pane));
        return id;
    }
    // Makes a pane and appends it to `container` (as its active tab when it holds tabs). None
    // when `container` is no container; the pane is then not made.
    std::optional<TileId> insert_pane_into(TileId container, Pane pane) {
        if (!is_container(container)) return std::nullopt;
        const TileId id = insert_pane(std::move(pane));
        add_child(container, id);
        return id;
    }

    Pane* get_pane(TileId id) {
        auto it = panes_.find(id);
        return it == panes_.end() ? nullptr : &it->second;
    }
    const Pane* get_pane(TileId id) const {
        auto it = panes_.find(id);
        return it == panes_.end() ? nullptr : &it->second;
    }

    // Removes the tile and everything below it, also while the tree is being drawn. Returns
    // the removed panes (depth first) for the caller to close and drop; empty for an unknown id.
    std::vector<Pane> remove(TileId id) {
        std::vector<Pane> out;
        for (TileId p : remove_subtree(id)) {
            auto it = panes_.find(p);
            if (it == panes_.end()) continue;
            out.push_back(std::move(it->second));
            panes_.erase(it);
        }
        return out;
    }

    // Calls f(TileId, Pane&) for every pane, in the order they were made. `f` must not insert
    // or remove tiles.
    template <class F>
    void for_each_pane(F&& f) {
        for (auto& [id, pane] : panes_) f(id, pane);
    }
    template <class F>
    void for_each_pane(F&& f) const {
        for (const auto& [id, pane] : panes_) f(id, pane);
    }
    std::vector<TileId> pane_ids() const {
        std::vector<TileId> out;
        out.reserve(panes_.size());
        for (const auto& [id, pane] : panes_) out.push_back(id);
        return out;
    }
    size_t pane_count() const { return panes_.size(); }

protected:
    void discard_pane(TileId id) override { panes_.erase(id); }

private:
    std::map<TileId, Pane> panes_;
};

// ---------------------------------------------------------------- interaction

// What the pointer did with an interactive rectangle in this frame.
struct Response {
    util::Area rect{};
    ImGuiID id = 0;
    bool hovered = false;
    bool clicked = false;            // primary click (released over it) or keyboard activation
    bool secondary_clicked = false;  // secondary button pressed over it
    bool held = false;               // primary button held since a press on it
    bool dragged = false;            // held and moved beyond the drag threshold
};

struct InteractOptions {
    // Report the click on the press instead of on the release.
    bool click_on_press = false;
    // Let items submitted later over the same rectangle (a close button on a tab) take the
    // pointer.
    bool allow_overlap = false;
};

// Makes `rect` an interactive item of the current window under `id`. An empty or inverted
// rectangle, or a zero id, is no item: nothing is sensed.
Response interact(const util::Area& rect, ImGuiID id, InteractOptions options = {});

// `area` shrunk by `margin` on every side (never inverted).
util::Area shrink(const util::Area& area, float margin);

// ---------------------------------------------------------------- behaviours

struct TabState {
    bool active = false;            // the selected tab of its group
    bool is_being_dragged = false;  // the tab the user is dragging now
    bool closable = false;          // the behaviour's is_tab_closable
};

// What the tree hands to the drawing of one tab.
struct TabContext {
    // From where this tab starts to the end of the tab bar, the bar's full height. The tab
    // takes what it needs from the left and reports its rectangle in the response.
    util::Area area{};
    util::Area bar{};  // the whole tab bar
    ImGuiID id = 0;    // widget id of the tab, stable while the tile lives
    TileId tile{};
    TabState state{};
};

enum class PaneAction {
    None,
    DragStarted,  // the pane asks to be dragged like its tab
};

// How the tree tidies itself at the start of each draw.
struct SimplificationOptions {
    bool prune_empty_tabs = true;               // a tab group without tabs goes
    bool prune_empty_containers = true;         // a linear or grid container without children goes
    bool prune_single_child_tabs = true;        // a tab group with one child is replaced by it ...
    bool prune_single_child_containers = true;  // ... and so is another container with one child
    bool all_panes_must_have_tabs = false;      // a pane outside a tab group gets one of its own
    bool join_nested_linear_containers = true;  // a linear child of the same direction is merged in

    static constexpr SimplificationOptions all_on() {
        SimplificationOptions o;
        o.all_panes_must_have_tabs = true;
        return o;
    }
};

class TreeCore;

// The answers that do not depend on the payload type. A behaviour is asked, in this order:
// pane content, tab title, the drawing of a tab (typed, in Behavior<Pane>), then the
// simplification options, the tab bar colour, a tab's background colour, a tab's outline and
// the colour of the drag preview. Every answer but the first two has a default. Colours carry
// straight (not premultiplied) alpha, as ImGui draws them.
class BehaviorBase {
public:
    virtual ~BehaviorBase() = default;

    virtual SimplificationOptions simplification_options() const { return {}; }
    // Dark: the theme's extreme background; light: the panel fill darkened to 80 % in linear light.
    virtual Color32 tab_bar_color() const;
    // Active tab: the panel fill; others: transparent.
    virtual Color32 tab_bg_color(TileId tile, const TabState& state) const;
    // Active tab: 1 point of the active widgets' fill; others: none (width 0).
    virtual style::Stroke tab_outline_stroke(TileId tile, const TabState& state) const;
    // Where a dragged tab would go: the selection colour at half opacity.
    virtual Color32 drag_preview_color() const;

    // Layout, in points.
    virtual float tab_bar_height() const;          // the frame height + 6
    virtual float gap_width() const { return 4.0f; }  // between linear and grid children: the splitters
    virtual float min_size() const { return 32.0f; }  // a child's smallest width or height, room allowing
    // The default title of a container's tab.
    virtual std::string container_title(ContainerKind kind) const { return std::string(kind_name(kind)); }

    // The default drawing of a tab: its title with 8 points on each side, the background and
    // outline of this behaviour, and a close button when the tab is closable (`close_clicked`
    // tells a click on it).
    Response default_tab_ui(const TabContext& tab, std::string_view title, bool* close_clicked = nullptr);

protected:
    friend class TreeCore;
    // The typed questions, for the drawing code.
    virtual PaneAction erased_pane_ui(TilesBase& tiles, const util::Area& area, TileId id) = 0;
    virtual std::string erased_tab_title(TilesBase& tiles, TileId id) = 0;
    virtual Response erased_tab_ui(TilesBase& tiles, const TabContext& tab) = 0;
};

template <class Pane>
class Behavior : public BehaviorBase {
public:
    // Draws a pane's content. The tree has begun a child window exactly covering `area` (no
    // padding), so the content is clipped to it and may scroll.
    virtual PaneAction pane_ui(const util::Area& area, TileId id, Pane& pane) = 0;
    virtual std::string tab_title_for_pane(const Pane& pane) = 0;
    // The title of any tile's tab: the pane's title, or container_title for a container.
    virtual std::string tab_title_for_tile(const Tiles<Pane>& tiles, TileId id) {
        if (const Pane* p = tiles.get_pane(id)) return tab_title_for_pane(*p);
        if (auto k = tiles.container_kind(id)) return container_title(*k);
        return id.to_string();
    }
    // Draws one tab and returns the response of the whole tab: the tree selects the tab on a
    // click and starts dragging it when it is dragged. May insert or remove tiles.
    virtual Response tab_ui(Tiles<Pane>& tiles, const TabContext& tab) {
        bool close = false;
        Response r = default_tab_ui(tab, tab_title_for_tile(tiles, tab.tile), &close);
        if (close && on_tab_close(tiles, tab.tile)) tiles.remove(tab.tile);
        return r;
    }
    virtual bool is_tab_closable(const Tiles<Pane>& tiles, TileId id) const {
        (void)tiles;
        (void)id;
        return false;
    }
    // The default tab's close button was clicked; true lets the tree remove the tile (its
    // panes are dropped).
    virtual bool on_tab_close(Tiles<Pane>& tiles, TileId id) {
        (void)tiles;
        (void)id;
        return true;
    }

protected:
    PaneAction erased_pane_ui(TilesBase& tiles, const util::Area& area, TileId id) final {
        Pane* p = static_cast<Tiles<Pane>&>(tiles).get_pane(id);
        return p ? pane_ui(area, id, *p) : PaneAction::None;
    }
    std::string erased_tab_title(TilesBase& tiles, TileId id) final {
        return tab_title_for_tile(static_cast<Tiles<Pane>&>(tiles), id);
    }
    Response erased_tab_ui(TilesBase& tiles, const TabContext& tab) final {
        auto& typed = static_cast<Tiles<Pane>&>(tiles);
        TabContext t = tab;
        t.state.closable = is_tab_closable(typed, tab.tile);
        return tab_ui(typed, t);
    }
};

// ---------------------------------------------------------------- the tree

// The tree without its payload type: root, layout and frame-to-frame state.
class TreeCore {
public:
    explicit TreeCore(std::string id) : id_(std::move(id)) {}

    // Seeds the ImGui ids of the tree's tabs, splitters and pane windows.
    const std::string& id() const { return id_; }
    std::optional<TileId> root;

    // Where the tile, or its tab, was drawn in the last frame.
    std::optional<util::Area> tile_rect(TileId id) const;
    std::optional<util::Area> tab_rect(TileId id) const;
    // Where the tab container `id` drew the button that lists its tabs in the last frame: only while
    // its tabs are wider than its bar.
    std::optional<util::Area> tab_list_button_rect(TileId id) const;
    // Where the open list of tabs showed tab `id` in the last frame.
    std::optional<util::Area> tab_list_item_rect(TileId id) const;
    // The tab being dragged now.
    std::optional<TileId> dragged_tile() const { return drag_ ? std::optional(drag_->tile) : std::nullopt; }

protected:
    void draw_in(TilesBase& tiles, BehaviorBase& behavior, const util::Area& area);
    void simplify_in(TilesBase& tiles, const SimplificationOptions& options);
    void gc_in(TilesBase& tiles);
    std::vector<TileId> active_tiles_in(const TilesBase& tiles) const;
    bool make_active_in(TilesBase& tiles, TileId target) const;
    bool is_root_visible_in(const TilesBase& tiles) const { return root && tiles.contains(*root) && tiles.is_visible(*root); }

private:
    enum class Side { Left, Right, Top, Bottom };
    struct DropTarget {
        enum class Kind { IntoTabs, Split, Wrap } kind = Kind::IntoTabs;
        TileId target{};                   // the tab container, the tile split or wrapped
        std::optional<TileId> before;      // IntoTabs: insert before this tab; none: at the end
        Side side = Side::Left;            // Split
        util::Area preview{};
    };
    struct Drag {
        TileId tile{};
        std::string title;
    };
    struct DrawnTile {
        TileId id{};
        util::Area rect{};
        int depth = 0;
    };
    struct DrawnTabBar {
        TileId container{};
        util::Area rect{};
        std::vector<std::pair<TileId, util::Area>> tabs;
        std::optional<util::Area> list_button;
    };
    struct BarState {
        float scroll = 0.0f;
        float content_width = 0.0f;
        std::optional<TileId> last_active;
        float strip_width = 0.0f;  // the room the tabs had
    };

    void draw_tile(TilesBase& tiles, BehaviorBase& b, TileId id, const util::Area& rect, int depth);
    void draw_pane(TilesBase& tiles, BehaviorBase& b, TileId id, const util::Area& rect, int depth);
    void draw_tabs(TilesBase& tiles, BehaviorBase& b, TileId id, const util::Area& rect, int depth);
    // The button that lists the tabs of container `id`, and its list while open; the tab chosen.
    std::optional<TileId> tab_list(TilesBase& tiles, BehaviorBase& b, TileId id, const std::vector<TileId>& tabs,
                                   const util::Area& button);
    void draw_linear(TilesBase& tiles, BehaviorBase& b, TileId id, const util::Area& rect, int depth);
    void draw_grid(TilesBase& tiles, BehaviorBase& b, TileId id, const util::Area& rect, int depth);
    void start_drag(TilesBase& tiles, BehaviorBase& b, TileId id);
    void finish_drag(TilesBase& tiles, BehaviorBase& b);
    std::optional<DropTarget> drop_target(const TilesBase& tiles, ImVec2 pointer) const;
    bool apply_drop(TilesBase& tiles, TileId dragged, const DropTarget& target);
    void replace_in_parent(TilesBase& tiles, std::optional<TileId> parent, TileId old_id, TileId new_id);

    std::string id_;
    std::optional<Drag> drag_;
    std::map<TileId, BarState> bars_;
    // This frame's layout (the last frame's, between frames).
    std::vector<DrawnTile> drawn_;
    std::vector<DrawnTabBar> bars_drawn_;
    std::map<TileId, util::Area> tab_list_items_;
};

template <class Pane>
class Tree : public TreeCore {
public:
    explicit Tree(std::string id) : TreeCore(std::move(id)) {}
    Tree(std::string id, TileId root_id, Tiles<Pane> t) : TreeCore(std::move(id)), tiles(std::move(t)) {
        root = root_id;
    }

    // A tree of one tab container / linear container holding `panes` in order.
    static Tree new_tabs(std::string id, std::vector<Pane> panes) {
        return make(std::move(id), std::move(panes), [](Tiles<Pane>& t, std::vector<TileId> c) {
            return t.insert_tab_tile(std::move(c));
        });
    }
    static Tree new_horizontal(std::string id, std::vector<Pane> panes) {
        return make(std::move(id), std::move(panes), [](Tiles<Pane>& t, std::vector<TileId> c) {
            return t.insert_horizontal_tile(std::move(c));
        });
    }
    static Tree new_vertical(std::string id, std::vector<Pane> panes) {
        return make(std::move(id), std::move(panes), [](Tiles<Pane>& t, std::vector<TileId> c) {
            return t.insert_vertical_tile(std::move(c));
        });
    }

    Tiles<Pane> tiles;

    // Simplifies and tidies the tree, then draws it into `area` of the current window.
    void ui(Behavior<Pane>& behavior, const util::Area& area) { draw_in(tiles, behavior, area); }

    // What Tree::ui does first; for callers that change the tree between draws.
    void simplify(const SimplificationOptions& options) { simplify_in(tiles, options); }
    // Drops the tiles that cannot be reached from the root.
    void gc() { gc_in(tiles); }

    bool is_empty() const { return tiles.empty(); }
    bool is_root_visible() const { return is_root_visible_in(tiles); }
    // The active tiles, depth first from the root: a tile, then the active child of a tab
    // container, or every child of a linear or grid container, each followed in turn.
    std::vector<TileId> active_tiles() const { return active_tiles_in(tiles); }
    // The last of them: with one tab group, its active tab.
    std::optional<TileId> deepest_active_tile() const {
        auto a = active_tiles();
        return a.empty() ? std::nullopt : std::optional(a.back());
    }
    // Makes every tab container between the root and `target` select the child that leads to
    // it. False when `target` cannot be reached from the root.
    bool make_active(TileId target) { return make_active_in(tiles, target); }

private:
    template <class MakeRoot>
    static Tree make(std::string id, std::vector<Pane> panes, MakeRoot make_root) {
        Tiles<Pane> t;
        std::vector<TileId> children;
        for (Pane& p : panes) children.push_back(t.insert_pane(std::move(p)));
        const TileId r = make_root(t, std::move(children));
        return Tree(std::move(id), r, std::move(t));
    }
};

}  // namespace corvane::tiles

template <>
struct std::hash<corvane::tiles::TileId> {
    size_t operator()(corvane::tiles::TileId id) const noexcept { return std::hash<uint64_t>{}(id.value); }
};
