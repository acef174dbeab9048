// A log tab in a real window, worked by the X server's pointer and keys (XTest): the wheel over the
// column chooser scrolls only the chooser, and the caret moved to the end of a long line in the
// detail window is brought into view.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "fake_kube_svc.hpp"
#include "ui/log_tab/log_view.hpp"
#include "ui/log_tab/log_view_wrapper.hpp"
#include "ui/shell/item_probe.hpp"
#include "ui/shell/shell.hpp"
#include "ui/shell/style.hpp"

#include "test_support.hpp"
#include "workspace_tab.hpp"
#include "x_window.hpp"  // last

using namespace corvane;
using namespace std::chrono_literals;
using corvane::testing::FakeKubeSvc;

namespace {

constexpr const char* kTitle = "log tab input";

// What the window showed in its last frame, for the thread that works the pointer and keys.
struct Seen {
    int frames = 0;
    size_t rows = 0;
    bool follow = false;
    size_t last_visible_row = 0;
    std::optional<util::Area> chooser_button;
    std::optional<ImRect> popup;  // the open pop-up
    // The content cell of the row asked for by `cell_row`.
    std::optional<util::Area> cell;
    // The detail window: its text area (the part in view), its scroll, the caret of its field
    // while it is edited, and its text.
    std::optional<ImRect> detail_area;
    ImVec2 detail_scroll;
    std::optional<ImVec2> caret;
    std::string detail_text;
};

// One log tab over the fake service, full-window, as the workspace draws it.
class TabApp final : public shell::App {
public:
    TabApp(shell::CreationContext& cc, std::mutex& m, Seen& seen, std::atomic<bool>& close,
           std::atomic<size_t>& cell_row)
        : m_(m), seen_(seen), close_(close), cell_row_(cell_row) {
        style::install_fonts();
        style::set_styles(style::dark_style(), style::light_style());
        auto fake = std::make_unique<FakeKubeSvc>();
        svc = fake.get();
        ctx_ = std::make_unique<AppCtx>(std::make_shared<AppConfig>(AppConfig::default_()), std::move(fake));
        tab_ = std::make_unique<LogViewWrapper>(*ctx_);
        tab_->load_k8s_logs(*ctx_, corvane::testing::pod_request(), {}, cc.repaint);
    }
    ~TabApp() override {
        tab_.reset();
        ctx_.reset();
    }

    void update(shell::Frame& frame) override {
        corvane::testing::show_tab_as_workspace(*tab_, *ctx_);
        ctx_->toasts.show();
        look();
        if (close_) frame.close();
    }

    FakeKubeSvc* svc = nullptr;

private:
    void look() {
        LogView& view = tab_->log_view();
        std::lock_guard g(m_);
        ++seen_.frames;
        seen_.rows = LogView::get_row_count(view.log_stream);
        seen_.follow = view.follow_bottom;
        seen_.last_visible_row = view.last_visible_row;
        seen_.chooser_button = item_probe::find("toolbar/select_columns");
        const ImGuiContext& g_ = *GImGui;
        seen_.popup.reset();
        if (!g_.OpenPopupStack.empty() && g_.OpenPopupStack.back().Window != nullptr)
            seen_.popup = g_.OpenPopupStack.back().Window->Rect();
        seen_.cell.reset();
        const size_t row = cell_row_;
        size_t column = 0;
        while (view.table.cell_rect(row, column + 1)) ++column;
        seen_.cell = view.table.cell_rect(row, column);

        seen_.detail_area.reset();
        seen_.caret.reset();
        const std::string title = "Log Details###" + view.detail_view.window_id;
        if (ImGuiWindow* w = ImGui::FindWindowByName(title.c_str()); w != nullptr && view.detail_view.open) {
            for (ImGuiWindow* c : w->DC.ChildWindows) {
                if (std::string_view(c->Name).find("##detail_scroll") == std::string_view::npos) continue;
                seen_.detail_area = c->InnerRect;
                seen_.detail_scroll = c->Scroll;
            }
            // The field being edited tells the input method where its caret is: left of it, at
            // the top of its line.
            if (g_.ActiveId != 0 && g_.ActiveId == g_.InputTextState.ID)
                seen_.caret = ImVec2(g_.PlatformImePos.x + 1.0f, g_.PlatformImePos.y);
        }
        seen_.detail_text = view.detail_view.display ? view.detail_view.display->text : "";
    }

    std::mutex& m_;
    Seen& seen_;
    std::atomic<bool>& close_;
    std::atomic<size_t>& cell_row_;
    std::unique_ptr<AppCtx> ctx_;
    std::unique_ptr<LogViewWrapper> tab_;
};

// The window worked as a person would, at points of the window.
struct Pointer : corvane::testing::XDriver {
    bool open() { return XDriver::open(kTitle); }
    void move(ImVec2 at) { XDriver::move(at.x, at.y); }
    void click(ImVec2 at) { XDriver::click(at.x, at.y); }
};

ImVec2 centre(const ImRect& r) { return r.GetCenter(); }

// Opens the window with a tab and runs `drive` beside it (with the app, the last frame's view and
// a way to pick the row whose content cell is reported); returns its failure, else the empty text.
using Drive = std::function<std::string(TabApp&, const std::function<Seen()>&, std::atomic<size_t>&)>;
std::string run_tab(const Drive& drive) {
    item_probe::enable(true);
    std::mutex m;
    Seen seen;
    std::atomic<bool> close{false};
    std::atomic<size_t> cell_row{0};
    std::atomic<TabApp*> app{nullptr};
    shell::RepaintHandle handle;
    std::string failure;
    auto last = [&] {
        std::lock_guard g(m);
        return seen;
    };
    std::thread driver([&] {
        if (!corvane::testing::eventually([&] { return app.load() != nullptr && last().frames >= 2; }, 20s)) {
            failure = "no frames";
        } else {
            failure = drive(*app.load(), [&] {
                handle.request_repaint();
                return last();
            }, cell_row);
        }
        close = true;
        handle.request_repaint();
    });
    shell::NativeOptions o;
    o.title = kTitle;
    o.width = 1200;
    o.height = 700;
    auto result = shell::run_native(o, nullptr, [&](shell::CreationContext& cc) {
        handle = cc.repaint;
        auto a = std::make_unique<TabApp>(cc, m, seen, close, cell_row);
        app = a.get();
        return a;
    });
    driver.join();
    item_probe::enable(false);
    if (!result) return result.error().message;
    return failure;
}

}  // namespace

