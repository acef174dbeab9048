// The Settings and About windows on headless ImGui, and Help's entries that open them: the edit
// copy that only Save writes, Close and the title bar's close button, the separator that later
// file loads use, the proxy address with its password hidden, and the About window's own update
// check, started once.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>

#include "ui/workspace/about_view.hpp"
#include "fake_kube_svc.hpp"
#include "ui/workspace/log_main_view.hpp"
#include "ui/workspace/settings_view.hpp"
#include "ui/workspace/update_notifier.hpp"
#include "view_host.hpp"

using namespace corvane;
using corvane::testing::ViewHost;
using keys::Key;

namespace {

struct Settings {
    ViewHost host;
    SettingsView view{host.config};

    void frames(int n = 1) {
        host.h.frames(n, [&] { view.show(host.ctx); });
    }
    // Opens the window as Help > Settings does, within a frame.
    void open() {
        host.h.frame([&] { view.open(); });
        frames(2);
    }
    void click(const std::string& item) {
        std::optional<ImVec2> at = view.drawn.centre(item);
        ASSERT_TRUE(at) << item;
        host.h.click(*at);
        frames(3);
    }
    // The close button of the window's title bar.
    void close_by_title_bar() {
        ImGui::SetCurrentContext(host.h.context());
        ImGuiWindow* w = ImGui::FindWindowByName("Settings");
        ASSERT_NE(w, nullptr);
        const float font = GImGui->FontSize;
        host.h.click(ImVec2(w->Pos.x + w->Size.x - font / 2.0f - 1.0f,
                            w->Pos.y + GImGui->Style.FramePadding.y + font / 2.0f));
        frames(3);
    }
    void type_into(const std::string& item, const std::string& text) {
        click(item);
        host.h.press(Key::End);
        frames();
        host.h.type(text);
        frames(2);
    }
};

struct About {
    ViewHost host;
    AboutView view;
    std::vector<std::string> opened;

    About() {
        host.config->device_id = Uuid::parse("0a0b0c0d-0000-4000-8000-000000000001").value();
        view.open_url = [this](std::string_view url) { opened.emplace_back(url); };
    }
    void frames(int n = 1) {
        host.h.frames(n, [&] { view.show(); });
    }
    void open() {
        host.h.frame([&] { view.open({}, host.ctx); });
        frames(2);
    }
    ImGuiWindow* window() {
        ImGui::SetCurrentContext(host.h.context());
        ImGuiWindow* w = ImGui::FindWindowByName("About");
        return w != nullptr && w->Active ? w : nullptr;
    }
};

}  // namespace

TEST(SettingsView, StartsFromTheConfigurationOrTheDefaults) {
    ViewHost host;
    SettingsView plain(host.config);
    EXPECT_EQ(plain.proxy_config, ProxyConfig{});
    EXPECT_EQ(plain.separator_type, SeparatorType::Space);
    EXPECT_EQ(plain.separator_count, 4);
    EXPECT_FALSE(plain.is_open);
    EXPECT_FALSE(plain.wnd_pos);

    host.config->proxy_config = ProxyConfig{true, "http://proxy:3128"};
    host.config->column_separator = ColumnSeparatorConfig{SeparatorType::Tab, 2};
    SettingsView stored(host.config);
    EXPECT_EQ(stored.proxy_config, (ProxyConfig{true, "http://proxy:3128"}));
    EXPECT_EQ(stored.separator_type, SeparatorType::Tab);
    EXPECT_EQ(stored.separator_count, 2);
}

TEST(SettingsView, SaveWithoutEditsStoresAnEmptyProxy) {
    Settings s;
    s.host.config->column_separator.reset();
    s.open();
    ASSERT_TRUE(s.view.wnd_pos);
    EXPECT_EQ(s.view.wnd_pos->size.x, 400.0f);
    EXPECT_EQ(s.view.wnd_pos->pos.x, 600.0f);  // centred on 1600 x 800
    EXPECT_EQ(s.view.wnd_pos->pos.y, 350.0f);
    s.frames(2);
    s.click("save");
    EXPECT_FALSE(s.view.is_open);
    EXPECT_EQ(s.host.config->proxy_config, ProxyConfig{});
    EXPECT_EQ(s.host.config->column_separator, (ColumnSeparatorConfig{SeparatorType::Space, 4}));
    ASSERT_EQ(s.host.ctx.toasts.size(), 1u);
    EXPECT_EQ(s.host.ctx.toasts.items()[0].kind, ToastKind::Success);
    EXPECT_EQ(s.host.ctx.toasts.items()[0].text, "Settings saved");
    EXPECT_EQ(s.host.ctx.toasts.items()[0].duration, 3.5);
}

