// Input events reach ImGui frame by frame: a press and its release that arrive before one frame
// are seen in two frames, so no key press or click is lost, and the pointer and modifiers are
// those of the events taken, not of the ones still waiting.
#include <gtest/gtest.h>
#include <imgui.h>

#include <vector>

#include "ui/shell/keys.hpp"
#include "ui/shell/sdl_input.hpp"
#include "ui_harness.hpp"

// Last: Xlib's macros would clash with names above.
#include <SDL_syswm.h>
#undef None
#undef Bool
#undef Status

using namespace corvane;
using corvane::testing::UiHarness;

namespace {

SDL_Event key(Uint32 type, SDL_Scancode sc, Uint16 mod = KMOD_NONE) {
    SDL_Event ev{};
    ev.type = type;
    ev.key.keysym.scancode = sc;
    ev.key.keysym.mod = mod;
    ev.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    return ev;
}

SDL_Event button(Uint32 type, int x, int y, Uint8 b = SDL_BUTTON_LEFT) {
    SDL_Event ev{};
    ev.type = type;
    ev.button.button = b;
    ev.button.x = x;
    ev.button.y = y;
    return ev;
}

SDL_Event motion(int x, int y) {
    SDL_Event ev{};
    ev.type = SDL_MOUSEMOTION;
    ev.motion.x = x;
    ev.motion.y = y;
    return ev;
}

// Everything queued arrived before one frame; frames are drawn until none waits, as the shell
// does. `draw` runs in each frame.
class Frames {
public:
    explicit Frames(UiHarness& ui) : ui_(ui) {}
    int run(const std::vector<SDL_Event>& events, const std::function<void()>& draw) {
        for (const SDL_Event& e : events) queue_.push(e);
        int frames = 0;
        while (!queue_.empty()) {
            queue_.take_frame([&](const SDL_Event& e) { state_.apply(e, ui_.io()); });
            state_.new_frame(ui_.io());
            ui_.frame(draw);
            ++frames;
        }
        // One more, as the shell draws after the last event.
        state_.new_frame(ui_.io());
        ui_.frame(draw);
        return frames + 1;
    }

private:
    UiHarness& ui_;
    sdl_input::InputQueue queue_;
    sdl_input::InputState state_;
};

TEST(SdlInput, EveryQuickTapOfAShortcutIsSeenOnce) {
    // Ten taps of Ctrl+1, every press and release before the next frame, in the orders a hand
    // makes them.
    struct Order {
        const char* name;
        std::vector<SDL_Event> before, tap, after;
    };
    const SDL_Event ctrl_down = key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, KMOD_LCTRL);
    const SDL_Event ctrl_up = key(SDL_KEYUP, SDL_SCANCODE_LCTRL, KMOD_NONE);
    const SDL_Event one_down = key(SDL_KEYDOWN, SDL_SCANCODE_1, KMOD_LCTRL);
    const Order orders[] = {
        {"Ctrl held throughout", {ctrl_down}, {one_down, key(SDL_KEYUP, SDL_SCANCODE_1, KMOD_LCTRL)}, {ctrl_up}},
        {"Ctrl pressed with each tap, 1 up first",
         {},
         {ctrl_down, one_down, key(SDL_KEYUP, SDL_SCANCODE_1, KMOD_LCTRL), ctrl_up},
         {}},
        // The modifier goes up after the key went down and before it went up, in one frame's
        // events: the key was pressed with Ctrl.
        {"Ctrl pressed with each tap, Ctrl up first",
         {},
         {ctrl_down, one_down, ctrl_up, key(SDL_KEYUP, SDL_SCANCODE_1, KMOD_NONE)},
         {}},
    };
    for (const Order& o : orders) {
        SCOPED_TRACE(o.name);
        UiHarness ui({.fonts = false});
        Frames frames(ui);
        std::vector<SDL_Event> taps = o.before;
        for (int i = 0; i < 10; ++i) taps.insert(taps.end(), o.tap.begin(), o.tap.end());
        taps.insert(taps.end(), o.after.begin(), o.after.end());
        int seen = 0;
        frames.run(taps, [&] { seen += keys::shortcut(keys::Mods::ctrl_only(), keys::Key::Num1) ? 1 : 0; });
        EXPECT_EQ(seen, 10);
        EXPECT_FALSE(ui.io().KeysDown[SDL_SCANCODE_1]);
        EXPECT_FALSE(ui.io().KeyCtrl);

        // A tap of 1 alone afterwards is no shortcut.
        seen = 0;
        frames.run({key(SDL_KEYDOWN, SDL_SCANCODE_1), key(SDL_KEYUP, SDL_SCANCODE_1)},
                   [&] { seen += keys::shortcut(keys::Mods::ctrl_only(), keys::Key::Num1) ? 1 : 0; });
        EXPECT_EQ(seen, 0);
    }
}

