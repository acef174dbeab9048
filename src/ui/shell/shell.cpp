#include "ui/shell/shell.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_opengl3_loader.h>
#include <imgui_impl_sdl.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "ui/shell/keys.hpp"
#include "core/base/atomic_file.hpp"
#include "core/base/logging.hpp"
#include "ui/shell/sdl_input.hpp"
#include "ui/shell/style.hpp"
#include "ui/shell/ui_context.hpp"

// Constants the minimal loader header leaves out.
#ifndef GL_RED
#define GL_RED 0x1903
#endif
#ifndef GL_R8
#define GL_R8 0x8229
#endif
#ifndef GL_TEXTURE_SWIZZLE_R
#define GL_TEXTURE_SWIZZLE_R 0x8E42
#define GL_TEXTURE_SWIZZLE_G 0x8E43
#define GL_TEXTURE_SWIZZLE_B 0x8E44
#define GL_TEXTURE_SWIZZLE_A 0x8E45
#endif
#ifndef GL_UNPACK_ALIGNMENT
#define GL_UNPACK_ALIGNMENT 0x0CF5
#endif
#ifndef GL_MAX_TEXTURE_SIZE
#define GL_MAX_TEXTURE_SIZE 0x0D33
#endif

namespace corvane::shell {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Our key names are SDL's scancodes; views rely on that.
static_assert(int(keys::Key::A) == SDL_SCANCODE_A && int(keys::Key::Num1) == SDL_SCANCODE_1 &&
              int(keys::Key::Num0) == SDL_SCANCODE_0 && int(keys::Key::Escape) == SDL_SCANCODE_ESCAPE &&
              int(keys::Key::Equals) == SDL_SCANCODE_EQUALS && int(keys::Key::F12) == SDL_SCANCODE_F12 &&
              int(keys::Key::Up) == SDL_SCANCODE_UP && int(keys::Key::KeypadPlus) == SDL_SCANCODE_KP_PLUS &&
              int(keys::Key::Keypad0) == SDL_SCANCODE_KP_0);

// ---------------------------------------------------------------- images

Result<Image> decode_png_rgba(std::span<const uint8_t> png) {
    if (png.empty() || png.size() > size_t(std::numeric_limits<int>::max())) return fail("not a PNG image");
    int w = 0, h = 0, n = 0;
    if (!stbi_info_from_memory(png.data(), int(png.size()), &w, &h, &n)) return fail("not a PNG image");
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096) return fail("image too large");
    unsigned char* px = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &n, 4);
    if (px == nullptr) return fail(std::string("cannot decode image: ") + stbi_failure_reason());
    Image img{w, h, std::vector<uint8_t>(px, px + size_t(w) * size_t(h) * 4)};
    stbi_image_free(px);
    return img;
}

// ---------------------------------------------------------------- placing the window

ScreenRect place_window(int w, int h, const ScreenRect& usable, const FrameExtents& frame) {
    const FrameExtents f{std::max(frame.top, 0), std::max(frame.left, 0), std::max(frame.bottom, 0),
                         std::max(frame.right, 0)};
    const int room_w = std::max(usable.w - f.left - f.right, 1);
    const int room_h = std::max(usable.h - f.top - f.bottom, 1);
    ScreenRect r;
    r.w = std::clamp(w, 1, room_w);
    r.h = std::clamp(h, 1, room_h);
    r.x = usable.x + f.left + (room_w - r.w) / 2;
    r.y = usable.y + f.top + (room_h - r.h) / 2;
    return r;
}

// ---------------------------------------------------------------- repaint handle

struct RepaintHandle::State {
    std::mutex mutex;
    bool alive = true;
    uint32_t event_type = 0;
    std::atomic<bool> pending{false};
};

void RepaintHandle::request_repaint() const {
    if (!state_) return;
    // One wake-up event in the queue is enough, however many threads ask.
    if (state_->pending.exchange(true)) return;
    std::lock_guard lock(state_->mutex);
    if (!state_->alive) return;
    SDL_Event ev{};
    ev.type = state_->event_type;
    if (SDL_PushEvent(&ev) != 1) state_->pending = false;
}

