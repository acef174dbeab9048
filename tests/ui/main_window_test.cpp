// The corvane program itself: it opens its window, draws, saves and ends cleanly when told to
// (run under a private X server by CTest). The screenshot stays in the build directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "core/app/config.hpp"
#include "core/app/file_storage.hpp"
#include "corvane_program.hpp"
#include "ui/shell/shell.hpp"
#include "ui/shell/style.hpp"
#include "test_support.hpp"

#include "x_window.hpp"  // last

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using corvane::testing::Child;
using corvane::testing::demo_namespace_box;
using corvane::testing::read_png;
using corvane::testing::spawn_corvane;
using corvane::testing::wait_exit;
using corvane::testing::wait_for_screenshot;

namespace {

// A screenshot of the workspace drawn, not blank: mostly the light panel fill, with dark text on it
// and more than a few colours.
::testing::AssertionResult looks_drawn(const shell::Image& img) {
    const Color32 fill = style::light_style().visuals.panel_fill;
    size_t panel = 0, dark = 0;
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 3 < img.rgba.size(); i += 4) {
        const uint8_t r = img.rgba[i], g = img.rgba[i + 1], b = img.rgba[i + 2];
        if (r == fill.r && g == fill.g && b == fill.b) ++panel;
        if (r < 100 && g < 100 && b < 100) ++dark;
        colours.insert(uint32_t(r) << 16 | uint32_t(g) << 8 | b);
    }
    const size_t total = img.rgba.size() / 4;
    if (panel > total / 2 && dark > 100 && colours.size() > 10) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << panel << " of " << total << " pixels of the panel fill, " << dark
                                         << " dark ones, " << colours.size() << " colours";
}

}  // namespace

