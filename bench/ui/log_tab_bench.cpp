// CPU time of one frame of a log tab, drawn by headless ImGui over a real pipeline.
//
//   frame_us_1k, frame_us_5m: a tab showing 1,000 / 5,000,000 stored pod lines with 5 live
//     searches, following the newest line; the user-interface thread's CPU time per frame.
//   frame_ratio_5m_vs_1k: the second against the first. A frame's work should grow with the
//     rows in view only, so this stays near 1.
//   frame_ms_long_line: the same tab with a line of 1 MB in view.
//   frame_ratio_search_window_1m: a tab of 1,000,000 lines from four pods whose streams
//     interleave (each sends a second of its lines at a time), all of them matched by one search:
//     a frame with that search's window open against the same frame with it closed.
//   frame_ratio_timeline_31d: a tab whose lines span 31 days, every minute matched by each of the
//     5 searches: a frame with the timeline shown against the same frame without it.
//   frame_ratio_all_match_5m: a tab of 5,000,000 lines, all of them matched by its one search, so
//     that every row in view is highlighted, against the same lines in a tab without searches.
//
// These are the frames' building alone; window_frames (run by window_bench) measures the same
// frames rendered and presented in a real window.
//
// Usage: log_tab_bench [lines]   (default 5,000,000)
//        log_tab_bench window|timeline|all_match   (that figure alone)
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>

#include "log_tab_feed.hpp"
#include "ui_harness.hpp"

using namespace corvane;
using namespace corvane::bench;
using corvane::testing::UiHarness;

namespace {

constexpr int kWarmFrames = 30;
constexpr int kFrames = 50;
constexpr int kRounds = 11;

// CPU seconds per frame of the user-interface thread, over `frames` frames.
double frame_seconds(UiHarness& ui, Tab& tab, const char* window, int frames) {
    const double t0 = thread_cpu_seconds();
    ui.frames(frames, [&] { draw_tab(tab, window); });
    return (thread_cpu_seconds() - t0) / frames;
}

// A frame of `tab` with and without a piece of it shown (`show(true)`/`show(false)`), measured in
// turns; the median of the rounds' ratios.
template <class Show>
double with_vs_without(UiHarness& ui, Tab& tab, const char* window, Show show) {
    std::vector<double> ratios, withs, withouts;
    for (int round = 0; round < kRounds; ++round) {
        show(false);
        frame_seconds(ui, tab, window, 5);
        const double without = frame_seconds(ui, tab, window, kFrames);
        show(true);
        frame_seconds(ui, tab, window, 5);
        const double with = frame_seconds(ui, tab, window, kFrames);
        ratios.push_back(with / without);
        withs.push_back(with);
        withouts.push_back(without);
    }
    std::printf("# %s: %.1f us a frame with, %.1f us without\n", window, median(withs) * 1e6, median(withouts) * 1e6);
    return median(ratios);
}

// frame_us_1k, frame_us_5m, frame_ratio_5m_vs_1k, frame_ms_long_line.
void tab_figures(UiHarness& ui, size_t big_lines) {
    Tab small;
    small.feed(1'000);
    Tab big;
    big.feed(big_lines);
    Tab long_line;
    long_line.feed(1'000, 990);

    // Measured in turns, so that a busy moment of the machine falls on both alike.
    frame_seconds(ui, small, "small", kWarmFrames);
    frame_seconds(ui, big, "big", kWarmFrames);
    frame_seconds(ui, long_line, "long", kWarmFrames);
    std::vector<double> small_s, big_s, long_s;
    for (int round = 0; round < kRounds; ++round) {
        small_s.push_back(frame_seconds(ui, small, "small", kFrames));
        big_s.push_back(frame_seconds(ui, big, "big", kFrames));
        long_s.push_back(frame_seconds(ui, long_line, "long", kFrames));
    }
    const LogView& bv = big.wrapper->log_view();
    std::printf("# %zu lines stored, rows %zu-%zu in view\n", LogView::get_row_count(bv.log_stream),
                bv.first_visible_row, bv.last_visible_row);
    const double s = median(small_s), b = median(big_s);
    std::printf("figure frame_us_1k %.1f\n", s * 1e6);
    std::printf("figure frame_us_5m %.1f\n", b * 1e6);
    std::printf("figure frame_ratio_5m_vs_1k %.3f\n", b / s);
    std::printf("figure frame_ms_long_line %.3f\n", median(long_s) * 1e3);
    std::fflush(stdout);
}

// frame_ratio_search_window_1m.
void search_window_figure(UiHarness& ui) {
    Tab pods({handled_search()});
    pods.feed_interleaved(1'000'000);
    frame_seconds(ui, pods, "pods", 3);  // the window's state exists once drawn
    LogView& view = pods.wrapper->log_view();
    const Uuid id = view.findings.windows.begin()->first;
    // The frame that opens the window puts the matches in store order once.
    view.findings.select(id);
    const double opening = frame_seconds(ui, pods, "pods", 1);
    const size_t rows = view.findings.windows.at(id).rows.lines().size();
    const double r =
        with_vs_without(ui, pods, "pods", [&](bool open) { view.findings.select(open ? id : Uuid{}); });
    std::printf("# %zu matches in the window; the frame that opened it took %.1f ms\n", rows, opening * 1e3);
    std::printf("figure frame_ratio_search_window_1m %.3f\n", r);
    std::fflush(stdout);
}

// frame_ratio_timeline_31d.
void timeline_figure(UiHarness& ui) {
    Tab month;
    const size_t n = month.feed_month();
    LogView& view = month.wrapper->log_view();
    const double r = with_vs_without(ui, month, "month", [&](bool shown) { view.show_timeline = shown; });
    std::printf("# %zu lines over 31 days, %zu minutes; the bars were built %llu times\n", n,
                view.log_stream->search_svc->read()->minutes.size(), (unsigned long long)view.timeline.builds);
    std::printf("figure frame_ratio_timeline_31d %.3f\n", r);
    std::fflush(stdout);
}

// frame_ratio_all_match_5m.
void all_match_figure(UiHarness& ui, size_t lines) {
    Tab with({handled_search()});
    with.feed(lines);
    Tab without(std::vector<SavedSearch>{});
    without.feed(lines);
    frame_seconds(ui, with, "with", kWarmFrames);
    frame_seconds(ui, without, "without", kWarmFrames);
    std::vector<double> ratios, withs, withouts;
    for (int round = 0; round < kRounds; ++round) {
        const double w = frame_seconds(ui, with, "with", kFrames);
        const double wo = frame_seconds(ui, without, "without", kFrames);
        ratios.push_back(w / wo);
        withs.push_back(w);
        withouts.push_back(wo);
    }
    std::printf("# every row highlighted: %.1f us a frame, without searches %.1f us\n", median(withs) * 1e6,
                median(withouts) * 1e6);
    std::printf("figure frame_ratio_all_match_5m %.3f\n", median(ratios));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 && !std::isdigit(static_cast<unsigned char>(argv[1][0])) ? argv[1] : "";
    const size_t big_lines = argc > 1 && only.empty() ? std::strtoull(argv[1], nullptr, 10) : 5'000'000;
    UiHarness ui;
    if (only.empty()) tab_figures(ui, big_lines);
    if (only.empty() || only == "window") search_window_figure(ui);
    if (only.empty() || only == "timeline") timeline_figure(ui);
    if (only.empty() || only == "all_match") all_match_figure(ui, big_lines);
    return 0;
}
