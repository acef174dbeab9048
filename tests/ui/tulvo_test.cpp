// The application object on headless ImGui: start-up, the frame loop's steps and the save.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/app/config.hpp"
#include "failing_kube_svc.hpp"
#include "fake_kube_svc.hpp"
#include "ui/log_tab/log_view.hpp"
#include "ui/log_tab/log_view_wrapper.hpp"
#include "core/app/key_value_storage.hpp"
#include "core/app/file_storage.hpp"
#include "ui/shell/style.hpp"
#include "test_support.hpp"
#include "ui/workspace/tulvo.hpp"
#include "ui_harness.hpp"

using namespace corvane;
using corvane::testing::UiHarness;
using keys::Key;
using keys::Mods;

namespace {

struct AppRun {
    UiHarness h{{.fonts = false}};
    MemoryStorage storage;
    std::unique_ptr<Tulvo> app;
    bool close = false;
    bool repaint = false;
    std::optional<std::string> chosen;  // what the file chooser answers
    int choosers = 0;

    explicit AppRun(StartOptions options = {}, std::optional<AppConfig> stored = std::nullopt) {
        if (stored) storage.set_string("config", *stored->to_text());
        shell::CreationContext cc{h.context(), &storage, {}};
        app = Tulvo::create(cc, std::move(options));
        app->log_main_view().pick_file = [this] {
            ++choosers;
            return chosen;
        };
    }
    // With what was made before the window.
    explicit AppRun(Tulvo::Prelude prelude) {
        shell::CreationContext cc{h.context(), &storage, {}};
        app = Tulvo::create(cc, std::move(prelude));
    }
    // One frame of the shell, with these files dropped on the window.
    void frame(std::vector<std::string> dropped = {}) {
        shell::Frame f(h.context(), dropped, {});
        h.frame([&] { app->update(f); });
        close = f.close_requested();
        repaint = f.repaint_requested();
    }
    AppConfig& config() { return *app->app_ctx().config; }
    // The titles of the open log tabs, in the order they were opened.
    std::vector<std::string> tabs() {
        std::vector<std::string> out;
        app->log_main_view().logs_tree.tiles.for_each_pane(
            [&](tiles::TileId, const LogPane& p) { out.push_back(p.view->title()); });
        return out;
    }
    bool window_drawn(const char* name) {
        ImGui::SetCurrentContext(h.context());
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w != nullptr && w->Active;
    }
};

// A service that fails every request, so tabs open empty.
StartOptions failing_service(StartOptions o = {}) {
    o.make_service = [](bool) -> std::unique_ptr<KubeSvcImpl> {
        return std::make_unique<corvane::testing::FailingKubeSvc>();
    };
    return o;
}

StartOptions with_args(std::vector<std::string> args) {
    StartOptions o = failing_service();
    o.args = std::move(args);
    return o;
}

}  // namespace

TEST(Tulvo, FreshStart) {
    AppRun r;
    EXPECT_EQ(r.app->subscription_id(), 1u);
    EXPECT_EQ(r.app->log_main_view().subscription_id(), 4u);
    EXPECT_EQ(r.app->app_ctx().next_id, 4u);
    EXPECT_EQ(r.app->app_ctx().subscribers.size(), 4u);
    ASSERT_TRUE(r.config().device_id);
    EXPECT_EQ(r.config().theme, CorvaneTheme::Light);
    EXPECT_EQ(style::theme(), style::Theme::Light);
    EXPECT_FALSE(r.config().zoom_factor);
    EXPECT_FALSE(r.app->app_ctx().kube_svc);

    // No kubeconfig and no demo: no side bar.
    EXPECT_FALSE(r.app->log_main_view().sidebar_available);
    r.frame();
    EXPECT_FALSE(r.window_drawn("nav"));
    EXPECT_TRUE(r.window_drawn("##central"));
    EXPECT_EQ(r.config().zoom_factor, 1.0f);

    // A later log tab's ids come after the four of the start.
    auto tab = r.app->app_ctx().subscribe_updates();
    EXPECT_EQ(tab.id, 5u);
}

