// A refused search in a real window, worked by pointer and keys through the X server (XTest): a
// regex that does not compile, typed into a log tab's search field and into a search window's
// pattern field, draws its reason there, and the field keeps the text, so that it is corrected and
// sent without typing it again. Screenshots of both refusals stay in the build directory.
#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app/config.hpp"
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
namespace fs = std::filesystem;

namespace {

constexpr const char* kTitle = "search refusal";
constexpr int kWidth = 1400;
constexpr int kHeight = 700;

// What the last frame showed, copied for the driving thread.
struct Seen {
    std::map<std::string, util::Area> items;  // the probed controls drawn
    std::string search_text;
    bool regex_mode = false;
    std::optional<std::string> search_refusal;
    // Per live search: its name and the pattern in force.
    std::map<std::string, std::string> searches;
    // The open search window's field, the pattern in force it shows and its refusal.
    std::string query;
    std::string applied_query;
    std::optional<std::string> query_refusal;
};

class TabApp final : public shell::App {
public:
    TabApp(std::mutex& m, Seen& seen, std::atomic<bool>& close) : m_(m), seen_(seen), close_(close) {
        style::install_fonts();
        style::set_styles(style::dark_style(), style::light_style());
        style::set_theme(style::Theme::Light);
        item_probe::enable(true);
        auto fake = std::make_unique<corvane::testing::FakeKubeSvc>();
        svc_ = fake.get();
        ctx_ = std::make_unique<AppCtx>(std::make_shared<AppConfig>(AppConfig::default_()), std::move(fake));
        tab_ = std::make_unique<LogViewWrapper>(*ctx_);
        tab_->load_k8s_logs(*ctx_, corvane::testing::pod_request(), {}, {});
        for (const char* line : {"line 1 done", "line 2 done", "user=u2 in", "other"}) svc_->send(line);
        svc_->wait_for_lines(4);
    }
    ~TabApp() override {
        tab_.reset();
        ctx_.reset();
        item_probe::enable(false);
    }

    void update(shell::Frame& frame) override {
        corvane::testing::show_tab_as_workspace(*tab_, *ctx_);
        ctx_->toasts.show();
        note();
        if (close_) frame.close();
    }

private:
    void note() {
        LogView& v = tab_->log_view();
        Seen s;
        for (const char* name : {"toolbar/search_field", "toolbar/regex", "toolbar/search_refusal",
                                 "findings/query_field", "findings/query_refusal", "chip/line (1)"})
            if (auto a = item_probe::find(name)) s.items[name] = *a;
        s.search_text = v.search_text;
        s.regex_mode = v.search_mode == SearchMode::Regex;
        if (v.search_failure) s.search_refusal = v.search_failure->reason;
        if (v.log_stream) {
            const auto r = v.log_stream->search_svc->read();
            for (const SearchPtr& search : r->searches) s.searches[search->name()] = search->regex().as_str();
        }
        for (const auto& [id, w] : v.findings.windows) {
            if (!w.open) continue;
            s.query = w.query;
            s.applied_query = w.applied_query;
            s.query_refusal = w.query_refusal;
        }
        std::lock_guard g(m_);
        seen_ = std::move(s);
    }

    std::mutex& m_;
    Seen& seen_;
    std::atomic<bool>& close_;
    corvane::testing::FakeKubeSvc* svc_ = nullptr;
    std::unique_ptr<AppCtx> ctx_;
    std::unique_ptr<LogViewWrapper> tab_;
};

// The X side: the pointer and the keys, as a person's, clicking the middle of an item's area.
struct XInput : corvane::testing::XDriver {
    bool open() {
        if (!XDriver::open(kTitle)) return false;
        // Without a window manager, keys go to the window under the pointer.
        move(kWidth / 2.0f, kHeight / 2.0f, std::chrono::milliseconds(0));
        return true;
    }
    void click(const util::Area& a) { XDriver::click((a.min.x + a.max.x) / 2, (a.min.y + a.max.y) / 2); }
    bool screenshot(const fs::path& path) { return XDriver::screenshot(path, kWidth, kHeight); }
};

}  // namespace

