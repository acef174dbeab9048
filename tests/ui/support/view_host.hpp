#pragma once
// Draws one view of the side bar in a plain window of the headless harness, with a bus context
// over a ScriptedKubeSvc and a listener that sees everything published.
#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/shell/app_view.hpp"
#include "ui/components/nav_widgets.hpp"
#include "core/app/config.hpp"
#include "scripted_kube_svc.hpp"
#include "ui_harness.hpp"

namespace corvane::testing {

struct ViewHost {
    UiHarness h;
    std::shared_ptr<AppConfig> config;
    AppCtx ctx;
    ScriptedKubeSvc* svc;
    Subscription listener;

    explicit ViewHost(UiHarness::Options options = {.fonts = false})
        : h(options),
          config(std::make_shared<AppConfig>(AppConfig::default_())),
          ctx(config, std::make_unique<ScriptedKubeSvc>()),
          svc(static_cast<ScriptedKubeSvc*>(ctx.kube_svc.get())),
          listener(ctx.subscribe_updates()) {}

    // Frames of `view` in a 400 x 500 window at the top left.
    void frames(AppView& view, int n = 1) {
        h.frames(n, [&] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImVec2(400.0f, 500.0f));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            view.show(util::free_area(), ctx);
            ImGui::End();
        });
    }

    // Clicks the centre of a drawn item (press in one frame, release in the next) and draws one
    // more frame, which shows what the click changed.
    void click(AppView& view, const nav_widgets::ItemRects& drawn, const std::string& item) {
        std::optional<ImVec2> at = drawn.centre(item);
        ASSERT_TRUE(at) << item << " was not drawn";
        h.click(*at);
        frames(view, 3);
    }

    // Everything published since the last call, oldest first.
    std::vector<AppMsg> published() {
        std::vector<AppMsg> out;
        while (auto m = listener.poll()) out.push_back(std::move(*m));
        return out;
    }
};

}  // namespace corvane::testing