TEST(Tulvo, StoredThemeZoomAndDeviceAreApplied) {
    AppConfig stored = AppConfig::default_();
    stored.theme = CorvaneTheme::Dark;
    stored.zoom_factor = 1.5f;
    stored.device_id = Uuid::new_v4();
    AppRun r({}, stored);
    EXPECT_EQ(style::theme(), style::Theme::Dark);
    EXPECT_FLOAT_EQ(style::zoom_factor(), 1.5f);
    EXPECT_EQ(r.config().device_id, stored.device_id);
}

TEST(Tulvo, DemoOffersTheSideBarAndAsksTheFactoryForTheDemoService) {
    std::vector<bool> asked;
    StartOptions o;
    o.demo = true;
    o.make_service = [&](bool demo) {
        asked.push_back(demo);
        return std::unique_ptr<KubeSvcImpl>();
    };
    AppRun r(std::move(o));
    EXPECT_EQ(asked, std::vector<bool>{true});
    EXPECT_TRUE(r.app->log_main_view().sidebar_available);
    r.frame();
    EXPECT_TRUE(r.window_drawn("nav"));
    r.h.press(Key::Num1, Mods::ctrl_only());
    r.frame();
    EXPECT_FALSE(r.app->log_main_view().show_sidebar);
    // It slides away over a few frames.
    for (int i = 0; i < 10; ++i) r.frame();
    EXPECT_FALSE(r.window_drawn("nav"));
}

// The start's four subscribers keep their ids; a tab takes the next two and gives its
// subscription back when closed.
TEST(Tulvo, BusIdsOfTheStartAndOfATab) {
    AppRun r(with_args({"corvane", "/var/log/app.log"}));
    std::vector<uint64_t> ids;
    for (const auto& [id, sender] : r.app->app_ctx().subscribers) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<uint64_t>{1, 2, 3, 4}));
    r.frame();
    EXPECT_EQ(r.tabs(), std::vector<std::string>{"app.log"});
    EXPECT_EQ(r.app->app_ctx().next_id, 6u);
    EXPECT_TRUE(r.app->app_ctx().subscribers.contains(6));
    r.h.press(Key::W, Mods::ctrl_only());
    r.frame();
    EXPECT_TRUE(r.tabs().empty());
    ids.clear();
    for (const auto& [id, sender] : r.app->app_ctx().subscribers) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<uint64_t>{1, 2, 3, 4}));
}

TEST(Tulvo, CommandLineFileIsOpenedInTheFirstFrame) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> tabs;
    };
    const Case cases[] = {
        {{"corvane"}, {}},
        {{}, {}},
        {{"corvane", "/var/log/a b.log"}, {"a b.log"}},
        {{"corvane", "/tmp/first.log", "/tmp/second.log"}, {"first.log"}},
        {{"corvane", "/tmp/\xff\xfe.log"}, {}},
    };
    for (const auto& c : cases) {
        AppRun r(with_args(c.args));
        r.frame();
        EXPECT_EQ(r.tabs(), c.tabs);
        r.frame();
        EXPECT_EQ(r.tabs(), c.tabs);
    }
}

// The file named on the command line starts opening before the window exists; its tab, made in
// the first frame, shows that stream and opens nothing again.
TEST(Tulvo, TheCommandLineFileOpensBeforeTheWindowAndItsTabTakesThatStream) {
    corvane::testing::FakeKubeSvc* svc = nullptr;
    StartOptions o;
    o.args = {"corvane", "/var/log/app.log"};
    o.make_service = [&svc](bool) -> std::unique_ptr<KubeSvcImpl> {
        auto s = std::make_unique<corvane::testing::FakeKubeSvc>();
        svc = s.get();
        return s;
    };
    Tulvo::Prelude prelude = Tulvo::prepare(nullptr, std::move(o));
    ASSERT_TRUE(prelude.file);
    EXPECT_EQ(prelude.file->path(), "/var/log/app.log");

    AppRun r(std::move(prelude));
    r.frame();
    ASSERT_EQ(r.tabs(), std::vector<std::string>{"app.log"});
    ASSERT_EQ(svc->file_calls.size(), 1u);  // read safely: the tab waited for the opening
    EXPECT_EQ(svc->file_calls[0].path, "/var/log/app.log");
    EXPECT_EQ(svc->file_calls[0].separator, ColumnSeparatorConfig::default_());
    svc->send("first line");
    ASSERT_TRUE(svc->wait_for_lines(1));
    LogView* view = nullptr;
    r.app->log_main_view().logs_tree.tiles.for_each_pane([&](tiles::TileId, const LogPane& p) {
        view = &static_cast<LogViewWrapper&>(*p.view).log_view();
    });
    ASSERT_TRUE(view != nullptr && view->log_stream);
    EXPECT_EQ(view->log_stream->all_lines, svc->streams.back()->all_lines);
    r.frame();
    EXPECT_EQ(svc->file_calls.size(), 1u);
}