namespace {

// ---------------------------------------------------------------- helpers

std::string sdl_error() {
    const char* e = SDL_GetError();
    return e && *e ? e : "unknown SDL error";
}

// A hash of everything ImGui asked to draw: when two frames hash alike, the picture has
// settled and the loop may sleep.
uint64_t hash_draw_data(const ImDrawData* dd) {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    auto mix = [&h](const void* data, size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            h = (h ^ w) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 32;
        }
        for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    };
    if (dd == nullptr || !dd->Valid) return 0;
    mix(&dd->DisplaySize, sizeof(dd->DisplaySize));
    mix(&dd->FramebufferScale, sizeof(dd->FramebufferScale));
    for (int i = 0; i < dd->CmdListsCount; ++i) {
        const ImDrawList* cl = dd->CmdLists[i];
        mix(cl->VtxBuffer.Data, size_t(cl->VtxBuffer.Size) * sizeof(ImDrawVert));
        mix(cl->IdxBuffer.Data, size_t(cl->IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& cmd : cl->CmdBuffer) {
            mix(&cmd.ClipRect, sizeof(cmd.ClipRect));
            mix(&cmd.TextureId, sizeof(cmd.TextureId));
            mix(&cmd.VtxOffset, sizeof(cmd.VtxOffset));
            mix(&cmd.IdxOffset, sizeof(cmd.IdxOffset));
            mix(&cmd.ElemCount, sizeof(cmd.ElemCount));
        }
    }
    return h;
}

// Whether a Wayland server could be reached at all: through a socket handed over, a socket named
// by an absolute path, or one in the runtime directory, which must then be an absolute path (as
// the Wayland library requires).
bool wayland_reachable() {
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr && *v != '\0';
    };
    if (set("WAYLAND_SOCKET")) return true;
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (display != nullptr && display[0] == '/') return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && runtime[0] == '/';
}

// SDL's video drivers in its own order of trying, Wayland left out, as a list for its hint.
std::string drivers_but_wayland() {
    std::string out;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* name = SDL_GetVideoDriver(i);
        if (name == nullptr || std::strcmp(name, "wayland") == 0) continue;
        if (!out.empty()) out += ',';
        out += name;
    }
    return out;
}

// Whether the window's X server sends no releases for a held key (SDL asks it to): then every
// release it sends is real. False on other video drivers and where it cannot be told. The libX11
// asked is the one SDL loaded; the program does not link it.
bool detectable_autorepeat(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || info.info.x11.display == nullptr)
        return false;
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (x11 == nullptr) return false;
    using Get = int (*)(Display*, int*);
    const auto get = reinterpret_cast<Get>(dlsym(x11, "XkbGetDetectableAutoRepeat"));
    int supported = 0;
    const bool on = get != nullptr && get(info.info.x11.display, &supported) != 0 && supported != 0;
    dlclose(x11);
    return on;
}

// ---------------------------------------------------------------- the window

class Window {
public:
    Window(const NativeOptions& options, std::unique_ptr<KeyValueStorage> storage)
        : opt_(options), storage_(std::move(storage)) {}
    ~Window() { teardown(); }

    Result<void> open();
    Result<void> run(const AppCreator& create);

private:
    void teardown();
    void process_event(const SDL_Event& ev);
    void draw_frame();
    void upload_font_texture();
    float raster_scale() const;
    void save();
    void write_screenshot();
    void write_first_frame_time();
    void update_frame_interval();

    NativeOptions opt_;
    std::unique_ptr<KeyValueStorage> storage_;
    std::unique_ptr<App> app_;
    // Why the last save failed, if it did: a failure that lasts is logged once, not every 30 s.
    std::optional<std::string> save_failure_;

