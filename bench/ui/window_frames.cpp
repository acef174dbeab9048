// Frames of a log tab in a real window, as a user meets them: built, rendered by OpenGL and
// presented. window_bench runs it under a private X server, where OpenGL is Mesa's software
// renderer. A frame's time is the wall time from the start of one frame to the start of the next,
// the window asking for frames back to back (no pacing).
//
//   window_frame_ratio_search_window_1m: frame_ratio_search_window_1m of log_tab_bench (a search
//     window open over 1,000,000 interleaved matches, against closed) in the real window.
//   window_frame_ratio_timeline_31d: frame_ratio_timeline_31d (the timeline over 31 days and 5
//     searches, against hidden) in the real window.
//
// Both are medians of rounds measured in turns. Here the window's own drawing counts too: its
// fill, its shadow and its text, which a software renderer pays for pixel by pixel.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "log_tab_feed.hpp"
#include "ui/shell/shell.hpp"
#include "ui/shell/style.hpp"

using namespace corvane;
using namespace corvane::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWarmFrames = 30;
constexpr int kSettleFrames = 5;
constexpr int kFrames = 40;
constexpr int kRounds = 9;

// A run of frames of one tab with its piece shown or not; `timed` runs are measured.
struct Step {
    Tab* tab;
    const char* window;
    std::function<void()> before;  // run before the step's first frame
    int frames;
    bool timed;
    bool with;
    double seconds = 0.0;
    double cpu_seconds = 0.0;  // of the thread that draws
};

struct Figure {
    const char* name;
    std::vector<size_t> steps;  // indexes of the timed steps
};

class FramesApp final : public shell::App {
public:
    explicit FramesApp(std::vector<Step>& steps) : steps_(steps) {}

    void update(shell::Frame& frame) override {
        const Clock::time_point now = Clock::now();
        const double cpu = thread_cpu_seconds();
        if (timing_ != nullptr) {
            timing_->seconds += std::chrono::duration<double>(now - last_start_).count();
            timing_->cpu_seconds += cpu - last_cpu_;
        }
        timing_ = nullptr;
        while (step_ < steps_.size() && done_ == steps_[step_].frames) {
            ++step_;
            done_ = 0;
        }
        if (step_ == steps_.size()) {
            frame.close();
            return;
        }
        Step& s = steps_[step_];
        if (done_ == 0 && s.before) s.before();
        draw_tab(*s.tab, s.window);
        ++done_;
        if (s.timed) timing_ = &s;
        last_start_ = now;
        last_cpu_ = cpu;
        frame.request_repaint();
    }

private:
    std::vector<Step>& steps_;
    size_t step_ = 0;
    int done_ = 0;
    Step* timing_ = nullptr;
    Clock::time_point last_start_;
    double last_cpu_ = 0.0;
};

// Steps of one figure: warm-up, then rounds of (without, with), each settling before it is timed.
Figure add_figure(std::vector<Step>& steps, const char* name, Tab& tab, const char* window,
                  std::function<void(bool)> show) {
    Figure f{name, {}};
    steps.push_back({&tab, window, [show] { show(false); }, kWarmFrames, false, false});
    for (int r = 0; r < kRounds; ++r) {
        for (bool with : {false, true}) {
            steps.push_back({&tab, window, [show, with] { show(with); }, kSettleFrames, false, with});
            f.steps.push_back(steps.size());
            steps.push_back({&tab, window, nullptr, kFrames, true, with});
        }
    }
    return f;
}

}  // namespace

int main() {
    std::unique_ptr<Tab> pods, month;
    std::vector<Step> steps;
    std::vector<Figure> figures;

    shell::NativeOptions options;
    options.title = "Corvane frames";
    options.width = 1600;
    options.height = 800;
    // Frames back to back: the time of a frame, not the display's pace.
    options.frame_interval = std::chrono::milliseconds(0);
    auto result = shell::run_native(options, nullptr, [&](shell::CreationContext&) {
        style::install_fonts();
        style::set_styles(style::dark_style(), style::light_style());
        style::set_theme(style::Theme::Dark);

        pods = std::make_unique<Tab>(std::vector<SavedSearch>{handled_search()});
        pods->feed_interleaved(1'000'000);
        LogView& pods_view = pods->wrapper->log_view();
        figures.push_back(add_figure(steps, "window_frame_ratio_search_window_1m", *pods, "pods", [&pods_view](bool open) {
            // The window's state exists once the tab was drawn: the first step draws it closed.
            const Uuid id = pods_view.findings.windows.empty() ? Uuid{} : pods_view.findings.windows.begin()->first;
            pods_view.findings.select(open ? id : Uuid{});
        }));

        month = std::make_unique<Tab>();
        const size_t n = month->feed_month();
        std::printf("# month: %zu lines over 31 days\n", n);
        LogView& month_view = month->wrapper->log_view();
        figures.push_back(add_figure(steps, "window_frame_ratio_timeline_31d", *month, "month",
                                     [&month_view](bool shown) { month_view.show_timeline = shown; }));
        return std::make_unique<FramesApp>(steps);
    });
    if (!result) {
        std::fprintf(stderr, "window_frames: %s\n", result.error().message.c_str());
        return 1;
    }
    for (const Figure& f : figures) {
        std::vector<double> ratios, withs, withouts, cpu_withs, cpu_withouts;
        for (size_t i = 0; i + 1 < f.steps.size(); i += 2) {
            const Step& without = steps[f.steps[i]];
            const Step& with = steps[f.steps[i + 1]];
            withs.push_back(with.seconds / with.frames);
            withouts.push_back(without.seconds / without.frames);
            cpu_withs.push_back(with.cpu_seconds / with.frames);
            cpu_withouts.push_back(without.cpu_seconds / without.frames);
            ratios.push_back(withs.back() / withouts.back());
        }
        std::printf("# %s: %.2f ms a frame with, %.2f ms without; of which the drawing thread's CPU %.2f and %.2f ms\n",
                    f.name, median(withs) * 1e3, median(withouts) * 1e3, median(cpu_withs) * 1e3,
                    median(cpu_withouts) * 1e3);
        std::printf("figure %s %.3f\n", f.name, median(ratios));
    }
    pods.reset();
    month.reset();
    return 0;
}
