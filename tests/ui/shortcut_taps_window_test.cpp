// Quick shortcut taps through a real window: key events made by the X server (XTest) and events
// put straight into the window's event queue reach the application's shortcut test once per tap,
// however fast the keys follow each other and whatever pointer motion comes between them.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ui/shell/keys.hpp"
#include "ui/shell/shell.hpp"
#include "ui/shell/style.hpp"

#include "test_support.hpp"
#include "x_window.hpp"  // last

using namespace corvane;
using namespace std::chrono_literals;

namespace {

constexpr const char* kTitle = "shortcut taps";
constexpr int kTaps = 20;

struct Seen {
    std::atomic<int> frames{0};
    std::atomic<int> taps{0};
    std::atomic<bool> close{false};
};

class TapApp final : public shell::App {
public:
    explicit TapApp(Seen& s) : s_(s) {
        style::install_fonts();
        style::set_styles(style::dark_style(), style::light_style());
    }
    void update(shell::Frame& frame) override {
        ++s_.frames;
        if (keys::shortcut(keys::Mods::ctrl_only(), keys::Key::Num1)) ++s_.taps;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("taps", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::Text("taps: %d", s_.taps.load());
        ImGui::End();
        if (s_.close) frame.close();
    }

private:
    Seen& s_;
};

// A way of tapping Ctrl+1 `kTaps` times; the window counts what it acted on.
struct Mode {
    std::string name;
    std::function<void()> tap_all;
    int seen = -1;
};

// Opens the window, runs every mode in it (the count starts again for each), and closes it.
std::string run_modes(std::vector<Mode>& modes, const std::function<std::string()>& before = {}) {
    Seen seen;
    std::atomic<bool> created{false};
    shell::RepaintHandle handle;
    std::string failure;
    std::thread driver([&] {
        if (!corvane::testing::eventually([&] { return created.load() && seen.frames >= 2; })) {
            failure = "no frames";
        } else if (before) {
            failure = before();
        }
        for (Mode& m : modes) {
            if (!failure.empty()) break;
            seen.taps = 0;
            m.tap_all();
            // Every tap, then a while in which no more may come.
            corvane::testing::eventually([&] { return seen.taps >= kTaps; }, 5s);
            std::this_thread::sleep_for(200ms);
            m.seen = seen.taps;
        }
        seen.close = true;
        handle.request_repaint();
    });
    shell::NativeOptions o;
    o.title = kTitle;
    o.width = 400;
    o.height = 300;
    auto result = shell::run_native(o, nullptr, [&](shell::CreationContext& cc) {
        handle = cc.repaint;
        created = true;
        return std::make_unique<TapApp>(seen);
    });
    driver.join();
    if (!result) return result.error().message;
    return failure;
}

void push_key(Uint32 type, SDL_Scancode sc, Uint16 mod) {
    SDL_Event ev{};
    ev.type = type;
    ev.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    ev.key.keysym.scancode = sc;
    ev.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    ev.key.keysym.mod = mod;
    SDL_PushEvent(&ev);
}

void push_motion(int x, int y) {
    SDL_Event ev{};
    ev.type = SDL_MOUSEMOTION;
    ev.motion.x = x;
    ev.motion.y = y;
    SDL_PushEvent(&ev);
}

}  // namespace

// Keys as the X server sends them, Ctrl down, 1 down, 1 up, Ctrl up, tap after tap with no pause:
// SDL's X11 backend takes such a release and the next press of the same key for auto-repeat.
TEST(ShortcutTapsWindow, EveryTapFromTheXServerIsActedOnOnce) {
    corvane::testing::XDriver x;
    auto taps = [&](bool motion, std::chrono::milliseconds pause) {
        return [&, motion, pause] {
            for (int i = 0; i < kTaps; ++i) {
                x.key_event(XK_Control_L, true);
                x.key_event(XK_1, true);
                x.key_event(XK_1, false);
                x.key_event(XK_Control_L, false);
                if (motion)
                    for (int m = 0; m < 4; ++m) x.motion_event(150 + 20 * m + i, 120 + 10 * m);
                XFlush(x.display());
                if (pause.count() > 0) std::this_thread::sleep_for(pause);
            }
            x.sync();
        };
    };
    std::vector<Mode> modes{{"back to back", taps(false, 0ms)},
                            {"back to back, the pointer moving between taps", taps(true, 0ms)},
                            {"1 ms apart, the pointer moving between taps", taps(true, 1ms)}};
    const std::string failure = run_modes(modes, [&]() -> std::string {
        if (!x.open(kTitle)) return "window not found";
        // Without a window manager, keys go to the window under the pointer.
        x.move(200, 150, 200ms);
        return {};
    });
    ASSERT_EQ(failure, "");
    for (const Mode& m : modes) EXPECT_EQ(m.seen, kTaps) << m.name;
}

// Events put into the window's queue all at once: whichever key goes up first, and with the
// pointer moving in between, each tap is one shortcut.
TEST(ShortcutTapsWindow, EveryTapInTheEventQueueIsActedOnOnce) {
    auto taps = [](bool ctrl_up_first, bool motion) {
        return [=] {
            for (int i = 0; i < kTaps; ++i) {
                push_key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, KMOD_LCTRL);
                push_key(SDL_KEYDOWN, SDL_SCANCODE_1, KMOD_LCTRL);
                if (ctrl_up_first) {
                    push_key(SDL_KEYUP, SDL_SCANCODE_LCTRL, KMOD_NONE);
                    push_key(SDL_KEYUP, SDL_SCANCODE_1, KMOD_NONE);
                } else {
                    push_key(SDL_KEYUP, SDL_SCANCODE_1, KMOD_LCTRL);
                    push_key(SDL_KEYUP, SDL_SCANCODE_LCTRL, KMOD_NONE);
                }
                if (motion)
                    for (int m = 0; m < 4; ++m) push_motion(100 + 20 * m + i, 100 + 10 * m);
            }
        };
    };
    std::vector<Mode> modes{{"1 up first", taps(false, false)},
                            {"Ctrl up first", taps(true, false)},
                            {"1 up first, the pointer moving between taps", taps(false, true)},
                            {"Ctrl up first, the pointer moving between taps", taps(true, true)}};
    ASSERT_EQ(run_modes(modes), "");
    for (const Mode& m : modes) EXPECT_EQ(m.seen, kTaps) << m.name;
}
