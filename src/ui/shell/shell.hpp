#pragma once
// The native shell: one SDL2 window with an OpenGL 3 context and ImGui, and the frame loop
// that drives the application.
//
// The loop sleeps while nothing changes and draws a frame when there is input, when any
// thread asks for a repaint, when a widget asked for one at a time (notifications), or
// while the drawn picture still changes from one frame to the next (layout settling,
// animations). Input gets its frame at once; the other causes get at most one frame per
// refresh of the display (60 a second where it tells no rate), however often they ask. Input
// reaches ImGui frame by frame (sdl_input): a key or button pressed and released between two
// frames is seen down in one frame and up in the next.
//
// Layout is in points: the zoom factor (style::zoom_factor) scales points to pixels and the
// fonts are rasterised at the pixel size shown, so text stays crisp.
// Ctrl+Plus, Ctrl+Minus and Ctrl+0 zoom in, out and back to 1.
//
// The application's state is saved through `App::save` into the key-value storage every
// `App::auto_save_interval` and once more when the window closes; the storage is flushed
// after every save, and keeps the window's size there ("window_size") for the next start.
// ImGui's own memory of window positions is not kept (no imgui.ini).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/app/key_value_storage.hpp"

struct ImGuiContext;

namespace corvane::style {
class FontBuildAhead;
}

namespace corvane::shell {

// An image as 8-bit RGBA pixels, row by row from the top.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// Decodes a PNG (at most 4096 x 4096) into RGBA pixels.
Result<Image> decode_png_rgba(std::span<const uint8_t> png);

struct NativeOptions {
    std::string title = "Corvane";
    // Inner size in points, centred on the screen; a size kept in the storage wins. Either is made
    // smaller where the screen's usable area is (place_window).
    int width = 1600;
    int height = 800;
    std::optional<Image> icon;
    bool vsync = true;
    // Fonts being built ahead (the caller owns the build and outlives run_native): the shell takes
    // them before it creates its ImGui context, which their build must not see.
    style::FontBuildAhead* fonts_ahead = nullptr;
    // Test and benchmark hooks. With a path, a PNG of the framebuffer is written there once
    // `screenshot_after_frames` frames have been drawn.
    std::string screenshot_path;
    int screenshot_after_frames = 3;
    // With a path, the wall-clock time (nanoseconds since the epoch) at which the first frame
    // was presented is written there.
    std::string first_frame_path;
    // In place of the display's refresh interval: the least time between two frames that no
    // input asked for.
    std::optional<std::chrono::milliseconds> frame_interval;
};

// A rectangle of the screen, in SDL's screen coordinates.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const ScreenRect&) const = default;
};
// What a window manager draws around a window's inner area.
struct FrameExtents {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
};

// Where a window whose inner size is `w` x `h` opens in `usable`, the part of its display that
// windows may take (without panels and docks): at that size, centred, where it fits with its
// `frame`; otherwise made as large as fits, frame and all, and centred. Never off the area, and
// never less than 1 x 1.
ScreenRect place_window(int w, int h, const ScreenRect& usable, const FrameExtents& frame = {});

// Wakes the frame loop for a new frame; callable from any thread, copyable, and harmless once
// the window has closed. Requests that arrive before the next frame is drawn are merged.
class RepaintHandle {
public:
    RepaintHandle() = default;  // a handle that does nothing
    void request_repaint() const;
    explicit operator bool() const { return state_ != nullptr; }

    struct State;
    explicit RepaintHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

private:
    std::shared_ptr<State> state_;
};

// What the frame loop gives the application in each frame.
class Frame {
public:
    Frame(ImGuiContext* ctx, const std::vector<std::string>& dropped, RepaintHandle repaint)
        : ctx_(ctx), dropped_(dropped), repaint_(std::move(repaint)) {}

    ImGuiContext* context() const { return ctx_; }
    // Paths of the files dropped on the window since the last frame, in the order dropped,
    // as the system gave them (not necessarily valid UTF-8).
    const std::vector<std::string>& dropped_files() const { return dropped_; }
    // Closes the window after this frame (the last save still runs).
    void close() { close_ = true; }
    bool close_requested() const { return close_; }
    // Another frame right after this one.
    void request_repaint() { repaint_now_ = true; }
    bool repaint_requested() const { return repaint_now_; }
    // For other threads: wakes the loop later.
    const RepaintHandle& repaint_handle() const { return repaint_; }

private:
    ImGuiContext* ctx_;
    const std::vector<std::string>& dropped_;
    RepaintHandle repaint_;
    bool close_ = false;
    bool repaint_now_ = false;
};

// What the application gets when the window is ready, before the first frame.
struct CreationContext {
    ImGuiContext* imgui = nullptr;
    KeyValueStorage* storage = nullptr;  // may be absent
    RepaintHandle repaint;
};

// The application that the shell drives, on the UI thread.
class App {
public:
    virtual ~App() = default;
    // Draws one frame.
    virtual void update(Frame& frame) = 0;
    // Writes the state to keep into the storage; never blocks for long.
    virtual void save(KeyValueStorage& storage) { (void)storage; }
    // After each save, when the shell has written the storage: whether that worked (a failure is
    // already in the log; the application tells the user).
    virtual void saved(const Result<void>& written) { (void)written; }
    // After the last save, before the application is released.
    virtual void on_exit() {}
    virtual std::chrono::milliseconds auto_save_interval() const { return std::chrono::seconds(30); }
};

// Opens a web address in the user's browser, without waiting for it. Failures are logged.
void open_url(std::string_view url);

using AppCreator = std::function<std::unique_ptr<App>(CreationContext&)>;

// Opens the window, creates the application and runs the frame loop until the window
// closes. Fails when the window or its OpenGL context cannot be created, and when no display
// can be reached (SDL's offscreen and dummy drivers only when the user chose them). `storage` may be
// null: then nothing is saved.
Result<void> run_native(const NativeOptions& options, std::unique_ptr<KeyValueStorage> storage,
                        const AppCreator& create);

}  // namespace corvane::shell
