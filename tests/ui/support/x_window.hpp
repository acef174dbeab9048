#pragma once
// The X server of a window test, seen from the test: finding a window by its title, and working it
// as a person would (XDriver: pointer motion, buttons, the wheel, keys and typed text through XTest)
// and reading its pixels. Include it last: Xlib's macros would clash with names declared after it.
// Only window tests include it (they link Xlib and XTest). An XDriver is used by one thread.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef None
#undef Bool
#undef Status
#undef Always
#undef Success

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <stb_image_write.h>

namespace corvane::testing {

// The viewable window titled `title` at or below `w`; 0 when there is none.
inline Window find_x_window(Display* dpy, Window w, const char* title) {
    char* name = nullptr;
    if (XFetchName(dpy, w, &name) && name != nullptr) {
        const bool match = std::string(name) == title;
        XFree(name);
        XWindowAttributes a;
        if (match && XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable) return w;
    }
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(dpy, w, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && !found; ++i) found = find_x_window(dpy, children[i], title);
        if (children != nullptr) XFree(children);
    }
    return found;
}

// The top-left `width` x `height` pixels of a window or of the whole screen (the root window), RGBA,
// rows from the top; empty when they cannot be read.
inline std::vector<uint8_t> drawable_pixels(Display* dpy, Drawable d, int width, int height) {
    std::vector<uint8_t> out;
    XImage* img = XGetImage(dpy, d, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (img == nullptr) return out;
    out.resize(size_t(width) * size_t(height) * 4);
    for (int yy = 0; yy < height; ++yy) {
        for (int xx = 0; xx < width; ++xx) {
            const unsigned long p = XGetPixel(img, xx, yy);
            uint8_t* o = &out[(size_t(yy) * size_t(width) + size_t(xx)) * 4];
            o[0] = uint8_t((p & img->red_mask) >> __builtin_ctzl(img->red_mask));
            o[1] = uint8_t((p & img->green_mask) >> __builtin_ctzl(img->green_mask));
            o[2] = uint8_t((p & img->blue_mask) >> __builtin_ctzl(img->blue_mask));
            o[3] = 255;
        }
    }
    XDestroyImage(img);
    return out;
}

// A connection to the display and one window on it, worked through the X server. The pauses after
// each event give the window's frame loop time to take it, as a person's pace would.
class XDriver {
public:
    XDriver() = default;
    XDriver(const XDriver&) = delete;
    XDriver& operator=(const XDriver&) = delete;
    ~XDriver() {
        if (dpy_ != nullptr) XCloseDisplay(dpy_);
    }

    // Connects to the display (once) and finds the window titled `title`: its place on the screen,
    // and the input focus (without a window manager, keys go where the focus is). False when there
    // is no display or no such window yet.
    bool open(const char* title) {
        if (dpy_ == nullptr) dpy_ = XOpenDisplay(nullptr);
        if (dpy_ == nullptr) return false;
        win_ = find_x_window(dpy_, DefaultRootWindow(dpy_), title);
        if (win_ == 0) return false;
        ::Window child;
        XTranslateCoordinates(dpy_, win_, DefaultRootWindow(dpy_), 0, 0, &x_, &y_, &child);
        XSetInputFocus(dpy_, win_, RevertToPointerRoot, CurrentTime);
        XSync(dpy_, False);
        return true;
    }

    Display* display() const { return dpy_; }
    // The window's top left on the screen.
    int x() const { return x_; }
    int y() const { return y_; }

    // The pointer to (`wx`, `wy`) in the window.
    void move(float wx, float wy, std::chrono::milliseconds settle = std::chrono::milliseconds(150)) {
        XTestFakeMotionEvent(dpy_, -1, x_ + int(wx), y_ + int(wy), CurrentTime);
        XFlush(dpy_);
        std::this_thread::sleep_for(settle);
    }
    // Button `b` pressed and released where the pointer is (4 and 5: the wheel up and down).
    void button(unsigned b) {
        XTestFakeButtonEvent(dpy_, b, True, CurrentTime);
        XFlush(dpy_);
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        XTestFakeButtonEvent(dpy_, b, False, CurrentTime);
        XFlush(dpy_);
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
    }
    void click(float wx, float wy) {
        move(wx, wy);
        button(1);
    }
    // One turn of the wheel, away from the user (up) or towards (down).
    void wheel(bool up) { button(up ? 4 : 5); }

    // The key of `sym` pressed and released, with Shift held when `sym` is on the key's shifted
    // level ("(" on most layouts).
    void key(KeySym sym) {
        const KeyCode code = XKeysymToKeycode(dpy_, sym);
        const bool shift = XkbKeycodeToKeysym(dpy_, code, 0, 0) != sym;
        const KeyCode shift_code = XKeysymToKeycode(dpy_, XK_Shift_L);
        if (shift) XTestFakeKeyEvent(dpy_, shift_code, True, CurrentTime);
        XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
        XFlush(dpy_);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
        if (shift) XTestFakeKeyEvent(dpy_, shift_code, False, CurrentTime);
        XFlush(dpy_);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Printable ASCII: its keysyms are its character codes.
    void type(const std::string& text) {
        for (const char c : text) key(KeySym(static_cast<unsigned char>(c)));
    }
    // A key's press or release alone, sent at once: for taps faster than a person's.
    void key_event(KeySym sym, bool down) { XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, sym), down, CurrentTime); }
    void motion_event(int wx, int wy) { XTestFakeMotionEvent(dpy_, -1, x_ + wx, y_ + wy, CurrentTime); }
    // Waits until the server has taken every event sent.
    void sync() { XSync(dpy_, False); }

    // The window's top-left `width` x `height` pixels, RGBA, rows from the top; empty when they
    // cannot be read.
    std::vector<uint8_t> pixels(int width, int height) const {
        if (dpy_ == nullptr || win_ == 0) return {};
        return drawable_pixels(dpy_, win_, width, height);
    }
    // Those pixels as a PNG at `path`; false when they could not be read or written.
    bool screenshot(const std::filesystem::path& path, int width, int height) const {
        const std::vector<uint8_t> px = pixels(width, height);
        return !px.empty() && stbi_write_png(path.c_str(), width, height, 4, px.data(), width * 4) == 1;
    }

private:
    Display* dpy_ = nullptr;
    ::Window win_ = 0;
    int x_ = 0, y_ = 0;
};

}  // namespace corvane::testing
