// The shell's frame pacing with a real window (run under a private X server by CTest): repaint
// requests that pour in from other threads get at most one frame per interval, input its frame
// at once.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ui/shell/shell.hpp"

using namespace corvane;
using namespace std::chrono_literals;

namespace {

template <class Pred>
bool wait_for(Pred pred, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return pred();
}

void push_wheel() {
    SDL_Event ev{};
    ev.type = SDL_MOUSEWHEEL;
    ev.wheel.y = 1;
    SDL_PushEvent(&ev);
}

struct App final : shell::App {
    std::atomic<int>& frames;
    std::atomic<bool>& wheel;
    std::atomic<bool>& close;
    App(std::atomic<int>& f, std::atomic<bool>& w, std::atomic<bool>& c) : frames(f), wheel(w), close(c) {}
    void update(shell::Frame& frame) override {
        ImGui::Begin("pacing");
        ImGui::TextUnformatted("pacing");
        ImGui::End();
        if (ImGui::GetIO().MouseWheel != 0.0f) wheel = true;
        ++frames;
        if (close) frame.close();
    }
};

}  // namespace

TEST(FramePacingWindow, RepaintRequestsArePacedAndInputIsNot) {
    std::atomic<int> frames{0};
    std::atomic<bool> wheel{false};
    std::atomic<bool> close{false};
    std::atomic<bool> flooding{true};
    shell::RepaintHandle handle;
    std::atomic<bool> created{false};

    // A processing task asking for a repaint after every batch.
    std::thread flood([&] {
        while (!created) std::this_thread::sleep_for(1ms);
        while (flooding) {
            handle.request_repaint();
            std::this_thread::sleep_for(100us);
        }
    });
    int paced = -1;
    bool input_seen = false;
    std::thread driver([&] {
        if (!wait_for([&] { return frames >= 2; })) {
            close = true;
            return;
        }
        // A pace of one frame a second: in 3.5 s the requests get 3 or 4 frames, not thousands.
        const int before = frames;
        std::this_thread::sleep_for(3500ms);
        paced = frames - before;
        // Input does not wait for the pace: a second is plenty for a busy machine, and the
        // paced frame would come later than that.
        wait_for([&] { return frames > before + paced; }, 2s);  // right after a paced frame
        push_wheel();
        input_seen = wait_for([&] { return wheel.load(); }, 700ms);
        flooding = false;
        close = true;
        handle.request_repaint();
    });

    shell::NativeOptions options;
    options.title = "pacing";
    options.width = 400;
    options.height = 300;
    options.frame_interval = 1000ms;
    auto result = shell::run_native(options, nullptr, [&](shell::CreationContext& cc) {
        handle = cc.repaint;
        created = true;
        return std::make_unique<App>(frames, wheel, close);
    });
    flooding = false;
    created = true;
    flood.join();
    driver.join();
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_GE(paced, 1);
    EXPECT_LE(paced, 5);
    EXPECT_TRUE(input_seen);
}
