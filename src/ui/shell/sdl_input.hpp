#pragma once
// Input events, frame by frame, so that no key press or click is lost.
//
// A key or mouse button that goes down and up again before the next frame is drawn would never be
// seen down by a frame: ImGui only looks at what is held when the frame starts. So each frame
// takes the queued events up to the first one that changes a key or button already changed in
// that frame, that changes a modifier key after another key went down in it (a frame has one set
// of modifiers, and a shortcut is tested with them), or that moves the pointer after a button
// changed in it; that event and all after it wait for the next frame, in order. Ten quick taps of
// Ctrl+1 are ten frames that each see the key go down with Ctrl held, whichever key is let go
// first, and a quick click is judged where it was made.
//
// What ImGui reads of the pointer (position, buttons) and of the modifier keys follows the events
// taken so far, not the system's state at the moment the frame starts, which already includes
// the events that wait: a click on a row then a move away would otherwise land where the pointer
// went.
//
// SDL's X11 backend takes a release that a press of the same key follows within 2 ms for the
// server's auto-repeat: it drops the release and marks the press as a repeat, so a shortcut tapped
// again that quickly would never go up and down again. ReleaseRepair puts such releases back.
//
// UI thread only, except ReleaseRepair (see there); no display needed (events are plain values).
#include <SDL_events.h>

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

struct ImGuiIO;

namespace corvane::sdl_input {

class InputQueue {
public:
    // Adds an event as it came from the system. A fresh press of a key that is down (its release
    // was lost on the way) gets the release first.
    void push(const SDL_Event& ev);
    // Events wait for a frame.
    bool empty() const { return queue_.empty(); }
    size_t size() const { return queue_.size(); }

    // Hands this frame's events to `handle`, in order, and starts the next frame's set. Returns
    // how many were handed; the others wait.
    size_t take_frame(const std::function<void(const SDL_Event&)>& handle);

    // Drops what waits (at exit), freeing the file names of dropped files.
    void clear();

private:
    std::deque<SDL_Event> queue_;
    // Keys down after the events pushed so far.
    std::bitset<SDL_NUM_SCANCODES> down_;
};

// Sees the events as SDL makes them (from its event filter), the X server's key events among them
// (SDL_SYSWMEVENT), and turns a press that SDL marked as a repeat after dropping the key's real
// release into a fresh press; InputQueue::push then puts the release before it. Only for a server
// whose auto-repeat is detectable (SDL asks for that): there a held key sends no releases, so
// every release the server sends is one. Called on whichever thread pushes an event; SDL calls
// its filter under a lock of its own, one event at a time.
class ReleaseRepair {
public:
    ReleaseRepair() { scancode_of_.fill(-1); }
    // False for the server's own events: they need not be queued.
    bool see(SDL_Event& ev);

private:
    // The last key event of the server that no key event of SDL's answered yet.
    struct RawKey {
        bool press = false;
        uint8_t keycode = 0;
    };
    // A release that SDL let pass without an event of its own was dropped.
    void settle();

    std::optional<RawKey> raw_;
    // SDL's scancode of each X keycode, as its presses showed it; -1 while unknown.
    std::array<int16_t, 256> scancode_of_{};
    std::bitset<SDL_NUM_SCANCODES> dropped_;
};

// The pointer and the modifier keys as the events handed to ImGui so far say.
class InputState {
public:
    // After the platform backend handled `ev`: keys, modifiers and pointer from the event.
    void apply(const SDL_Event& ev, ImGuiIO& io);
    // At the start of a frame, after the platform backend's own new frame: the pointer as the
    // events say. A button pressed since the last frame is down in this one even when already
    // released, as ImGui's backends do it.
    void new_frame(ImGuiIO& io);

private:
    std::optional<std::pair<float, float>> pos_;
    std::array<bool, 3> held_{};
    std::array<bool, 3> pressed_{};
};

}  // namespace corvane::sdl_input