// With following on, two turns of the wheel each way over the open column chooser: the table neither
// moves nor stops following, and once the chooser is closed the lines that came meanwhile show at
// its end.
TEST(LogTabInputWindow, WheelOverTheColumnChooserScrollsOnlyTheChooser) {
    std::optional<Seen> during, after;
    const std::string failure = run_tab([&](TabApp& app, const std::function<Seen()>& look, std::atomic<size_t>&) {
        for (int i = 0; i < 300; ++i) app.svc->send(fmt::format("line {}", i));
        if (!corvane::testing::eventually([&] { return look().last_visible_row == 299; }, 20s))
            return std::string("the lines did not show");
        Pointer p;
        if (!p.open()) return std::string("window not found");
        const Seen before = look();
        if (!before.follow || !before.chooser_button) return std::string("no chooser button, or not following");
        p.click(ImVec2((before.chooser_button->min.x + before.chooser_button->max.x) / 2,
                       (before.chooser_button->min.y + before.chooser_button->max.y) / 2));
        if (!corvane::testing::eventually([&] { return look().popup.has_value(); }, 5s))
            return std::string("the chooser did not open");
        std::this_thread::sleep_for(200ms);  // a pop-up takes its place in its second frame
        p.move(centre(*look().popup));
        for (bool up : {true, true, false, false}) p.wheel(up);
        std::this_thread::sleep_for(200ms);
        during = look();
        // The rows hold still under an open menu; once it is closed, the newest line shows.
        for (int i = 300; i < 350; ++i) app.svc->send(fmt::format("line {}", i));
        p.key(XK_Escape);
        corvane::testing::eventually([&] { return look().rows == 350 && look().last_visible_row == 349; }, 10s);
        after = look();
        return std::string();
    });
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(during && after);
    EXPECT_TRUE(during->popup) << "the chooser closed";
    EXPECT_TRUE(during->follow);
    EXPECT_EQ(during->last_visible_row, 299u);
    EXPECT_FALSE(after->popup);
    EXPECT_TRUE(after->follow);
    EXPECT_EQ(after->rows, 350u);
    EXPECT_EQ(after->last_visible_row, 349u);
}

// A line of about 420 characters opened in the detail window; the caret goes to its end (End) and a
// letter is typed: the text area scrolls sideways so that the caret and the typed letter are in view.
TEST(LogTabInputWindow, DetailWindowFollowsTheCaretToTheEndOfALongLine) {
    std::string long_line = "start";
    while (long_line.size() < 420) long_line += fmt::format(" word{}", long_line.size());
    std::optional<Seen> after;
    const std::string failure = run_tab([&](TabApp& app, const std::function<Seen()>& look,
                                            std::atomic<size_t>& cell_row) {
        for (int i = 0; i < 20; ++i) app.svc->send(i == 17 ? long_line : fmt::format("line {}", i));
        cell_row = 17;
        if (!corvane::testing::eventually([&] { return look().rows == 20 && look().cell.has_value(); }, 20s))
            return std::string("the lines did not show");
        Pointer p;
        if (!p.open()) return std::string("window not found");
        // A click on the long line's text opens its details.
        const util::Area cell = *look().cell;
        p.click(ImVec2(cell.min.x + 12.0f, (cell.min.y + cell.max.y) / 2));
        if (!corvane::testing::eventually([&] { return look().detail_area.has_value(); }, 5s))
            return std::string("the detail window did not open");
        std::this_thread::sleep_for(200ms);
        // Into its first line, the long one; then to its end, and a letter.
        const ImRect area = *look().detail_area;
        p.click(ImVec2(area.Min.x + 30.0f, area.Min.y + 10.0f));
        if (!corvane::testing::eventually([&] { return look().caret.has_value(); }, 5s))
            return std::string("the detail text did not take the caret");
        p.key(XK_End);
        p.key(XK_x);
        corvane::testing::eventually([&] { return look().detail_text.find(long_line + "x\n") == 0; }, 5s);
        std::this_thread::sleep_for(300ms);
        after = look();
        return std::string();
    });
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->detail_text.find(long_line + "x\n"), 0u) << after->detail_text.substr(0, 40);
    ASSERT_TRUE(after->detail_area);
    ASSERT_TRUE(after->caret);
    EXPECT_GT(after->detail_scroll.x, 0.0f);
    EXPECT_GE(after->caret->x, after->detail_area->Min.x);
    EXPECT_LE(after->caret->x, after->detail_area->Max.x);
    EXPECT_GE(after->caret->y, after->detail_area->Min.y);
    EXPECT_LE(after->caret->y, after->detail_area->Max.y);
}
