#include "ui/shell/sdl_input.hpp"

#include <SDL_syswm.h>
#include <imgui.h>

namespace corvane::sdl_input {

namespace {

// ImGui's index of an SDL mouse button; -1 for the others.
int button_index(uint8_t button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        default: return -1;
    }
}

// The modifier bit of a modifier key, 0 for other keys.
Uint16 modifier_of(SDL_Scancode sc) {
    switch (sc) {
        case SDL_SCANCODE_LCTRL: return KMOD_LCTRL;
        case SDL_SCANCODE_RCTRL: return KMOD_RCTRL;
        case SDL_SCANCODE_LSHIFT: return KMOD_LSHIFT;
        case SDL_SCANCODE_RSHIFT: return KMOD_RSHIFT;
        case SDL_SCANCODE_LALT: return KMOD_LALT;
        case SDL_SCANCODE_RALT: return KMOD_RALT;
        case SDL_SCANCODE_LGUI: return KMOD_LGUI;
        case SDL_SCANCODE_RGUI: return KMOD_RGUI;
        default: return 0;
    }
}

bool valid_scancode(int sc) { return sc >= 0 && sc < SDL_NUM_SCANCODES; }

}  // namespace

void InputQueue::push(const SDL_Event& ev) {
    if (ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP) {
        const SDL_Scancode sc = ev.key.keysym.scancode;
        if (valid_scancode(sc)) {
            const bool down = ev.type == SDL_KEYDOWN;
            if (down && ev.key.repeat == 0 && down_.test(size_t(sc))) {
                SDL_Event up = ev;
                up.type = SDL_KEYUP;
                up.key.state = SDL_RELEASED;
                up.key.keysym.mod = Uint16(ev.key.keysym.mod & ~modifier_of(sc));
                queue_.push_back(up);
            }
            down_.set(size_t(sc), down);
        }
    }
    queue_.push_back(ev);
}

bool ReleaseRepair::see(SDL_Event& ev) {
    switch (ev.type) {
        case SDL_SYSWMEVENT: {
            const SDL_SysWMmsg* msg = ev.syswm.msg;
#if defined(SDL_VIDEO_DRIVER_X11)
            if (msg != nullptr && msg->subsystem == SDL_SYSWM_X11) {
                const XEvent& x = msg->msg.x11.event;
                if (x.type == KeyPress || x.type == KeyRelease) {
                    settle();
                    raw_ = RawKey{x.type == KeyPress, uint8_t(x.xkey.keycode)};
                }
            }
#else
            (void)msg;
#endif
            return false;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const SDL_Scancode sc = ev.key.keysym.scancode;
            if (!valid_scancode(sc)) break;
            if (raw_) {
                if (raw_->press == (ev.type == SDL_KEYDOWN)) scancode_of_[raw_->keycode] = int16_t(sc);
                raw_.reset();
            }
            if (ev.type == SDL_KEYDOWN && ev.key.repeat != 0 && dropped_.test(size_t(sc))) ev.key.repeat = 0;
            dropped_.reset(size_t(sc));
            break;
        }
        default: break;
    }
    return true;
}

void ReleaseRepair::settle() {
    if (raw_ && !raw_->press && scancode_of_[raw_->keycode] >= 0) dropped_.set(size_t(scancode_of_[raw_->keycode]));
    raw_.reset();
}

size_t InputQueue::take_frame(const std::function<void(const SDL_Event&)>& handle) {
    std::bitset<SDL_NUM_SCANCODES> keys;
    std::bitset<3> buttons;
    // A key other than a modifier went down in this frame.
    bool pressed = false;
    size_t taken = 0;
    while (!queue_.empty()) {
        const SDL_Event& ev = queue_.front();
        switch (ev.type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                // A repeated key-down changes nothing.
                if (ev.type == SDL_KEYDOWN && ev.key.repeat != 0) break;
                const SDL_Scancode sc = ev.key.keysym.scancode;
                if (!valid_scancode(sc)) break;
                if (keys.test(size_t(sc))) return taken;
                // A frame has one set of modifiers, and a shortcut is tested with them: a key
                // pressed in this frame was pressed with the modifiers held then, not with those
                // that change after it.
                const bool modifier = modifier_of(sc) != 0;
                if (modifier && pressed) return taken;
                keys.set(size_t(sc));
                if (!modifier && ev.type == SDL_KEYDOWN) pressed = true;
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                const int b = button_index(ev.button.button);
                if (b < 0) break;
                if (buttons.test(size_t(b))) return taken;
                buttons.set(size_t(b));
                break;
            }
            case SDL_MOUSEMOTION:
                // A frame has one pointer position: a button that changed in this frame changed
                // where it was, not where the pointer went afterwards.
                if (buttons.any()) return taken;
                break;
            default: break;
        }
        // Handed over as a copy: the handler may push new events.
        const SDL_Event copy = ev;
        queue_.pop_front();
        ++taken;
        handle(copy);
    }
    return taken;
}

void InputQueue::clear() {
    for (SDL_Event& ev : queue_)
        if (ev.type == SDL_DROPFILE && ev.drop.file != nullptr) SDL_free(ev.drop.file);
    queue_.clear();
}

void InputState::apply(const SDL_Event& ev, ImGuiIO& io) {
    switch (ev.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const int sc = int(ev.key.keysym.scancode);
            if (sc >= 0 && sc < int(IM_ARRAYSIZE(io.KeysDown))) io.KeysDown[sc] = ev.type == SDL_KEYDOWN;
            // The modifiers held when this key changed, not those held now.
            const Uint16 mod = ev.key.keysym.mod;
            io.KeyCtrl = (mod & KMOD_CTRL) != 0;
            io.KeyShift = (mod & KMOD_SHIFT) != 0;
            io.KeyAlt = (mod & KMOD_ALT) != 0;
            io.KeySuper = (mod & KMOD_GUI) != 0;
            break;
        }
        case SDL_MOUSEMOTION: pos_ = {float(ev.motion.x), float(ev.motion.y)}; break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            pos_ = {float(ev.button.x), float(ev.button.y)};
            const int b = button_index(ev.button.button);
            if (b < 0) break;
            const bool down = ev.type == SDL_MOUSEBUTTONDOWN;
            held_[size_t(b)] = down;
            if (down) pressed_[size_t(b)] = true;
            break;
        }
        case SDL_WINDOWEVENT:
            // Outside the window with no button held the pointer is nowhere; the backend may still
            // know where it is (a focused window tracks it across the screen).
            if (ev.window.event == SDL_WINDOWEVENT_LEAVE && !held_[0] && !held_[1] && !held_[2]) pos_.reset();
            break;
        default: break;
    }
}

void InputState::new_frame(ImGuiIO& io) {
    if (pos_) io.MousePos = ImVec2(pos_->first, pos_->second);
    for (size_t b = 0; b < 3; ++b) {
        io.MouseDown[b] = pressed_[b] || held_[b];
        pressed_[b] = false;
    }
}

}  // namespace corvane::sdl_input
