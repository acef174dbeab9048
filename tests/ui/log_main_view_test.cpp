// The workspace on headless ImGui: bus requests that open log tabs, every way of closing them (each
// closed view gets on_close exactly once), the empty state, the side bar and the look of a tab.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app/config.hpp"
#include "core/runtime/system/memory_return.hpp"
#include "failing_kube_svc.hpp"
#include "fake_kube_svc.hpp"
#include "log_capture.hpp"
#include "test_support.hpp"
#include "ui/shell/item_probe.hpp"
#include "ui/workspace/log_main_view.hpp"
#include "ui_harness.hpp"
#include "ui/shell/util_ui.hpp"

using namespace corvane;
using corvane::testing::im_color;
using corvane::testing::UiHarness;
using keys::Key;
using keys::Mods;
using tiles::TileId;

namespace {

// A tab's view that counts how often it is closed, by title.
class CountingView final : public AppView {
public:
    CountingView(std::string title, std::map<std::string, int>& closes, std::optional<std::string> details = {})
        : title_(std::move(title)), closes_(closes), details_(std::move(details)) {}
    void show(const util::Area&, AppCtx&) override {}
    std::string title() const override { return title_; }
    std::optional<RichText> details() const override {
        if (!details_) return std::nullopt;
        return RichText::plain(*details_);
    }
    void on_close(AppCtx&) override { ++closes_[title_]; }
    void poll_background(AppCtx&) override { ++polls; }
    int polls = 0;

private:
    std::string title_;
    std::map<std::string, int>& closes_;
    std::optional<std::string> details_;
};

struct Workspace {
    UiHarness h;
    AppCtx ctx;
    LogMainView view;
    std::map<std::string, int> closes;
    file_dialog::Choice chosen = std::optional<std::string>();  // what the file chooser answers
    int choosers = 0;

    explicit Workspace(bool demo = false, UiHarness::Options options = {.fonts = false})
        : h(options),
          ctx(std::make_shared<AppConfig>(AppConfig::default_()), std::make_unique<corvane::testing::FailingKubeSvc>()),
          view(ctx, demo) {
        view.pick_file = [this] {
            ++choosers;
            return chosen;
        };
    }

    void frames(int n = 1) {
        h.frames(n, [&] { view.show({}, ctx); });
    }
    // Text is drawn in the middle of the log area: the heading of the empty workspace.
    bool heading_shown() {
        ImGuiWindow* central = window("##central");
        if (central == nullptr) return false;
        const ImVec2 mid(central->Pos.x + central->Size.x / 2.0f, central->Pos.y + central->Size.y / 2.0f);
        return h.colors_in(ImVec2(mid.x - 80.0f, mid.y - 15.0f), ImVec2(mid.x + 80.0f, mid.y + 15.0f))
            .contains(ImGui::GetColorU32(ImGuiCol_Text));
    }
    void add(const std::string& title, std::optional<std::string> details = {}) {
        view.add_log_pane(std::make_unique<CountingView>(title, closes, std::move(details)));
    }
    void press(Key k, Mods m = Mods::ctrl_only()) {
        h.press(k, m);
        frames(2);
    }

