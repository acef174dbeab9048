// A file tab in the real window (run under a private X server by CTest): the application object
// opens the file named on its command line, as the program does. A file that cannot be read gets a
// tab that says why where the spinner would be, in the error colour, and a notification that says
// the same; an empty file's tab says that it has no lines; a log that logrotate rotates twice a
// second while a program writes it is held whole, as the tab's saved file shows. The screenshots
// stay in the build directory.
#include <gtest/gtest.h>
#include <imgui.h>
#include <stb_image_write.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/sources/cluster_service.hpp"
#include "ui/log_tab/log_view.hpp"
#include "ui/log_tab/log_view_wrapper.hpp"
#include "ui/shell/item_probe.hpp"
#include "ui/shell/shell.hpp"
#include "ui/shell/style.hpp"
#include "ui/workspace/tulvo.hpp"
#include "child_processes.hpp"
#include "numbered_lines.hpp"
#include "test_support.hpp"

#include "x_window.hpp"  // last

extern char** environ;

using namespace corvane;
using namespace corvane::child_processes;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 600;

// What the window showed of its one tab, as of its last frame.
struct Seen {
    std::mutex m;
    int frames = 0;
    std::optional<LogView::EmptyTab> state;
    std::vector<std::string> failures;
    std::optional<util::Area> empty_area;  // where the table's place was drawn
    std::vector<std::string> errors;       // texts of the error notifications
    size_t lines = 0;                      // in the tab's all-lines store
    std::optional<std::string> save_to;    // the tab is saved there (once)
    bool save_asked = false;
    std::atomic<bool> close{false};
};

// The program's application object, looked at after each of its frames.
class Watched final : public shell::App {
public:
    Watched(std::unique_ptr<Tulvo> app, Seen& seen) : app_(std::move(app)), seen_(seen) { item_probe::enable(true); }
    ~Watched() override { item_probe::enable(false); }

    void update(shell::Frame& frame) override {
        app_->update(frame);
        std::lock_guard lock(seen_.m);
        ++seen_.frames;
        app_->log_main_view().logs_tree.tiles.for_each_pane([&](tiles::TileId, const LogPane& p) {
            auto* tab = dynamic_cast<LogViewWrapper*>(p.view.get());
            if (tab == nullptr) return;
            LogView& view = tab->log_view();
            seen_.state = view.empty_tab(false);
            seen_.failures = view.source_failures;
            seen_.lines = LogView::get_row_count(view.log_stream);
            if (seen_.save_to && !std::exchange(seen_.save_asked, true)) {
                // As the user saves it: the toolbar's save, the dialog answered with the path.
                view.save_view.ask_path = [to = *seen_.save_to]() -> Result<std::optional<std::string>> { return to; };
                view.request_save();
            }
        });
        seen_.empty_area = item_probe::find("log_view/empty");
        seen_.errors.clear();
        for (const Toast& t : app_->app_ctx().toasts.items())
            if (t.kind == ToastKind::Error) seen_.errors.push_back(t.text);
        if (seen_.close) frame.close();
    }
    void save(KeyValueStorage& storage) override { app_->save(storage); }

private:
    std::unique_ptr<Tulvo> app_;
    Seen& seen_;
};

struct Outcome {
    std::string failure;  // of the run itself
    std::optional<LogView::EmptyTab> state;
    std::vector<std::string> failures;
    std::vector<std::string> errors;
    size_t error_pixels = 0;  // in the table's place: red ones
    size_t text_pixels = 0;   // and others of text
};

// Pixels of the window inside `a` that text of the error colour (reds) or of the text colour
// (anything else far from the panel's fill) covers; anti-aliased edges count as either.
struct Inked {
    size_t red = 0;
    size_t other = 0;
};
Inked inked(const std::vector<uint8_t>& px, const util::Area& a, Color32 fill) {
    Inked n;
    for (int y = std::max(0, int(a.min.y)); y < std::min(kHeight, int(a.max.y)); ++y) {
        for (int x = std::max(0, int(a.min.x)); x < std::min(kWidth, int(a.max.x)); ++x) {
            const uint8_t* p = &px[(size_t(y) * kWidth + size_t(x)) * 4];
            if (p[0] >= p[1] + 80 && p[0] >= p[2] + 80) {
                ++n.red;
            } else if (std::abs(p[0] - fill.r) + std::abs(p[1] - fill.g) + std::abs(p[2] - fill.b) > 200) {
                ++n.other;
            }
        }
    }
    return n;
}

// The window's pixels, RGBA, rows from the top; empty when they cannot be read.
std::vector<uint8_t> window_pixels(const char* title) {
    corvane::testing::XDriver x;
    return x.open(title) ? x.pixels(kWidth, kHeight) : std::vector<uint8_t>();
}