    bool sdl_ = false;
    SDL_Window* window_ = nullptr;
    SDL_GLContext gl_ = nullptr;
    ImGuiContext* imgui_ = nullptr;
    bool sdl_backend_ = false;
    bool gl_backend_ = false;
    bool swizzle_ = false;  // GL 3.3: the font texture can be one channel
    int max_texture_size_ = 4096;
    float raster_cap_ = 3.0f;  // largest pixels-per-point the fonts are rasterised at
    GLuint font_texture_ = 0;
    // The atlas of fonts built ahead, which the context uses but does not own.
    std::unique_ptr<ImFontAtlas> prebuilt_atlas_;
    std::shared_ptr<RepaintHandle::State> repaint_;
    // Events wait here for their frame; ImGui's pointer and modifiers follow the events taken.
    sdl_input::InputQueue input_queue_;
    sdl_input::InputState input_state_;
    // On X11: the releases that SDL takes for auto-repeat, put back.
    std::unique_ptr<sdl_input::ReleaseRepair> release_repair_;

    // loop state
    bool quit_ = false;
    int frames_wanted_ = 0;
    // An event other than a repaint request came since the last frame: it is drawn at once.
    bool input_ = false;
    // Frames that only repaint (new lines, a changing picture) are at least this far apart: one
    // per refresh of the window's display, 60 a second where the display tells no rate.
    Clock::duration frame_interval_ = std::chrono::microseconds(16'667);
    std::vector<std::string> dropped_;
    uint64_t last_hash_ = 0;
    uint64_t frame_count_ = 0;
    Clock::time_point last_frame_{};
    Clock::time_point repaint_at_ = Clock::time_point::max();
};

// The window's size is kept in the storage under this key, as "<width>x<height>" in points.
constexpr const char* kWindowSizeKey = "window_size";

// The part of the window's display that windows may take: the primary display (SDL's first)
// without the panels and docks of the desktop; none when SDL cannot tell.
std::optional<ScreenRect> usable_area() {
    SDL_Rect r{};
    if (SDL_GetDisplayUsableBounds(0, &r) != 0 || r.w <= 0 || r.h <= 0) {
        if (SDL_GetDisplayBounds(0, &r) != 0 || r.w <= 0 || r.h <= 0) return std::nullopt;
    }
    return ScreenRect{r.x, r.y, r.w, r.h};
}

// Once the window is there, a window manager's frame (its title bar) is known: where the window
// with its frame would not fit, it is made smaller and moved so that the frame is on the screen
// too. Without a window manager, or while it has not told its frame yet, there is none.
void fit_frame(SDL_Window* window, int width, int height, const ScreenRect& usable) {
    // A window manager tells its frame in a property of the window once it has framed it: taken in
    // here (the events stay queued for the frame loop).
    SDL_PumpEvents();
    FrameExtents frame;
    if (SDL_GetWindowBordersSize(window, &frame.top, &frame.left, &frame.bottom, &frame.right) != 0) return;
    if (frame.top <= 0 && frame.left <= 0 && frame.bottom <= 0 && frame.right <= 0) return;
    const ScreenRect at = place_window(width, height, usable, frame);
    int w = 0, h = 0, x = 0, y = 0;
    SDL_GetWindowSize(window, &w, &h);
    SDL_GetWindowPosition(window, &x, &y);
    if (w != at.w || h != at.h) SDL_SetWindowSize(window, at.w, at.h);
    if (x != at.x || y != at.y) SDL_SetWindowPosition(window, at.x, at.y);
}

std::optional<std::pair<int, int>> parse_window_size(const std::string& text) {
    int w = 0, h = 0;
    char x = 0;
    char rest = 0;
    if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &rest) != 3 || x != 'x') return std::nullopt;
    if (w < 200 || h < 150 || w > 16384 || h > 16384) return std::nullopt;
    return std::pair{w, h};
}