    std::string title_of(TileId id) {
        const LogPane* p = view.logs_tree.tiles.get_pane(id);
        return p && p->view ? p->view->title() : "";
    }
    std::optional<TileId> find(const std::string& title) {
        std::optional<TileId> out;
        view.logs_tree.tiles.for_each_pane([&](TileId id, const LogPane& p) {
            if (p.view && p.view->title() == title) out = id;
        });
        return out;
    }
    // Titles of all tabs, in the order of their groups.
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        auto walk = [&](auto& self, TileId id) -> void {
            if (view.logs_tree.tiles.is_pane(id)) out.push_back(title_of(id));
            if (const tiles::Container* c = view.logs_tree.tiles.get_container(id))
                for (TileId ch : c->children()) self(self, ch);
        };
        if (view.logs_tree.root) walk(walk, *view.logs_tree.root);
        return out;
    }
    std::string active() {
        auto t = view.logs_tree.deepest_active_tile();
        return t ? title_of(*t) : "";
    }
    util::Area tab(const std::string& title) {
        auto id = find(title);
        EXPECT_TRUE(id) << title;
        auto r = id ? view.logs_tree.tab_rect(*id) : std::nullopt;
        EXPECT_TRUE(r) << title;
        return r.value_or(util::Area{});
    }
    // The close slot of a tab: its right edge 8 points in from the tab's, at least 6 points wide.
    ImVec2 close_slot(const std::string& title) {
        const util::Area r = tab(title);
        return ImVec2(r.max.x - 8.0f - 3.0f, (r.min.y + r.max.y) / 2.0f);
    }
    // Opens a tab's context menu and clicks its `n`th entry (0: "Close all", 1: "Close others").
    void tab_menu(const std::string& title, int n) {
        const util::Area r = tab(title);
        h.click(ImVec2(r.min.x + 10.0f, (r.min.y + r.max.y) / 2.0f), 1);
        frames(3);
        ImGui::SetCurrentContext(h.context());
        ASSERT_FALSE(GImGui->OpenPopupStack.empty());
        ImGuiWindow* menu = GImGui->OpenPopupStack.back().Window;
        ASSERT_TRUE(menu != nullptr && menu->Active);
        const float font = menu->CalcFontSize(), spacing = GImGui->Style.ItemSpacing.y;
        h.click(ImVec2(menu->ContentRegionRect.Min.x + 10.0f,
                       menu->ContentRegionRect.Min.y + float(n) * (font + spacing) + font / 2.0f));
        frames(2);
    }
    ImGuiWindow* window(const char* name) {
        ImGui::SetCurrentContext(h.context());
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w != nullptr && w->Active ? w : nullptr;
    }
    // Clicks the `n`th title of the menu bar (0: File, 1: View, 2: Help), found by pointing along
    // the bar.
    void click_menu(int n) {
        ImGuiWindow* bar = window("##MainMenuBar");
        ASSERT_NE(bar, nullptr);
        const float y = bar->Pos.y + bar->Size.y / 2.0f;
        std::vector<std::pair<ImGuiID, std::pair<float, float>>> titles;
        for (float x = bar->Pos.x + 1.0f; x < bar->Pos.x + 300.0f; x += 2.0f) {
            h.mouse_move(ImVec2(x, y));
            frames(1);
            const ImGuiID id = GImGui->HoveredId;
            if (id == 0) continue;
            if (titles.empty() || titles.back().first != id) titles.push_back({id, {x, x}});
            titles.back().second.second = x;
        }
        ASSERT_GT(titles.size(), size_t(n));
        const auto [from, to] = titles[size_t(n)].second;
        h.click(ImVec2((from + to) / 2.0f, y));
        frames(2);
    }
    // The rectangle of row `n` of the innermost open menu, after its first entry (a spacer): the
    // menu's width, the row's height with half the spacing around it.
    util::Area menu_row(int n) {
        ImGui::SetCurrentContext(h.context());
        EXPECT_FALSE(GImGui->OpenPopupStack.empty());
        if (GImGui->OpenPopupStack.empty()) return {};
        const ImGuiWindow* menu = GImGui->OpenPopupStack.back().Window;
        const float font = menu->CalcFontSize(), spacing = GImGui->Style.ItemSpacing.y;
        const float top = menu->ContentRegionRect.Min.y + spacing + float(n) * (font + spacing);
        return {ImVec2(menu->Pos.x, top - spacing / 2.0f), ImVec2(menu->Pos.x + menu->Size.x, top + font + spacing / 2.0f)};
    }
    void click_row(int n) {
        const util::Area r = menu_row(n);
        h.click(ImVec2(r.min.x + 15.0f, (r.min.y + r.max.y) / 2.0f));
        frames(2);
    }
};

LoadPodsData pods_request() {
    LoadPodsData d;
    PodData p;
    p.name = "web-7d9f8c6b5-x2k4p";
    p.namespace_ = "default";
    p.containers = {"web"};
    d.pods = {p};
    d.since_seconds = 1800;
    d.kube_context = "dev";
    return d;
}

}  // namespace

TEST(LogMainView, SubscribesTheSideBarListsThenItself) {
    Workspace w;
    EXPECT_EQ(w.view.subscription_id(), 3u);
    EXPECT_EQ(w.ctx.next_id, 3u);
    EXPECT_EQ(w.ctx.subscribers.size(), 3u);
    EXPECT_FALSE(w.view.sidebar_available);  // no kubeconfig, no demo
    EXPECT_TRUE(w.view.show_sidebar);
}

