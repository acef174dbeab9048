// The shell with a real window (run under a private X server by CTest).
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/pipeline/sample_reader.hpp"
#include "test_support.hpp"
#include "ui/shell/toasts.hpp"
#include "ui/shell/shell.hpp"
#include "ui/shell/style.hpp"

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// What the application saw, shared with the thread that drives the test.
struct Record {
    std::atomic<int> frames{0};
    std::atomic<int> saves{0};
    std::atomic<int> flushes{0};
    std::atomic<bool> exited{false};
    std::atomic<int> saves_before_exit{-1};
    std::atomic<bool> hidden_at_exit{false};
    std::mutex m;
    std::vector<std::vector<std::string>> drops;  // per frame that had any
    ImVec2 display_at_zoom2{};
    float font_size_at_zoom2 = 0;
    float raster_at_zoom2 = 0;
    bool had_storage = false;
    std::string window_size;  // as last saved
    std::atomic<float> zoom{0.0f};
};

class RecordingStorage final : public KeyValueStorage {
public:
    explicit RecordingStorage(Record& r) : r_(r) {}
    std::optional<std::string> get_string(std::string_view key) const override { return mem_.get_string(key); }
    void set_string(std::string_view key, std::string value) override {
        if (key == "window_size") {
            std::lock_guard lock(r_.m);
            r_.window_size = value;
        }
        mem_.set_string(key, std::move(value));
    }
    Result<void> flush() override {
        ++r_.flushes;
        return {};
    }
    Result<std::string> keep_copy(std::string_view key, std::string_view text) override {
        return mem_.keep_copy(key, text);
    }
    void set_read_only(std::string reason) override { mem_.set_read_only(std::move(reason)); }

private:
    Record& r_;
    MemoryStorage mem_;
};

enum class Step { Idle, Zoom, CheckZoom, Close };

class TestApp final : public shell::App {
public:
    TestApp(Record& r, std::atomic<Step>& step) : r_(r), step_(step) {
        style::install_fonts();
        style::set_styles(style::dark_style(), style::light_style());
        style::set_theme(style::Theme::Dark);
    }
    void update(shell::Frame& frame) override {
        ++r_.frames;
        r_.zoom = style::zoom_factor();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("test");
        ImGui::TextUnformatted("shell test");
        ImGui::End();
        if (!frame.dropped_files().empty()) {
            std::lock_guard lock(r_.m);
            r_.drops.push_back(frame.dropped_files());
        }
        switch (step_.load()) {
            case Step::Zoom:
                style::set_zoom_factor(2.0f);
                step_ = Step::CheckZoom;
                frame.request_repaint();
                break;
            case Step::CheckZoom: {
                std::lock_guard lock(r_.m);
                r_.display_at_zoom2 = ImGui::GetIO().DisplaySize;
                r_.font_size_at_zoom2 = ImGui::GetFontSize();
                r_.raster_at_zoom2 = style::font_raster_scale();
                step_ = Step::Idle;
                break;
            }
            case Step::Close: frame.close(); break;
            case Step::Idle: break;
        }
    }
    void save(KeyValueStorage& storage) override {
        ++r_.saves;
        storage.set_string("config", "saved");
    }
    void on_exit() override {
        r_.saves_before_exit = r_.saves.load();
        SDL_Window* window = SDL_GL_GetCurrentWindow();
        r_.hidden_at_exit = window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN) != 0;
        r_.exited = true;
    }
    std::chrono::milliseconds auto_save_interval() const override { return 300ms; }

private:
    Record& r_;
    std::atomic<Step>& step_;
};

// Polls until `pred` holds or the time is up.
template <class Pred>
bool wait_for(Pred pred, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return pred();
}

// Events of the window system (expose, configure, focus, ...) as SDL takes them in, and when the
// last one came: a frame that the window system asks for is no frame drawn without a reason.
struct WindowSystemEvents {
    std::atomic<int> count{0};
    std::atomic<int64_t> last_ns{0};

