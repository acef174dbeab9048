// The custom-column editor of a log tab in a real window: the answer of a worker reaches the screen
// by itself, with nobody touching the window.
#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/pipeline/sample_reader.hpp"
#include "core/runtime/system/background.hpp"
#include "fake_kube_svc.hpp"
#include "test_support.hpp"
#include "ui/log_tab/log_view.hpp"
#include "ui/log_tab/log_view_wrapper.hpp"
#include "ui/shell/shell.hpp"
#include "ui/shell/style.hpp"
#include "workspace_tab.hpp"
#include "x_window.hpp"  // last

using namespace corvane;
using namespace std::chrono_literals;
using corvane::testing::FakeKubeSvc;
using corvane::testing::Gate;

namespace {

constexpr const char* kTitle = "column editor";
constexpr int kWidth = 1200, kHeight = 700;
constexpr const char* kSample = "2024-01-15 10:15:30 INFO starting the server now";

// What the test thread asks of the window's thread, and what that saw.
struct Shared {
    std::mutex m;
    int frames = 0;
    size_t rows = 0;
    std::optional<util::Area> pattern;  // where the editor drew its pattern field
    std::string regex;                  // the editor's pattern after the frame
    std::atomic<bool> open_editor{false};
    std::atomic<bool> press_generate{false};
    std::atomic<bool> close{false};
};

class EditorApp final : public shell::App {
public:
    EditorApp(shell::CreationContext& cc, Shared& s) : s_(s) {
        style::install_fonts();
        style::set_styles(style::dark_style(), style::light_style());
        auto fake = std::make_unique<FakeKubeSvc>();
        svc = fake.get();
        ctx_ = std::make_unique<AppCtx>(std::make_shared<AppConfig>(AppConfig::default_()), std::move(fake));
        // The tab's editor takes the window's wake when the tab is made, as the program's do.
        ctx_->wake = [repaint = cc.repaint] { repaint.request_repaint(); };
        tab_ = std::make_unique<LogViewWrapper>(*ctx_);
        tab_->load_k8s_logs(*ctx_, corvane::testing::pod_request(), {}, cc.repaint);
    }
    ~EditorApp() override {
        tab_.reset();
        ctx_.reset();
    }

    void update(shell::Frame& frame) override {
        ExtractCustomColumnsView& editor = tab_->log_view().custom_columns_view;
        if (s_.open_editor.exchange(false)) {
            editor.open_on_line(kSample);
            // No field takes the keys: a blinking caret would bring frames of its own.
            editor.focus_name_field = false;
        }
        corvane::testing::show_tab_as_workspace(*tab_, *ctx_);
        // "Generate regex" pressed in a frame that nothing else changes, as a click whose answer
        // comes before the next frame: the frames to come show the editor as it was.
        if (s_.press_generate.exchange(false)) {
            EditorOutcome o;
            o.generate_requested = true;
            editor.process(std::move(o));
        }
        {
            std::lock_guard g(s_.m);
            ++s_.frames;
            s_.rows = LogView::get_row_count(tab_->log_view().log_stream);
            s_.pattern = editor.rect("pattern");
            s_.regex = editor.config.regex;
        }
        if (s_.close) frame.close();
    }

    FakeKubeSvc* svc = nullptr;

private:
    Shared& s_;
    std::unique_ptr<AppCtx> ctx_;
    std::unique_ptr<LogViewWrapper> tab_;
};

// Waits until no frame has been drawn for 300 ms; false when frames kept coming for 15 s.
bool wait_until_idle(Shared& s) {
    return corvane::testing::eventually(
        [&] {
            int before;
            {
                std::lock_guard g(s.m);
                before = s.frames;
            }
            std::this_thread::sleep_for(300ms);
            std::lock_guard g(s.m);
            return s.frames == before;
        },
        15s);
}

// The pixels of `area` of the window, as the X server shows them.
std::vector<uint8_t> pixels_of(const corvane::testing::XDriver& x, const util::Area& area) {
    const std::vector<uint8_t> all = x.pixels(kWidth, kHeight);
    std::vector<uint8_t> out;
    if (all.empty()) return out;
    for (int y = std::max(0, int(area.min.y)); y < std::min(kHeight, int(area.max.y)); ++y)
        for (int xx = std::max(0, int(area.min.x)); xx < std::min(kWidth, int(area.max.x)); ++xx)
            for (int c = 0; c < 4; ++c) out.push_back(all[(size_t(y) * kWidth + size_t(xx)) * 4 + size_t(c)]);
    return out;
}

}  // namespace

// The generator answers while the window sleeps: the frame its answer brings draws the pattern,
// and no input is needed to see it.
TEST(ColumnEditorWindow, GenerateRegexOnAnIdleTabDrawsThePatternWithoutInput) {
    Gate read;
    SampleReader::before_read_for_tests = [&] { read.pass(); };
    Shared s;
    std::atomic<EditorApp*> app{nullptr};
    shell::RepaintHandle handle;
    std::string failure;
    std::vector<uint8_t> before, after;
    std::string regex_after;

    std::thread driver([&] {
        auto fail_with = [&](const char* what) { failure = what; };
        [&] {
            auto frames = [&] {
                std::lock_guard g(s.m);
                return s.frames;
            };
            if (!corvane::testing::eventually([&] { return app.load() != nullptr && frames() >= 2; }, 20s))
                return fail_with("no frames");
            app.load()->svc->send(kSample);
            if (!corvane::testing::eventually([&] {
                    handle.request_repaint();
                    std::lock_guard g(s.m);
                    return s.rows == 1;
                }, 20s))
                return fail_with("the line did not show");
            s.open_editor = true;
            handle.request_repaint();
            if (!corvane::testing::eventually([&] {
                    std::lock_guard g(s.m);
                    return s.pattern.has_value();
                }))
                return fail_with("the editor did not open");
            if (!wait_until_idle(s)) return fail_with("never idle with the editor open");

            // Pressed; the answer is held until the window sleeps again.
            s.press_generate = true;
            handle.request_repaint();
            if (!read.wait_entered()) return fail_with("the sample was not read");
            if (!wait_until_idle(s)) return fail_with("never idle while the sample was read");
            corvane::testing::XDriver x;
            if (!x.open(kTitle)) return fail_with("window not found");
            util::Area field;
            {
                std::lock_guard g(s.m);
                field = *s.pattern;
            }
            before = pixels_of(x, field);

            read.open();
            if (!corvane::testing::eventually([&] {
                    std::lock_guard g(s.m);
                    return !s.regex.empty();
                }))
                return fail_with("the answer was not taken");
            if (!wait_until_idle(s)) return fail_with("never idle after the answer");
            after = pixels_of(x, field);
            std::lock_guard g(s.m);
            regex_after = s.regex;
        }();
        read.open();
        s.close = true;
        handle.request_repaint();
    });

    shell::NativeOptions o;
    o.title = kTitle;
    o.width = kWidth;
    o.height = kHeight;
    auto result = shell::run_native(o, nullptr, [&](shell::CreationContext& cc) {
        handle = cc.repaint;
        auto a = std::make_unique<EditorApp>(cc, s);
        app = a.get();
        return a;
    });
    driver.join();
    SampleReader::before_read_for_tests = nullptr;
    Background::join_all();
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_EQ(failure, "");
    EXPECT_FALSE(regex_after.empty());
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(before.size(), after.size());
    EXPECT_NE(before, after) << "the pattern field looks as it did before the answer";
}