// Without a kubeconfig that can be read the side bar is not offered, and the empty window says
// which file was read (or that none was found) and why, and that log files can still be opened.
// The log says it once.
TEST(LogMainView, WithoutAReadableKubeconfigTheEmptyWindowSaysWhy) {
    namespace fs = std::filesystem;
    const fs::path dir = corvane::testing::test_home() / "kubeconfigs";
    fs::create_directories(dir);
    corvane::testing::write_file(dir / "broken", "clusters: [\n  - name: a\n users: {\n");
    corvane::testing::write_file(dir / "not-a-map", "- a\n- b\n");
    fs::create_directories(dir / "a-folder");
    // Under 1 KB that stands for a billion nodes: refused at once, the window drawing on.
    std::string aliases = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int level = 1; level <= 9; ++level) {
        aliases += "l" + std::to_string(level) + ": &l" + std::to_string(level) + " [";
        for (int i = 0; i < 10; ++i) aliases += (i ? ", *l" : "*l") + std::to_string(level - 1);
        aliases += "]\n";
    }
    corvane::testing::write_file(dir / "aliases", aliases);
    struct Case {
        fs::path file;
        std::string why;  // the start of what the window says
    } cases[] = {
        {dir / "missing", "No kubeconfig found (looked for " + (dir / "missing").string() + ")"},
        {dir / "broken", "Cannot read the kubeconfig " + (dir / "broken").string() + ": invalid YAML: "},
        {dir / "not-a-map", "Cannot read the kubeconfig " + (dir / "not-a-map").string() + ": the kubeconfig is not a mapping"},
        {dir / "a-folder", "Cannot read the kubeconfig " + (dir / "a-folder").string() + ": "},
        {dir / "aliases", "Cannot read the kubeconfig " + (dir / "aliases").string() +
                              ": its aliases expand to more than 1000000 nodes (the document contains excessive aliasing)"},
    };
    const std::string saved = std::getenv("KUBECONFIG");
    item_probe::enable(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        ::setenv("KUBECONFIG", c.file.c_str(), 1);
        corvane::testing::LogCapture log;
        Workspace w;
        EXPECT_FALSE(w.view.sidebar_available);
        ASSERT_TRUE(w.view.no_kubeconfig);
        EXPECT_TRUE(w.view.no_kubeconfig->starts_with(c.why)) << *w.view.no_kubeconfig;
        w.frames(3);
        EXPECT_TRUE(w.heading_shown());
        const std::optional<util::Area> lines = item_probe::find("log_main_view/no_kubeconfig");
        ASSERT_TRUE(lines);
        EXPECT_GT(lines->max.y - lines->min.y, 1.5f * ImGui::GetTextLineHeight()) << "the reason, and what can be done";
        EXPECT_GT(w.h.seen_glyphs(lines->min, lines->max).size(), 40u);
        const std::string text = log.text();
        const std::string line = "warning " + *w.view.no_kubeconfig;
        const size_t at = text.find(line);
        EXPECT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.find(*w.view.no_kubeconfig, at + line.size()), std::string::npos) << "once: " << text;

        // With a tab open the window shows the tab.
        w.add("a");
        w.frames(2);
        EXPECT_FALSE(item_probe::find("log_main_view/no_kubeconfig"));
    }
    item_probe::enable(false);
    ::setenv("KUBECONFIG", saved.c_str(), 1);

    // In demo mode, or with a kubeconfig, nothing is said.
    Workspace demo(true);
    EXPECT_FALSE(demo.view.no_kubeconfig);
}

TEST(LogMainView, EmptyWorkspaceSaysNoLogsLoaded) {
    Workspace w;
    // The empty tab group of the start goes with the first drawing of the tree.
    w.frames();
    EXPECT_TRUE(w.view.logs_tree.tiles.empty());
    w.frames();
    EXPECT_TRUE(w.heading_shown());

    w.add("a");
    w.frames(2);
    EXPECT_FALSE(w.heading_shown());

    // Closing the last tab brings the heading back once the emptied group is pruned.
    w.press(Key::W);
    w.frames(2);
    EXPECT_TRUE(w.heading_shown());
}

TEST(LogMainView, OpenFileMakesTheActiveTabAndTakesTwoBusIds) {
    Workspace w;
    corvane::testing::LogCapture log;
    w.frames();
    const uint64_t before = w.ctx.next_id;
    w.ctx.publish(AppMsg::OpenFile{"/tmp/logs/app.log"});
    w.frames();
    EXPECT_EQ(w.titles(), std::vector<std::string>{"app.log"});
    EXPECT_EQ(w.active(), "app.log");
    // The tab's view number, then its subscription.
    EXPECT_EQ(w.ctx.next_id, before + 2);
    EXPECT_TRUE(w.ctx.subscribers.contains(before + 2));
    EXPECT_NE(log.text().find("Loading log from path: /tmp/logs/app.log"), std::string::npos);
    EXPECT_EQ(w.choosers, 0);
}

