// The corvane program itself: it opens its window, draws, saves and ends cleanly when told to
// (run under a private X server by CTest). The screenshot stays in the build directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "config.hpp"
#include "kv_storage.hpp"
#include "shell.hpp"
#include "style.hpp"
#include "test_support.hpp"

extern char** environ;

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct Child {
    pid_t pid = -1;
};

// Starts corvane with this process's environment, `env` ("NAME=value") replacing or adding
// variables, and `args` after the program's path; its output goes to `log`.
Child spawn_corvane(const std::vector<std::string>& env, const fs::path& log, std::vector<std::string> args = {}) {
    auto name_of = [](const std::string& v) { return v.substr(0, v.find('=')); };
    std::vector<std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string v = *e;
        bool replaced = false;
        for (const auto& o : env) replaced = replaced || name_of(o) == name_of(v);
        if (!replaced) vars.push_back(std::move(v));
    }
    for (const auto& v : env) vars.push_back(v);
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::string bin = CORVANE_BINARY;
    std::vector<char*> argv{bin.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Child c;
    if (posix_spawn(&c.pid, bin.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return c;
}

// The exit status, or -1 when it did not end in time (it is then killed).
int wait_exit(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(20ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Waits up to 30 s for the screenshot; false when the program ended or took too long.
::testing::AssertionResult wait_for_screenshot(const Child& c, const fs::path& shot, const fs::path& log) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(shot) && std::chrono::steady_clock::now() < end) {
        int status;
        if (waitpid(c.pid, &status, WNOHANG) != 0)
            return ::testing::AssertionFailure() << "corvane ended early: " << corvane::testing::read_file(log);
        std::this_thread::sleep_for(50ms);
    }
    if (!fs::exists(shot)) return ::testing::AssertionFailure() << "no screenshot within 30 s";
    return ::testing::AssertionSuccess();
}

Result<shell::Image> read_png(const fs::path& path) {
    const std::string bytes = corvane::testing::read_file(path);
    return shell::decode_png_rgba(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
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
    // Not blank: mostly the light panel fill, with dark text on it and more than a few colours.
    const Color32 fill = style::light_style().visuals.panel_fill;
    size_t panel = 0, dark = 0;
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 3 < img->rgba.size(); i += 4) {
        const uint8_t r = img->rgba[i], g = img->rgba[i + 1], b = img->rgba[i + 2];
        if (r == fill.r && g == fill.g && b == fill.b) ++panel;
        if (r < 100 && g < 100 && b < 100) ++dark;
        colours.insert(uint32_t(r) << 16 | uint32_t(g) << 8 | b);
    }
    const size_t total = img->rgba.size() / 4;
    EXPECT_GT(panel, total / 2);
    EXPECT_GT(dark, 100u);
    EXPECT_GT(colours.size(), 10u);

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

TEST(MainWindow, NoDisplayExitsWithAnErrorMessage) {
    corvane::testing::TempDir home;
    Child c = spawn_corvane({"HOME=" + home.path().string(), "DISPLAY=:98765", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11"},
                            home / "out.log");
    ASSERT_GT(c.pid, 0);
    const int rc = wait_exit(c.pid, 20s);
    EXPECT_NE(rc, 0);
    EXPECT_NE(rc, -1);
    EXPECT_NE(corvane::testing::read_file(home / "out.log").find("Failed to run: "), std::string::npos);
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