Result<void> Window::open() {
    // A busy display server may refuse a connection now and then; SDL then falls back to drivers
    // that show nothing, and the program would run invisibly. So a few tries, and only a user who
    // asked for such a driver gets it.
    constexpr int kDisplayAttempts = 5;
    // The driver the user named, if any (SDL reads the hint from the environment too).
    const char* named = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const std::string user_driver = named != nullptr ? named : "";
    // On X11, OpenGL through EGL unless the user chose: GLX makes and drops a context of its own to
    // learn the driver's extensions before the window's, which with a software renderer costs some
    // 25 ms of the start-up. (Told before SDL starts: its video set-up reads it too.)
    const bool user_gl_choice = SDL_GetHint(SDL_HINT_VIDEO_X11_FORCE_EGL) != nullptr;
    for (int attempt = 1;; ++attempt) {
        // A log viewer must not keep the screen saver away, and should be composited like any
        // other window. (SDL_Quit forgets hints.)
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        SDL_SetHint(SDL_HINT_APP_NAME, opt_.title.c_str());
        if (!user_gl_choice) SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
        // Where no Wayland server can be reached, SDL is not sent to look for one: the Wayland
        // library would print its own complaint about XDG_RUNTIME_DIR on every try.
        if (user_driver.empty() && !wayland_reachable()) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers_but_wayland().c_str());
        // SIGINT and SIGTERM become a quit event: the window closes as if the user closed it.
        std::string problem;
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            problem = "Failed to initialise SDL: " + sdl_error();
        } else {
            sdl_ = true;
            const char* driver = SDL_GetCurrentVideoDriver();
            if (driver == nullptr || !user_driver.empty() ||
                (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0))
                break;
            problem = std::string("No display: neither X11 nor Wayland could be reached (SDL chose its \"") +
                      driver + "\" video driver, which shows nothing)";
            SDL_Quit();
            sdl_ = false;
        }
        if (attempt == kDisplayAttempts) return fail(problem);
        SDL_Delay(100);
    }

    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    // GLX where EGL gives no context.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool try_egl = !user_gl_choice && driver != nullptr && std::strcmp(driver, "x11") == 0;
    // OpenGL 3.3 core first; 3.0 where that is all there is.
    const char* glsl = "#version 330 core";
    for (int attempt = 0; attempt < 4 && gl_ == nullptr; ++attempt) {
        if (attempt == 2) {
            if (!try_egl) break;
            // Again over GLX, on a new window: the window's visual comes from the GL library.
            LOG_INFO("No OpenGL context through EGL ({}); trying GLX", sdl_error());
            if (window_ != nullptr) SDL_DestroyWindow(window_);
            window_ = nullptr;
            SDL_GL_UnloadLibrary();
            SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "0");
        }
        if (attempt % 2 == 0) {
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        } else {
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
            glsl = "#version 130";
        }
        if (window_ == nullptr) {
            int width = std::max(opt_.width, 1), height = std::max(opt_.height, 1);
            if (storage_) {
                if (auto text = storage_->get_string(kWindowSizeKey))
                    if (auto size = parse_window_size(*text)) std::tie(width, height) = *size;
            }
            const std::optional<ScreenRect> usable = usable_area();
            const ScreenRect at = usable ? place_window(width, height, *usable)
                                         : ScreenRect{int(SDL_WINDOWPOS_CENTERED), int(SDL_WINDOWPOS_CENTERED), width,
                                                      height};
            window_ = SDL_CreateWindow(opt_.title.c_str(), at.x, at.y, at.w, at.h, flags);
            if (window_ == nullptr) {
                if (try_egl && attempt < 2) continue;  // EGL could not be loaded: GLX next
                return fail("Failed to create the window: " + sdl_error());
            }
            if (usable) fit_frame(window_, width, height, *usable);
        }
        gl_ = SDL_GL_CreateContext(window_);
        swizzle_ = attempt % 2 == 0;
    }
    if (gl_ == nullptr) return fail("Failed to create the OpenGL context: " + sdl_error());
    if (SDL_GL_MakeCurrent(window_, gl_) != 0) return fail("Failed to use the OpenGL context: " + sdl_error());
    SDL_GL_SetSwapInterval(opt_.vsync ? 1 : 0);

    if (opt_.icon && opt_.icon->width > 0 && opt_.icon->height > 0 &&
        opt_.icon->rgba.size() == size_t(opt_.icon->width) * size_t(opt_.icon->height) * 4) {
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(opt_.icon->rgba.data(), opt_.icon->width,
                                                                  opt_.icon->height, 32, opt_.icon->width * 4,
                                                                  SDL_PIXELFORMAT_RGBA32);
        if (surface != nullptr) {
            SDL_SetWindowIcon(window_, surface);
            SDL_FreeSurface(surface);
        }
    }

    IMGUI_CHECKVERSION();
    // Fonts built while the window opened become the context's: the first frame need not build
    // them. (They are taken before the context exists, which their build must not see.)
    std::optional<style::PrebuiltFonts> prebuilt =
        opt_.fonts_ahead != nullptr ? opt_.fonts_ahead->take() : std::nullopt;
    if (prebuilt) prebuilt_atlas_.reset(prebuilt->atlas);
    imgui_ = ImGui::CreateContext(prebuilt_atlas_.get());
    if (prebuilt) style::adopt_fonts(prebuilt->fonts, prebuilt->raster_scale);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no memory of window positions between runs
    io.LogFilename = nullptr;
    if (!ImGui_ImplSDL2_InitForOpenGL(window_, gl_)) return fail("Failed to set up ImGui for SDL");
    sdl_backend_ = true;
    if (!ImGui_ImplOpenGL3_Init(glsl)) return fail("Failed to set up ImGui for OpenGL");
    gl_backend_ = true;
    // The font texture is ours (one channel, rebuilt on zoom): create the backend's shaders
    // now and drop the texture it makes along with them. It makes that texture of a placeholder
    // atlas of one pixel, not of the fonts (which it would convert to four channels first).
    {
        ImFontAtlas placeholder;
        placeholder.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(1));
        placeholder.TexPixelsAlpha8[0] = 0;
        placeholder.TexWidth = placeholder.TexHeight = 1;
        ImFontAtlas* fonts = std::exchange(io.Fonts, &placeholder);
        const bool made = ImGui_ImplOpenGL3_CreateDeviceObjects();
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        io.Fonts = fonts;
        if (!made) return fail("Failed to create the OpenGL objects");
    }
    GLint max_tex = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_tex);
    if (max_tex > 0) max_texture_size_ = max_tex;

    repaint_ = std::make_shared<RepaintHandle::State>();
    repaint_->event_type = SDL_RegisterEvents(1);
    if (repaint_->event_type == Uint32(-1)) return fail("Failed to register the repaint event");
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    if (detectable_autorepeat(window_)) {
        // The server's key events, seen by the repair as SDL makes its own from them.
        release_repair_ = std::make_unique<sdl_input::ReleaseRepair>();
        SDL_SetEventFilter(
            [](void* repair, SDL_Event* ev) { return static_cast<sdl_input::ReleaseRepair*>(repair)->see(*ev) ? 1 : 0; },
            release_repair_.get());
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
    return {};
}