TEST(LogMainView, FilesPublishedTogetherOpenOnePerFrameInOrder) {
    Workspace w;
    w.frames();
    for (const char* p : {"/a/one.log", "/a/two.log", "/a/three.log"}) w.ctx.publish(AppMsg::OpenFile{p});
    w.frames();
    EXPECT_EQ(w.titles(), std::vector<std::string>{"one.log"});
    w.frames();
    EXPECT_EQ(w.titles(), (std::vector<std::string>{"one.log", "two.log"}));
    w.frames();
    EXPECT_EQ(w.titles(), (std::vector<std::string>{"one.log", "two.log", "three.log"}));
    EXPECT_EQ(w.active(), "three.log");
}

TEST(LogMainView, OpenAsksTheChooserInTheSameFrame) {
    Workspace w;
    w.frames();
    w.chosen = "/var/log/syslog";
    w.h.press(Key::O, Mods::ctrl_only());
    w.frames();
    EXPECT_EQ(w.choosers, 1);
    EXPECT_EQ(w.titles(), std::vector<std::string>{"syslog"});

    // Cancelled: no tab, and nothing is left subscribed on the bus.
    w.chosen = std::optional<std::string>();
    const auto subscribers = w.ctx.subscribers.size();
    w.ctx.publish(AppMsg::Open{});
    w.frames(2);
    EXPECT_EQ(w.choosers, 2);
    EXPECT_EQ(w.titles(), std::vector<std::string>{"syslog"});
    EXPECT_EQ(w.ctx.subscribers.size(), subscribers);
}

// Without GTK no chooser can be shown: File > Open says so, with the reason, instead of doing nothing.
TEST(LogMainView, OpenWithoutAChooserSaysWhy) {
    Workspace w;
    w.frames();
    w.chosen = fail("File choosers need GTK 3: it could not be loaded (libgtk-3.so.0: cannot open shared object file)");
    w.ctx.publish(AppMsg::Open{});
    w.frames(2);
    EXPECT_EQ(w.choosers, 1);
    EXPECT_TRUE(w.titles().empty());
    ASSERT_EQ(w.ctx.toasts.items().size(), 1u);
    EXPECT_EQ(w.ctx.toasts.items()[0].kind, ToastKind::Error);
    EXPECT_EQ(w.ctx.toasts.items()[0].text,
              "File choosers need GTK 3: it could not be loaded (libgtk-3.so.0: cannot open shared object file)");
}

TEST(LogMainView, PodLoadMakesATabAlsoWhenTheStreamFails) {
    Workspace w;
    w.frames();
    w.ctx.publish(AppMsg::LoadSelectedPods{pods_request()});
    w.frames();
    EXPECT_EQ(w.view.logs_tree.tiles.pane_count(), 1u);
    ASSERT_TRUE(w.view.logs_tree.deepest_active_tile());
    EXPECT_TRUE(w.view.logs_tree.tiles.is_pane(*w.view.logs_tree.deepest_active_tile()));
}

TEST(LogMainView, HiddenTabsArePolledEveryFrameToo) {
    Workspace w;
    w.add("one");
    w.add("two");
    w.frames(3);
    ASSERT_EQ(w.active(), "two");
    for (const char* title : {"one", "two"}) {
        const auto* view = static_cast<const CountingView*>(w.view.logs_tree.tiles.get_pane(*w.find(title))->view.get());
        EXPECT_EQ(view->polls, 3) << title;
    }
}