TEST(SettingsView, CloseDropsTheEditsTheTitleBarKeepsThem) {
    Settings s;
    s.open();
    s.type_into("proxy_url", "http://proxy:3128");
    s.click("use_proxy");
    EXPECT_EQ(s.view.proxy_config, (ProxyConfig{true, "http://proxy:3128"}));
    s.click("close");
    EXPECT_FALSE(s.view.is_open);
    EXPECT_FALSE(s.host.config->proxy_config);
    EXPECT_EQ(s.view.proxy_config, ProxyConfig{});
    EXPECT_TRUE(s.host.ctx.toasts.empty());

    s.open();
    s.type_into("proxy_url", "http://other:8080");
    s.close_by_title_bar();
    EXPECT_FALSE(s.view.is_open);
    EXPECT_FALSE(s.host.config->proxy_config);
    s.open();
    EXPECT_EQ(s.view.proxy_config.proxy_url, "http://other:8080");
    // Saving with "Use proxy" off keeps the typed address.
    s.click("save");
    EXPECT_EQ(s.host.config->proxy_config, (ProxyConfig{false, "http://other:8080"}));
}

TEST(SettingsView, CountOutOfRangeShowsAndSavesWithinOneToTen) {
    for (const auto& [stored, saved] : {std::pair<uint8_t, uint8_t>{0, 1}, {200, 10}, {3, 3}}) {
        Settings s;
        s.host.config->column_separator = ColumnSeparatorConfig{SeparatorType::Comma, stored};
        s.view.reset_from_config();
        s.open();
        EXPECT_EQ(s.view.separator_count, saved);
        s.click("save");
        EXPECT_EQ(s.host.config->column_separator, (ColumnSeparatorConfig{SeparatorType::Comma, saved}));
    }
}

// The saved separator reaches the file loads of the workspace that follow.
TEST(SettingsView, SavedSeparatorIsUsedByLaterFileLoads) {
    corvane::testing::UiHarness h({.fonts = false});
    auto config = std::make_shared<AppConfig>(AppConfig::default_());
    auto fake = std::make_unique<corvane::testing::FakeKubeSvc>();
    auto* svc = fake.get();
    AppCtx ctx(config, std::move(fake));
    LogMainView main(ctx, false);
    auto frames = [&](int n) { h.frames(n, [&] { main.show({}, ctx); }); };

    h.frame([&] {
        main.settings_view.open();
        main.show({}, ctx);
    });
    frames(2);
    const auto click = [&](const std::string& item) {
        std::optional<ImVec2> at = main.settings_view.drawn.centre(item);
        ASSERT_TRUE(at) << item;
        h.click(*at);
        frames(3);
    };
    click("separator_type");
    frames(1);
    click("separator:Pipe");
    EXPECT_EQ(main.settings_view.separator_type, SeparatorType::Pipe);
    main.settings_view.separator_count = 3;
    // Not yet saved: a load now still uses the configured separator.
    ctx.publish(AppMsg::OpenFile{"/logs/before.log"});
    frames(1);
    click("save");
    ctx.publish(AppMsg::OpenFile{"/logs/after.log"});
    frames(1);
    ASSERT_EQ(svc->file_calls.size(), 2u);
    EXPECT_EQ(svc->file_calls[0].separator, ColumnSeparatorConfig::default_());
    EXPECT_EQ(svc->file_calls[1].separator, (ColumnSeparatorConfig{SeparatorType::Pipe, 3}));
    EXPECT_EQ(svc->file_calls[1].separator.as_string(), "|||");
}

TEST(SettingsView, ProxyPasswordIsHiddenUntilTheFieldIsEdited) {
    struct Case {
        const char* url;
        const char* shown;
    };
    for (const Case& c : {Case{"http://joe:secret@proxy:3128", "http://joe:\u2022\u2022\u2022\u2022\u2022\u2022@proxy:3128"},
                          {"joe:s@cr:et@proxy:3128/x", "joe:\u2022\u2022\u2022\u2022\u2022\u2022@proxy:3128/x"},
                          {"http://joe@proxy:3128", "http://joe@proxy:3128"},
                          {"http://proxy:3128/a@b", "http://proxy:3128/a@b"},
                          {"", ""}}) {
        EXPECT_EQ(settings_view::mask_credentials(c.url), c.shown) << c.url;
    }

    Settings s;
    s.host.config->proxy_config = ProxyConfig{true, "http://joe:secret@proxy:3128"};
    s.view.reset_from_config();
    s.open();
    // Editing works on the real address: typed text lands after its end.
    s.type_into("proxy_url", "0");
    EXPECT_EQ(s.view.proxy_config.proxy_url, "http://joe:secret@proxy:31280");
    s.click("save");
    EXPECT_EQ(s.host.config->proxy_config->proxy_url, "http://joe:secret@proxy:31280");
}

