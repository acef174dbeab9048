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
//
// Usage: log_tab_bench [lines]   (default 5,000,000)
//        log_tab_bench window|timeline   (that figure alone)
#include <time.h>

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

#include "ui/shell/app_view.hpp"
#include "fake_kube_svc.hpp"
#include "ui/log_tab/log_view.hpp"
#include "ui/log_tab/log_view_wrapper.hpp"
#include "ui_harness.hpp"

using namespace corvane;
using corvane::testing::FakeKubeSvc;
using corvane::testing::UiHarness;

namespace {

constexpr int kWarmFrames = 30;
constexpr int kFrames = 50;
constexpr int kRounds = 11;

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

std::vector<SavedSearch> live_searches() {
    const char* const patterns[] = {"error", "warn", "timeout", "status=404", "user=1\\d\\d"};
    const Color32 colors[] = {Color32::rgb(233, 64, 64), Color32::rgb(255, 136, 68), Color32::rgb(60, 140, 220),
                              Color32::rgb(120, 200, 80), Color32::rgb(200, 80, 200)};
    std::vector<SavedSearch> out;
    for (int i = 0; i < 5; ++i) {
        SavedSearch s;
        s.id = Uuid::new_v4();
        s.name = patterns[i];
        s.query = Regex::compile(patterns[i]).value();
        s.color = colors[i];
        out.push_back(std::move(s));
    }
    return out;
}

// The timestamp prefix of a pod line, `ms` milliseconds after 2024-05-01 10:00 UTC.
std::string pod_time(int64_t ms) {
    const int64_t sec = 1'714'557'600 + ms / 1000;
    const int64_t days = sec / 86400 - 19844;  // days after 2024-05-01
    char head[64];
    std::snprintf(head, sizeof head, "2024-%02lld-%02lldT%02lld:%02lld:%02lld.%09lldZ ", (long long)(days < 31 ? 5 : 6),
                  (long long)(days < 31 ? days + 1 : days - 30), (long long)(sec / 3600 % 24),
                  (long long)(sec / 60 % 60), (long long)(sec % 60), (long long)(ms % 1000 * 1'000'000));
    return head;
}

// The text of the k-th pod line after its timestamp.
std::string pod_body(uint64_t k) {
    const uint64_t r = (k * 2654435761u) ^ (k >> 7);
    char body[200];
    std::snprintf(body, sizeof body, "level=%s msg=\"request handled\" path=/api/v1/items/%llu status=%d user=%llu%s",
                  r % 10 == 0 ? "warn" : "info", (unsigned long long)(r % 100000), r % 17 == 0 ? 404 : 200,
                  (unsigned long long)(r % 1000), r % 50 == 0 ? " error: upstream timeout" : "");
    return body;
}

// A pod line at step k (one line per millisecond).
std::string pod_line(uint64_t k) { return pod_time(int64_t(k)) + pod_body(k); }

struct Tab {
    std::unique_ptr<AppCtx> ctx;
    FakeKubeSvc* svc = nullptr;
    std::unique_ptr<LogViewWrapper> wrapper;

    explicit Tab(std::vector<SavedSearch> searches = live_searches()) {
        auto fake = std::make_unique<FakeKubeSvc>();
        svc = fake.get();
        ctx = std::make_unique<AppCtx>(std::make_shared<AppConfig>(AppConfig::default_()), std::move(fake));
        wrapper = std::make_unique<LogViewWrapper>(*ctx);
        LoadPodsData req;
        PodData pod;
        pod.name = "web-7d9f8c6b5-x2k4p";
        pod.namespace_ = "shop";
        pod.containers = {"app"};
        req.pods = {pod};
        req.kube_context = "bench";
        req.since_seconds = 1800;
        wrapper->load_k8s_logs(*ctx, req, std::move(searches), {});
    }
    ~Tab() {
        wrapper.reset();
        ctx.reset();
    }

    void feed(size_t n, size_t long_line_at = SIZE_MAX) {
        const auto& s = svc->streams.back();
        std::vector<WorkerMsg> batch;
        const FieldsRef fields = FieldSet::make(Json{{"Pod", "web-7d9f8c6b5-x2k4p"}, {"Container", "app"}});
        for (size_t i = 0; i < n; ++i) {
            std::string text = pod_line(i);
            if (i == long_line_at) {
                std::string big;
                while (big.size() < (size_t(1) << 20)) big += " field=" + std::to_string(big.size()) + " error";
                text += big;
            }
            batch.push_back(WorkerMsg::log_line(std::move(text), fields));
            if (batch.size() == 10'000) {
                (void)s->lines.send_batch(std::span<WorkerMsg>(batch));
                batch.clear();
            }
        }
        if (!batch.empty()) (void)s->lines.send_batch(std::span<WorkerMsg>(batch));
        wait_for(n);
    }

    void wait_for(size_t n) {
        if (!svc->wait_for_lines(n, std::chrono::minutes(10))) {
            std::fprintf(stderr, "lines did not arrive\n");
            std::exit(1);
        }
    }