// Fifty tabs are wider than the tab bar, which shows the newest: the bar's list of its tabs reaches
// the first, off its left end, in a click.
TEST(LogMainView, TheListOfTabsReachesATabOffTheBar) {
    Workspace w;
    for (int i = 0; i < 50; ++i) w.add("tab " + std::to_string(i));
    w.frames(4);
    ASSERT_EQ(w.active(), "tab 49");
    auto& tree = w.view.logs_tree;
    ImGuiWindow* central = w.window("##central");
    ASSERT_NE(central, nullptr);
    EXPECT_LT(w.tab("tab 0").max.x, central->Pos.x) << "the first tab is in view already";
    const std::optional<util::Area> list = tree.tab_list_button_rect(*tree.root);
    ASSERT_TRUE(list);
    EXPECT_LE(w.tab("tab 49").max.x, list->min.x);

    auto centre = [](const util::Area& a) { return ImVec2((a.min.x + a.max.x) / 2.0f, (a.min.y + a.max.y) / 2.0f); };
    w.h.click(centre(*list));
    w.frames(3);
    // The list opens at the active tab; the first is at its top.
    const std::optional<util::Area> last_item = tree.tab_list_item_rect(*w.find("tab 49"));
    ASSERT_TRUE(last_item);
    w.h.mouse_move(centre(*last_item));
    w.h.wheel(100.0f);
    w.frames(3);
    const std::optional<util::Area> first_item = tree.tab_list_item_rect(*w.find("tab 0"));
    ASSERT_TRUE(first_item);
    w.h.click(centre(*first_item));
    w.frames(4);
    EXPECT_EQ(w.active(), "tab 0");
    EXPECT_GE(w.tab("tab 0").min.x, central->Pos.x);
    EXPECT_LE(w.tab("tab 0").max.x, list->min.x);
}

TEST(LogMainView, OtherMessagesAreTakenWithoutEffect) {
    Workspace w;
    w.frames();
    w.ctx.publish(AppMsg::KubeContextSelected{"dev"});
    w.ctx.publish(AppMsg::NamespacesSelected{});
    w.ctx.publish(AppMsg::Quit{});
    w.ctx.publish(AppMsg::OpenFile{"/x/last.log"});
    w.frames(3);
    EXPECT_TRUE(w.titles().empty());
    w.frames();
    EXPECT_EQ(w.titles(), std::vector<std::string>{"last.log"});
}

TEST(LogMainView, ClosingATabGivesItsSubscriptionBackAtOnce) {
    Workspace w;
    w.frames();
    w.ctx.publish(AppMsg::OpenFile{"/x/a.log"});
    w.frames();
    const uint64_t sub = w.ctx.next_id;
    ASSERT_TRUE(w.ctx.subscribers.contains(sub));
    w.press(Key::W);
    EXPECT_TRUE(w.titles().empty());
    EXPECT_FALSE(w.ctx.subscribers.contains(sub));
}

