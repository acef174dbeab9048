#pragma once
// Keyboard keys and shortcuts for views. Key codes are USB HID usage ids, the same
// numbers as SDL's scancodes, which the shell feeds into ImGui's key array; views and
// tests use these names and never include SDL.
#include <string>

struct ImGuiIO;

namespace corvane::keys {

enum class Key : int {
    A = 4, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Num1 = 30, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9, Num0,
    Enter = 40, Escape = 41, Backspace = 42, Tab = 43, Space = 44, Minus = 45, Equals = 46,
    F1 = 58, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Insert = 73, Home = 74, PageUp = 75, Delete = 76, End = 77, PageDown = 78,
    Right = 79, Left = 80, Down = 81, Up = 82,
    KeypadMinus = 86, KeypadPlus = 87, KeypadEnter = 88, Keypad0 = 98,
};

// Modifier keys. Compared exactly by `shortcut`: Ctrl+O does not fire while Shift is held.
struct Mods {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;

    static constexpr Mods none() { return {}; }
    static constexpr Mods ctrl_only() { return {true, false, false, false}; }
    bool operator==(const Mods&) const = default;
};

// Sets ImGui's navigation key map to these codes, as the SDL backend does.
void install_key_map(ImGuiIO& io);

bool down(Key k);
// Pressed in this frame; with `repeat` also on the key's auto-repeat.
bool pressed(Key k, bool repeat = false);
Mods mods();
// `k` went down in this frame while exactly the modifiers `m` are held.
bool shortcut(Mods m, Key k);
// "Ctrl+O", "Ctrl+Shift+Plus": the text a menu shows beside an entry.
std::string shortcut_text(Mods m, Key k);
const char* key_name(Key k);

}  // namespace corvane::keys