// Runs the window with `path` on its command line until the driver sets `seen.close`: `created`
// says the application is there, `repaint` asks it for a frame. The failure to run, or "".
std::string run_window(const fs::path& path, const std::string& title, Seen& seen, std::atomic<bool>& created,
                       shell::RepaintHandle& repaint) {
    shell::NativeOptions o;
    o.title = title;
    o.width = kWidth;
    o.height = kHeight;
    auto result = shell::run_native(o, nullptr, [&](shell::CreationContext& cc) {
        StartOptions start;
        start.args = {"corvane", path.string()};
        start.make_service = make_cluster_service;
        start.open_url = [](std::string_view) {};
        repaint = cc.repaint;
        auto app = std::make_unique<Watched>(Tulvo::create(cc, std::move(start)), seen);
        created = true;
        return app;
    });
    return result ? "" : result.error().message;
}

// Opens the window on `path`, runs `driven` beside it once the window draws (with the shared state
// and a way to ask for a repaint), then closes the window.
std::string run_driven(const fs::path& path, const std::string& title,
                       const std::function<void(Seen&, const std::function<void()>&)>& driven) {
    Seen seen;
    std::atomic<bool> created{false};
    shell::RepaintHandle repaint;
    std::thread driver([&] {
        while (!created || [&] {
            std::lock_guard lock(seen.m);
            return seen.frames < 3;
        }()) {
            std::this_thread::sleep_for(50ms);
        }
        driven(seen, [&] { repaint.request_repaint(); });
        seen.close = true;
        repaint.request_repaint();
    });
    const std::string failure = run_window(path, title, seen, created, repaint);
    driver.join();
    return failure;
}

// Opens the window on `path`, waits until `done` holds for what it shows (or 20 s), reads the
// pixels of the table's place and keeps a screenshot as `shot`.
Outcome run_on(const fs::path& path, const std::string& shot,
               const std::function<bool(const Seen&)>& done) {
    const std::string title = "file tab " + shot;
    Seen seen;
    Outcome out;
    std::atomic<bool> created{false};
    shell::RepaintHandle repaint;
    std::thread driver([&] {
        const auto end = std::chrono::steady_clock::now() + 20s;
        bool ok = false;
        while (!ok && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(50ms);
            std::lock_guard lock(seen.m);
            ok = created && seen.frames > 2 && done(seen);
        }
        // A frame more, then the picture is what the last frame drew.
        repaint.request_repaint();
        std::this_thread::sleep_for(300ms);
        const std::vector<uint8_t> px = window_pixels(title.c_str());
        {
            std::lock_guard lock(seen.m);
            if (!ok) out.failure = "the tab did not get there within 20 s";
            if (px.empty()) out.failure = "the window's pixels could not be read";
            out.state = seen.state;
            out.failures = seen.failures;
            out.errors = seen.errors;
            if (!px.empty() && seen.empty_area) {
                const Inked n = inked(px, *seen.empty_area, style::current().visuals.panel_fill);
                out.error_pixels = n.red;
                out.text_pixels = n.other;
            }
        }
        if (!px.empty()) {
            const fs::path dir = CORVANE_ARTIFACT_DIR;
            fs::create_directories(dir);
            stbi_write_png((dir / ("file_tab_" + shot + ".png")).c_str(), kWidth, kHeight, 4, px.data(), kWidth * 4);
        }
        seen.close = true;
        repaint.request_repaint();
    });
    const std::string failure = run_window(path, title, seen, created, repaint);
    driver.join();
    if (!failure.empty()) out.failure = failure;
    return out;
}

}  // namespace