void Window::teardown() {
    if (release_repair_) {
        SDL_SetEventFilter(nullptr, nullptr);
        release_repair_.reset();
    }
    input_queue_.clear();
    if (repaint_) {
        std::lock_guard lock(repaint_->mutex);
        repaint_->alive = false;
    }
    app_.reset();
    if (font_texture_ != 0) {
        glDeleteTextures(1, &font_texture_);
        font_texture_ = 0;
    }
    if (gl_backend_) ImGui_ImplOpenGL3_Shutdown();
    if (sdl_backend_) ImGui_ImplSDL2_Shutdown();
    gl_backend_ = sdl_backend_ = false;
    if (imgui_ != nullptr) {
        ui::release(imgui_);
        ImGui::DestroyContext(imgui_);
        imgui_ = nullptr;
    }
    prebuilt_atlas_.reset();
    if (gl_ != nullptr) SDL_GL_DeleteContext(gl_);
    gl_ = nullptr;
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (sdl_) SDL_Quit();
    sdl_ = false;
}

float Window::raster_scale() const {
    int w = 0, h = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    const float fb = w > 0 ? float(dw) / float(w) : 1.0f;
    // Capped, so that the atlas of a very large zoom stays within memory (text is then scaled up,
    // a little soft).
    return style::raster_scale_for(style::zoom_factor() * fb, raster_cap_);
}

