// The log tabs the frame benchmarks draw (a pod tab over a real pipeline fed with generated pod
// lines) and their timing helpers, shared by the headless benchmark and the one in a real window.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>

#include "fake_kube_svc.hpp"
#include "ui/log_tab/log_view.hpp"
#include "ui/log_tab/log_view_wrapper.hpp"
#include "ui/shell/app_view.hpp"
#include "ui/shell/util_ui.hpp"

namespace corvane::bench {

using corvane::testing::FakeKubeSvc;

inline double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline std::vector<SavedSearch> live_searches() {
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

// The search of the search-window figures: it matches every pod line.
inline SavedSearch handled_search() {
    SavedSearch s;
    s.id = Uuid::new_v4();
    s.name = "handled";
    s.query = Regex::compile("handled").value();
    s.color = Color32::rgb(80, 160, 240);
    return s;
}

// The timestamp prefix of a pod line, `ms` milliseconds after 2024-05-01 10:00 UTC.
inline std::string pod_time(int64_t ms) {
    const int64_t sec = 1'714'557'600 + ms / 1000;
    const int64_t days = sec / 86400 - 19844;  // days after 2024-05-01
    char head[64];
    std::snprintf(head, sizeof head, "2024-%02lld-%02lldT%02lld:%02lld:%02lld.%09lldZ ", (long long)(days < 31 ? 5 : 6),
                  (long long)(days < 31 ? days + 1 : days - 30), (long long)(sec / 3600 % 24),
                  (long long)(sec / 60 % 60), (long long)(sec % 60), (long long)(ms % 1000 * 1'000'000));
    return head;
}

// The text of the k-th pod line after its timestamp.
inline std::string pod_body(uint64_t k) {
    const uint64_t r = (k * 2654435761u) ^ (k >> 7);
    char body[200];
    std::snprintf(body, sizeof body, "level=%s msg=\"request handled\" path=/api/v1/items/%llu status=%d user=%llu%s",
                  r % 10 == 0 ? "warn" : "info", (unsigned long long)(r % 100000), r % 17 == 0 ? 404 : 200,
                  (unsigned long long)(r % 1000), r % 50 == 0 ? " error: upstream timeout" : "");
    return body;
}

// A pod line at step k (one line per millisecond).
inline std::string pod_line(uint64_t k) { return pod_time(int64_t(k)) + pod_body(k); }

struct Tab {
    std::unique_ptr<AppCtx> ctx;
    FakeKubeSvc* svc = nullptr;
    std::unique_ptr<LogViewWrapper> wrapper;

    explicit Tab(std::vector<SavedSearch> searches = live_searches()) {
        auto fake = std::make_unique<FakeKubeSvc>();
        svc = fake.get();
        ctx = std::make_unique<AppCtx>(std::make_shared<AppConfig>(AppConfig::default_()), std::move(fake));
        wrapper = std::make_unique<LogViewWrapper>(*ctx);
        LoadPodsData req = corvane::testing::pod_request();
        req.kube_context = "bench";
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
};

// Draws `tab` filling the display, in an ImGui window of its own (so two tabs drawn in turn keep
// their own table state).
inline void draw_tab(Tab& tab, const char* window) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin(window, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    tab.wrapper->show(util::free_area(), *tab.ctx);
    ImGui::End();
}

}  // namespace corvane::bench
