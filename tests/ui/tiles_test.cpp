/*
 * Tests a generic tile tree: panes held in tab groups and in horizontal, vertical and grid
 * containers, built and edited through a Tree and its Tiles store, simplified, and drawn with
 * ImGui in the headless harness. TestBehavior stands in for the app: each frame it records every
 * pane's area, the titles asked and each tab's state, and its hooks let a test act in the middle
 * of a draw. shape() prints a tree as one string, so a case compares a single line, and
 * draw_in_host gives the tree the whole 800 x 600 host window. The tree keeps rectangles from the
 * frame it last drew, so tests draw a frame or two before they read or click them. Input goes
 * through the harness, where a press lands in the next frame and is released after it.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/components/tiles.hpp"
#include "ui/shell/window_memory.hpp"
#include "ui_harness.hpp"

using namespace corvane;
using namespace corvane::tiles;
using corvane::testing::im_color;
using corvane::testing::UiHarness;

namespace {

// The pane type holds only its name, which pane_ui prints and tab_title_for_pane returns.
struct TestPane {
    std::string name;
};

using TestTree = Tree<TestPane>;

// A small behaviour that records what it was asked and lets a test act from inside the draw.
class TestBehavior : public Behavior<TestPane> {
public:
    // Returned by simplification_options(). Drawing tests of tab groups set all_on, which keeps a
    // single pane inside its group, as the simplification cases show.
    SimplificationOptions options{};
    // When set, tab_ui lays out each tab itself as a rectangle this wide from the tab area's left
    // edge, instead of using the base drawing.
    std::optional<float> tab_width;  // own tab drawing of this width
    // The bar and preview colours differ from each other, so colors_in can tell which of them
    // appears among the drawn vertex colours.
    Color32 bar_color = Color32::rgb(10, 200, 30);
    Color32 preview_color = Color32::rgba(200, 20, 20, 255);

    // Keyed by pane name, so a later pane with the same name overwrites an earlier one; tests read
    // it after the last frame to learn which panes were drawn and where.
    std::map<std::string, util::Area> drawn;  // pane name -> area, this frame
    std::vector<std::string> titles_asked;
    // The TabContext state of each tab drawn this frame, read for active, closable and
    // is_being_dragged.
    std::map<TileId, TabState> tab_states;
    // Gets the live Tiles, so a test can remove tiles while the tab bar is being drawn.
    std::function<void(Tiles<TestPane>&, TileId)> on_tab;  // called while a tab is drawn
    // Runs after the pane's name is printed, with the pane's id.
    std::function<void(TileId)> on_pane;

    // draw_in_host calls this before tree.ui; without it, panes drawn in an earlier frame would
    // still be listed as drawn.
    void new_frame() {
        drawn.clear();
        titles_asked.clear();
        tab_states.clear();
    }

    // Always answers PaneAction::None, so this behaviour never starts a drag from a pane.
    PaneAction pane_ui(const util::Area& area, TileId id, TestPane& pane) override {
        drawn[pane.name] = area;
        ImGui::TextUnformatted(pane.name.c_str());
        if (on_pane) on_pane(id);
        return PaneAction::None;
    }
    std::string tab_title_for_pane(const TestPane& pane) override {
        titles_asked.push_back(pane.name);
        return pane.name;
    }
    // The state is recorded and the hook run before the tab's response is made. With tab_width
    // set, the interaction rectangle spans the tab area's full height from its left edge; for a
    // tab starting at 50 with width 50 it covers 50 to 100.
    Response tab_ui(Tiles<TestPane>& tiles, const TabContext& tab) override {
        tab_states[tab.tile] = tab.state;
        if (on_tab) on_tab(tiles, tab.tile);
        if (!tab_width) return Behavior<TestPane>::tab_ui(tiles, tab);
        const util::Area r{tab.area.min, ImVec2(tab.area.min.x + *tab_width, tab.area.max.y)};
        return interact(r, tab.id);
    }
    SimplificationOptions simplification_options() const override { return options; }
    Color32 tab_bar_color() const override { return bar_color; }
    Color32 drag_preview_color() const override { return preview_color; }
};

// A pane prints as its name and a container as T, H, V or G with its children in brackets, the
// active tab marked with '*', e.g. "H[T[a,*b],V[c]]". An id found in neither store prints "?", and
// past depth 20 the walk stops with "…", so a cycle cannot recurse without end.
std::string shape(const TestTree& t, TileId id, int depth = 0) {
    if (depth > 20) return "…";
    if (const TestPane* p = t.tiles.get_pane(id)) return p->name;
    const Container* c = t.tiles.get_container(id);
    if (c == nullptr) return "?";
    std::string out;
    switch (c->kind()) {
        case ContainerKind::Tabs: out = "T["; break;
        case ContainerKind::Horizontal: out = "H["; break;
        case ContainerKind::Vertical: out = "V["; break;
        case ContainerKind::Grid: out = "G["; break;
    }
    bool first = true;
    for (TileId ch : c->children()) {
        if (!first) out += ",";
        first = false;
        if (c->tabs() && c->tabs()->active == ch) out += "*";
        out += shape(t, ch, depth + 1);
    }
    return out + "]";
}

// "-" stands for a tree without a root.
std::string shape(const TestTree& t) { return t.root ? shape(t, *t.root) : "-"; }

// The pane goes into the store but into no container; each test places it.
TileId pane(TestTree& t, const char* name) { return t.tiles.insert_pane(TestPane{name}); }

// Visits every pane, so when names repeat the last one visited wins; nullopt when no pane has the
// name.
std::optional<TileId> find_pane(const TestTree& t, const std::string& name) {
    std::optional<TileId> out;
    t.tiles.for_each_pane([&](TileId id, const TestPane& p) {
        if (p.name == name) out = id;
    });
    return out;
}

ImVec2 centre(const util::Area& a) { return ImVec2((a.min.x + a.max.x) / 2.0f, (a.min.y + a.max.y) / 2.0f); }
float width(const util::Area& a) { return a.max.x - a.min.x; }
float height(const util::Area& a) { return a.max.y - a.min.y; }

// fast() sets the display to this same size, so the host window fills the display.
const ImVec2 kHostSize{800.0f, 600.0f};

// A borderless window without padding that hands its whole area to the tree.
void draw_in_host(TestTree& tree, TestBehavior& b, util::Area area = {ImVec2(0, 0), kHostSize}) {
    // The style vars are pushed before Begin and popped right after it, because Begin reads them.
    // With no padding and no border, the default area 0..800 x 0..600 coincides with the window,
    // so pane areas can be compared with screen points.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(kHostSize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar(2);
    // Cleared just before tree.ui, so the behaviour's records describe only this frame's draw.
    b.new_frame();
    tree.ui(b, area);
    ImGui::End();
}

// The display matches the host, and ImGui's own font replaces the embedded ones for speed.
UiHarness::Options fast() {
    UiHarness::Options o;
    o.display = kHostSize;
    o.fonts = false;
    return o;
}

}  // namespace

// ---------------------------------------------------------------- structure

TEST(TilesStructure, IdsAreStableAndShownWithAHash) {
    // The first inserted tile is #1 and the second #2.
    TestTree t("t");
    const TileId a = pane(t, "a"), b = pane(t, "b");
    EXPECT_EQ(a.to_string(), "#1");
    EXPECT_EQ(b.to_string(), "#2");
    // Removing a does not free its number: the next insert still gets #3.
    t.tiles.remove(a);
    EXPECT_EQ(pane(t, "c").to_string(), "#3");  // never reused
}

TEST(TilesStructure, InsertingIntoAContainer) {
    TestTree t("t");
    const TileId a = pane(t, "a");
    // The group is made the root by assignment.
    t.root = t.tiles.insert_tab_tile({a});
    const auto b = t.tiles.insert_pane_into(*t.root, TestPane{"b"});
    ASSERT_TRUE(b);
    EXPECT_EQ(shape(t), "T[a,*b]");  // a new tab becomes the active one
    EXPECT_FALSE(t.tiles.insert_pane_into(a, TestPane{"x"}));  // a pane holds no children
    EXPECT_EQ(t.tiles.pane_count(), 2u);

    // add_child gives the new child a share of 1 and makes h its parent; an unknown id such as 999
    // is refused.
    const TileId h = t.tiles.insert_horizontal_tile({});
    ASSERT_TRUE(t.tiles.add_child(h, *t.root));
    EXPECT_FLOAT_EQ(t.tiles.get_container(h)->linear()->shares.get(*t.root), 1.0f);
    EXPECT_EQ(t.tiles.parent_of(*t.root), h);
    EXPECT_FALSE(t.tiles.add_child(h, TileId{999}));
}

TEST(TilesStructure, RemovingATabActivatesANeighbour) {
    struct Case {
        const char* active;
        const char* removed;
        const char* expected;
    };
    // Removing the active middle tab b activates the next tab, c; removing the active last tab c
    // activates the previous one, b; removing an inactive tab leaves a active; removing the active
    // first tab a activates b.
    for (const Case& c : {Case{"b", "b", "T[a,*c]"}, Case{"c", "c", "T[a,*b]"}, Case{"a", "b", "T[*a,c]"},
                          Case{"a", "a", "T[*b,c]"}}) {
        SCOPED_TRACE(std::string(c.active) + " " + c.removed);
        TestTree t = TestTree::new_tabs("t", {{"a"}, {"b"}, {"c"}});
        t.make_active(*find_pane(t, c.active));
        // remove hands back the removed panes themselves, one here.
        const auto removed = t.tiles.remove(*find_pane(t, c.removed));
        ASSERT_EQ(removed.size(), 1u);
        EXPECT_EQ(removed[0].name, c.removed);
        EXPECT_EQ(shape(t), c.expected);
    }
}

TEST(TilesStructure, RemovingAContainerTakesItsSubtree) {
    TestTree t("t");
    const TileId a = pane(t, "a"), b = pane(t, "b"), c = pane(t, "c"), d = pane(t, "d");
    const TileId tabs = t.tiles.insert_tab_tile({a, b});
    const TileId inner = t.tiles.insert_tab_tile({d});
    // The tree is H[T[a,b], V[c, T[d]]]. Removing v also takes c, the inner group and d, and
    // returns the panes depth first: c, then d.
    const TileId v = t.tiles.insert_vertical_tile({c, inner});
    t.root = t.tiles.insert_horizontal_tile({tabs, v});

    const auto removed = t.tiles.remove(v);
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].name, "c");
    EXPECT_EQ(removed[1].name, "d");
    EXPECT_FALSE(t.tiles.contains(v));
    EXPECT_FALSE(t.tiles.contains(inner));
    EXPECT_FALSE(t.tiles.contains(d));
    EXPECT_EQ(shape(t), "H[T[*a,b]]");
    // An unknown id, or one already removed, removes nothing and returns an empty list.
    EXPECT_TRUE(t.tiles.remove(TileId{999}).empty());
    EXPECT_TRUE(t.tiles.remove(v).empty());
}

TEST(TilesStructure, ActiveTilesAreCollectedDepthFirst) {
    TestTree t("t");
    const TileId a = pane(t, "a"), b = pane(t, "b"), c = pane(t, "c"), d = pane(t, "d"), e = pane(t, "e");
    const TileId t1 = t.tiles.insert_tab_tile({a, b});
    const TileId t2 = t.tiles.insert_tab_tile({d, e});
    const TileId v = t.tiles.insert_vertical_tile({c, t2});
    t.root = t.tiles.insert_horizontal_tile({t1, v});
    // active_tiles walks depth first, listing every child of a linear container but only the
    // active tab of a group: root, t1, its active b, v, c, t2 and its active d. The deepest active
    // tile is the last one, d.
    ASSERT_TRUE(t.make_active(b));

    EXPECT_EQ(t.active_tiles(), (std::vector<TileId>{*t.root, t1, b, v, c, t2, d}));
    EXPECT_EQ(t.deepest_active_tile(), d);
    ASSERT_TRUE(t.make_active(e));
    EXPECT_EQ(t.deepest_active_tile(), e);
    EXPECT_EQ(shape(t), "H[T[a,*b],V[c,T[d,*e]]]");
    EXPECT_FALSE(t.make_active(TileId{999}));

    // A tree without a root is not visible and has no deepest active tile.
    EXPECT_TRUE(t.is_root_visible());
    t.tiles.set_visible(*t.root, false);
    EXPECT_FALSE(t.is_root_visible());
    TestTree empty("e");
    EXPECT_FALSE(empty.is_root_visible());
    EXPECT_FALSE(empty.deepest_active_tile());
}

// ---------------------------------------------------------------- simplification

TEST(TilesSimplify, Cases) {
    // Each named set turns off one pruning that the defaults do. all_on is a second preset that,
    // as the cases show, also wraps lone panes in tab groups and keeps single-pane groups.
    const SimplificationOptions defaults{};
    const SimplificationOptions all_on = SimplificationOptions::all_on();
    SimplificationOptions keep_empty_tabs;
    keep_empty_tabs.prune_empty_tabs = false;
    SimplificationOptions keep_empty_containers;
    keep_empty_containers.prune_empty_containers = false;
    SimplificationOptions keep_single;
    keep_single.prune_single_child_containers = false;
    SimplificationOptions no_join;
    no_join.join_nested_linear_containers = false;

    struct Case {
        const char* name;
        std::function<void(TestTree&)> build;
        SimplificationOptions options;
        const char* expected;
    };
    // Each case builds a tree, then simplifies and collects it with the case's options and
    // compares the printed shape.
    const std::vector<Case> cases = {
        {"empty root tab group goes", [](TestTree& t) { t.root = t.tiles.insert_tab_tile({}); }, defaults, "-"},
        {"empty root tab group kept", [](TestTree& t) { t.root = t.tiles.insert_tab_tile({}); }, keep_empty_tabs, "T[]"},
        {"empty group inside goes",
         [](TestTree& t) { t.root = t.tiles.insert_horizontal_tile({t.tiles.insert_tab_tile({}), pane(t, "a"), pane(t, "b")}); },
         defaults, "H[a,b]"},
        {"empty container goes",
         [](TestTree& t) {
             t.root = t.tiles.insert_horizontal_tile({t.tiles.insert_vertical_tile({}), pane(t, "a"), pane(t, "b")});
         },
         defaults, "H[a,b]"},
        {"empty container kept",
         [](TestTree& t) {
             t.root = t.tiles.insert_horizontal_tile({t.tiles.insert_vertical_tile({}), pane(t, "a"), pane(t, "b")});
         },
         keep_empty_containers, "H[V[],a,b]"},
        {"single pane replaces its tab group", [](TestTree& t) { t.root = t.tiles.insert_tab_tile({pane(t, "a")}); },
         defaults, "a"},
        {"single pane keeps its tab group", [](TestTree& t) { t.root = t.tiles.insert_tab_tile({pane(t, "a")}); }, all_on,
         "T[*a]"},
        {"lone pane gets a tab group", [](TestTree& t) { t.root = pane(t, "a"); }, all_on, "T[*a]"},
        {"single container replaces its tab group",
         [](TestTree& t) { t.root = t.tiles.insert_tab_tile({t.tiles.insert_horizontal_tile({pane(t, "a"), pane(t, "b")})}); },
         all_on, "H[T[*a],T[*b]]"},
        {"single child replaces its container",
         [](TestTree& t) { t.root = t.tiles.insert_vertical_tile({pane(t, "a")}); }, defaults, "a"},
        {"single child container kept", [](TestTree& t) { t.root = t.tiles.insert_vertical_tile({pane(t, "a")}); },
         keep_single, "V[a]"},
        {"tab group in tab group",
         [](TestTree& t) { t.root = t.tiles.insert_tab_tile({t.tiles.insert_tab_tile({pane(t, "a"), pane(t, "b")})}); },
         defaults, "T[*a,b]"},
        {"panes in tab groups everywhere",
         [](TestTree& t) {
             t.root = t.tiles.insert_horizontal_tile(
                 {pane(t, "a"), t.tiles.insert_vertical_tile({pane(t, "b"), pane(t, "c")})});
         },
         all_on, "H[T[*a],V[T[*b],T[*c]]]"},
        {"same direction merged",
         [](TestTree& t) {
             t.root = t.tiles.insert_horizontal_tile(
                 {pane(t, "a"), t.tiles.insert_horizontal_tile({pane(t, "b"), pane(t, "c")})});
         },
         defaults, "H[a,b,c]"},
        {"same direction kept apart",
         [](TestTree& t) {
             t.root = t.tiles.insert_horizontal_tile(
                 {pane(t, "a"), t.tiles.insert_horizontal_tile({pane(t, "b"), pane(t, "c")})});
         },
         no_join, "H[a,H[b,c]]"},
        {"other direction not merged",
         [](TestTree& t) {
             t.root = t.tiles.insert_horizontal_tile(
                 {pane(t, "a"), t.tiles.insert_vertical_tile({pane(t, "b"), pane(t, "c")})});
         },
         defaults, "H[a,V[b,c]]"},
        {"merge after pruning",
         [](TestTree& t) {
             // The V holding only inner is pruned first, leaving an H inside an H, which is then
             // joined: pruning must happen before joining for this to give H[a,b,c].
             const TileId inner = t.tiles.insert_horizontal_tile({pane(t, "b"), pane(t, "c")});
             t.root = t.tiles.insert_horizontal_tile({pane(t, "a"), t.tiles.insert_vertical_tile({inner})});
         },
         defaults, "H[a,b,c]"},
        {"missing child forgotten",
         [](TestTree& t) { t.root = t.tiles.insert_horizontal_tile({pane(t, "a"), TileId{999}, pane(t, "b")}); },
         defaults, "H[a,b]"},
        {"missing root", [](TestTree& t) { t.root = TileId{999}; }, defaults, "-"},
        {"tile listed twice kept once",
         [](TestTree& t) {
             // a appears twice among the children; simplify keeps the first one only.
             const TileId a = pane(t, "a");
             t.root = t.tiles.insert_horizontal_tile({a, pane(t, "b"), a});
         },
         defaults, "H[a,b]"},
        {"active tab repaired",
         [](TestTree& t) {
             const TileId a = pane(t, "a");
             t.root = t.tiles.insert_tab_tile({a, pane(t, "b")});
             // The active tab points at a tile that does not exist; simplify falls back to the
             // first child, a.
             t.tiles.get_container(*t.root)->tabs()->active = TileId{999};
         },
         defaults, "T[*a,b]"},
    };
    // Every case starts from a fresh tree, so ids and leftovers never carry over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestTree t("t");
        c.build(t);
        t.simplify(c.options);
        // gc drops what simplify left unreachable. The loop below checks this: every pane still in
        // the store must appear in the printed shape.
        t.gc();
        EXPECT_EQ(shape(t), c.expected);
        // Whatever is no longer reachable has been dropped.
        t.tiles.for_each_pane(
            [&](TileId, const TestPane& p) { EXPECT_NE(shape(t).find(p.name), std::string::npos) << p.name; });
        // With no root left, the store must be empty as well.
        if (!t.root) {
            EXPECT_TRUE(t.is_empty());
        }
    }
}

TEST(TilesSimplify, MergedChildrenKeepTheirPartOfTheRoom) {
    TestTree t("t");
    const TileId a = pane(t, "a"), b = pane(t, "b"), c = pane(t, "c");
    const TileId inner = t.tiles.insert_horizontal_tile({b, c});
    // Worked numbers: the outer shares give a and inner 2 each, and inner's total of 4 shares is
    // split over its 2, so b gets 2*1/4 = 0.5 and c gets 2*3/4 = 1.5. a keeps half the room, and b
    // and c keep their 1 : 3 ratio.
    t.tiles.get_container(inner)->linear()->shares.set(b, 1.0f);
    t.tiles.get_container(inner)->linear()->shares.set(c, 3.0f);
    t.root = t.tiles.insert_horizontal_tile({a, inner});
    Linear& outer = *t.tiles.get_container(*t.root)->linear();
    outer.shares.set(a, 2.0f);
    outer.shares.set(inner, 2.0f);
    t.simplify({});
    const Linear& l = *t.tiles.get_container(*t.root)->linear();
    EXPECT_EQ(l.children, (std::vector<TileId>{a, b, c}));
    EXPECT_FLOAT_EQ(l.shares.get(a), 2.0f);
    EXPECT_FLOAT_EQ(l.shares.get(b), 0.5f);
    EXPECT_FLOAT_EQ(l.shares.get(c), 1.5f);
    EXPECT_FALSE(t.tiles.contains(inner));
}

TEST(TilesSimplify, UnreachableTilesAreDropped) {
    TestTree t = TestTree::new_tabs("t", {{"a"}, {"b"}});
    // These tiles are in the store but not reached from the root; after simplify and gc only a and
    // b remain.
    const TileId stray = pane(t, "stray");
    const TileId stray_group = t.tiles.insert_tab_tile({pane(t, "stray2")});
    t.simplify(SimplificationOptions::all_on());
    t.gc();
    EXPECT_FALSE(t.tiles.contains(stray));
    EXPECT_FALSE(t.tiles.contains(stray_group));
    EXPECT_EQ(t.tiles.pane_count(), 2u);
}

// ---------------------------------------------------------------- drawing

TEST(TilesDraw, LinearChildrenFollowTheirShares) {
    UiHarness h(fast());
    TestTree t = TestTree::new_horizontal("t", {{"a"}, {"b"}});
    const TileId a = *find_pane(t, "a"), b = *find_pane(t, "b");
    // b keeps its default share of 1, so against a's 3 the widths left after one gap split 3/4 and
    // 1/4.
    t.tiles.get_container(*t.root)->linear()->shares.set(a, 3.0f);
    TestBehavior beh;
    // Three frames let the layout settle; only the last frame's records are read.
    h.frames(3, [&] { draw_in_host(t, beh); });

    ASSERT_EQ(beh.drawn.size(), 2u);
    const util::Area ra = beh.drawn["a"], rb = beh.drawn["b"];
    const float gap = beh.gap_width();
    EXPECT_NEAR(width(ra), (800.0f - gap) * 0.75f, 1.0f);
    EXPECT_NEAR(width(rb), (800.0f - gap) * 0.25f, 1.0f);
    EXPECT_FLOAT_EQ(ra.min.x, 0.0f);
    EXPECT_FLOAT_EQ(rb.max.x, 800.0f);
    EXPECT_FLOAT_EQ(height(ra), 600.0f);
    EXPECT_TRUE(beh.titles_asked.empty());  // no tab bar, no titles

    // A hidden child takes no room.
    t.tiles.set_visible(b, false);
    h.frame([&] { draw_in_host(t, beh); });
    ASSERT_EQ(beh.drawn.size(), 1u);
    EXPECT_FLOAT_EQ(width(beh.drawn["a"]), 800.0f);
}

TEST(TilesDraw, TabGroupDrawsItsBarAndOnlyTheActiveTab) {
    UiHarness h(fast());
    TestTree t = TestTree::new_tabs("t", {{"a"}, {"b"}, {"c"}});
    TestBehavior beh;
    beh.options = SimplificationOptions::all_on();
    h.frames(3, [&] { draw_in_host(t, beh); });

    ASSERT_EQ(beh.drawn.size(), 1u);
    const util::Area content = beh.drawn["a"];
    // The pane's content starts right below the bar and reaches the host's bottom.
    const float bar_h = beh.tab_bar_height();
    EXPECT_FLOAT_EQ(content.min.y, bar_h);
    EXPECT_FLOAT_EQ(content.max.y, 600.0f);
    // Every tab's title is asked, in bar order, though only a's content is drawn.
    EXPECT_EQ(beh.titles_asked, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(beh.tab_states[*find_pane(t, "a")].active);
    EXPECT_FALSE(beh.tab_states[*find_pane(t, "b")].active);
    // The bar is painted in the behaviour's colour, right of the last tab.
    const util::Area last = *t.tab_rect(*find_pane(t, "c"));
    // The strip searched runs from 5 points past the last tab to the host's right edge, within the
    // bar's height.
    EXPECT_TRUE(h.colors_in(ImVec2(last.max.x + 5, 0), ImVec2(800, bar_h)).contains(im_color(beh.bar_color)));
    // Tabs sit side by side in order.
    EXPECT_LE(t.tab_rect(*find_pane(t, "a"))->max.x, t.tab_rect(*find_pane(t, "b"))->min.x);
    EXPECT_LE(t.tab_rect(*find_pane(t, "b"))->max.x, last.min.x);
}

TEST(TilesDraw, ClickingATabSelectsIt) {
    UiHarness h(fast());
    TestTree t = TestTree::new_tabs("t", {{"a"}, {"b"}, {"c"}});
    TestBehavior beh;
    beh.options = SimplificationOptions::all_on();
    auto draw = [&] { draw_in_host(t, beh); };
    // Two frames first, so the tab rectangles exist before a click is aimed at them.
    h.frames(2, draw);
    const TileId c = *find_pane(t, "c");
    // The press lands in the next frame and is released after it, so two frames are drawn for the
    // tab to see the click.
    h.click(centre(*t.tab_rect(c)));
    h.frames(2, draw);
    EXPECT_EQ(shape(t), "T[a,b,*c]");
    EXPECT_EQ(beh.drawn.count("c"), 1u);
    EXPECT_EQ(beh.drawn.count("a"), 0u);
}

TEST(TilesDraw, OwnTabDrawingDecidesTheTabsPlaces) {
    UiHarness h(fast());
    TestTree t = TestTree::new_tabs("t", {{"a"}, {"b"}, {"c"}});
    TestBehavior beh;
    beh.options = SimplificationOptions::all_on();
    // With own tabs 50 wide, tabs sit at 0, 50 and 100, as the loop below checks.
    beh.tab_width = 50.0f;
    auto draw = [&] { draw_in_host(t, beh); };
    h.frames(2, draw);
    for (int i = 0; const char* name : {"a", "b", "c"}) {
        const util::Area r = *t.tab_rect(*find_pane(t, name));
        EXPECT_FLOAT_EQ(r.min.x, 50.0f * float(i));
        EXPECT_FLOAT_EQ(width(r), 50.0f);
        ++i;
    }
    // x = 75 lies within the second tab's span of 50 to 100.
    h.click(ImVec2(75.0f, 5.0f));  // the second tab's response
    h.frames(2, draw);
    EXPECT_EQ(shape(t), "T[a,*b,c]");
}

TEST(TilesDraw, ClosableTabsCloseThroughTheBehaviour) {
    // Every tab is closable, and on_tab_close records the id and returns true; afterwards the tab
    // is gone from the tree, as the shape shows.
    struct Closing : TestBehavior {
        std::vector<TileId> closed;
        bool is_tab_closable(const Tiles<TestPane>&, TileId) const override { return true; }
        bool on_tab_close(Tiles<TestPane>&, TileId id) override {
            closed.push_back(id);
            return true;
        }
    };
    UiHarness h(fast());
    TestTree t = TestTree::new_tabs("t", {{"a"}, {"b"}});
    Closing beh;
    beh.options = SimplificationOptions::all_on();
    auto draw = [&] { draw_in_host(t, beh); };
    h.frames(2, draw);
    const TileId a = *find_pane(t, "a");
    EXPECT_TRUE(beh.tab_states[a].closable);
    const util::Area r = *t.tab_rect(a);
    // The close button sits at the right end of the tab.
    h.mouse_move(ImVec2(r.max.x - 8.0f - ImGui::GetFontSize() / 2.0f, centre(r).y));
    h.frame(draw);
    h.click(ImVec2(r.max.x - 8.0f - ImGui::GetFontSize() / 2.0f, centre(r).y));
    h.frames(3, draw);
    EXPECT_EQ(beh.closed, std::vector<TileId>{a});
    EXPECT_EQ(shape(t), "T[*b]");
}

TEST(TilesDraw, DraggingASplitterMovesTheRoom) {
    struct Case {
        bool horizontal;
        float move;          // pointer travel along the axis
        float expect_first;  // the first child's size afterwards
    };
    // With a 4 point gap, halves are (800 - 4) / 2 = 398 and (600 - 4) / 2 = 298. The far moves
    // clamp at 32: -1000 leaves the first child 32, and +1000 leaves the second 32, so the first
    // is 600 - 4 - 32 = 564.
    const float gap = 4.0f;
    const float half = (800.0f - gap) / 2.0f;
    const float vhalf = (600.0f - gap) / 2.0f;
    for (const Case& c : {Case{true, 100.0f, half + 100.0f}, Case{true, -1000.0f, 32.0f}, Case{false, 50.0f, vhalf + 50.0f},
                          Case{false, 1000.0f, 600.0f - gap - 32.0f}}) {
        SCOPED_TRACE(std::to_string(c.horizontal) + " " + std::to_string(c.move));
        UiHarness h(fast());
        TestTree t = c.horizontal ? TestTree::new_horizontal("t", {{"a"}, {"b"}})
                                  : TestTree::new_vertical("t", {{"a"}, {"b"}});
        TestBehavior beh;
        auto draw = [&] { draw_in_host(t, beh); };
        h.frames(2, draw);
        const util::Area a = beh.drawn["a"];
        // The grip is the middle of the gap right of a, or below it for vertical splits.
        const ImVec2 grip = c.horizontal ? ImVec2(a.max.x + gap / 2.0f, 300.0f) : ImVec2(400.0f, a.max.y + gap / 2.0f);
        h.mouse_move(grip);
        h.frame(draw);
        // The press gets a frame of its own over the grip before any motion, then the pointer
        // travels in four quarter steps with one frame each: 25, 50, 75, 100 for a move of 100.
        h.mouse_down();
        h.frame(draw);
        for (int step = 1; step <= 4; ++step) {
            const float d = c.move * float(step) / 4.0f;
            h.mouse_move(c.horizontal ? ImVec2(grip.x + d, grip.y) : ImVec2(grip.x, grip.y + d));
            h.frame(draw);
        }
        h.mouse_up();
        h.frames(2, draw);
        const util::Area after = beh.drawn["a"];
        EXPECT_NEAR(c.horizontal ? width(after) : height(after), c.expect_first, 1.0f);
        const Linear& l = *t.tiles.get_container(*t.root)->linear();
        // After a drag, the two shares are no longer equal.
        EXPECT_NE(l.shares.get(*find_pane(t, "a")), l.shares.get(*find_pane(t, "b")));
    }
}

TEST(TilesDraw, DraggingATabMovesOrSplits) {
    // Two groups side by side: [a b] | [c]. `b` is dragged and dropped where each case says.
    struct Case {
        const char* name;
        std::function<ImVec2(const TestTree&)> drop_at;
        const char* expected;
    };
    // The content rectangle the tree kept for the pane in the last frame.
    auto content_of = [](const TestTree& t, const char* name) { return *t.tile_rect(*find_pane(t, name)); };
    const std::vector<Case> cases = {
        {"onto the other tab bar",
         [](const TestTree& t) {
             // Past the end of c's tab on its bar: b joins c's group as its last, active tab.
             const util::Area c = *t.tab_rect(*find_pane(t, "c"));
             return ImVec2(c.max.x + 20.0f, centre(c).y);
         },
         "H[T[*a],T[c,*b]]"},
        {"before the other group's tab",
         [](const TestTree& t) {
             // Over the left end of c's tab: b is inserted before c.
             const util::Area c = *t.tab_rect(*find_pane(t, "c"));
             return ImVec2(c.min.x + 2.0f, centre(c).y);
         },
         "H[T[*a],T[*b,c]]"},
        {"onto the other pane's middle", [&](const TestTree& t) { return centre(content_of(t, "c")); },
         "H[T[*a],T[c,*b]]"},
        {"onto the other pane's right edge",
         [&](const TestTree& t) {
             // Near the right edge of c's content: b gets a new group right of c's, inside the
             // outer H.
             const util::Area r = content_of(t, "c");
             return ImVec2(r.max.x - 5.0f, centre(r).y);
         },
         "H[T[*a],T[*c],T[*b]]"},
        {"onto the other pane's bottom edge",
         [&](const TestTree& t) {
             // Near the bottom edge: c's place becomes a V with c above b.
             const util::Area r = content_of(t, "c");
             return ImVec2(centre(r).x, r.max.y - 5.0f);
         },
         "H[T[*a],V[T[*c],T[*b]]]"},
        {"onto its own group's left edge",
         [&](const TestTree& t) {
             // Near the left edge of its own group: b leaves [a b] and gets a group of its own to
             // the left.
             const util::Area r = content_of(t, "b");
             return ImVec2(r.min.x + 5.0f, centre(r).y);
         },
         "H[T[*b],T[*a],T[*c]]"},
        {"outside the tree", [](const TestTree&) { return ImVec2(-50.0f, -50.0f); }, "H[T[a,*b],T[*c]]"},
    };
    // A new harness and tree per case, so no drag or scroll state carries over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiHarness h(fast());
        TestTree t("t");
        const TileId a = pane(t, "a"), b = pane(t, "b"), cc = pane(t, "c");
        t.root = t.tiles.insert_horizontal_tile({t.tiles.insert_tab_tile({a, b}), t.tiles.insert_tab_tile({cc})});
        t.make_active(b);
        TestBehavior beh;
        beh.options = SimplificationOptions::all_on();
        auto draw = [&] { draw_in_host(t, beh); };
        h.frames(2, draw);

        // The press is on b's tab; the drag is only reported after the pointer has moved 30 points
        // down and right in a later frame.
        const ImVec2 start = centre(*t.tab_rect(b));
        h.mouse_move(start);
        h.frame(draw);
        h.mouse_down();
        h.frame(draw);
        h.mouse_move(ImVec2(start.x + 30.0f, start.y + 30.0f));
        h.frame(draw);
        ASSERT_EQ(t.dragged_tile(), b);
        const ImVec2 drop = c.drop_at(t);
        h.mouse_move(drop);
        // Two frames at the drop point before the release, so the preview is drawn where it is
        // checked.
        h.frames(2, draw);
        EXPECT_TRUE(beh.tab_states[b].is_being_dragged);
        // The point (-50, -50) lies outside the host: no preview is checked there, and releasing
        // leaves the tree as it was.
        if (drop.x >= 0) {
            // The preview shows where the tab would go.
            EXPECT_TRUE(h.colors_in(ImVec2(0, 0), kHostSize).contains(im_color(beh.preview_color)));
        }
        h.mouse_up();
        h.frames(2, draw);
        // Releasing the button ends the drag.
        EXPECT_FALSE(t.dragged_tile());
        EXPECT_EQ(shape(t), c.expected);
    }
}

TEST(TilesDraw, DraggingTheLastTabAwayRemovesItsGroup) {
    UiHarness h(fast());
    TestTree t("t");
    const TileId a = pane(t, "a"), c = pane(t, "c");
    // Two groups of one pane each: H[T[a],T[c]].
    t.root = t.tiles.insert_horizontal_tile({t.tiles.insert_tab_tile({a}), t.tiles.insert_tab_tile({c})});
    TestBehavior beh;
    beh.options = SimplificationOptions::all_on();
    auto draw = [&] { draw_in_host(t, beh); };
    h.frames(2, draw);
    const ImVec2 start = centre(*t.tab_rect(c));
    h.mouse_move(start);
    h.frame(draw);
    h.mouse_down();
    h.frame(draw);
    // A 30 point move starts the drag before the pointer goes to a's bar.
    h.mouse_move(ImVec2(start.x - 30.0f, start.y));
    h.frame(draw);
    const util::Area bar_a = *t.tab_rect(a);
    h.mouse_move(ImVec2(bar_a.max.x + 20.0f, centre(bar_a).y));
    h.frame(draw);
    h.mouse_up();
    h.frames(2, draw);
    // c's group, left empty, is pruned, and the H holding a single child is replaced by that
    // child.
    EXPECT_EQ(shape(t), "T[a,*c]");
}

TEST(TilesDraw, RemovingTilesWhileDrawing) {
    struct Case {
        const char* name;
        // Acts once, while the tab `at` is drawn; gets the tree and the removed panes.
        const char* at;
        // Called with the tree, the live store and the list that collects the removed panes.
        std::function<void(TestTree&, Tiles<TestPane>&, std::vector<TestPane>&)> act;
        const char* expected;
        size_t removed;
    };
    const std::vector<Case> cases = {
        {"close all", "b",
         [](TestTree&, Tiles<TestPane>& tiles, std::vector<TestPane>& out) {
             // Removing a container also returns the panes inside it, and ids already removed with
             // it return nothing, so each pane is collected once: 3 in all.
             for (TileId id : tiles.ids())
                 for (TestPane& p : tiles.remove(id)) out.push_back(std::move(p));
         },
         "-", 3},
        {"close others", "a",
         [](TestTree& t, Tiles<TestPane>& tiles, std::vector<TestPane>& out) {
             const TileId keep = *find_pane(t, "b");
             // Every pane except b is removed.
             for (TileId id : tiles.pane_ids())
                 if (id != keep)
                     for (TestPane& p : tiles.remove(id)) out.push_back(std::move(p));
         },
         "T[*b]", 2},
        {"close the tab being drawn", "a",
         [](TestTree&, Tiles<TestPane>& tiles, std::vector<TestPane>& out) {
             // Id 1 is a, the first pane inserted, removed while its own tab is being drawn.
             for (TestPane& p : tiles.remove(TileId{1})) out.push_back(std::move(p));
         },
         "T[*b,c]", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiHarness h(fast());
        TestTree t = TestTree::new_tabs("t", {{"a"}, {"b"}, {"c"}});
        TestBehavior beh;
        beh.options = SimplificationOptions::all_on();
        std::vector<TestPane> removed;
        bool done = false;
        // frame counts completed frames, so the hook waits for the third frame, by which the
        // layout is settled; done makes it act only once.
        int frame = 0;
        beh.on_tab = [&](Tiles<TestPane>& tiles, TileId id) {
            // get_pane is null for a container or an id removed earlier in this frame, so only a
            // pane whose name is `at` triggers the action.
            if (done || frame < 2 || tiles.get_pane(id) == nullptr || tiles.get_pane(id)->name != c.at) return;
            done = true;
            c.act(t, tiles, removed);
        };
        // Four frames: the third acts and the fourth draws the result.
        h.frames(4, [&] {
            draw_in_host(t, beh);
            ++frame;
        });
        EXPECT_TRUE(done);
        EXPECT_EQ(removed.size(), c.removed);
        EXPECT_EQ(shape(t), c.expected);
        // An empty tree keeps no tiles either.
        if (!t.root) {
            EXPECT_TRUE(t.is_empty());
        }
    }
}

TEST(TilesDraw, TwoGroupsCloseOthersLeavesOneTab) {
    UiHarness h(fast());
    TestTree t("t");
    const TileId a = pane(t, "a"), b = pane(t, "b"), c = pane(t, "c");
    t.root = t.tiles.insert_horizontal_tile({t.tiles.insert_tab_tile({a, b}), t.tiles.insert_tab_tile({c})});
    TestBehavior beh;
    beh.options = SimplificationOptions::all_on();
    bool done = false;
    // While b's tab is drawn, a from its own group and c from the other group are removed.
    beh.on_tab = [&](Tiles<TestPane>& tiles, TileId id) {
        if (done || id != b) return;
        done = true;
        for (TileId p : tiles.pane_ids())
            if (p != b) tiles.remove(p);
    };
    h.frames(3, [&] { draw_in_host(t, beh); });
    EXPECT_EQ(shape(t), "T[*b]");
    // Two tiles remain: the tab group and b.
    EXPECT_EQ(t.tiles.size(), 2u);
}

TEST(TilesDraw, PaneRemovingAnotherPaneMidLayout) {
    UiHarness h(fast());
    TestTree t = TestTree::new_horizontal("t", {{"a"}, {"b"}, {"c"}});
    TestBehavior beh;
    const TileId a = *find_pane(t, "a"), c = *find_pane(t, "c");
    bool done = false;
    // c comes after a in the layout, so it is removed before its turn to be drawn.
    beh.on_pane = [&](TileId id) {
        if (id == a && !done) {
            done = true;
            t.tiles.remove(c);
        }
    };
    h.frame([&] { draw_in_host(t, beh); });
    // The frame in which c was removed does not draw it.
    EXPECT_EQ(beh.drawn.count("c"), 0u);
    h.frame([&] { draw_in_host(t, beh); });
    EXPECT_EQ(shape(t), "H[a,b]");
    // In the next frame a and b split the width equally.
    EXPECT_NEAR(width(beh.drawn["a"]), width(beh.drawn["b"]), 1.0f);
}

TEST(TilesDraw, TinyAndBrokenAreasDrawNothingBroken) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Zero size, 1 x 1, 3 points wide, 3 points tall, 30 x 30, min past max, a NaN corner, and the
    // full host. Every pane drawn must be at least 1 x 1.
    const std::vector<util::Area> areas = {
        {ImVec2(0, 0), ImVec2(0, 0)},      {ImVec2(10, 10), ImVec2(11, 11)}, {ImVec2(10, 10), ImVec2(13, 200)},
        {ImVec2(10, 10), ImVec2(300, 13)}, {ImVec2(10, 10), ImVec2(40, 40)}, {ImVec2(100, 100), ImVec2(50, 50)},
        {ImVec2(nan, 0), ImVec2(100, 100)}, {ImVec2(0, 0), ImVec2(800, 600)},
    };
    for (const SimplificationOptions& options : {SimplificationOptions{}, SimplificationOptions::all_on()}) {
        for (const util::Area& area : areas) {
            SCOPED_TRACE(std::to_string(area.max.x - area.min.x) + "x" + std::to_string(area.max.y - area.min.y));
            UiHarness h(fast());
            TestTree t("t");
            // A five-cell grid under c in a V, beside a tab group of a and b.
            const TileId grid =
                t.tiles.insert_grid_tile({pane(t, "d"), pane(t, "e"), pane(t, "f"), pane(t, "g"), pane(t, "h")});
            const TileId v = t.tiles.insert_vertical_tile({pane(t, "c"), grid});
            t.root = t.tiles.insert_horizontal_tile({t.tiles.insert_tab_tile({pane(t, "a"), pane(t, "b")}), v});
            TestBehavior beh;
            beh.options = options;
            size_t panes_drawn = 0;
            h.frames(3, [&] {
                draw_in_host(t, beh, area);
                for (const auto& [name, r] : beh.drawn) {
                    EXPECT_GE(width(r), 1.0f) << name;
                    EXPECT_GE(height(r), 1.0f) << name;
                }
                panes_drawn = beh.drawn.size();
            });
            // Only at full size are all seven panes expected; d must lie left of e and above g.
            if (width(area) >= 800.0f) {
                EXPECT_EQ(panes_drawn, 7u);  // a, c and the five grid cells
                // Grid cells do not overlap.
                const util::Area d = beh.drawn["d"], e = beh.drawn["e"], g = beh.drawn["g"];
                EXPECT_LE(d.max.x, e.min.x);
                EXPECT_LE(d.max.y, g.min.y);
            }
        }
    }
}

TEST(TilesDraw, NestedTreesWithTheSameIdDrawTheirOwnPanes) {
    UiHarness h(fast());
    // Both trees use the id "sidebar"; the test checks that each draws and works on its own panes.
    TestTree outer = TestTree::new_tabs("sidebar", {{"x"}, {"y"}});
    TestTree inner = TestTree::new_horizontal("sidebar", {{"in1"}, {"in2"}});
    TestBehavior inner_beh;
    struct Outer : TestBehavior {
        TestTree* inner = nullptr;
        TestBehavior* inner_beh = nullptr;
        // Pane x hosts the inner tree inset by 4 on each side, and the inner records are cleared
        // each time it is drawn.
        PaneAction pane_ui(const util::Area& area, TileId id, TestPane& p) override {
            TestBehavior::pane_ui(area, id, p);
            if (p.name == "x") {
                inner_beh->new_frame();
                inner->ui(*inner_beh, shrink(area, 4.0f));
            }
            return PaneAction::None;
        }
    } outer_beh;
    outer_beh.inner = &inner;
    outer_beh.inner_beh = &inner_beh;
    outer_beh.options = SimplificationOptions::all_on();
    auto draw = [&] { draw_in_host(outer, outer_beh); };
    h.frames(3, draw);
    ASSERT_EQ(inner_beh.drawn.size(), 2u);
    const util::Area x = outer_beh.drawn["x"];
    // The inner tree's panes reach from 4 points inside x's left edge to 4 points inside its
    // right.
    EXPECT_FLOAT_EQ(inner_beh.drawn["in1"].min.x, x.min.x + 4.0f);
    EXPECT_FLOAT_EQ(inner_beh.drawn["in2"].max.x, x.max.x - 4.0f);
    // The inner splitter still works inside the outer pane.
    const ImVec2 grip(inner_beh.drawn["in1"].max.x + 2.0f, 300.0f);
    h.mouse_move(grip);
    h.frame(draw);
    h.mouse_down();
    h.frame(draw);
    h.mouse_move(ImVec2(grip.x - 60.0f, grip.y));
    h.frame(draw);
    h.mouse_up();
    h.frame(draw);
    // Dragging 60 points left takes 60 from in1 and gives 60 to in2, so in1 ends more than 100
    // narrower.
    EXPECT_LT(width(inner_beh.drawn["in1"]), width(inner_beh.drawn["in2"]) - 100.0f);
}

TEST(TilesStructure, MoveOnlyPanesComeBackOnRemoval) {
    using Owned = std::unique_ptr<std::string>;
    // Panes that can only be moved, to show the tree never copies them.
    std::vector<Owned> panes;
    panes.push_back(std::make_unique<std::string>("a"));
    panes.push_back(std::make_unique<std::string>("b"));
    Tree<Owned> made = Tree<Owned>::new_tabs("logs", std::move(panes));
    // The root id stays valid after the tree is moved.
    Tree<Owned> t = std::move(made);
    const TileId root = *t.root;
    // The inserted pane becomes the group's active tab and so the deepest active tile.
    const auto c = t.tiles.insert_pane_into(root, std::make_unique<std::string>("c"));
    ASSERT_TRUE(c);
    EXPECT_EQ(t.deepest_active_tile(), *c);
    // Removing the root group returns all three panes in bar order a, b, c, and leaves the tree
    // empty.
    auto removed = t.tiles.remove(root);
    ASSERT_EQ(removed.size(), 3u);
    EXPECT_EQ(*removed[0], "a");
    EXPECT_EQ(*removed[2], "c");
    EXPECT_TRUE(t.is_empty());
}

TEST(TilesDraw, ManyTabsScrollAndTheSelectedOneComesIntoView) {
    UiHarness h(fast());
    std::vector<TestPane> panes;
    for (int i = 0; i < 30; ++i) panes.push_back({"p" + std::to_string(i)});
    TestTree t = TestTree::new_tabs("t", std::move(panes));
    TestBehavior beh;
    beh.options = SimplificationOptions::all_on();
    beh.tab_width = 50.0f;  // 1500 points of tabs in an 800 point bar
    auto draw = [&] { draw_in_host(t, beh); };
    h.frames(2, draw);
    const TileId first = *find_pane(t, "p0"), last = *find_pane(t, "p29");
    // Before any scrolling, the first tab starts at the bar's left edge.
    EXPECT_FLOAT_EQ(t.tab_rect(first)->min.x, 0.0f);

    h.mouse_move(ImVec2(400.0f, 5.0f));
    // The expected -150 after a wheel of -5 is 30 points of scroll for each unit of wheel.
    h.wheel(-5.0f);
    h.frames(2, draw);
    EXPECT_FLOAT_EQ(t.tab_rect(first)->min.x, -150.0f);
    // No further than the last tab, which ends where the button that lists the tabs begins.
    h.wheel(-100.0f);
    h.frames(2, draw);
    // The button listing the tabs sits at the bar's right end, and scrolling stops where the last
    // tab ends at the button's left.
    const std::optional<util::Area> list = t.tab_list_button_rect(*t.root);
    ASSERT_TRUE(list);
    EXPECT_FLOAT_EQ(list->max.x, 800.0f);
    EXPECT_FLOAT_EQ(t.tab_rect(last)->max.x, list->min.x);
    // Scrolling back stops at the start: the first tab returns to 0 and goes no further.
    h.wheel(100.0f);
    h.frames(2, draw);
    EXPECT_FLOAT_EQ(t.tab_rect(first)->min.x, 0.0f);

    // Making the last tab active scrolls it between the bar's left edge and the list button within
    // the following frames.
    ASSERT_TRUE(t.make_active(last));
    h.frames(3, draw);
    EXPECT_LE(t.tab_rect(last)->max.x, list->min.x);
    EXPECT_GE(t.tab_rect(last)->min.x, 0.0f);
}

// Tabs wider than their bar: a button at its end lists every tab, and a tab picked there becomes
// the active one, scrolled into view, whichever side of the bar it lay off. Tabs that fit have no
// such button.
TEST(TilesDraw, EveryTabIsAClickAwayInTheListOfTabs) {
    UiHarness h(fast());
    TestBehavior beh;
    beh.options = SimplificationOptions::all_on();
    beh.tab_width = 100.0f;
    {
        // Three tabs of 100 fit in 800 points, so no list button is drawn.
        TestTree few = TestTree::new_tabs("few", {{"a"}, {"b"}, {"c"}});
        h.frames(3, [&] { draw_in_host(few, beh); });
        EXPECT_FALSE(few.tab_list_button_rect(*few.root));
    }
    std::vector<TestPane> panes;
    for (int i = 0; i < 50; ++i) panes.push_back({"p" + std::to_string(i)});
    TestTree t = TestTree::new_tabs("t", std::move(panes));
    auto draw = [&] { draw_in_host(t, beh); };
    h.frames(2, draw);
    const std::optional<util::Area> list = t.tab_list_button_rect(*t.root);
    ASSERT_TRUE(list);
    // The active tab of the root group.
    const auto active = [&] { return t.tiles.get_container(*t.root)->tabs()->active; };
    // In view means the tab lies wholly between the bar's left edge and the list button.
    const auto in_view = [&](TileId id) {
        const std::optional<util::Area> r = t.tab_rect(id);
        return r && r->min.x >= 0.0f && r->max.x <= list->min.x;
    };
    // Opens the list with its button, waits three frames for the list to appear, then clicks the
    // item; false when the pane is not listed.
    const auto pick = [&](const std::string& name) {
        h.click(centre(*list));
        h.frames(3, draw);
        const std::optional<util::Area> item = t.tab_list_item_rect(*find_pane(t, name));
        if (!item) return false;
        h.click(centre(*item));
        h.frames(4, draw);
        return true;
    };

    // The list holds every tab, in the bar's order.
    h.click(centre(*list));
    h.frames(3, draw);
    float y = -1.0f;
    for (int i = 0; i < 50; ++i) {
        const std::optional<util::Area> item = t.tab_list_item_rect(*find_pane(t, "p" + std::to_string(i)));
        ASSERT_TRUE(item) << i;
        EXPECT_GT(item->min.y, y) << i;
        y = item->min.y;
    }
    h.click(ImVec2(400.0f, 500.0f));  // closes it
    h.frames(3, draw);
    // Once the list is closed, no item rectangle is kept.
    EXPECT_FALSE(t.tab_list_item_rect(*find_pane(t, "p0")));

    // Off the right end of the bar.
    const TileId p10 = *find_pane(t, "p10");
    // With 100 point tabs unscrolled, p10 spans 1000 to 1100, beyond the 800 point bar.
    ASSERT_FALSE(in_view(p10));
    ASSERT_TRUE(pick("p10"));
    EXPECT_EQ(active(), p10);
    EXPECT_TRUE(in_view(p10));

    // Off the left end, once the bar has scrolled to its end.
    h.mouse_move(ImVec2(200.0f, 5.0f));
    h.wheel(-1000.0f);
    h.frames(2, draw);
    const TileId p3 = *find_pane(t, "p3");
    ASSERT_FALSE(in_view(p3));
    ASSERT_TRUE(pick("p3"));
    EXPECT_EQ(active(), p3);
    EXPECT_TRUE(in_view(p3));
}

TEST(TilesDraw, APaneCanStartItsOwnDrag) {
    // Answers DragStarted for pane b only while grab is set.
    struct Grabby : TestBehavior {
        bool grab = false;
        PaneAction pane_ui(const util::Area& area, TileId id, TestPane& p) override {
            TestBehavior::pane_ui(area, id, p);
            return grab && p.name == "b" ? PaneAction::DragStarted : PaneAction::None;
        }
    };
    UiHarness h(fast());
    TestTree t("t");
    const TileId a = pane(t, "a"), b = pane(t, "b");
    t.root = t.tiles.insert_vertical_tile({a, b});
    Grabby beh;
    auto draw = [&] { draw_in_host(t, beh); };
    h.frames(2, draw);
    const util::Area ra = *t.tile_rect(a);
    h.mouse_move(centre(*t.tile_rect(b)));
    // The press and grab are set for the same single frame, so pane b starts the drag itself, with
    // no tab involved.
    h.mouse_down();
    beh.grab = true;
    h.frame(draw);
    beh.grab = false;
    EXPECT_EQ(t.dragged_tile(), b);
    // Dropped on the middle of a pane outside any tab group: the two share a new one.
    h.mouse_move(centre(ra));
    h.frame(draw);
    h.mouse_up();
    h.frames(2, draw);
    // b joins a's new group, the V left with one child is pruned, and the two-tab group stays.
    EXPECT_EQ(shape(t), "T[a,*b]");
}

// A removed pane's child window, the windows inside it and their tables give ImGui's memory of
// them back when a tree is drawn in a later frame: not in the frame that still drew them.
TEST(TilesDraw, ARemovedPanesWindowsGiveTheirMemoryBack) {
    UiHarness h(fast());
    TestTree t = TestTree::new_horizontal("t", {{"a"}, {"b"}, {"c"}});
    TestBehavior beh;
    // The window each pane drew into (the current window inside pane_ui) and the id of its table.
    std::map<std::string, ImGuiWindow*> windows;
    std::map<std::string, ImGuiID> tables;
    std::optional<TileId> remove_while_drawn;
    beh.on_pane = [&](TileId id) {
        const std::string name = t.tiles.get_pane(id)->name;
        windows[name] = ImGui::GetCurrentWindow();
        // A table in a child window of its own (it scrolls), with enough rows to fill buffers.
        if (ImGui::BeginTable("rows", 2, ImGuiTableFlags_ScrollY)) {
            tables[name] = ImGui::GetCurrentTable()->ID;
            for (int r = 0; r < 200; ++r) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::Text("row %d", r);
                ImGui::TableNextColumn();
                ImGui::TextUnformatted("some text in the second column");
            }
            ImGui::EndTable();
        }
        // Lets the second half remove a pane from inside its own pane_ui.
        if (remove_while_drawn == id) t.tiles.remove(id);
    };
    auto draw = [&] { draw_in_host(t, beh); };
    h.frames(3, draw);
    ASSERT_EQ(tables.size(), 3u);
    // Released means the window is compacted, its draw list's vertex buffer is freed, and ImGui no
    // longer finds the table.
    auto released = [&](const std::string& name) {
        return windows[name]->MemoryCompacted && windows[name]->DrawList->VtxBuffer.Capacity == 0 &&
               ImGui::TableFindByID(tables[name]) == nullptr;
    };
    for (const char* n : {"a", "b", "c"}) ASSERT_FALSE(released(n)) << n;

    // Removed between frames: gone at the next frame's drawing. (Other tests' contexts may have
    // left windows of their own in the list.)
    const size_t others = window_memory::pending();
    // Removing a queues one entry; the last one unreleased() lists is a's, a weak pointer that
    // expires once the next draw gives the memory back.
    t.tiles.remove(*find_pane(t, "a"));
    ASSERT_EQ(window_memory::pending(), others + 1);
    const std::weak_ptr<const void> a_unreleased = window_memory::unreleased().back();
    EXPECT_FALSE(a_unreleased.expired());
    h.frames(1, draw);
    EXPECT_TRUE(released("a"));
    EXPECT_TRUE(a_unreleased.expired());
    EXPECT_EQ(window_memory::pending(), others);

    // Removed while the frame draws it: kept through that frame, gone in the next.
    remove_while_drawn = *find_pane(t, "b");
    // b is removed while it is drawn: its memory is kept through this frame and one more entry is
    // pending.
    h.frames(1, draw);
    EXPECT_FALSE(released("b"));
    EXPECT_EQ(window_memory::pending(), others + 1);
    // The following frame gives b's memory back and empties the queue again.
    h.frames(1, draw);
    EXPECT_TRUE(released("b"));
    EXPECT_FALSE(released("c")) << "the pane left is drawn as before";
    EXPECT_EQ(window_memory::pending(), others);
}