    static int watch(void* self, SDL_Event* ev) {
        // Repaint requests of the program (its user events) are no event of the window system.
        if (ev->type >= SDL_USEREVENT) return 0;
        auto* w = static_cast<WindowSystemEvents*>(self);
        w->last_ns = std::chrono::steady_clock::now().time_since_epoch().count();
        ++w->count;
        return 0;
    }
    std::chrono::steady_clock::time_point last() const {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(last_ns.load()));
    }
};

// Waits until no frame has been drawn for `quiet`.
bool wait_until_idle(Record& r, std::chrono::milliseconds quiet = 300ms) {
    return wait_for(
        [&] {
            int before = r.frames;
            std::this_thread::sleep_for(quiet);
            return r.frames == before;
        },
        15s);
}

shell::NativeOptions small_window(const char* title, int w, int h) {
    shell::NativeOptions o;
    o.title = title;
    o.width = w;
    o.height = h;
    return o;
}

void push_key(SDL_Keycode sym, Uint16 mod) {
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.state = SDL_PRESSED;
    ev.key.keysym.sym = sym;
    ev.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    ev.key.keysym.mod = mod;
    SDL_PushEvent(&ev);
    ev.type = SDL_KEYUP;
    ev.key.state = SDL_RELEASED;
    SDL_PushEvent(&ev);
}

void push_drop(const char* path) {
    SDL_Event ev{};
    ev.type = SDL_DROPFILE;
    ev.drop.file = SDL_strdup(path);
    SDL_PushEvent(&ev);
}

}  // namespace