// Every way of closing tabs closes each removed view once, and only those.
TEST(LogMainView, EveryWayOfClosingCallsOnCloseOncePerTab) {
    struct Case {
        const char* name;
        std::function<void(Workspace&)> act;
        std::map<std::string, int> closes;
        std::vector<std::string> left;
        std::string active;
    };
    const Case cases[] = {
        {"close button of an inactive tab", [](Workspace& w) {
             w.h.click(w.close_slot("a"));
             w.frames(2);
         }, {{"a", 1}}, {"b", "c"}, "c"},
        {"close button of the active tab", [](Workspace& w) {
             w.h.click(w.close_slot("c"));
             w.frames(2);
         }, {{"c", 1}}, {"a", "b"}, "b"},
        {"Ctrl+W", [](Workspace& w) { w.press(Key::W); }, {{"c", 1}}, {"a", "b"}, "b"},
        {"close_active_log twice", [](Workspace& w) {
             w.view.close_active_log(w.ctx);
             w.view.close_active_log(w.ctx);
         }, {{"b", 1}, {"c", 1}}, {"a"}, "a"},
        {"Close all", [](Workspace& w) { w.tab_menu("b", 0); }, {{"a", 1}, {"b", 1}, {"c", 1}}, {}, ""},
        {"Close others", [](Workspace& w) { w.tab_menu("b", 1); }, {{"a", 1}, {"c", 1}}, {"b"}, "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace w;
        corvane::testing::LogCapture log;
        w.add("a");
        w.add("b");
        w.add("c");
        w.frames(2);
        ASSERT_EQ(w.active(), "c");
        c.act(w);
        w.frames(3);  // pruning afterwards closes nothing again
        EXPECT_EQ(w.closes, c.closes);
        EXPECT_EQ(w.titles(), c.left);
        EXPECT_EQ(w.active(), c.active);
        const bool by_button = std::string(c.name).starts_with("close button");
        EXPECT_EQ(log.text().find("Close tab: #") != std::string::npos, by_button) << log.text();
    }
}

// A closed tab's memory goes back to the system only once all of it is freed: its pipeline, and
// what the window kept for drawing it, which goes in the frame after the closing.
TEST(LogMainView, ClosingATabGivesItsMemoryBackOnceItsPipelineAndWindowsAreGone) {
    using namespace std::chrono_literals;
    std::atomic<int> trims{0};
    UiHarness h({.fonts = false});
    auto service = std::make_unique<corvane::testing::FakeKubeSvc>();
    corvane::testing::FakeKubeSvc& fake = *service;
    AppCtx ctx(std::make_shared<AppConfig>(AppConfig::default_()), std::move(service));
    ctx.memory_return = std::make_shared<MemoryReturn>([&] { ++trims; });
    LogMainView view(ctx, false);
    auto frames = [&](int n) { h.frames(n, [&] { view.show({}, ctx); }); };
    ctx.publish(AppMsg::OpenFile{"/var/log/app.log"});
    frames(2);
    fake.send("a line");
    ASSERT_TRUE(fake.wait_for_lines(1));
    frames(2);

    view.close_active_log(ctx);
    fake.streams.clear();  // the reading task ends
    EXPECT_FALSE(corvane::testing::eventually([&] { return trims > 0; }, 300ms))
        << "what the window kept for the tab is not let go of before the next frame";
    frames(1);
    EXPECT_TRUE(corvane::testing::eventually([&] { return trims == 1; }));
}

TEST(LogMainView, CloseButtonLogsTheTabsTile) {
    Workspace w;
    corvane::testing::LogCapture log;
    w.add("a");
    w.frames(2);
    const TileId id = *w.find("a");
    w.h.click(w.close_slot("a"));
    w.frames(2);
    EXPECT_NE(log.text().find("info Close tab: " + id.to_string() + "\n"), std::string::npos) << log.text();
}

TEST(LogMainView, CtrlWWithoutTabsChangesNothing) {
    Workspace w;
    w.frames();
    w.press(Key::W);
    w.view.close_active_log(w.ctx);
    EXPECT_TRUE(w.view.logs_tree.tiles.empty());
    EXPECT_TRUE(w.closes.empty());
}

// After the user split the tab area the root is a linear container: a new tab becomes a group of
// its own there, and the last group's active tab is the one Ctrl+W closes.
TEST(LogMainView, SplitAreaGetsANewGroupAndCloseOthersEmptiesTheOtherGroups) {
    Workspace w;
    auto& tree = w.view.logs_tree;
    tree = tiles::Tree<LogPane>("logs");
    auto pane = [&](const char* t) {
        return tree.tiles.insert_pane(LogPane{std::make_unique<CountingView>(t, w.closes)});
    };
    const TileId a = pane("a"), b = pane("b"), c = pane("c");
    const TileId left = tree.tiles.insert_tab_tile({a, b}), right = tree.tiles.insert_tab_tile({c});
    tree.root = tree.tiles.insert_horizontal_tile({left, right});
    w.add("d");
    w.frames();
    const tiles::Container* root = tree.tiles.get_container(*tree.root);
    ASSERT_TRUE(root && root->linear());
    ASSERT_EQ(root->children().size(), 3u);
    EXPECT_EQ(tree.tiles.container_kind(root->children()[2]), tiles::ContainerKind::Tabs);
    EXPECT_EQ(w.titles(), (std::vector<std::string>{"a", "b", "c", "d"}));

    w.press(Key::W);
    EXPECT_EQ(w.closes, (std::map<std::string, int>{{"d", 1}}));

    w.tab_menu("a", 1);
    w.frames(2);
    EXPECT_EQ(w.closes, (std::map<std::string, int>{{"b", 1}, {"c", 1}, {"d", 1}}));
    EXPECT_EQ(w.titles(), std::vector<std::string>{"a"});
    EXPECT_EQ(tree.tiles.container_kind(*tree.root), tiles::ContainerKind::Tabs);
}

// A tab that cannot be attached (the root is a bare pane, which the tree's tidying rules out) is
// dropped with the unreachable tiles, and its view is closed like any other.
TEST(LogMainView, UnattachedTabIsClosedWhenDropped) {
    Workspace w;
    corvane::testing::LogCapture log;
    auto& tree = w.view.logs_tree;
    tree = tiles::Tree<LogPane>("logs");
    tree.root = tree.tiles.insert_pane(LogPane{std::make_unique<CountingView>("root", w.closes)});
    w.add("lost");
    EXPECT_NE(log.text().find("warning Expected root tile to be a container"), std::string::npos);
    w.frames(2);
    EXPECT_EQ(w.closes, (std::map<std::string, int>{{"lost", 1}}));
    EXPECT_EQ(w.titles(), std::vector<std::string>{"root"});
}

TEST(LogMainView, SideBarSlidesWithCtrl1) {
    Workspace w(true);
    ASSERT_TRUE(w.view.sidebar_available);
    w.frames();
    ImGuiWindow* nav = w.window("nav");
    ASSERT_NE(nav, nullptr);
    EXPECT_FLOAT_EQ(nav->Size.x, 400.0f);
    EXPECT_FLOAT_EQ(w.window("##central")->Pos.x, 400.0f);

    w.h.press(Key::Num1, Mods::ctrl_only());
    w.frames();
    EXPECT_FALSE(w.view.show_sidebar);
    const float sliding = w.view.sidebar_shown_width();
    EXPECT_GT(sliding, 0.0f);
    EXPECT_LT(sliding, 400.0f);
    w.frames(10);
    EXPECT_EQ(w.view.sidebar_shown_width(), 0.0f);
    EXPECT_EQ(w.window("nav"), nullptr);
    EXPECT_FLOAT_EQ(w.window("##central")->Pos.x, 0.0f);

    w.press(Key::Num1);
    w.frames(10);
    EXPECT_TRUE(w.view.show_sidebar);
    EXPECT_FLOAT_EQ(w.view.sidebar_shown_width(), 400.0f);
    EXPECT_NE(w.window("nav"), nullptr);
}

TEST(LogMainView, SideBarNotOfferedStillFlipsTheFlag) {
    Workspace w(false);
    w.frames();
    w.press(Key::Num1);
    EXPECT_FALSE(w.view.show_sidebar);
    w.press(Key::Num1);
    EXPECT_TRUE(w.view.show_sidebar);
    EXPECT_EQ(w.window("nav"), nullptr);
    EXPECT_FLOAT_EQ(w.window("##central")->Pos.x, 0.0f);
}

TEST(LogMainView, SideBarEdgeDragsWithinItsRange) {
    Workspace w(true);
    w.frames(2);
    const float y = 300.0f;
    w.h.mouse_move(ImVec2(398.0f, y));
    w.frames();
    w.h.mouse_down();
    w.frames();
    for (const auto& [to, width] : {std::pair{500.0f, 500.0f}, {900.0f, 600.0f}, {100.0f, 300.0f}, {350.0f, 350.0f}}) {
        w.h.mouse_move(ImVec2(to, y));
        w.frames(2);
        EXPECT_FLOAT_EQ(w.view.sidebar_width, width) << to;
    }
    w.h.mouse_up();
    w.frames();
    w.h.mouse_move(ImVec2(800.0f, y));
    w.frames(2);
    EXPECT_FLOAT_EQ(w.view.sidebar_width, 350.0f);
    EXPECT_FLOAT_EQ(w.window("##central")->Pos.x, 350.0f);
}

// Light theme: an inactive tab shows its title in dark grey and an empty close slot until the
// pointer is over the slot; the active tab is white on blue with its close glyph.
TEST(LogMainView, TabLook) {
    Workspace w(false, {.theme = style::Theme::Light, .fonts = false});
    w.add("first");
    w.add("second");
    w.h.mouse_leave();
    w.frames(2);
    const ImU32 grey = im_color(Color32::rgb(41, 41, 41)), white = im_color(Color32::rgb(255, 255, 255));
    const ImU32 blue = im_color(Color32::rgb(0, 71, 128));
    const util::Area inactive = w.tab("first"), active = w.tab("second");
    const float font = 13.0f, slot = font / 1.3f;
    const ImVec2 slot_min(inactive.max.x - 8.0f - slot, inactive.min.y);
    const ImVec2 slot_max(inactive.max.x - 8.0f, inactive.max.y);

    auto in_title = w.h.colors_in(inactive.min, ImVec2(slot_min.x - 1.0f, inactive.max.y));
    EXPECT_TRUE(in_title.contains(grey));
    EXPECT_FALSE(in_title.contains(blue));
    EXPECT_FALSE(w.h.colors_in(slot_min, slot_max).contains(grey));
    auto in_active = w.h.colors_in(active.min, active.max);
    EXPECT_TRUE(in_active.contains(blue));
    EXPECT_TRUE(in_active.contains(white));
    const ImVec2 active_slot_min(active.max.x - 8.0f - slot, active.min.y);
    EXPECT_TRUE(w.h.colors_in(active_slot_min, ImVec2(active.max.x - 8.0f, active.max.y)).contains(white));

    w.h.mouse_move(w.close_slot("first"));
    w.frames(2);
    const auto hovered = w.h.colors_in(ImVec2(slot_min.x - 4.0f, slot_min.y), ImVec2(slot_max.x + 4.0f, slot_max.y));
    EXPECT_TRUE(hovered.contains(grey));
    EXPECT_TRUE(hovered.contains(im_color(style::current().visuals.widgets.active.bg_fill)));
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
}

// View > Theme switches the style, and the menu shows the theme in force as a selected entry:
// white on blue. The switch must not leave colours of the old style behind.
TEST(LogMainView, ThemeMenuSwitchesTheStyleAndShowsTheChoiceSelected) {
    Workspace w(false, {.theme = style::Theme::Light, .fonts = false});
    w.frames(2);
    auto open_theme_menu = [&] {
        w.click_menu(1);  // View
        w.click_row(2);  // Zoom in, Zoom out, Theme
    };
    open_theme_menu();
    w.click_row(0);  // Dark
    EXPECT_EQ(w.ctx.config->theme, CorvaneTheme::Dark);
    EXPECT_TRUE(style::is_dark());
    const style::Style& dark = style::dark_style();
    const ImGuiStyle want = style::to_imgui(dark);
    for (const ImGuiCol c : {ImGuiCol_Text, ImGuiCol_Header, ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive}) {
        const ImVec4 got = ImGui::GetStyle().Colors[c];
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(got), ImGui::ColorConvertFloat4ToU32(want.Colors[c]))
            << ImGui::GetStyleColorName(c);
    }

    open_theme_menu();
    const util::Area row = w.menu_row(0);
    const auto colours = w.h.colors_in(row.min, row.max);
    EXPECT_TRUE(colours.contains(im_color(Color32::rgb(0, 71, 128))));
    EXPECT_TRUE(colours.contains(im_color(dark.visuals.selection.stroke.color))) << "the selected-text colour";
    // Hovering the selected entry keeps it blue.
    w.h.mouse_move(ImVec2(row.min.x + 15.0f, (row.min.y + row.max.y) / 2.0f));
    w.frames(2);
    EXPECT_TRUE(w.h.colors_in(row.min, row.max).contains(im_color(Color32::rgb(0, 71, 128))));
}

