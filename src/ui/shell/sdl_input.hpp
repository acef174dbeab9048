#pragma once
// Input events, frame by frame, so that no key press or click is lost.
//
// A key or mouse button that goes down and up again before the next frame is drawn would never be
// seen down by a frame: ImGui only looks at what is held when the frame starts. So each frame
// takes the queued events up to the first one that changes a key or button already changed in
// that frame, or that moves the pointer after a button changed in it; that event and all after it
// wait for the next frame, in order. Ten quick taps of Ctrl+1 are ten frames that each see the key
// go down, and a quick click is judged where it was made.
//
// What ImGui reads of the pointer (position, buttons) and of the modifier keys follows the events
// taken so far, not the system's state at the moment the frame starts, which already includes
// the events that wait: a click on a row then a move away would otherwise land where the pointer
// went. UI thread only; no display needed (events are plain values).
#include <SDL_events.h>

#include <array>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

struct ImGuiIO;

namespace corvane::sdl_input {

class InputQueue {
public:
    // Adds an event as it came from the system.
    void push(const SDL_Event& ev) { queue_.push_back(ev); }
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