void Window::upload_font_texture() {
    ImGuiIO& io = ImGui::GetIO();
    if (font_texture_ != 0) glDeleteTextures(1, &font_texture_);
    font_texture_ = 0;
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    GLint last_texture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &last_texture);
    glGenTextures(1, &font_texture_);
    glBindTexture(GL_TEXTURE_2D, font_texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (swizzle_) {
        // Coverage in one channel, read as white with that alpha: a quarter of RGBA's memory.
        io.Fonts->GetTexDataAsAlpha8(&px, &w, &h);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_ONE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ONE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_ONE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_RED);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, px);
    } else {
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    }
    glBindTexture(GL_TEXTURE_2D, GLuint(last_texture));
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(intptr_t(font_texture_)));
    io.Fonts->ClearTexData();  // the pixels live on the GPU now
    if (h > max_texture_size_ || w > max_texture_size_)
        LOG_WARN("Font atlas {}x{} exceeds the GPU's texture size {}", w, h, max_texture_size_);
}

void Window::process_event(const SDL_Event& ev) {
    if (repaint_ && ev.type == repaint_->event_type) {
        // `pending` stays set until the frame is drawn: requests until then are met by that frame
        // and need not wake the loop again.
        frames_wanted_ = std::max(frames_wanted_, 1);
        return;
    }
    input_ = true;
    ImGui_ImplSDL2_ProcessEvent(&ev);
    input_state_.apply(ev, ImGui::GetIO());
    switch (ev.type) {
        case SDL_QUIT: quit_ = true; break;
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_CLOSE && ev.window.windowID == SDL_GetWindowID(window_))
                quit_ = true;
            frames_wanted_ = std::max(frames_wanted_, 2);
            break;
        case SDL_DROPFILE:
            if (ev.drop.file != nullptr) {
                dropped_.emplace_back(ev.drop.file);
                SDL_free(ev.drop.file);
            }
            frames_wanted_ = std::max(frames_wanted_, 2);
            break;
        case SDL_KEYDOWN: {
            // The zoom shortcuts belong to the shell, as the zoom factor does.
            const SDL_Keymod mod = SDL_Keymod(ev.key.keysym.mod);
            const bool ctrl = (mod & KMOD_CTRL) != 0 && (mod & (KMOD_ALT | KMOD_GUI)) == 0;
            const SDL_Keycode sym = ev.key.keysym.sym;
            if (ctrl) {
                if (sym == SDLK_PLUS || sym == SDLK_EQUALS || sym == SDLK_KP_PLUS) style::zoom_in();
                else if (sym == SDLK_MINUS || sym == SDLK_KP_MINUS) style::zoom_out();
                else if (sym == SDLK_0 || sym == SDLK_KP_0) style::set_zoom_factor(1.0f);
            }
            frames_wanted_ = std::max(frames_wanted_, 2);
            break;
        }
        case SDL_KEYUP:
        case SDL_TEXTINPUT:
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET: frames_wanted_ = std::max(frames_wanted_, 2); break;
        default: break;
    }
}

