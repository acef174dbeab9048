/*
 * Wires the program's key codes into ImGui's key map, answers key, modifier and shortcut queries
 * through ImGui, and spells shortcuts as text for display.
 */
#include "ui/shell/keys.hpp"

#include <imgui.h>

namespace corvane::keys {

// Only the keys ImGui's own widgets use are mapped here; every other Key is still asked about
// directly by down and pressed.
void install_key_map(ImGuiIO& io) {
    io.KeyMap[ImGuiKey_Tab] = int(Key::Tab);
    io.KeyMap[ImGuiKey_LeftArrow] = int(Key::Left);
    io.KeyMap[ImGuiKey_RightArrow] = int(Key::Right);
    io.KeyMap[ImGuiKey_UpArrow] = int(Key::Up);
    io.KeyMap[ImGuiKey_DownArrow] = int(Key::Down);
    io.KeyMap[ImGuiKey_PageUp] = int(Key::PageUp);
    io.KeyMap[ImGuiKey_PageDown] = int(Key::PageDown);
    io.KeyMap[ImGuiKey_Home] = int(Key::Home);
    io.KeyMap[ImGuiKey_End] = int(Key::End);
    io.KeyMap[ImGuiKey_Insert] = int(Key::Insert);
    io.KeyMap[ImGuiKey_Delete] = int(Key::Delete);
    io.KeyMap[ImGuiKey_Backspace] = int(Key::Backspace);
    io.KeyMap[ImGuiKey_Space] = int(Key::Space);
    io.KeyMap[ImGuiKey_Enter] = int(Key::Enter);
    io.KeyMap[ImGuiKey_Escape] = int(Key::Escape);
    io.KeyMap[ImGuiKey_KeyPadEnter] = int(Key::KeypadEnter);
    io.KeyMap[ImGuiKey_A] = int(Key::A);
    io.KeyMap[ImGuiKey_C] = int(Key::C);
    io.KeyMap[ImGuiKey_V] = int(Key::V);
    io.KeyMap[ImGuiKey_X] = int(Key::X);
    io.KeyMap[ImGuiKey_Y] = int(Key::Y);
    io.KeyMap[ImGuiKey_Z] = int(Key::Z);
}

bool down(Key k) { return ImGui::IsKeyDown(int(k)); }

bool pressed(Key k, bool repeat) { return ImGui::IsKeyPressed(int(k), repeat); }

Mods mods() {
    const ImGuiIO& io = ImGui::GetIO();
    return {io.KeyCtrl, io.KeyShift, io.KeyAlt, io.KeySuper};
}

// The modifiers must match exactly, so Ctrl+S does not fire while Shift is also held; held-down
// repeats do not count.
bool shortcut(Mods m, Key k) { return mods() == m && pressed(k, false); }

const char* key_name(Key k) {
    static const char* const letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                          "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
    static const char* const digits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    static const char* const fkeys[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
    const int c = int(k);
    // These ranges assume A to Z, Num1 to Num0 and F1 to F12 each run contiguously in Key, with
    // Num0 last; for example Key::C gives letters[2].
    if (c >= int(Key::A) && c <= int(Key::Z)) return letters[c - int(Key::A)];
    if (c >= int(Key::Num1) && c <= int(Key::Num0)) return digits[c - int(Key::Num1)];
    if (c >= int(Key::F1) && c <= int(Key::F12)) return fkeys[c - int(Key::F1)];
    switch (k) {
        case Key::Enter: return "Enter";
        case Key::Escape: return "Escape";
        case Key::Backspace: return "Backspace";
        case Key::Tab: return "Tab";
        case Key::Space: return "Space";
        // Both minus keys read Minus, and Equals reads Plus like keypad plus.
        case Key::Minus: case Key::KeypadMinus: return "Minus";
        case Key::Equals: case Key::KeypadPlus: return "Plus";
        case Key::Insert: return "Insert";
        case Key::Home: return "Home";
        case Key::PageUp: return "PageUp";
        case Key::Delete: return "Delete";
        case Key::End: return "End";
        case Key::PageDown: return "PageDown";
        case Key::Right: return "Right";
        case Key::Left: return "Left";
        case Key::Down: return "Down";
        case Key::Up: return "Up";
        // Keypad Enter and keypad 0 read as the main keys do; any key not listed reads "?".
        case Key::KeypadEnter: return "Enter";
        case Key::Keypad0: return "0";
        default: return "?";
    }
}

// Modifiers always come in the order Ctrl, Shift, Alt, Super: ctrl and shift with Key::S give
// "Ctrl+Shift+S".
std::string shortcut_text(Mods m, Key k) {
    std::string s;
    if (m.ctrl) s += "Ctrl+";
    if (m.shift) s += "Shift+";
    if (m.alt) s += "Alt+";
    if (m.super) s += "Super+";
    s += key_name(k);
    return s;
}

}  // namespace corvane::keys
