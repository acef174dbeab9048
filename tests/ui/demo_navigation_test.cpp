// Demo mode end to end on headless ImGui, with the workspace as the program builds it: the demo
// context is selected by itself, a namespace ticked in the side bar lists its pods, a pod ticked
// and "Load logs" open a tab, and the demo lines stream into it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/sources/demo_svc.hpp"
#include "failing_kube_svc.hpp"
#include "ui/workspace/log_main_view.hpp"
#include "ui/log_tab/log_view.hpp"
#include "ui/log_tab/log_view_wrapper.hpp"
#include "ui/workspace/namespace_list_view.hpp"
#include "ui/workspace/pod_list_view.hpp"
#include "ui_harness.hpp"

using namespace corvane;
using namespace std::chrono_literals;

namespace {

struct DemoWorkspace {
    corvane::testing::UiHarness h{{.fonts = false}};
    AppCtx ctx;
    Subscription app;  // the application object's place, taken first as at start
    LogMainView main;

    DemoWorkspace()
        : ctx(std::make_shared<AppConfig>(AppConfig::default_()), demo_service()),
          app(ctx.subscribe_updates()),
          main(ctx, true) {}

    static std::unique_ptr<KubeSvcImpl> demo_service() {
        DemoTiming no_pauses;
        no_pauses.namespaces_delay = 0ms;
        no_pauses.pods_delay = 0ms;
        no_pauses.live_pause_min = 0ms;
        no_pauses.live_pause_max = 0ms;
        return std::make_unique<KubeDemoSvc>(std::make_unique<corvane::testing::FailingKubeSvc>(), no_pauses);
    }

    void frames(int n = 1) {
        h.frames(n, [&] { main.show({}, ctx); });
    }
    // Draws frames until `done` holds; false after 20 s.
    bool frames_until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            frames();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    void click(const nav_widgets::ItemRects& drawn, const std::string& item) {
        std::optional<ImVec2> at = drawn.centre(item);
        ASSERT_TRUE(at) << item << " was not drawn";
        h.click(*at);
        frames(3);
    }
    LogViewWrapper* tab() {
        LogViewWrapper* out = nullptr;
        main.logs_tree.tiles.for_each_pane([&](tiles::TileId, const LogPane& p) {
            out = dynamic_cast<LogViewWrapper*>(p.view.get());
        });
        return out;
    }
};

}  // namespace

TEST(DemoNavigation, ContextNamespacesPodsThenATabThatStreams) {
    DemoWorkspace w;
    EXPECT_EQ(w.main.namespace_list().subscription_id(), 2u);
    EXPECT_EQ(w.main.pod_list().subscription_id(), 3u);
    EXPECT_EQ(w.main.subscription_id(), 4u);

    NamespaceListView& namespaces = w.main.namespace_list();
    ASSERT_TRUE(w.frames_until([&] { return namespaces.namespaces_mut() != nullptr; }));
    EXPECT_EQ(w.ctx.kube_ctx, "demo-cluster");
    EXPECT_EQ(namespaces.selected_context, "demo-cluster");
    w.frames();
    ASSERT_EQ(namespaces.namespaces_mut()->size(), 6u);

    w.click(namespaces.drawn, "ns:production");
    ASSERT_TRUE(w.ctx.namespaces);
    EXPECT_EQ(w.ctx.namespaces->at(0).namespace_, "production");

    PodListView& pods = w.main.pod_list();
    ASSERT_TRUE(w.frames_until([&] { return pods.pods_mut() != nullptr; }));
    w.frames();
    EXPECT_EQ(pods.pods_mut()->size(), 7u);
    const std::string pod = "api-server-7d9f8b5c4-xk2p9";
    w.click(pods.drawn, "pod:" + pod);
    ASSERT_TRUE(pods.selected_pods);
    ASSERT_EQ(pods.selected_pods->size(), 1u);

    ASSERT_EQ(w.tab(), nullptr);
    w.click(pods.drawn, "load");
    LogViewWrapper* tab = w.tab();
    ASSERT_NE(tab, nullptr);
    EXPECT_FALSE(pods.selected_pods);
    EXPECT_NE(tab->title().find("xk2p9"), std::string::npos) << tab->title();
    ASSERT_TRUE(tab->log_view().log_stream);

    // The history of the last 30 minutes arrives, then live lines follow.
    ASSERT_TRUE(w.frames_until([&] { return LogView::get_row_count(tab->log_view().log_stream) >= 300; }));
    const size_t history = LogView::get_row_count(tab->log_view().log_stream);
    ASSERT_TRUE(w.frames_until([&] { return LogView::get_row_count(tab->log_view().log_stream) > history + 10; }));
}