void Window::draw_frame() {
    // What is asked from here on may come after the application read its data: it gets a frame
    // of its own.
    if (repaint_) repaint_->pending = false;
    ImGuiIO& io = ImGui::GetIO();
    if (style::fonts_installed()) {
        float r = raster_scale();
        // Fonts built ahead are new to the GPU too.
        bool changed = style::ensure_fonts(r) || font_texture_ == 0;
        // An atlas larger than the GPU takes is rasterised smaller (and drawn scaled up).
        while (changed && r > 1.0f &&
               (io.Fonts->TexWidth > max_texture_size_ || io.Fonts->TexHeight > max_texture_size_)) {
            r = std::max(1.0f, r - 0.5f);
            raster_cap_ = r;  // so that the next frames do not try the larger scale again
            style::ensure_fonts(r);
        }
        if (changed) upload_font_texture();
    } else if (font_texture_ == 0) {
        // The application installed no fonts: ImGui's own.
        if (io.Fonts->Fonts.empty()) io.Fonts->AddFontDefault();
        upload_font_texture();
    }

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    input_state_.new_frame(io);
    // Points to pixels: ImGui lays out in points on a display zoom times smaller, and the
    // renderer scales its vertices back up to the framebuffer.
    const float zoom = style::zoom_factor();
    io.DisplaySize = ImVec2(io.DisplaySize.x / zoom, io.DisplaySize.y / zoom);
    io.DisplayFramebufferScale = ImVec2(io.DisplayFramebufferScale.x * zoom, io.DisplayFramebufferScale.y * zoom);
    if (io.MousePos.x != -FLT_MAX && io.MousePos.y != -FLT_MAX)
        io.MousePos = ImVec2(io.MousePos.x / zoom, io.MousePos.y / zoom);

    ImGui::NewFrame();
    Frame frame(imgui_, dropped_, RepaintHandle(repaint_));
    app_->update(frame);
    ImGui::Render();
    dropped_.clear();

    int fbw = 0, fbh = 0;
    SDL_GL_GetDrawableSize(window_, &fbw, &fbh);
    glViewport(0, 0, fbw, fbh);
    const Color32 bg = style::current().visuals.panel_fill;
    glClearColor(bg.r / 255.0f, bg.g / 255.0f, bg.b / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    ++frame_count_;
    if (!opt_.screenshot_path.empty() && frame_count_ == uint64_t(std::max(opt_.screenshot_after_frames, 1)))
        write_screenshot();
    SDL_GL_SwapWindow(window_);
    if (frame_count_ == 1 && !opt_.first_frame_path.empty()) write_first_frame_time();
    last_frame_ = Clock::now();
    input_ = false;
    update_frame_interval();

    if (frames_wanted_ > 0) --frames_wanted_;
    const uint64_t h = hash_draw_data(ImGui::GetDrawData());
    if (h != last_hash_) frames_wanted_ = std::max(frames_wanted_, 1);
    last_hash_ = h;
    if (frame.repaint_requested()) frames_wanted_ = std::max(frames_wanted_, 1);
    if (frame.close_requested()) quit_ = true;
    // The screenshot hook waits for its frame.
    if (!opt_.screenshot_path.empty() && frame_count_ < uint64_t(std::max(opt_.screenshot_after_frames, 1)))
        frames_wanted_ = std::max(frames_wanted_, 1);

    double delay = ui::take_repaint_delay();
    // A focused text field blinks its cursor.
    if (io.WantTextInput) delay = std::min(delay, 0.4);
    repaint_at_ = std::isfinite(delay)
                      ? Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(delay))
                      : Clock::time_point::max();
}

void Window::update_frame_interval() {
    if (opt_.frame_interval) {
        frame_interval_ = *opt_.frame_interval;
        return;
    }
    // The display's mode is kept by SDL: asking costs no round trip to the server.
    const int display = SDL_GetWindowDisplayIndex(window_);
    SDL_DisplayMode mode{};
    const int hz = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0;
    frame_interval_ = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
        1.0 / double(hz >= 24 && hz <= 1000 ? hz : 60)));
}

void Window::write_screenshot() {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    if (w <= 0 || h <= 0) return;
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    // OpenGL's rows start at the bottom.
    std::vector<uint8_t> flipped(px.size());
    const size_t row = size_t(w) * 4;
    for (int y = 0; y < h; ++y) std::memcpy(&flipped[size_t(y) * row], &px[size_t(h - 1 - y) * row], row);
    for (size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;
    std::string png;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
        &png, w, h, 4, flipped.data(), int(row));
    if (png.empty() || !write_file_atomically(opt_.screenshot_path, png, 0644))
        LOG_WARN("Failed to write the screenshot to {}", opt_.screenshot_path);
}

