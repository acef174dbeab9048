// A pod tab in a real window while sixty of its streams are refused, the server naming each pod in
// its refusal: the failure block above the table takes one line, one notification tells it (a
// second cause for some of the pods adds one line and one notification), the
// table keeps its rows and its newest line, a failure that the next try could still mend does not
// move the table, and the streams coming back empty the block. Screenshots of the tab with and
// without the block stay in the build directory.
#include <gtest/gtest.h>
#include <imgui.h>
#include <stb_image_write.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/app/config.hpp"
#include "core/pipeline/stream_status.hpp"
#include "core/sources/kube_client.hpp"
#include "fake_kube_svc.hpp"
#include "ui/log_tab/log_view.hpp"
#include "ui/log_tab/log_view_wrapper.hpp"
#include "ui/shell/item_probe.hpp"
#include "ui/shell/shell.hpp"
#include "ui/shell/style.hpp"
#include "ui/shell/toasts.hpp"
#include "test_support.hpp"
#include "workspace_tab.hpp"

#include "x_window.hpp"  // last

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTitle = "stream failures";
constexpr int kWidth = 1200;
constexpr int kHeight = 700;
constexpr int kLines = 300;
constexpr int kFailing = 60;
constexpr int kGone = 10;

// What the last frame showed, copied for the driving thread.
struct Seen {
    int frames = 0;
    size_t first_visible_row = 0;
    size_t last_visible_row = 0;
    std::optional<util::Area> block;
    std::vector<std::string> block_lines;
    float line_height = 0.0f;
    std::vector<std::string> failure_toasts;
};

class TabApp final : public shell::App {
public:
    TabApp(std::mutex& m, Seen& seen, std::atomic<bool>& close) : m_(m), seen_(seen), close_(close) {
        style::install_fonts();
        style::set_styles(style::dark_style(), style::light_style());
        style::set_theme(style::Theme::Light);
        item_probe::enable(true);
        auto fake = std::make_unique<corvane::testing::FakeKubeSvc>();
        auto* svc = fake.get();
        ctx_ = std::make_unique<AppCtx>(std::make_shared<AppConfig>(AppConfig::default_()), std::move(fake));
        tab_ = std::make_unique<LogViewWrapper>(*ctx_);
        tab_->load_k8s_logs(*ctx_, corvane::testing::pod_request(), {}, {});
        for (int i = 0; i < kLines; ++i) svc->send(fmt::format("line {}", i));
        svc->wait_for_lines(kLines);
        status = tab_->log_view().log_stream->stream_status;
    }
    ~TabApp() override {
        tab_.reset();
        ctx_.reset();
        item_probe::enable(false);
    }

    void update(shell::Frame& frame) override {
        // As the workspace: every tab tells its streams' failures, shown or not.
        tab_->poll_background(*ctx_);
        corvane::testing::show_tab_as_workspace(*tab_, *ctx_);
        ctx_->toasts.show();
        const LogView& v = tab_->log_view();
        {
            std::lock_guard g(m_);
            ++seen_.frames;
            seen_.first_visible_row = v.first_visible_row;
            seen_.last_visible_row = v.last_visible_row;
            seen_.block = item_probe::find("log_view/failure");
            seen_.block_lines = v.failure_block;
            seen_.line_height = ImGui::GetTextLineHeightWithSpacing();
            seen_.failure_toasts.clear();
            for (const Toast& t : ctx_->toasts.items()) {
                if (t.kind == ToastKind::Error) seen_.failure_toasts.push_back(t.text);
            }
        }
        if (close_) frame.close();
    }

    // Written by the driving thread, as the reading tasks write it.
    std::shared_ptr<StreamStatus> status;

private:
    std::mutex& m_;
    Seen& seen_;
    std::atomic<bool>& close_;
    std::unique_ptr<AppCtx> ctx_;
    std::unique_ptr<LogViewWrapper> tab_;
};