// A first start in demo mode: the window shows the workspace in the light theme of a fresh
// configuration, and closing the window saves the configuration into the storage file.
TEST(MainWindow, OpensDrawsAndSavesTheConfigurationWhenClosed) {
    corvane::testing::TempDir home;
    const fs::path data = home / "data";
    const fs::path artifacts = CORVANE_ARTIFACT_DIR;
    fs::create_directories(artifacts);
    const fs::path shot = artifacts / "main_window.png";
    fs::remove(shot);

    Child c = spawn_corvane({"HOME=" + home.path().string(), "XDG_DATA_HOME=" + data.string(), "CORVANE_DEMO=",
                             "CORVANE_SCREENSHOT=" + shot.string()},
                            home / "out.log", {(home / "missing.log").string()});
    ASSERT_GT(c.pid, 0);
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(shot) && std::chrono::steady_clock::now() < end) {
        int status;
        ASSERT_EQ(waitpid(c.pid, &status, WNOHANG), 0) << "corvane ended early: "
                                                       << corvane::testing::read_file(home / "out.log");
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(fs::exists(shot)) << "no screenshot within 30 s";

    const std::string bytes = corvane::testing::read_file(shot);
    auto img =
        shell::decode_png_rgba(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(img) << img.error().message;
    EXPECT_EQ(img->width, 1600);
    EXPECT_EQ(img->height, 800);
    EXPECT_TRUE(looks_drawn(*img));

    // SIGTERM closes the window like its close button: the program saves and exits with 0.
    ASSERT_EQ(kill(c.pid, SIGTERM), 0);
    const std::string out_path = (home / "out.log").string();
    EXPECT_EQ(wait_exit(c.pid, 20s), 0) << corvane::testing::read_file(out_path);

    auto storage = FileStorage::open(data / "corvane" / "storage.conf");
    auto text = storage.get_string("config");
    ASSERT_TRUE(text) << corvane::testing::read_file(out_path);
    auto config = AppConfig::from_text(*text);
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(config->version, 4);
    EXPECT_TRUE(config->device_id);
    EXPECT_EQ(config->theme, CorvaneTheme::Light);
    EXPECT_EQ(config->zoom_factor, 1.0f);
    EXPECT_EQ(config->saved_searches.size(), 2u);
    // The diagnostic log of the run is in the data directory too.
    EXPECT_TRUE(fs::is_directory(data / "corvane" / "logs"));
}

// With no display to reach, SDL falls back to drivers that show nothing unless the user named one:
// the program must not run on invisibly.
TEST(MainWindow, NoDisplayExitsWithAnErrorMessage) {
    for (const char* driver : {"SDL_VIDEODRIVER=x11", "SDL_VIDEODRIVER="}) {
        SCOPED_TRACE(driver);
        corvane::testing::TempDir home;
        Child c = spawn_corvane(
            {"HOME=" + home.path().string(), "DISPLAY=:98765", "WAYLAND_DISPLAY=", "CORVANE_DEMO=1", driver},
            home / "out.log");
        ASSERT_GT(c.pid, 0);
        const int rc = wait_exit(c.pid, 20s);
        EXPECT_NE(rc, 0);
        EXPECT_NE(rc, -1) << "still running without a window";
        EXPECT_NE(corvane::testing::read_file(home / "out.log").find("Failed to run: "), std::string::npos);
    }
}

// Without a display the window cannot open while the fonts are still being built and the file named
// on the command line is still opening: every thread the program started is joined before main
// returns, none left to run into the exit handlers.
TEST(MainWindow, NoDisplayLeavesNoThreadRunningWhenMainReturns) {
    corvane::testing::TempDir home;
    corvane::testing::write_file(home / "app.log", "one\ntwo\n");
    // Stored at zoom 3, the fonts take a while longer to build than the window to fail.
    fs::create_directories(home / "data" / "corvane");
    corvane::testing::write_file(home / "data" / "corvane" / "storage.conf",
                                 R"x({"config":"(saved_searches:[],theme:Light,zoom_factor:Some(3.0))"})x");
    Child c = spawn_corvane({"HOME=" + home.path().string(), "XDG_DATA_HOME=" + (home / "data").string(), "DISPLAY",
                             "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "CORVANE_DEMO=1",
                             "CORVANE_THREADS_LEFT_FILE=" + (home / "threads").string()},
                            home / "out.log", {(home / "app.log").string()});
    ASSERT_GT(c.pid, 0);
    const int rc = wait_exit(c.pid, 20s);
    ASSERT_NE(rc, -1) << "still running without a window";
    EXPECT_NE(rc, 0);
    const std::string out = corvane::testing::read_file(home / "out.log");
    EXPECT_NE(out.find("Failed to run: "), std::string::npos) << out;
    // Two process-wide helpers park their threads for the rest of the process once started: the
    // pool for work over whole stores ("corvane-pool", which the file's pipeline used) and the two
    // that map line blocks ahead of a load ("corvane-arena"). Idle, and holding nothing of main's.
    ASSERT_TRUE(fs::exists(home / "threads"));
    std::istringstream left(corvane::testing::read_file(home / "threads"));
    std::vector<std::string> running;
    for (std::string name; std::getline(left, name);)
        if (name != "corvane-pool" && name != "corvane-arena") running.push_back(name);
    EXPECT_EQ(running, std::vector<std::string>{}) << out;
}

// Without a log file the reason goes to standard error.
TEST(MainWindow, NoDisplayAndNoLogFileSaysWhyOnStandardError) {
    corvane::testing::TempDir home;
    corvane::testing::write_file(home / "not-a-dir", "x");
    Child c = spawn_corvane({"HOME=" + home.path().string(), "XDG_DATA_HOME=" + (home / "not-a-dir").string(),
                             "DISPLAY=:98765", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11"},
                            home / "out.log");
    ASSERT_GT(c.pid, 0);
    const int rc = wait_exit(c.pid, 20s);
    EXPECT_NE(rc, 0);
    EXPECT_NE(rc, -1);
    const std::string out = corvane::testing::read_file(home / "out.log");
    EXPECT_NE(out.find("Failed to init logger: "), std::string::npos) << out;
    EXPECT_NE(out.find("Failed to run: "), std::string::npos) << out;
}

// A log file named on the command line opens as the active tab in the first frames: its tab is
// drawn in the active tab's blue in the tab bar at the top of the log area, right of the side bar.
TEST(MainWindow, OpensTheLogFileNamedOnTheCommandLine) {
    corvane::testing::TempDir home;
    const fs::path data = home / "data";
    const fs::path artifacts = CORVANE_ARTIFACT_DIR;
    fs::create_directories(artifacts);
    const fs::path shot = artifacts / "main_window_log_file.png";
    fs::remove(shot);
    const fs::path file = home / "service.log";
    std::string lines;
    for (int i = 0; i < 200; ++i)
        lines += "2026-03-01T10:00:" + std::to_string(10 + i % 50) + "Z INFO request " + std::to_string(i) + " done\n";
    corvane::testing::write_file(file, lines);

    Child c = spawn_corvane({"HOME=" + home.path().string(), "XDG_DATA_HOME=" + data.string(), "CORVANE_DEMO=",
                             "CORVANE_SCREENSHOT=" + shot.string()},
                            home / "out.log", {file.string()});
    ASSERT_GT(c.pid, 0);
    ASSERT_TRUE(wait_for_screenshot(c, shot, home / "out.log"));
    auto img = read_png(shot);
    ASSERT_TRUE(img) << img.error().message;
    ASSERT_EQ(img->width, 1600);
    ASSERT_EQ(img->height, 800);
    // The active tab: a run of rgb(0, 71, 128) in the top rows of the log area.
    size_t blue = 0;
    for (int y = 0; y < 80; ++y) {
        for (int x = 400; x < 1600; ++x) {
            const uint8_t* p = &img->rgba[(size_t(y) * 1600 + size_t(x)) * 4];
            if (p[0] == 0 && p[1] == 71 && p[2] == 128) ++blue;
        }
    }
    EXPECT_GT(blue, 200u);

    ASSERT_EQ(kill(c.pid, SIGTERM), 0);
    EXPECT_EQ(wait_exit(c.pid, 20s), 0) << corvane::testing::read_file(home / "out.log");
    std::string diagnostics;
    for (const auto& e : fs::directory_iterator(data / "corvane" / "logs"))
        diagnostics += corvane::testing::read_file(e.path());
    EXPECT_NE(diagnostics.find("Loading log from path: " + file.string()), std::string::npos) << diagnostics;
}

// Where EGL cannot be loaded, the window is drawn through GLX: the same picture, and the diagnostic
// log says why.
TEST(MainWindow, DrawsThroughGlxWhereEglCannotBeLoaded) {
    corvane::testing::TempDir home;
    const fs::path data = home / "data";
    const fs::path shot = home / "glx.png";
    Child c = spawn_corvane({"HOME=" + home.path().string(), "XDG_DATA_HOME=" + data.string(), "CORVANE_DEMO=",
                             "CORVANE_SCREENSHOT=" + shot.string(), "SDL_VIDEO_EGL_DRIVER=/nonexistent/libEGL.so.1"},
                            home / "out.log");
    ASSERT_GT(c.pid, 0);
    ASSERT_TRUE(wait_for_screenshot(c, shot, home / "out.log"));
    auto img = read_png(shot);
    ASSERT_TRUE(img) << img.error().message;
    EXPECT_TRUE(looks_drawn(*img));

    ASSERT_EQ(kill(c.pid, SIGTERM), 0);
    EXPECT_EQ(wait_exit(c.pid, 20s), 0) << corvane::testing::read_file(home / "out.log");
    std::string diagnostics;
    for (const auto& e : fs::directory_iterator(data / "corvane" / "logs"))
        diagnostics += corvane::testing::read_file(e.path());
    EXPECT_NE(diagnostics.find("No OpenGL context through EGL"), std::string::npos) << diagnostics;
    EXPECT_NE(diagnostics.find("trying GLX"), std::string::npos) << diagnostics;
}

// Demo mode worked by a pointer: the demo context lists its namespaces by itself, and a click on
// "production" lists its pods in the pod pane (each with the green glyph of a running pod). The
// screenshot of the window stays in the build directory.
TEST(MainWindow, DemoModeListsThePodsOfATickedNamespace) {
    const std::optional<ImVec2> box = demo_namespace_box("production");
    ASSERT_TRUE(box) << "the headless layout drew no namespace";

    corvane::testing::TempDir home;
    const fs::path data = home / "data";
    const fs::path artifacts = CORVANE_ARTIFACT_DIR;
    fs::create_directories(artifacts);
    const fs::path ready = home / "ready.png";
    const fs::path shot = artifacts / "main_window_demo_pods.png";
    fs::remove(shot);
    Child c = spawn_corvane({"HOME=" + home.path().string(), "XDG_DATA_HOME=" + data.string(), "CORVANE_DEMO=1",
                             "CORVANE_SCREENSHOT=" + ready.string()},
                            home / "out.log");
    ASSERT_GT(c.pid, 0);
    ASSERT_TRUE(wait_for_screenshot(c, ready, home / "out.log"));

    corvane::testing::XDriver x;
    ASSERT_TRUE(x.open("Corvane")) << "no window named Corvane on the display";
    // The demo namespaces come after a short pause (longer on a busy machine): the click waits
    // until the namespace's check box is drawn where the headless layout put it.
    const Color32 fill = style::light_style().visuals.panel_fill;
    const auto box_drawn = [&] {
        const std::vector<uint8_t> px = x.pixels(1600, 800);
        if (px.size() != size_t(1600) * 800 * 4) return false;
        const uint8_t* p = &px[(size_t(box->y) * 1600 + size_t(box->x)) * 4];
        return p[0] != fill.r || p[1] != fill.g || p[2] != fill.b;
    };
    const auto listed_by = std::chrono::steady_clock::now() + 20s;
    while (!box_drawn() && std::chrono::steady_clock::now() < listed_by) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(box_drawn()) << "the namespace's check box was not drawn within 20 s";
    // A frame more, so that the box is also where the pointer's click is taken.
    std::this_thread::sleep_for(200ms);
    x.click(box->x, box->y);
    // The demo pods come after a short pause; the green glyphs show in the pod pane below.
    auto running_pixels = [](const std::vector<uint8_t>& px) {
        size_t n = 0;
        for (int y = 300; y < 800; ++y)
            for (int xx = 0; xx < 400; ++xx) {
                const uint8_t* p = &px[(size_t(y) * 1600 + size_t(xx)) * 4];
                if (p[0] == 86 && p[1] == 159 && p[2] == 95) ++n;
            }
        return n;
    };
    std::vector<uint8_t> px;
    const auto end = std::chrono::steady_clock::now() + 20s;
    do {
        std::this_thread::sleep_for(500ms);
        px = x.pixels(1600, 800);
        ASSERT_EQ(px.size(), size_t(1600) * 800 * 4);
    } while (running_pixels(px) < 60 && std::chrono::steady_clock::now() < end);
    ASSERT_EQ(stbi_write_png(shot.c_str(), 1600, 800, 4, px.data(), 1600 * 4), 1);
    EXPECT_GE(running_pixels(px), 60u) << "no running pods shown; see " << shot;

    ASSERT_EQ(kill(c.pid, SIGTERM), 0);
    EXPECT_EQ(wait_exit(c.pid, 20s), 0) << corvane::testing::read_file(home / "out.log");
}
