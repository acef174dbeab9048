// Windows on a screen smaller than the program's window (1366 x 768, run under a private X server
// of that size by CTest, with no window manager): a window that fits keeps its size, one that does
// not is made to fit, and the program's menu bar and side bar are on the screen.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app/file_storage.hpp"
#include "corvane_program.hpp"
#include "test_support.hpp"
#include "ui/shell/shell.hpp"
#include "ui/shell/style.hpp"

#include "x_window.hpp"  // last

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kScreenW = 1366, kScreenH = 768;

// The screen's pixels, RGBA, rows from the top; empty when they cannot be read.
std::vector<uint8_t> screen_pixels(Display* dpy) {
    return corvane::testing::drawable_pixels(dpy, DefaultRootWindow(dpy), kScreenW, kScreenH);
}

}  // namespace

TEST(SmallScreenWindow, TheScreenIsAsSmallAsTheTestsAssume) {
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    EXPECT_EQ(DisplayWidth(dpy, DefaultScreen(dpy)), kScreenW);
    EXPECT_EQ(DisplayHeight(dpy, DefaultScreen(dpy)), kScreenH);
    XCloseDisplay(dpy);
}

// Where the shell opens windows of several sizes, asked for or kept from the last run.
TEST(SmallScreenWindow, AWindowKeepsItsSizeWhereItFitsAndIsMadeToFitWhereNot) {
    struct Seen {
        int x = -1, y = -1, w = 0, h = 0;
        ImVec2 display;
    };
    struct App final : shell::App {
        Seen* seen;
        explicit App(Seen* s) : seen(s) {}
        void update(shell::Frame& frame) override {
            SDL_Window* window = SDL_GL_GetCurrentWindow();
            SDL_GetWindowPosition(window, &seen->x, &seen->y);
            SDL_GetWindowSize(window, &seen->w, &seen->h);
            seen->display = ImGui::GetIO().DisplaySize;
            frame.close();
        }
    };
    struct Case {
        int width, height;
        const char* stored;  // the size kept from the last run, if any
        shell::ScreenRect want;
    };
    const Case cases[] = {
        {1600, 800, nullptr, {0, 0, kScreenW, kScreenH}},
        {800, 600, nullptr, {283, 84, 800, 600}},
        {kScreenW, kScreenH, nullptr, {0, 0, kScreenW, kScreenH}},
        {800, 600, "1500x700", {0, 34, kScreenW, 700}},
        {800, 600, "1000x1000", {183, 0, 1000, kScreenH}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.stored ? " kept " : "") +
                     (c.stored ? c.stored : ""));
        auto storage = std::make_unique<MemoryStorage>();
        if (c.stored) storage->set_string("window_size", c.stored);
        shell::NativeOptions o;
        o.title = "fit";
        o.width = c.width;
        o.height = c.height;
        Seen seen;
        auto result = shell::run_native(o, std::move(storage),
                                        [&](shell::CreationContext&) { return std::make_unique<App>(&seen); });
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(seen.x, c.want.x);
        EXPECT_EQ(seen.y, c.want.y);
        EXPECT_EQ(seen.w, c.want.w);
        EXPECT_EQ(seen.h, c.want.h);
        EXPECT_FLOAT_EQ(seen.display.x, float(c.want.w));
        EXPECT_FLOAT_EQ(seen.display.y, float(c.want.h));
    }
}

// The program in demo mode on the small screen: its window is within the screen, and the menu bar
// and the side bar's namespaces are drawn on the screen.
TEST(SmallScreenWindow, TheProgramsMenuBarAndSideBarAreOnTheScreen) {
    corvane::testing::TempDir home;
    const fs::path data = home / "data";
    const fs::path artifacts = CORVANE_ARTIFACT_DIR;
    fs::create_directories(artifacts);
    const fs::path ready = home / "ready.png";
    corvane::testing::Child c =
        corvane::testing::spawn_corvane({"HOME=" + home.path().string(), "XDG_DATA_HOME=" + data.string(),
                                         "CORVANE_DEMO=1", "CORVANE_SCREENSHOT=" + ready.string()},
                                        home / "out.log");
    ASSERT_GT(c.pid, 0);
    ASSERT_TRUE(corvane::testing::wait_for_screenshot(c, ready, home / "out.log"));

    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    const ::Window win = corvane::testing::find_x_window(dpy, DefaultRootWindow(dpy), "Corvane");
    ASSERT_NE(win, 0u) << "no window named Corvane on the display";
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(dpy, win, &a));
    int x = 0, y = 0;
    ::Window child;
    XTranslateCoordinates(dpy, win, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
    EXPECT_LE(x + a.width, kScreenW);
    EXPECT_LE(y + a.height, kScreenH);
    // As large as the screen allows.
    EXPECT_EQ(a.width, kScreenW);
    EXPECT_EQ(a.height, kScreenH);

    // The side bar lists the demo namespaces after a short pause; the check box of one is drawn
    // where the headless layout of a window of this size puts it.
    const std::optional<ImVec2> box =
        corvane::testing::demo_namespace_box("production", ImVec2(float(a.width), float(a.height)));
    ASSERT_TRUE(box) << "the headless layout drew no namespace";
    const Color32 fill = style::light_style().visuals.panel_fill;
    const auto at = [](const std::vector<uint8_t>& px, int sx, int sy) {
        return &px[(size_t(sy) * kScreenW + size_t(sx)) * 4];
    };
    const int bx = x + int(box->x), by = y + int(box->y);
    ASSERT_TRUE(bx >= 0 && bx < kScreenW && by >= 0 && by < kScreenH) << "the check box is off the screen";
    std::vector<uint8_t> px;
    const auto listed_by = std::chrono::steady_clock::now() + 20s;
    bool box_drawn = false;
    while (!box_drawn && std::chrono::steady_clock::now() < listed_by) {
        std::this_thread::sleep_for(100ms);
        px = screen_pixels(dpy);
        ASSERT_EQ(px.size(), size_t(kScreenW) * kScreenH * 4);
        const uint8_t* p = at(px, bx, by);
        box_drawn = p[0] != fill.r || p[1] != fill.g || p[2] != fill.b;
    }
    const fs::path shot = artifacts / "small_screen.png";
    stbi_write_png(shot.c_str(), kScreenW, kScreenH, 4, px.data(), kScreenW * 4);
    EXPECT_TRUE(box_drawn) << "the namespace's check box is not on the screen; see " << shot;

    // The menu bar's dark titles ("File", "View", "Help") in the window's top rows, on the screen.
    size_t dark = 0;
    for (int sy = std::max(y, 0); sy < std::min(y + 22, kScreenH); ++sy)
        for (int sx = std::max(x, 0); sx < std::min(x + 200, kScreenW); ++sx) {
            const uint8_t* p = at(px, sx, sy);
            if (p[0] < 100 && p[1] < 100 && p[2] < 100) ++dark;
        }
    EXPECT_GT(dark, 30u) << "no menu bar at the top of the screen; see " << shot;
    XCloseDisplay(dpy);

    ASSERT_EQ(kill(c.pid, SIGTERM), 0);
    EXPECT_EQ(corvane::testing::wait_exit(c.pid, 20s), 0) << corvane::testing::read_file(home / "out.log");
}