TEST(AboutView, OpensOnlyOnceAskedAndChecksOnce) {
    About a;
    a.frames(2);
    EXPECT_EQ(a.window(), nullptr);
    EXPECT_TRUE(a.host.svc->version_calls.empty());

    a.open();
    ASSERT_NE(a.window(), nullptr);
    ASSERT_EQ(a.host.svc->version_calls.size(), 1u);
    EXPECT_EQ(a.host.svc->version_calls[0].device_id, a.host.config->device_id);
    EXPECT_TRUE(a.host.svc->version_calls[0].done);
    EXPECT_EQ(a.window()->Size.x, 400.0f);
    EXPECT_EQ(a.window()->Pos.x, 600.0f);

    a.view.is_open = false;  // the title bar's close button
    a.frames(2);
    EXPECT_EQ(a.window(), nullptr);
    a.open();
    EXPECT_NE(a.window(), nullptr);
    EXPECT_EQ(a.host.svc->version_calls.size(), 1u);
}

TEST(AboutView, StatusFollowsTheCheck) {
    struct Case {
        const char* current;  // none: the check failed
        const char* status;   // "download", "up_to_date" or none
    };
    for (const Case& c : {Case{"1.6.0", "up_to_date"}, {"1.7.0", "download"}, {"1.5.9", "up_to_date"},
                          {"nightly", "download"}, {nullptr, nullptr}}) {
        SCOPED_TRACE(c.current ? c.current : "failed");
        About a;
        a.open();
        // Pending: the heading and the version only.
        EXPECT_FALSE(a.view.drawn.get("download"));
        EXPECT_FALSE(a.view.drawn.get("up_to_date"));
        auto& call = a.host.svc->version_calls.at(0);
        if (c.current) call.answer.deliver(UpdateCheckResponse{c.current, std::nullopt});
        else call.answer.deliver(fail("no network"));
        a.frames(2);
        for (const char* item : {"download", "up_to_date"})
            EXPECT_EQ(a.view.drawn.get(item).has_value(), c.status && std::string(c.status) == item) << item;
    }
}

TEST(AboutView, DownloadLinkOpensTheDownloadPage) {
    About a;
    a.open();
    a.host.svc->version_calls.at(0).answer.deliver(UpdateCheckResponse{"1.7.0", std::nullopt});
    a.frames(2);
    const std::optional<ImVec2> at = a.view.drawn.centre("download");
    ASSERT_TRUE(at);
    a.host.h.click(*at);
    a.frames(2);
    EXPECT_EQ(a.opened, std::vector<std::string>{std::string(kDownloadUrl)});
}

// Help's entries open the two windows of the workspace.
TEST(HelpMenu, OpensAboutAndSettings) {
    ViewHost host;
    LogMainView main(host.ctx, false);
    auto frames = [&](int n) { host.h.frames(n, [&] { main.show({}, host.ctx); }); };
    frames(2);

    // Finds an item of a window by its label: the pointer walks along a line until ImGui reports
    // the item under it.
    auto find = [&](const char* window, const char* label, bool horizontal) -> std::optional<ImVec2> {
        ImGui::SetCurrentContext(host.h.context());
        ImGuiWindow* w = ImGui::FindWindowByName(window);
        if (w == nullptr) return std::nullopt;
        // Menu titles are items of the bar's own id scope.
        const ImGuiID scope = horizontal ? w->GetID("##menubar") : w->ID;
        const ImGuiID id = ImHashStr(label, 0, scope);
        const ImRect r = w->Rect();
        for (float t = 1.0f; t < (horizontal ? r.GetWidth() : r.GetHeight()); t += 3.0f) {
            const ImVec2 p = horizontal ? ImVec2(r.Min.x + t, r.GetCenter().y) : ImVec2(r.GetCenter().x, r.Min.y + t);
            host.h.mouse_move(p);
            frames(1);
            if (GImGui->HoveredId == id) return p;
        }
        return std::nullopt;
    };
    const auto menu = [&](const char* item) {
        std::optional<ImVec2> help = find("##MainMenuBar", "Help", true);
        ASSERT_TRUE(help);
        host.h.click(*help);
        frames(2);
        ImGuiWindow* popup = GImGui->OpenPopupStack.empty() ? nullptr : GImGui->OpenPopupStack.back().Window;
        ASSERT_NE(popup, nullptr);
        std::optional<ImVec2> entry = find(popup->Name, item, false);
        ASSERT_TRUE(entry) << item;
        host.h.click(*entry);
        frames(3);
        EXPECT_TRUE(GImGui->OpenPopupStack.empty());
    };

    menu("About");
    EXPECT_TRUE(main.about_view.is_open);
    EXPECT_EQ(host.svc->version_calls.size(), 1u);
    ImGuiWindow* about = ImGui::FindWindowByName("About");
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->Active);
    // It floats above the log area.
    host.h.mouse_move(about->Rect().GetCenter());
    frames(2);
    EXPECT_EQ(GImGui->HoveredWindow, about);

    menu("Settings");
    EXPECT_TRUE(main.settings_view.is_open);
    ImGuiWindow* settings = ImGui::FindWindowByName("Settings");
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->Active);

    menu("About");
    EXPECT_EQ(host.svc->version_calls.size(), 1u);
}
