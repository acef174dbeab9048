#pragma once
// A log tab over a real pipeline of the fake cluster service, drawn full-window by headless ImGui,
// with the item probe on so tests can point at named controls.
#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/shell/app_view.hpp"
#include "fake_kube_svc.hpp"
#include "ui/shell/item_probe.hpp"
#include "ui/log_tab/log_view.hpp"
#include "ui/log_tab/log_view_wrapper.hpp"
#include "ui_harness.hpp"
#include "workspace_tab.hpp"

namespace corvane::testing {

class LogTabFixture : public ::testing::Test {
protected:
    LogTabFixture() = default;
    explicit LogTabFixture(UiHarness::Options options) : ui(options) {}

    void SetUp() override {
        item_probe::enable(true);
        auto fake = std::make_unique<FakeKubeSvc>();
        svc = fake.get();
        ctx = std::make_unique<AppCtx>(std::make_shared<AppConfig>(AppConfig::default_()), std::move(fake));
        tab = std::make_unique<LogViewWrapper>(*ctx);
    }
    void TearDown() override {
        tab.reset();
        ctx.reset();
        item_probe::enable(false);
    }

    virtual void draw() { show_tab_as_workspace(*tab, *ctx); }
    void frames(int n = 1) {
        ui.frames(n, [&] { draw(); });
    }
    LogView& view() { return tab->log_view(); }
    SharedSearchSvc& search_svc() { return *view().log_stream->search_svc; }

    // A pod tab with its pipeline, fed with `lines` and drawn until they show.
    void open_pods(const std::vector<std::string>& lines = {}) {
        tab->load_k8s_logs(*ctx, pod_request(), {}, {});
        ASSERT_TRUE(view().log_stream);
        for (const auto& l : lines) svc->send(l);
        ASSERT_TRUE(svc->wait_for_lines(lines.size()));
        frames(3);
    }
    // ... fed with "line 0" ... "line n-1".
    void open_pods(size_t n) {
        std::vector<std::string> lines;
        for (size_t i = 0; i < n; ++i) lines.push_back("line " + std::to_string(i));
        open_pods(lines);
    }

    static ImVec2 center(const util::Area& a) { return ImVec2((a.min.x + a.max.x) / 2, (a.min.y + a.max.y) / 2); }
    // Clicks the control drawn under `name` in the last frame; false when there is none.
    bool click(std::string_view name, int button = 0) {
        const std::optional<util::Area> a = item_probe::find(name);
        if (!a) return false;
        ui.click(center(*a), button);
        frames(2);
        return true;
    }
    bool shown(std::string_view name) const { return item_probe::find(name).has_value(); }
    void point_at_table() { ui.mouse_move(ImVec2(600, 500)); }

    // The live searches of the tab, by name.
    SearchPtr live_search(std::string_view name) {
        auto r = search_svc().read();
        for (const SearchPtr& s : r->searches)
            if (s->name() == name) return s;
        return nullptr;
    }
    // Waits until the pipeline has taken a search of that name (or dropped it).
    bool wait_for_search(std::string_view name, bool present = true) {
        return FakeKubeSvc::wait_until([&] { return (live_search(name) != nullptr) == present; });
    }
    // The contents of the lines a search found, in booking order.
    std::vector<std::string> found(const SearchPtr& s) {
        std::vector<std::string> out;
        const auto r = search_svc().read();
        if (const auto* lines = r->results_for(*s))
            for (const auto& l : *lines) out.emplace_back(l->content());
        return out;
    }

    UiHarness ui;
    FakeKubeSvc* svc = nullptr;
    std::unique_ptr<AppCtx> ctx;
    std::unique_ptr<LogViewWrapper> tab;
};

}  // namespace corvane::testing