TEST(ShellWindow, SleepsWhenIdleWakesOnRequestsAndSavesOnTheWay) {
    Record rec;
    std::atomic<Step> step{Step::Idle};
    shell::RepaintHandle handle;
    std::atomic<bool> created{false};
    std::string failure;
    WindowSystemEvents window_events;

    std::thread driver([&] {
        auto fail_with = [&](const char* what) {
            failure = what;
            step = Step::Close;
            handle.request_repaint();
        };
        if (!wait_for([&] { return created.load() && rec.frames >= 2; })) return fail_with("no frames");

        // Idle: nothing is drawn while nothing happens (saves do not draw either). A busy machine
        // may deliver the window system's events late (an expose after the window looked idle):
        // the frames they ask for are drawn with a reason, and the look is taken again.
        bool idle_seen = false;
        for (int attempt = 0; attempt < 20 && !idle_seen; ++attempt) {
            if (!wait_until_idle(rec)) return fail_with("never idle");
            const auto start = std::chrono::steady_clock::now();
            const int events_before = window_events.count;
            const int idle_frames = rec.frames;
            std::this_thread::sleep_for(700ms);
            if (rec.frames == idle_frames) {
                idle_seen = true;
            } else if (window_events.count == events_before && window_events.last() < start - 1s) {
                // Nothing of the window system's came in or shortly before: the program drew by
                // itself.
                return fail_with("drew frames while idle");
            }
        }
        if (!idle_seen) return fail_with("the window system never went quiet");

        // Another thread asks for a frame.
        const int idle_frames = rec.frames;
        handle.request_repaint();
        if (!wait_for([&] { return rec.frames > idle_frames; }, 5s)) return fail_with("repaint request ignored");
        wait_until_idle(rec);

        // Files dropped on the window reach the application in order.
        push_drop("/tmp/a.log");
        push_drop("/tmp/\xff.log");
        if (!wait_for([&] {
                std::lock_guard lock(rec.m);
                size_t n = 0;
                for (const auto& d : rec.drops) n += d.size();
                return n >= 2;
            }))
            return fail_with("drop not seen");
        wait_until_idle(rec);

        // The zoom shortcuts: Ctrl+Plus (the = key), Ctrl+Minus, Ctrl+0.
        push_key(SDLK_EQUALS, KMOD_LCTRL | KMOD_LSHIFT);
        if (!wait_for([&] { return std::abs(rec.zoom - 1.1f) < 1e-4f; })) return fail_with("Ctrl+Plus");
        push_key(SDLK_MINUS, KMOD_LCTRL);
        push_key(SDLK_MINUS, KMOD_LCTRL);
        if (!wait_for([&] { return std::abs(rec.zoom - 0.9f) < 1e-4f; })) return fail_with("Ctrl+Minus");
        push_key(SDLK_0, KMOD_RCTRL);
        if (!wait_for([&] { return rec.zoom == 1.0f; })) return fail_with("Ctrl+0");
        push_key(SDLK_EQUALS, KMOD_NONE);  // no Ctrl: no zoom
        std::this_thread::sleep_for(200ms);
        if (rec.zoom != 1.0f) return fail_with("zoomed without Ctrl");
        wait_until_idle(rec);

        // Zoom: layout in points, fonts rasterised at the pixel size.
        step = Step::Zoom;
        handle.request_repaint();
        if (!wait_for([&] { return step.load() == Step::Idle; })) return fail_with("zoom not applied");

        if (!wait_for([&] { return rec.saves >= 2; }, 5s)) return fail_with("no periodic save");
        step = Step::Close;
        handle.request_repaint();
    });

    auto result = shell::run_native(small_window("shell test", 640, 480),
                                    std::make_unique<RecordingStorage>(rec), [&](shell::CreationContext& cc) {
                                        rec.had_storage = cc.storage != nullptr;
                                        // Events of the window's opening came before: counted
                                        // as just now.
                                        window_events.last_ns =
                                            std::chrono::steady_clock::now().time_since_epoch().count();
                                        SDL_AddEventWatch(&WindowSystemEvents::watch, &window_events);
                                        handle = cc.repaint;
                                        created = true;
                                        return std::make_unique<TestApp>(rec, step);
                                    });
    SDL_DelEventWatch(&WindowSystemEvents::watch, &window_events);
    driver.join();
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(rec.had_storage);
    // The two drops are pushed one after the other from this thread, so a busy machine may see
    // them in two frames; what matters is that both arrive, in order, as given.
    std::vector<std::string> dropped;
    for (const auto& d : rec.drops) dropped.insert(dropped.end(), d.begin(), d.end());
    EXPECT_EQ(dropped, (std::vector<std::string>{"/tmp/a.log", "/tmp/\xff.log"}));
    EXPECT_FLOAT_EQ(rec.display_at_zoom2.x, 320.0f);
    EXPECT_FLOAT_EQ(rec.display_at_zoom2.y, 240.0f);
    EXPECT_FLOAT_EQ(rec.font_size_at_zoom2, style::kBodySize);
    EXPECT_FLOAT_EQ(rec.raster_at_zoom2, 2.0f);
    // The last save comes after the close and before on_exit; every save is flushed.
    EXPECT_TRUE(rec.exited);
    EXPECT_GE(rec.saves_before_exit.load(), 3);
    EXPECT_EQ(rec.saves_before_exit.load(), rec.saves.load());
    EXPECT_EQ(rec.flushes.load(), rec.saves.load());
    EXPECT_EQ(rec.window_size, "640x480");
    // Closed, the window leaves the screen before the application goes (whatever that waits for).
    EXPECT_TRUE(rec.hidden_at_exit);

    // The handle outlives the window harmlessly.
    handle.request_repaint();
}