// SDL's X11 backend drops a release that a press of the same key follows within 2 ms and marks
// that press as a repeat. The server's own key events show the releases it sent.
TEST(SdlInput, ReleasesTakenForAutoRepeatArePutBack) {
    struct Raw {
        bool press;
        unsigned keycode;
    };
    std::vector<SDL_SysWMmsg> msgs;
    msgs.reserve(64);
    auto server = [&](Raw r) {
        SDL_SysWMmsg m{};
        m.subsystem = SDL_SYSWM_X11;
        m.msg.x11.event.type = r.press ? KeyPress : KeyRelease;
        m.msg.x11.event.xkey.keycode = r.keycode;
        msgs.push_back(m);
        SDL_Event ev{};
        ev.type = SDL_SYSWMEVENT;
        ev.syswm.msg = &msgs.back();
        return ev;
    };
    auto repeat = [](SDL_Event ev) {
        ev.key.repeat = 1;
        return ev;
    };
    constexpr unsigned kCtrl = 37, kOne = 10;
    const SDL_Event ctrl_down = key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, KMOD_LCTRL);
    const SDL_Event one_down = key(SDL_KEYDOWN, SDL_SCANCODE_1, KMOD_LCTRL);
    // As SDL makes them: two quick taps of Ctrl+1, the first tap's releases dropped; then 1 held
    // with Ctrl, the server repeating the press without releases; then both let go.
    const std::vector<SDL_Event> made{
        server({true, kCtrl}), ctrl_down, server({true, kOne}), one_down,
        server({false, kOne}), server({false, kCtrl}),
        server({true, kCtrl}), repeat(ctrl_down), server({true, kOne}), repeat(one_down),
        server({false, kOne}), key(SDL_KEYUP, SDL_SCANCODE_1, KMOD_LCTRL),
        server({true, kOne}), one_down, server({true, kOne}), repeat(one_down), server({true, kOne}), repeat(one_down),
        server({false, kOne}), key(SDL_KEYUP, SDL_SCANCODE_1, KMOD_LCTRL),
        server({false, kCtrl}), key(SDL_KEYUP, SDL_SCANCODE_LCTRL, KMOD_NONE)};
    sdl_input::ReleaseRepair repair;
    std::vector<SDL_Event> queued;
    for (SDL_Event ev : made)
        if (repair.see(ev)) queued.push_back(ev);
    EXPECT_EQ(queued.size(), 10u);  // the server's events are not queued

    UiHarness ui({.fonts = false});
    Frames frames(ui);
    int seen = 0;
    frames.run(queued, [&] { seen += keys::shortcut(keys::Mods::ctrl_only(), keys::Key::Num1) ? 1 : 0; });
    // Two taps and one press held through the server's repeats.
    EXPECT_EQ(seen, 3);
    EXPECT_FALSE(ui.io().KeysDown[SDL_SCANCODE_1]);
    EXPECT_FALSE(ui.io().KeyCtrl);
}

TEST(SdlInput, AQuickClickLandsWhereItWasMade) {
    UiHarness ui({.fonts = false});
    Frames frames(ui);
    int clicks_a = 0, clicks_b = 0;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 200));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetCursorScreenPos(ImVec2(20, 20));
        if (ImGui::Button("a", ImVec2(50, 30))) ++clicks_a;
        ImGui::SetCursorScreenPos(ImVec2(200, 20));
        if (ImGui::Button("b", ImVec2(50, 30))) ++clicks_b;
        ImGui::End();
    };
    frames.run({motion(300, 150)}, draw);
    // Down and up on "a", then the pointer moves on to "b", all before one frame.
    frames.run({motion(40, 35), button(SDL_MOUSEBUTTONDOWN, 40, 35), button(SDL_MOUSEBUTTONUP, 40, 35), motion(220, 35)},
               draw);
    EXPECT_EQ(clicks_a, 1);
    EXPECT_EQ(clicks_b, 0);
    EXPECT_EQ(ui.io().MousePos.x, 220.0f);

    // Two quick clicks on "b" before one frame are two clicks.
    frames.run({button(SDL_MOUSEBUTTONDOWN, 220, 35), button(SDL_MOUSEBUTTONUP, 220, 35),
                button(SDL_MOUSEBUTTONDOWN, 220, 35), button(SDL_MOUSEBUTTONUP, 220, 35)},
               draw);
    EXPECT_EQ(clicks_b, 2);
    EXPECT_FALSE(ui.io().MouseDown[0]);
}

TEST(SdlInput, OnlyAKeyOrButtonChangedTwiceWaits) {
    sdl_input::InputQueue q;
    for (const SDL_Event& e : {key(SDL_KEYDOWN, SDL_SCANCODE_A), key(SDL_KEYDOWN, SDL_SCANCODE_B),
                               key(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_NONE), button(SDL_MOUSEBUTTONDOWN, 1, 1),
                               key(SDL_KEYUP, SDL_SCANCODE_A), button(SDL_MOUSEBUTTONUP, 1, 1), motion(5, 5)})
        q.push(e);
    std::vector<Uint32> types;
    auto take = [&] {
        types.clear();
        q.take_frame([&](const SDL_Event& e) { types.push_back(e.type); });
        return types;
    };
    // The second A-down is a repeat only when marked so; here it is a fresh press, whose
    // release was lost: the release is put before it, and each change waits for its frame.
    EXPECT_EQ(take(), (std::vector<Uint32>{SDL_KEYDOWN, SDL_KEYDOWN}));
    EXPECT_EQ(take(), (std::vector<Uint32>{SDL_KEYUP}));
    EXPECT_EQ(take(), (std::vector<Uint32>{SDL_KEYDOWN, SDL_MOUSEBUTTONDOWN}));
    // The pointer moves on only once the frame of the release was drawn.
    EXPECT_EQ(take(), (std::vector<Uint32>{SDL_KEYUP, SDL_MOUSEBUTTONUP}));
    EXPECT_EQ(take(), (std::vector<Uint32>{SDL_MOUSEMOTION}));
    EXPECT_TRUE(q.empty());

    // Auto-repeat changes nothing and never waits.
    SDL_Event repeat = key(SDL_KEYDOWN, SDL_SCANCODE_A);
    repeat.key.repeat = 1;
    q.push(key(SDL_KEYDOWN, SDL_SCANCODE_A));
    q.push(repeat);
    q.push(repeat);
    EXPECT_EQ(q.take_frame([](const SDL_Event&) {}), 3u);
}

}  // namespace