bool screenshot(const fs::path& path) {
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) return false;
    const Window win = corvane::testing::find_x_window(dpy, DefaultRootWindow(dpy), kTitle);
    XImage* img = win == 0 ? nullptr : XGetImage(dpy, win, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    if (img == nullptr) {
        XCloseDisplay(dpy);
        return false;
    }
    std::vector<uint8_t> px(size_t(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            uint8_t* o = &px[(size_t(y) * kWidth + size_t(x)) * 4];
            o[0] = uint8_t((p & img->red_mask) >> __builtin_ctzl(img->red_mask));
            o[1] = uint8_t((p & img->green_mask) >> __builtin_ctzl(img->green_mask));
            o[2] = uint8_t((p & img->blue_mask) >> __builtin_ctzl(img->blue_mask));
            o[3] = 255;
        }
    }
    XDestroyImage(img);
    XCloseDisplay(dpy);
    return stbi_write_png(path.c_str(), kWidth, kHeight, 4, px.data(), kWidth * 4) == 1;
}

}  // namespace

TEST(StreamFailuresWindow, FiftyFailingStreamsTakeOneLineAboveTheTableUntilTheyAreBack) {
    std::mutex m;
    Seen seen;
    std::atomic<bool> close{false};
    std::atomic<TabApp*> app{nullptr};
    shell::RepaintHandle handle;
    const fs::path artifacts = CORVANE_ARTIFACT_DIR;
    fs::create_directories(artifacts);
    // The server's refusal names the pod and its namespace; the reading task tells its kind.
    auto pod = [](int i) { return fmt::format("web-{:02}", i); };
    auto ns = [](int i) { return i % 2 ? "team-b" : "team-a"; };
    auto source = [&](int i) { return pod(i) + "/app"; };
    auto refusal = [&](int i) {
        const std::string why = api_error_text(
            403, fmt::format(R"({{"kind":"Status","apiVersion":"v1","metadata":{{}},"status":"Failure","message":"pods \"{}\" is forbidden: User \"u\" cannot get resource \"pods/log\" in API group \"\" in the namespace \"{}\"","reason":"Forbidden","details":{{"name":"{}","kind":"pods"}},"code":403}})",
                             pod(i), ns(i), pod(i)));
        return failure_kind(why, ns(i), pod(i), "app");
    };
    // Some pods are gone instead: a second cause.
    auto gone = [&](int i) {
        const std::string why = api_error_text(
            404, fmt::format(R"({{"kind":"Status","apiVersion":"v1","metadata":{{}},"status":"Failure","message":"pods \"{}\" not found","reason":"NotFound","details":{{"name":"{}","kind":"pods"}},"code":404}})",
                             pod(i), pod(i)));
        return failure_kind(why, ns(i), pod(i), "app");
    };
    const std::string reason =
        R"(403 Forbidden: pods is forbidden: User "u" cannot get resource "pods/log" in API group "" in the namespace)";

    // Frames are asked for until the last one shows what `pred` wants; a copy of that frame's view.
    const auto until = [&](const std::function<bool(const Seen&)>& pred, Seen& out) {
        const bool ok = corvane::testing::eventually(
            [&] {
                handle.request_repaint();
                std::lock_guard g(m);
                out = seen;
                return pred(seen);
            },
            20s);
        return ok;
    };

    std::string failure;
    Seen lines, once, lasting, two_kinds, back;
    std::thread driver([&] {
        const auto fail = [&](std::string what) {
            if (failure.empty()) failure = std::move(what);
        };
        [&] {
            if (!corvane::testing::eventually([&] { return app.load() != nullptr; }, 20s)) return fail("no window");
            if (!until([](const Seen& s) { return s.last_visible_row + 1 == size_t(kLines); }, lines))
                return fail("the lines did not show");
            StreamStatus& status = *app.load()->status;

            // Every stream fails once: its retry may still mend it.
            for (int i = 0; i < kFailing; ++i) status.failing(source(i), refusal(i));
            const int frame = lines.frames;
            until([&](const Seen& s) { return s.frames >= frame + 5; }, once);

            // The retries fail too.
            for (int i = 0; i < kFailing; ++i) status.failing(source(i), refusal(i));
            // The notification comes once the failures settled.
            if (!until([](const Seen& s) { return s.block.has_value() && !s.failure_toasts.empty(); }, lasting))
                return fail("no failure block or no notification");
            std::this_thread::sleep_for(200ms);
            if (!screenshot(artifacts / "stream_failures_block.png")) fail("no screenshot with the block");

            // Ten of the pods are gone now, and their retries find them gone too.
            for (int round = 0; round < 2; ++round) {
                for (int i = kFailing - kGone; i < kFailing; ++i) status.failing(source(i), gone(i));
            }
            const auto told_gone = [](const Seen& s) {
                for (const std::string& t : s.failure_toasts) {
                    if (t.find("not found") != std::string::npos) return true;
                }
                return false;
            };
            if (!until([&](const Seen& s) { return s.block_lines.size() == 2 && told_gone(s); }, two_kinds))
                return fail("the second cause was not told");
            std::this_thread::sleep_for(200ms);
            if (!screenshot(artifacts / "stream_failures_two_kinds.png")) fail("no screenshot with two causes");

            for (int i = 0; i < kFailing; ++i) status.running(source(i));
            if (!until([](const Seen& s) { return !s.block.has_value(); }, back))
                return fail("the block stayed after the streams came back");
            std::this_thread::sleep_for(200ms);
            if (!screenshot(artifacts / "stream_failures_back.png")) fail("no screenshot after the streams came back");
        }();
        close = true;
        handle.request_repaint();
    });

    shell::NativeOptions o;
    o.title = kTitle;
    o.width = kWidth;
    o.height = kHeight;
    auto result = shell::run_native(o, nullptr, [&](shell::CreationContext& cc) {
        handle = cc.repaint;
        auto a = std::make_unique<TabApp>(m, seen, close);
        app = a.get();
        return a;
    });
    driver.join();
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_EQ(failure, "");

    const size_t rows = lines.last_visible_row - lines.first_visible_row + 1;
    EXPECT_GT(rows, 15u) << "a window of 700 points shows many rows";
    // A first failure: no block, and the table has not moved.
    EXPECT_FALSE(once.block);
    EXPECT_EQ(once.first_visible_row, lines.first_visible_row);
    // Lasting: one line for fifty streams, and the table keeps its rows and the newest line.
    ASSERT_TRUE(lasting.block);
    const std::string told = "Failed to load 60 streams (web-00/app, web-01/app, web-02/app and 57 more): " + reason;
    EXPECT_EQ(lasting.block_lines, std::vector<std::string>{told});
    EXPECT_EQ(lasting.failure_toasts, std::vector<std::string>{told});
    EXPECT_LE(lasting.block->max.y - lasting.block->min.y, 1.5f * lasting.line_height);
    EXPECT_EQ(lasting.last_visible_row + 1, size_t(kLines));
    EXPECT_GE(lasting.last_visible_row - lasting.first_visible_row + 1 + 2, rows);
    // Two causes: a line each, the larger first, and the newest notification tells the new cause;
    // the table still has its rows.
    const std::string gone_told = "Failed to load 10 streams (web-50/app, web-51/app, web-52/app and 7 more): 404 Not Found: pods not found";
    EXPECT_EQ(two_kinds.block_lines,
              (std::vector<std::string>{
                  "Failed to load 50 streams (web-00/app, web-01/app, web-02/app and 47 more): " + reason, gone_told}));
    // One notification per cause: the one of the sixty now tells the fifty.
    std::vector<std::string> toasts = two_kinds.failure_toasts;
    std::vector<std::string> causes = two_kinds.block_lines;
    std::sort(toasts.begin(), toasts.end());
    std::sort(causes.begin(), causes.end());
    EXPECT_EQ(toasts, causes);
    EXPECT_LE(two_kinds.block->max.y - two_kinds.block->min.y, 2.5f * two_kinds.line_height);
    EXPECT_EQ(two_kinds.last_visible_row + 1, size_t(kLines));
    EXPECT_GE(two_kinds.last_visible_row - two_kinds.first_visible_row + 1 + 3, rows);
    // Back: the block is gone and the table is as it was.
    EXPECT_EQ(back.first_visible_row, lines.first_visible_row);
    EXPECT_EQ(back.last_visible_row + 1, size_t(kLines));
}