TEST(Tulvo, DroppedFilesWithValidPathsAreOpenedOnePerFrame) {
    AppRun r(failing_service());
    r.frame();
    r.frame({"/tmp/one.log", "/tmp/\xc3\x28.log", "", "/tmp/two.log", "/tmp/three.log"});
    EXPECT_EQ(r.tabs(), std::vector<std::string>{"one.log"});
    EXPECT_TRUE(r.repaint);
    // The rest follow without any input, one per frame, because each frame asks for the next.
    int frames = 0;
    while (r.repaint && frames < 10) {
        r.frame();
        ++frames;
    }
    EXPECT_EQ(r.tabs(), (std::vector<std::string>{"one.log", "two.log", "three.log"}));
    EXPECT_LE(frames, 4);
    EXPECT_FALSE(r.repaint);  // and then the loop may sleep
}

TEST(Tulvo, Shortcuts) {
    AppRun r(failing_service());
    // Each key goes down in one frame and is up in the next, as typed.
    auto press = [&](Key k, Mods m) {
        r.h.press(k, m);
        r.frame();
        r.frame();
    };
    r.frame();
    r.chosen = "/tmp/picked.log";
    press(Key::O, Mods::ctrl_only());
    EXPECT_EQ(r.choosers, 1);
    EXPECT_EQ(r.tabs(), std::vector<std::string>{"picked.log"});
    press(Key::O, {.ctrl = true, .shift = true});
    press(Key::O, Mods::none());
    EXPECT_EQ(r.choosers, 1);

    press(Key::W, Mods::ctrl_only());
    EXPECT_TRUE(r.tabs().empty());

    // Ctrl+1 toggles the shown flag also while the side bar is not offered.
    press(Key::Num1, Mods::ctrl_only());
    EXPECT_FALSE(r.app->log_main_view().show_sidebar);
    press(Key::Num1, Mods::ctrl_only());
    EXPECT_TRUE(r.app->log_main_view().show_sidebar);
    EXPECT_EQ(r.choosers, 1);
}

TEST(Tulvo, QuitClosesTheWindowOtherMessagesAreDropped) {
    AppRun r;
    r.frame();
    r.app->app_ctx().publish(AppMsg::KubeContextSelected{"dev"});
    r.app->app_ctx().publish(AppMsg::Quit{});
    r.frame();
    EXPECT_FALSE(r.close);
    EXPECT_TRUE(r.repaint);
    r.frame();
    EXPECT_TRUE(r.close);
}

// File > Exit publishes during the frame, after the application took its own message: that frame
// asks for the next one, which closes the window without waiting for input.
TEST(Tulvo, ExitFromTheMenuClosesWithoutFurtherInput) {
    AppRun r;
    r.frame();
    r.frame();
    ImGui::SetCurrentContext(r.h.context());
    ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
    ASSERT_NE(bar, nullptr);
    const ImGuiStyle& st = ImGui::GetStyle();
    r.h.click(ImVec2(bar->Pos.x + st.ItemSpacing.x + 8, bar->Pos.y + bar->Size.y / 2));
    r.frame();
    r.frame();
    r.frame();
    ImGuiWindow* menu = ImGui::FindWindowByName("##Menu_00");
    ASSERT_TRUE(menu != nullptr && menu->Active);
    // Entries: a spacer, "Open file", "Close active tab", "Exit".
    const float row = menu->CalcFontSize() + st.ItemSpacing.y;
    r.h.click(ImVec2(menu->ContentRegionRect.Min.x + 30,
                     menu->ContentRegionRect.Min.y + st.ItemSpacing.y + 2 * row + menu->CalcFontSize() / 2));
    r.frame();
    r.frame();
    ASSERT_FALSE(r.close);
    r.h.mouse_leave();
    int frames = 0;
    while (!r.close && r.repaint && frames < 5) {
        r.frame();
        ++frames;
    }
    EXPECT_TRUE(r.close);
}

