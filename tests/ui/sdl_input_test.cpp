// Input events reach ImGui frame by frame: a press and its release that arrive before one frame
// are seen in two frames, so no key press or click is lost, and the pointer and modifiers are
// those of the events taken, not of the ones still waiting.
#include <gtest/gtest.h>
#include <imgui.h>

#include <vector>

#include "ui/shell/keys.hpp"
#include "ui/shell/sdl_input.hpp"
#include "ui_harness.hpp"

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
    UiHarness ui({.fonts = false});
    Frames frames(ui);
    // Ten taps of Ctrl+1, every press and release before the next frame; the modifier is let go
    // last, also before any frame.
    std::vector<SDL_Event> taps{key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, KMOD_LCTRL)};
    for (int i = 0; i < 10; ++i) {
        taps.push_back(key(SDL_KEYDOWN, SDL_SCANCODE_1, KMOD_LCTRL));
        taps.push_back(key(SDL_KEYUP, SDL_SCANCODE_1, KMOD_LCTRL));
    }
    taps.push_back(key(SDL_KEYUP, SDL_SCANCODE_LCTRL, KMOD_NONE));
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
    // The second A-down is a repeat only when marked so; here it is a change and waits.
    EXPECT_EQ(take(), (std::vector<Uint32>{SDL_KEYDOWN, SDL_KEYDOWN}));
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