TEST(LogMainView, TabDetailsShowAsHoverText) {
    for (const bool with_details : {true, false}) {
        Workspace w;
        w.add("web", with_details ? std::optional<std::string>("web-7d9f8c6b5-x2k4p in default") : std::nullopt);
        w.frames(2);
        const util::Area r = w.tab("web");
        w.h.mouse_move(ImVec2(r.min.x + 10.0f, (r.min.y + r.max.y) / 2.0f));
        w.frames(3);
        EXPECT_EQ(w.window("##Tooltip_00") != nullptr, with_details);
    }
}

TEST(LogPaneBehavior, LongTitlesAreCutWithAnEllipsis) {
    UiHarness h({.fonts = true});
    h.frame([] {
        ImGui::PushFont(style::font(style::TextStyle::Button));
        const std::string long_title(60, 'W');
        ASSERT_GT(ImGui::CalcTextSize(long_title.c_str()).x, 300.0f);
        struct Case {
            std::string in;
            std::optional<std::string> out;  // none: cut
        };
        const Case cases[] = {
            {"app.log", "app.log"},
            {"", ""},
            {"two\nlines\t.log", "two lines .log"},
            {"bad \xff byte", "bad \xef\xbf\xbd byte"},
            {long_title, std::nullopt},
            {"\xc3\xa9" + long_title, std::nullopt},
        };
        for (const Case& c : cases) {
            const std::string fit = util::fit_text(c.in, 200.0f);
            if (c.out) {
                EXPECT_EQ(fit, *c.out);
                continue;
            }
            EXPECT_LE(ImGui::CalcTextSize(fit.c_str()).x, 200.0f);
            EXPECT_GT(ImGui::CalcTextSize(fit.c_str()).x, 180.0f);
            EXPECT_TRUE(fit.ends_with("\u2026")) << fit;
            EXPECT_EQ(c.in.compare(0, fit.size() - 3, fit, 0, fit.size() - 3), 0);
        }
        ImGui::PopFont();
    });
}