TEST(Tulvo, ZoomIsKeptInTheConfiguration) {
    AppRun r;
    r.frame();
    EXPECT_EQ(r.config().zoom_factor, 1.0f);
    style::set_zoom_factor(1.3f);
    r.frame();
    EXPECT_FLOAT_EQ(*r.config().zoom_factor, 1.3f);
}

TEST(Tulvo, SaveWritesTheWholeConfiguration) {
    AppRun r;
    r.frame();
    r.config().theme = CorvaneTheme::Dark;
    r.config().suppress_version_check = std::set<std::string>{"1.7.0"};
    r.app->save(r.storage);
    auto text = r.storage.get_string("config");
    ASSERT_TRUE(text);
    auto saved = AppConfig::from_text(*text);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(saved->theme, CorvaneTheme::Dark);
    EXPECT_EQ(saved->device_id, r.config().device_id);
    EXPECT_EQ(saved->zoom_factor, 1.0f);
    EXPECT_EQ(saved->suppress_version_check, r.config().suppress_version_check);
    EXPECT_EQ(*saved->to_text(), *r.config().to_text());
}

TEST(Tulvo, NotificationsAreDrawnOverTheWorkspace) {
    AppRun r;
    const uint64_t id = r.app->app_ctx().toasts.info("Saved", Toasts::kUntilDismissed);
    r.frame();
    r.frame();
    const std::string name = "##toast" + std::to_string(id);
    EXPECT_TRUE(r.window_drawn(name.c_str()));
}

// Settings that cannot be read are told from the first frame on, in the notification area: that
// they could not be read, why, where their text was kept (the kept file holds it as it was), and
// that the defaults are in use; the proxy's credentials stay out of it.
TEST(Tulvo, UnreadableSettingsAreToldInTheFirstFrame) {
    namespace fs = std::filesystem;
    const std::string password = "pr0xy-s3cret";
    AppConfig stored = AppConfig::default_();
    stored.theme = CorvaneTheme::Dark;
    stored.proxy_config = ProxyConfig{true, "http://ops:" + password + "@proxy.corp:3128"};
    const std::string config_text = *stored.to_text();
    std::string purple = config_text;
    purple.replace(purple.find("theme:Dark"), 10, "theme:Purple");

    struct Case {
        const char* name;
        // Writes the storage file; returns the text that the kept file must hold.
        std::function<std::string(const fs::path&)> write;
        std::string kept_prefix;
        std::string reason;
    };
    const Case cases[] = {
        {"the outer text cut",
         [&](const fs::path& file) {
             auto s = FileStorage::open(file);
             s.set_string("config", config_text);
             EXPECT_TRUE(s.flush());
             const std::string whole = corvane::testing::read_file(file);
             const std::string cut = whole.substr(0, whole.find(password) + password.size() + 8);
             corvane::testing::write_file(file, cut);
             return cut;
         },
         "storage.conf.unreadable-", "unterminated text"},
        {"an unknown theme",
         [&](const fs::path& file) {
             auto s = FileStorage::open(file);
             s.set_string("config", purple);
             EXPECT_TRUE(s.flush());
             return purple;
         },
         "storage.conf.config.unreadable-", "Purple"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        corvane::testing::TempDir dir;
        const fs::path file = dir / "storage.conf";
        const std::string original = c.write(file);

        UiHarness h{{.fonts = false}};
        FileStorage storage = FileStorage::open(file);
        shell::CreationContext cc{h.context(), &storage, {}};
        std::unique_ptr<Tulvo> app = Tulvo::create(cc, StartOptions{});
        const std::vector<std::string> dropped;
        shell::Frame f(h.context(), dropped, {});
        h.frame([&] { app->update(f); });

        EXPECT_EQ(app->app_ctx().config->theme, CorvaneTheme::Light);
        EXPECT_FALSE(app->app_ctx().config->proxy_config);
        std::vector<fs::path> kept;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().starts_with(c.kept_prefix)) kept.push_back(e.path());
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(corvane::testing::read_file(kept[0]), original);

        const Toasts& toasts = app->app_ctx().toasts;
        ASSERT_EQ(toasts.size(), 1u);
        const Toast& t = toasts.items()[0];
        EXPECT_EQ(t.kind, ToastKind::Warning);
        EXPECT_EQ(t.duration, Toasts::kUntilDismissed);
        EXPECT_NE(t.text.find("The settings could not be read"), std::string::npos) << t.text;
        EXPECT_NE(t.text.find(c.reason), std::string::npos) << t.text;
        EXPECT_NE(t.text.find(kept[0].string()), std::string::npos) << t.text;
        EXPECT_NE(t.text.find("The defaults are in use."), std::string::npos) << t.text;
        EXPECT_EQ(t.text.find(password), std::string::npos) << t.text;
        ImGui::SetCurrentContext(h.context());
        const ImGuiWindow* w = ImGui::FindWindowByName(("##toast" + std::to_string(t.id)).c_str());
        EXPECT_TRUE(w != nullptr && w->Active);
        app.reset();
    }
}