// A worker's answer wakes the loop asleep: the reader of a column editor's sample line answers
// while nothing else happens, and the frame that takes the answer comes without any input.
TEST(ShellWindow, AReadersAnswerWakesTheSleepingLoop) {
    struct Shared {
        std::atomic<int> frames{0};
        std::atomic<bool> ask{false};
        std::atomic<bool> answered{false};
        std::atomic<bool> give_up{false};
    } shared;
    struct App final : shell::App {
        Shared& s;
        SampleReader reader;
        App(Shared& sh, shell::RepaintHandle repaint)
            : s(sh), reader([repaint] { repaint.request_repaint(); }) {
            style::install_fonts();
        }
        void update(shell::Frame& frame) override {
            ++s.frames;
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::Begin("reader");
            ImGui::TextUnformatted(s.answered ? "answered" : "waiting");
            ImGui::End();
            if (s.ask.exchange(false)) reader.request({false, "level=INFO", "level=(?<Level>\\w+)"});
            if (reader.take()) s.answered = true;
            if (s.answered || s.give_up) frame.close();
        }
    };
    corvane::testing::Gate read;
    SampleReader::before_read_for_tests = [&] { read.pass(); };
    shell::RepaintHandle handle;
    std::atomic<bool> created{false};
    std::string failure;

    std::thread driver([&] {
        auto fail_with = [&](const char* what) {
            failure = what;
            read.open();
            shared.give_up = true;
            handle.request_repaint();
        };
        if (!wait_for([&] { return created.load() && shared.frames >= 2; })) return fail_with("no frames");
        shared.ask = true;
        handle.request_repaint();
        if (!read.wait_entered()) return fail_with("the sample was not read");
        // The loop sleeps while the read is held.
        if (!wait_for([&] {
                const int before = shared.frames;
                std::this_thread::sleep_for(300ms);
                return shared.frames == before;
            }, 15s))
            return fail_with("never idle");
        read.open();
        if (!wait_for([&] { return shared.answered.load(); }, 5s)) return fail_with("the answer did not wake the loop");
    });
    auto result = shell::run_native(small_window("reader", 320, 240), nullptr, [&](shell::CreationContext& cc) {
        handle = cc.repaint;
        created = true;
        return std::make_unique<App>(shared, cc.repaint);
    });
    driver.join();
    SampleReader::before_read_for_tests = nullptr;
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(shared.answered);
}

TEST(ShellWindow, OpensAtTheSizeKeptInTheStorage) {
    struct App final : shell::App {
        ImVec2* size;
        explicit App(ImVec2* s) : size(s) {}
        void update(shell::Frame& frame) override {
            *size = ImGui::GetIO().DisplaySize;
            frame.close();
        }
    };
    struct Case {
        const char* stored;
        ImVec2 want;
    };
    const Case cases[] = {
        {"500x350", ImVec2(500, 350)},
        {"99999x350", ImVec2(640, 480)},
        {"500 x 350", ImVec2(640, 480)},
        {"500x350junk", ImVec2(640, 480)},
    };
    for (const auto& c : cases) {
        auto storage = std::make_unique<MemoryStorage>();
        storage->set_string("window_size", c.stored);
        ImVec2 size;
        auto result = shell::run_native(small_window("size", 640, 480), std::move(storage),
                                        [&](shell::CreationContext&) { return std::make_unique<App>(&size); });
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_FLOAT_EQ(size.x, c.want.x) << c.stored;
        EXPECT_FLOAT_EQ(size.y, c.want.y) << c.stored;
    }
}

TEST(ShellWindow, NotificationsExpireWithoutInput) {
    // A timed notification must go away on its own, with nobody touching the window.
    struct App final : shell::App {
        Toasts toasts;
        std::atomic<bool>* empty;
        explicit App(std::atomic<bool>* e) : empty(e) {
            style::install_fonts();
            toasts.info("going", 0.5);
        }
        void update(shell::Frame& frame) override {
            toasts.show();
            if (toasts.empty()) {
                *empty = true;
                frame.close();
            }
        }
    };
    std::atomic<bool> empty{false};
    const auto t0 = std::chrono::steady_clock::now();
    auto result = shell::run_native(small_window("toasts", 400, 300), nullptr,
                                    [&](shell::CreationContext&) { return std::make_unique<App>(&empty); });
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_TRUE(empty);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 20s);
}

TEST(ShellWindow, NoDisplayIsAnError) {
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ::setenv("DISPLAY", ":98765", 1);
    bool created = false;
    auto result = shell::run_native(shell::NativeOptions{}, nullptr, [&](shell::CreationContext&) {
        created = true;
        return std::unique_ptr<shell::App>();
    });
    ::setenv("DISPLAY", display.c_str(), 1);
    ::unsetenv("SDL_VIDEODRIVER");
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().message.empty());
    EXPECT_FALSE(created);
}