    // `n` lines from four pods, each sending a second of its lines at a time, so that a second's
    // lines arrive pod after pod while the store has them interleaved by time.
    void feed_interleaved(size_t n) {
        const auto& s = svc->streams.back();
        constexpr int kPods = 4;
        std::vector<FieldsRef> pods;
        for (int p = 0; p < kPods; ++p)
            pods.push_back(FieldSet::make(Json{{"Pod", "web-" + std::to_string(p)}, {"Container", "app"}}));
        std::vector<WorkerMsg> batch;
        const size_t per_second = 1000;  // per pod
        for (size_t sent = 0, second = 0; sent < n; ++second) {
            for (int p = 0; p < kPods && sent < n; ++p) {
                for (size_t j = 0; j < per_second && sent < n; ++j, ++sent) {
                    const int64_t ms = int64_t(second * 1000 + j);
                    batch.push_back(WorkerMsg::log_line(pod_time(ms) + pod_body(sent), pods[size_t(p)]));
                }
                (void)s->lines.send_batch(std::span<WorkerMsg>(batch));
                batch.clear();
            }
        }
        wait_for(n);
    }

    // Lines over 31 days: in every minute one that all 5 searches match and one that none does.
    size_t feed_month() {
        const auto& s = svc->streams.back();
        const FieldsRef fields = FieldSet::make(Json{{"Pod", "web-7d9f8c6b5-x2k4p"}, {"Container", "app"}});
        std::vector<WorkerMsg> batch;
        size_t n = 0;
        for (int64_t minute = 0; minute < 31 * 24 * 60; ++minute) {
            const int64_t ms = minute * 60'000;
            batch.push_back(WorkerMsg::log_line(
                pod_time(ms + 1000) + "level=warn msg=\"upstream timeout\" error status=404 user=123", fields));
            batch.push_back(WorkerMsg::log_line(pod_time(ms + 2000) + "level=info msg=\"request handled\"", fields));
            n += 2;
            if (batch.size() >= 10'000) {
                (void)s->lines.send_batch(std::span<WorkerMsg>(batch));
                batch.clear();
            }
        }
        if (!batch.empty()) (void)s->lines.send_batch(std::span<WorkerMsg>(batch));
        wait_for(n);
        return n;
    }

    // CPU seconds per frame of the user-interface thread, over `frames` frames drawn in a window
    // of its own (so two tabs measured in turn keep their own table state).
    double frame_seconds(UiHarness& ui, const char* window, int frames) {
        auto draw = [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ui.io().DisplaySize);
            ImGui::Begin(window, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            wrapper->show(util::free_area(), *ctx);
            ImGui::End();
        };
        const double t0 = thread_cpu_seconds();
        ui.frames(frames, draw);
        return (thread_cpu_seconds() - t0) / frames;
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A frame of `tab` with and without a piece of it shown (`show(true)`/`show(false)`), measured in
// turns; the median of the rounds' ratios.
template <class Show>
double with_vs_without(UiHarness& ui, Tab& tab, const char* window, Show show) {
    std::vector<double> ratios, withs, withouts;
    for (int round = 0; round < kRounds; ++round) {
        show(false);
        tab.frame_seconds(ui, window, 5);
        const double without = tab.frame_seconds(ui, window, kFrames);
        show(true);
        tab.frame_seconds(ui, window, 5);
        const double with = tab.frame_seconds(ui, window, kFrames);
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
    small.frame_seconds(ui, "small", kWarmFrames);
    big.frame_seconds(ui, "big", kWarmFrames);
    long_line.frame_seconds(ui, "long", kWarmFrames);
    std::vector<double> small_s, big_s, long_s;
    for (int round = 0; round < kRounds; ++round) {
        small_s.push_back(small.frame_seconds(ui, "small", kFrames));
        big_s.push_back(big.frame_seconds(ui, "big", kFrames));
        long_s.push_back(long_line.frame_seconds(ui, "long", kFrames));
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
    SavedSearch handled;
    handled.id = Uuid::new_v4();
    handled.name = "handled";
    handled.query = Regex::compile("handled").value();
    handled.color = Color32::rgb(80, 160, 240);
    Tab pods({handled});
    pods.feed_interleaved(1'000'000);
    pods.frame_seconds(ui, "pods", 3);  // the window's state exists once drawn
    LogView& view = pods.wrapper->log_view();
    const Uuid id = view.findings.windows.begin()->first;
    // The frame that opens the window puts the matches in store order once.
    view.findings.select(id);
    const double opening = pods.frame_seconds(ui, "pods", 1);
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

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 && !std::isdigit(static_cast<unsigned char>(argv[1][0])) ? argv[1] : "";
    const size_t big_lines = argc > 1 && only.empty() ? std::strtoull(argv[1], nullptr, 10) : 5'000'000;
    UiHarness ui;
    if (only.empty()) tab_figures(ui, big_lines);
    if (only.empty() || only == "window") search_window_figure(ui);
    if (only.empty() || only == "timeline") timeline_figure(ui);
    return 0;
}
