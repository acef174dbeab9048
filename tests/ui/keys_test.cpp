/*
 * Drives the keyboard layer through a headless UI harness. Shortcuts must fire once per press,
 * only with exactly their modifiers, and not again while held. The key map must reach ImGui text
 * fields so editing keys work, and shortcuts must render as readable text.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include "ui/shell/keys.hpp"
#include "ui_harness.hpp"

using namespace corvane;
using corvane::testing::UiHarness;
using keys::Key;
using keys::Mods;

TEST(Keys, ShortcutFiresOnceAndOnlyWithExactlyItsModifiers) {
    UiHarness h({.fonts = false});
    int fired = 0;
    // Counts how often Ctrl+O fires across the frames of one case.
    auto draw = [&] {
        if (keys::shortcut(Mods::ctrl_only(), Key::O)) ++fired;
    };
    struct Case {
        const char* what;
        Mods mods;
        Key key;
        int want;
    };
    const Case cases[] = {
        {"Ctrl+O", Mods::ctrl_only(), Key::O, 1},
        {"O alone", Mods::none(), Key::O, 0},
        {"Ctrl+Shift+O", Mods{.ctrl = true, .shift = true}, Key::O, 0},
        {"Ctrl+W", Mods::ctrl_only(), Key::W, 0},
    };
    // Each case presses once and runs three frames; a press may fire at most once over them.
    for (const auto& c : cases) {
        fired = 0;
        h.press(c.key, c.mods);
        h.frames(3, draw);
        EXPECT_EQ(fired, c.want) << c.what;
    }
    // Held down: one press, no repeats.
    fired = 0;
    h.set_mods(Mods::ctrl_only());
    h.key_down(Key::O);
    // Twenty frames of 0.1 s keep O down for two seconds of simulated time, long enough for key
    // repeat to fire if the shortcut took repeats.
    h.set_frame_time(0.1f);
    h.frames(20, draw);
    h.key_up(Key::O);
    EXPECT_EQ(fired, 1);
}

TEST(Keys, NavigationKeysReachImGuiWidgets) {
    // The key map lets text fields take Backspace, as they do in the window.
    UiHarness h({.fonts = false});
    char buf[32] = "abc";
    bool focus = true;
    // Focus is set on the first frame only; focusing again would select the whole text once more.
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("w");
        if (focus) ImGui::SetKeyboardFocusHere();
        focus = false;
        ImGui::InputText("##t", buf, sizeof(buf));
        ImGui::End();
    };
    h.frames(2, draw);
    // After End the caret sits after "abc", so typed text is appended rather than replacing the
    // selection.
    h.press(Key::End);  // focusing selected all; go to the end
    h.frames(2, draw);
    h.type("d");
    h.frame(draw);
    EXPECT_STREQ(buf, "abcd");
    // Each Backspace gets its own press and two frames, so the two deletions cannot merge into
    // one.
    h.press(Key::Backspace);
    h.frames(2, draw);
    h.press(Key::Backspace);
    h.frames(2, draw);
    EXPECT_STREQ(buf, "ab");
}

TEST(Keys, ShortcutTexts) {
    EXPECT_EQ(keys::shortcut_text(Mods::ctrl_only(), Key::O), "Ctrl+O");
    EXPECT_EQ(keys::shortcut_text(Mods::ctrl_only(), Key::Num1), "Ctrl+1");
    // Shift with the equals key is shown as "Plus", not as the key's own name.
    EXPECT_EQ(keys::shortcut_text(Mods{.ctrl = true, .shift = true}, Key::Equals), "Ctrl+Shift+Plus");
    EXPECT_EQ(keys::shortcut_text(Mods::ctrl_only(), Key::Minus), "Ctrl+Minus");
}