TEST(FileTabWindow, AFileThatCannotBeReadSaysWhyInItsTabAndInANotification) {
    // Before any thread exists: a file of mode 0 must be unreadable to every thread of the program.
    ASSERT_EQ(corvane::testing::make_file_modes_apply(), "");
    corvane::testing::TempDir dir;
    fs::create_directory(dir / "a-directory");
    corvane::testing::write_file(dir / "unreadable.log", "secret line\n");
    ::chmod((dir / "unreadable.log").c_str(), 0);
    struct Case {
        const char* what;
        fs::path path;
        const char* reason;
    };
    const Case cases[] = {
        {"missing", dir / "missing.log", "No such file or directory"},
        {"directory", dir / "a-directory", "Is a directory"},
        {"unreadable", dir / "unreadable.log", "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string why = "Could not open " + c.path.string() + ": " + c.reason;
        // The notification comes once the failure has settled (a second).
        const Outcome out = run_on(c.path, c.what, [&](const Seen& s) {
            return s.empty_area && s.state == LogView::EmptyTab::Failed && !s.errors.empty();
        });
        EXPECT_EQ(out.failure, "");
        EXPECT_EQ(out.state, LogView::EmptyTab::Failed);
        EXPECT_EQ(out.failures, std::vector<std::string>{why});
        EXPECT_EQ(out.errors, std::vector<std::string>{why});
        EXPECT_GT(out.error_pixels, 500u) << "the reason is drawn in the table's place, in red";
    }
}

TEST(FileTabWindow, AnEmptyFileSaysItHasNoLines) {
    corvane::testing::TempDir dir;
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {{"empty", ""}, {"line_feed", "\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = dir / (std::string(c.what) + ".log");
        corvane::testing::write_file(path, c.bytes);
        const Outcome out =
            run_on(path, c.what, [](const Seen& s) { return s.empty_area && s.state == LogView::EmptyTab::NoLines; });
        EXPECT_EQ(out.failure, "");
        EXPECT_EQ(out.state, LogView::EmptyTab::NoLines);
        EXPECT_TRUE(out.failures.empty());
        EXPECT_TRUE(out.errors.empty());
        EXPECT_GT(out.text_pixels, 300u) << "the text is drawn in the table's place, more than a spinner would cover";
        EXPECT_EQ(out.error_pixels, 0u);
    }
}

namespace {

}  // namespace

// A program writes 5,000 lines a second through a block buffer for 30 s; logrotate renames the log
// and makes a new one every 0.5 s and tells the program (SIGHUP), which writes what it buffered
// into the old file and opens the new one. The tab, saved at the end, holds every line logrotate
// kept: whole, once, none invented.
TEST(FileTabWindow, ALogRotatedTwiceASecondIsHeldWhole) {
    corvane::testing::TempDir dir;
    const fs::path log = dir / "app.log";
    const fs::path saved = dir / "saved.log";
    const fs::path conf = dir / "logrotate.conf";
    corvane::testing::write_file(log, "");
    constexpr int kSeconds = 30;
    int rotations = 0;
    std::string problem;
    const std::string failure = run_driven(log, "file tab rotated", [&](Seen& seen, const std::function<void()>& repaint) {
        const pid_t writer =
            spawn({CORVANE_LOG_WRITER, log.string(), "5000", std::to_string(kSeconds), "4096"}, dir / "writer.out");
        if (writer < 0) {
            problem = "the writer could not be started";
            return;
        }
        std::ofstream(conf) << log.string()
                            << " {\n    create\n    rotate 1000\n    nocompress\n    missingok\n    postrotate\n"
                               "        kill -HUP "
                            << writer << "\n    endscript\n}\n";
        std::atomic<bool> writing{true};
        std::thread rotator([&] {
            for (auto next = std::chrono::steady_clock::now() + 500ms; writing; next += 500ms) {
                std::this_thread::sleep_until(next);
                if (!writing) break;
                const pid_t r = spawn({"logrotate", "-f", "-s", (dir / "state").string(), conf.string()},
                                      dir / "logrotate.out");
                if (r >= 0 && wait_exit(r) == 0) ++rotations;
            }
        });
        if (wait_exit(writer) != 0) problem = "the writer failed";
        writing = false;
        rotator.join();
        // The tab reads the last renamed file to its quiet end, then the new one.
        const uint64_t written = std::strtoull(corvane::testing::read_file(dir / "writer.out").c_str(), nullptr, 10);
        const auto until = std::chrono::steady_clock::now() + 30s;
        size_t last = 0;
        for (int still = 0; still < 10 && std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(300ms);
            repaint();
            std::lock_guard lock(seen.m);
            still = seen.lines == last && seen.lines >= written ? still + 1 : 0;
            last = seen.lines;
        }
        {
            std::lock_guard lock(seen.m);
            seen.save_to = saved.string();
        }
        repaint();
        const auto saved_by = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < saved_by && !fs::exists(saved)) {
            std::this_thread::sleep_for(100ms);
            repaint();
        }
        save_log_data_view::wait_for_saves();
    });
    ASSERT_EQ(failure, "");
    ASSERT_EQ(problem, "");
    ASSERT_TRUE(fs::exists(saved)) << "the tab was not saved";
    // However loaded the machine, logrotate ran often enough for renames to come close together.
    EXPECT_GE(rotations, kSeconds);

    // What logrotate kept: the renamed files, oldest first, then the file.
    namespace nl = corvane::numbered_lines;
    nl::Tally kept, tab;
    for (int i = 1000; i >= 1; --i) {
        const fs::path p = log.string() + "." + std::to_string(i);
        if (fs::exists(p)) kept.add_bytes(corvane::testing::read_file(p));
    }
    kept.add_bytes(corvane::testing::read_file(log));
    // The saved file: its header, then a line per row; a row's text is its last column.
    const std::string bytes = corvane::testing::read_file(saved);
    size_t rows = 0;
    bool header = bytes.starts_with("# CORVANE_METADATA");
    for (size_t at = 0, end; (end = bytes.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string_view line = std::string_view(bytes).substr(at, end - at);
        if (header) {
            header = !line.starts_with("# END_METADATA");
            continue;
        }
        ++rows;
        const size_t seq = line.find("seq=");
        tab.add(seq == std::string_view::npos ? line : line.substr(seq));
    }
    EXPECT_EQ(kept.cut, 0u) << "logrotate's files hold whole lines";
    EXPECT_GT(kept.whole.size(), size_t(4000 * kSeconds));
    EXPECT_EQ(tab.lost_of(kept), 0u) << "of " << kept.whole.size() << " kept, over " << rotations << " rotations";
    EXPECT_EQ(tab.cut, 0u) << "rows that are no line written";
    EXPECT_EQ(tab.twice, 0u);
    EXPECT_EQ(rows, kept.whole.size());
    std::printf("# %d rotations; logrotate kept %zu lines; the saved tab holds %zu rows, %zu of them whole lines\n",
                rotations, kept.whole.size(), rows, tab.whole.size());
}