TEST(SearchRefusalWindow, AnInvalidRegexShowsItsReasonAndStaysToBeCorrected) {
    std::mutex m;
    Seen seen;
    std::atomic<bool> created{false};
    std::atomic<bool> close{false};
    shell::RepaintHandle handle;
    const fs::path artifacts = CORVANE_ARTIFACT_DIR;
    fs::create_directories(artifacts);

    // Waits until the last frame shows what `pred` wants (frames are asked for meanwhile, since
    // the pipeline's answers come without input); a copy of that frame's view.
    const auto until = [&](const std::function<bool(const Seen&)>& pred, std::optional<Seen>& out) {
        const bool ok = corvane::testing::eventually(
            [&] {
                handle.request_repaint();
                std::lock_guard g(m);
                if (!pred(seen)) return false;
                out = seen;
                return true;
            },
            10s);
        if (!ok) {
            std::lock_guard g(m);
            out = seen;
        }
        return ok;
    };

    std::string failure;
    const auto drive = [&] {
        const auto fail = [&](std::string what) {
            if (failure.empty()) failure = std::move(what);
        };
        std::optional<Seen> s;
        XInput x;
        if (!corvane::testing::eventually([&] { return created.load(); }, 20s) ||
            !until([](const Seen& v) { return v.items.contains("toolbar/search_field"); }, s))
            return fail("the tab's toolbar was not drawn");
        if (!x.open()) return fail("the window was not found on the display");
        std::this_thread::sleep_for(200ms);

        // Regex mode, then the search box: a pattern that does not compile.
        x.click(s->items.at("toolbar/regex"));
        if (!until([](const Seen& v) { return v.regex_mode; }, s)) return fail("regex mode was not chosen");
        x.click(s->items.at("toolbar/search_field"));
        x.type("line (1");
        x.key(XK_Return);
        if (!until([](const Seen& v) { return v.items.contains("toolbar/search_refusal"); }, s))
            return fail("no reason drawn beside the search box; it holds \"" + s->search_text + "\"");
        if (s->search_text != "line (1") fail("the search box lost the refused text: \"" + s->search_text + "\"");
        if (!s->search_refusal || s->search_refusal->find("missing )") == std::string::npos)
            fail("the reason is not the pattern's: " + s->search_refusal.value_or("none"));
        if (!s->searches.empty()) fail("a search was started from the refused text");
        x.screenshot(artifacts / "search_refusal_box.png");

        // The keys are still in the box, at the end of the text: corrected and sent.
        x.type(")");
        x.key(XK_Return);
        if (!until([](const Seen& v) { return v.searches.contains("line (1)") && v.search_text.empty(); }, s))
            return fail("the corrected text started no search; the box holds \"" + s->search_text + "\"");
        if (s->items.contains("toolbar/search_refusal")) fail("the reason stayed after the search started");

        // The search's window: its pattern field refuses a pattern that does not compile.
        if (!until([](const Seen& v) { return v.items.contains("chip/line (1)"); }, s)) return fail("no chip");
        x.click(s->items.at("chip/line (1)"));
        if (!until([](const Seen& v) { return v.items.contains("findings/query_field"); }, s))
            return fail("the search window did not open");
        x.click(s->items.at("findings/query_field"));
        x.key(XK_End);
        x.type("(");
        x.key(XK_Return);
        if (!until([](const Seen& v) { return v.items.contains("findings/query_refusal"); }, s))
            return fail("no reason drawn in the search window; its field holds \"" + s->query + "\"");
        if (s->query != "line (1)(") fail("the window's field lost the refused pattern: \"" + s->query + "\"");
        if (s->applied_query != "line (1)") fail("the pattern in force is not the old one: " + s->applied_query);
        if (s->searches["line (1)"] != "line (1)") fail("the search changed: " + s->searches["line (1)"]);
        if (!s->query_refusal || s->query_refusal->find("missing )") == std::string::npos)
            fail("the window's reason is not the pattern's: " + s->query_refusal.value_or("none"));
        x.screenshot(artifacts / "search_refusal_window.png");

        // Corrected where the keys are, the pattern is applied.
        x.type(")");
        x.key(XK_Return);
        if (!until(
                [](const Seen& v) {
                    return v.applied_query == "line (1)()" && !v.items.contains("findings/query_refusal") &&
                           v.searches.contains("line (1)") && v.searches.at("line (1)") == "line (1)()";
                },
                s))
            fail("the corrected pattern was not applied; the field holds \"" + s->query + "\"");
    };
    std::thread driver([&] {
        drive();
        close = true;
        if (created) handle.request_repaint();
    });

    shell::NativeOptions o;
    o.title = kTitle;
    o.width = kWidth;
    o.height = kHeight;
    auto result = shell::run_native(o, nullptr, [&](shell::CreationContext& cc) {
        handle = cc.repaint;
        auto app = std::make_unique<TabApp>(m, seen, close);
        created = true;
        return app;
    });
    driver.join();
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(failure, "");
}