// Settings that the storage refuses to write (its link's target went away with a drive) are told in
// a notification with the reason, once while the failure lasts and again when it comes back after a
// save that worked; nothing is made where the drive was. A start that already said that no settings
// are saved in this run says no more.
TEST(Tulvo, ARefusedSaveIsToldOncePerFailure) {
    namespace fs = std::filesystem;
    corvane::testing::TempDir dir;
    const fs::path target = dir / "mnt" / "dotfiles" / "storage.conf";
    fs::create_directories(target.parent_path());
    corvane::testing::write_file(target, "{}\n");
    const fs::path file = dir / "storage.conf";
    fs::create_symlink(target, file);

    UiHarness h{{.fonts = false}};
    FileStorage storage = FileStorage::open(file);
    shell::CreationContext cc{h.context(), &storage, {}};
    std::unique_ptr<Tulvo> app = Tulvo::create(cc, StartOptions{});
    const Toasts& toasts = app->app_ctx().toasts;
    // As the shell saves: the application's part, then the storage written.
    const auto save = [&] {
        app->save(storage);
        app->saved(storage.flush());
    };
    save();
    EXPECT_EQ(toasts.size(), 0u);
    fs::remove_all(target.parent_path());
    save();
    save();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts.items()[0].kind, ToastKind::Warning);
    EXPECT_NE(toasts.items()[0].text.find("The settings could not be saved"), std::string::npos)
        << toasts.items()[0].text;
    EXPECT_NE(toasts.items()[0].text.find(target.string()), std::string::npos) << toasts.items()[0].text;
    EXPECT_FALSE(fs::exists(target.parent_path()));

    fs::create_directories(target.parent_path());  // the drive is back
    corvane::testing::write_file(target, "{}\n");
    save();
    EXPECT_NE(corvane::testing::read_file(target).find("config"), std::string::npos);
    fs::remove_all(target.parent_path());
    save();
    EXPECT_EQ(toasts.size(), 2u);
    app.reset();

    // Broken from the start: told then, and not again at each save.
    FileStorage broken = FileStorage::open(file);
    shell::CreationContext cc2{h.context(), &broken, {}};
    app = Tulvo::create(cc2, StartOptions{});
    ASSERT_EQ(app->app_ctx().toasts.size(), 1u);
    app->save(broken);
    app->saved(broken.flush());
    EXPECT_EQ(app->app_ctx().toasts.size(), 1u);
    app.reset();
}