void Window::write_first_frame_time() {
    using GlFinish = void (*)();
    if (auto finish = reinterpret_cast<GlFinish>(SDL_GL_GetProcAddress("glFinish"))) finish();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    if (!write_file_atomically(opt_.first_frame_path, std::to_string(ns) + "\n", 0644))
        LOG_WARN("Failed to write the first-frame time to {}", opt_.first_frame_path);
}

void Window::save() {
    if (!storage_ || !app_) return;
    app_->save(*storage_);
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    if (!(SDL_GetWindowFlags(window_) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN)) &&
        parse_window_size(std::to_string(w) + "x" + std::to_string(h)))
        storage_->set_string(kWindowSizeKey, std::to_string(w) + "x" + std::to_string(h));
    const Result<void> written = storage_->flush();
    if (!written && written.error().message != save_failure_)
        LOG_ERROR("Failed to write the storage: {}", written.error().message);
    save_failure_ = written ? std::nullopt : std::optional<std::string>(written.error().message);
    app_->saved(written);
}

Result<void> Window::run(const AppCreator& create) {
    CreationContext cc{imgui_, storage_.get(), RepaintHandle(repaint_)};
    app_ = create(cc);
    if (!app_) return fail("The application could not be created");

    const auto interval = std::max(app_->auto_save_interval(), std::chrono::milliseconds(100));
    auto next_save = Clock::now() + interval;
    // Frames that input does not ask for (repaint requests from the pipelines while lines pour
    // in, a picture that still changes) are paced to the display's refresh, also where vertical
    // synchronisation does not hold the loop back: a software renderer would otherwise spend the
    // machine on hundreds of frames a second.
    update_frame_interval();
    frames_wanted_ = 2;

    while (!quit_) {
        const auto now = Clock::now();
        Clock::time_point wake = std::min(next_save, repaint_at_);
        if (frames_wanted_ > 0) wake = std::min(wake, last_frame_ + frame_interval_);
        SDL_Event ev;
        bool got = false;
        // Events that wait for their frame do not wait for anything else.
        if (wake > now && input_queue_.empty()) {
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
            got = SDL_WaitEventTimeout(&ev, int(std::min<int64_t>(ms, 60'000))) == 1;
        } else {
            got = SDL_PollEvent(&ev) == 1;
        }
        if (got) {
            input_queue_.push(ev);
            while (SDL_PollEvent(&ev) == 1) input_queue_.push(ev);
        }
        // This frame's events: a key or button that changes again waits for the next frame.
        got = input_queue_.take_frame([this](const SDL_Event& e) { process_event(e); }) > 0;
        if (quit_) break;

        const auto after = Clock::now();
        if (after >= next_save) {
            save();
            next_save = after + interval;
        }
        if (after >= repaint_at_) {
            repaint_at_ = Clock::time_point::max();
            frames_wanted_ = std::max(frames_wanted_, 1);
        }
        // Input is drawn at once; repaint requests and a settling picture wait for their pace.
        // Events that want no frame do not count as input for the next one.
        if (frames_wanted_ == 0) input_ = false;
        if (frames_wanted_ > 0 && (input_ || after >= last_frame_ + frame_interval_)) draw_frame();
    }
    // The window goes from the screen at once: what the application and its tabs do on their way
    // out (pipelines stopping, a last save) must not leave it there unanswering.
    SDL_HideWindow(window_);
    save();
    app_->on_exit();
    return {};
}

}  // namespace

void open_url(std::string_view url) {
    const std::string u(url);
    if (SDL_OpenURL(u.c_str()) != 0) LOG_WARN("Failed to open {}: {}", u, SDL_GetError());
}

Result<void> run_native(const NativeOptions& options, std::unique_ptr<KeyValueStorage> storage,
                        const AppCreator& create) {
    Window window(options, std::move(storage));
    if (auto r = window.open(); !r) return r;
    return window.run(create);
}

}  // namespace corvane::shell
