// The soak of tab_soak_bench in the real window, under a private X server: the application object
// opens the files as dropped files are opened (one bus message each), draws its frames, and closes
// the tabs as Ctrl+W does; the resident set is read from /proc. It shows that the window's own
// parts of a tab (its views, their caches, the toolkit's state) go too, round after round.
//
//   window_small_tab_rss_mb            as small_tab_rss_mb
//   window_tabs_closed_rss_growth_mb   as tabs_closed_rss_growth_mb
//   window_tab_closed_rss_over_fresh_mb as tab_closed_rss_over_fresh_mb, against the window just
//                                      started (fonts built, first frames drawn)
//
// Usage (under xvfb-run; window_bench runs it): window_soak [--rounds N] [--big-rounds N]. The files
// are tab_soak_bench's (tab_soak_files.hpp).
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "../tab_soak_files.hpp"
#include "core/base/logging.hpp"
#include "core/model/column_set.hpp"
#include "core/runtime/system/memory_return.hpp"
#include "core/sources/cluster_service.hpp"
#include "core/text/regex_helper.hpp"
#include "ui/log_tab/log_view.hpp"
#include "ui/log_tab/log_view_wrapper.hpp"
#include "ui/shell/shell.hpp"
#include "ui/workspace/tulvo.hpp"

using namespace corvane;
using namespace corvane::bench;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using namespace corvane::bench::tab_soak;

// Bytes that malloc has handed out and not freed, as mallinfo2 reports them, in MiB; unlike the
// resident set this leaves out freed memory the allocator still holds.
double heap_in_use_mb() { return double(mallinfo2().uordblks) / kMiB; }

// The process's threads by name, with how many bear each.
std::map<std::string, int> threads_by_name() {
    std::map<std::string, int> out;
    std::error_code ec;
    // Each entry of /proc/self/task is one thread whose comm file holds its name; an error listing
    // or advancing ends the walk with what was gathered, and a thread whose comm cannot be read is
    // left out.
    for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
        std::ifstream comm(it->path() / "comm");
        std::string name;
        if (std::getline(comm, name)) ++out[name];
    }
    return out;
}

// The threads of `now` beyond those of `before`, as "name xN" (or "-name xN" for fewer).
std::string thread_change(const std::map<std::string, int>& before, const std::map<std::string, int>& now) {
    std::string out;
    std::set<std::string> names;
    for (const auto& [n, _] : before) names.insert(n);
    for (const auto& [n, _] : now) names.insert(n);
    // Names from both maps are visited in sorted order; e.g. before {io: 2, ui: 1} and now {io: 3}
    // give " +io x1 -ui x1".
    for (const std::string& n : names) {
        const int b = before.contains(n) ? before.at(n) : 0, a = now.contains(n) ? now.at(n) : 0;
        if (a != b) out += fmt::format(" {}{} x{}", a > b ? "+" : "-", n, a > b ? a - b : b - a);
    }
    // The leading space lets the result follow "over fresh:" directly in the round line, and equal
    // maps give " none" rather than nothing.
    return out.empty() ? " none" : out;
}

int count(const std::map<std::string, int>& threads) {
    int n = 0;
    for (const auto& [_, k] : threads) n += k;
    return n;
}

// What the soak hands back to main: per_tab_sum adds each small round's MiB per tab and is
// averaged over the rounds there, growth is the largest rise between consecutive all-closed
// readings, over_fresh the largest big-round closed reading above the fresh window, and failed
// makes main exit 1 without figures.
struct Figures {
    bool failed = false;
    double per_tab_sum = 0, growth = 0, over_fresh = 0;
};

// The soak, one step per frame on the window's thread.
class Soak final : public shell::App {
public:
    Soak(std::unique_ptr<Tulvo> app, const Files& files, int rounds, int big_rounds, Figures& out)
        : out_(out), app_(std::move(app)), rounds_(rounds), big_rounds_(big_rounds), small_(files.small),
          big_(files.big) {}

    // The application handles the frame first, so the step sees the tabs and streams as this frame
    // left them; the window closes on the frame in which the soak finishes or fails.
    void update(shell::Frame& frame) override {
        app_->update(frame);
        step();
        if (done_) frame.close();
    }
    void save(KeyValueStorage&) override {}

private:
    // Fresh runs once, then Open, Settle, Close and Returned for each small round, then BigOpen,
    // BigApply, BigSettle and BigReturned for each big round.
    enum class Phase { Fresh, Open, Settle, Close, Returned, BigOpen, BigApply, BigSettle, BigReturned };

    // Rebuilt on every call from the panes of the log tree, so it reflects closes at once; panes
    // whose view is not a LogViewWrapper do not count as tabs.
    std::vector<LogView*> tabs() {
        std::vector<LogView*> out;
        app_->log_main_view().logs_tree.tiles.for_each_pane([&](tiles::TileId, const LogPane& p) {
            if (auto* w = dynamic_cast<LogViewWrapper*>(p.view.get())) out.push_back(&w->log_view());
        });
        return out;
    }
    // A view without a stream yet counts as zero lines, so the waits for loaded lines keep
    // waiting.
    static size_t lines_of(const LogView& v) { return v.log_stream ? v.log_stream->all_lines->read()->size() : 0; }

    void fail(const char* why) {
        std::fprintf(stderr, "window_soak: %s\n", why);
        out_.failed = true;
        done_ = true;
    }

    // Takes the trim count before closing, so that returned() only answers to a trim after these
    // closes; then closes the active tab, rereading the panes each time, until no log view is
    // left.
    void close_all() {
        trims_ = app_->app_ctx().memory_return->trims();
        while (!tabs().empty()) app_->log_main_view().close_active_log(app_->app_ctx());
    }
    bool returned() const { return app_->app_ctx().memory_return->trims() > trims_; }

    // Builds a column set from the regex generated for the view's first line: each named group
    // becomes a visible custom column, the one named Message the default, and a facet when an info
    // of that name says so; the caller makes sure lines are loaded.
    void apply_generated_set(LogView& view) {
        std::string sample;
        {
            // The read handle lives only in this block, so it is released before the pattern is
            // generated and the set applied.
            auto all = view.log_stream->all_lines->read();
            sample = (*all)[0].content();
        }
        auto g = regex_helper::generate_regex(sample);
        if (!g) return fail("no pattern for the sample line");
        CustomColumnConfig set;
        set.name = "generated";
        set.regex = g->regex.as_str();
        // The generated columns are appended after those init_column_data gives.
        set.column_data = extract_custom_columns::init_column_data(false);
        for (const std::string& name : g->regex.group_names()) {
            if (name.empty()) continue;
            CustomColumnData c;
            c.ty = LogColumn::Custom(name);
            c.name = name;
            c.visible = true;
            c.is_default = name == "Message";
            for (const auto& info : g->infos)
                if (info.name == name && info.facet) c.facet = true;
            set.column_data.push_back(std::move(c));
        }
        view.apply_column_config(set);
    }
    // The set has been applied: its facet counts are in.
    static bool set_applied(const LogView& view) {
        auto svc = view.log_stream->search_svc->read();
        return !svc->facet_data.read()->facets.empty();
    }

    // Advances at most one phase per frame; each phase either returns to wait for a later frame or
    // measures and moves on, and a phase that waits over 180 seconds ends the run as failed.
    void step() {
        const auto now = Clock::now();
        const double waited = std::chrono::duration<double>(now - since_).count();
        if (waited > 180) return fail("a step took longer than three minutes");
        // Entering a phase restarts its clock, so each `waited` below counts from the moment its
        // phase began.
        auto next = [&](Phase p) {
            phase_ = p;
            since_ = now;
        };
        switch (phase_) {
            case Phase::Fresh:
                // Two seconds from construction let the window build its fonts and draw its first
                // frames before the baseline is read.
                if (waited < 2) return;
                fresh_ = rss_mb();
                fresh_threads_ = threads_by_name();
                std::printf("# fresh window: %.1f MiB, %d threads\n", fresh_, count(fresh_threads_));
                last_closed_ = fresh_;
                for (const auto& p : small_) app_->app_ctx().publish(AppMsg::OpenFile{p.string()});
                // Read after the messages are published; this round's base for the per-tab figure.
                before_ = rss_mb();
                return next(Phase::Open);
            case Phase::Open: {
                const auto t = tabs();
                // Waits until at least kSmallTabs tabs exist and every one has kSmallLines lines
                // loaded.
                if (t.size() < size_t(kSmallTabs)) return;
                for (LogView* v : t)
                    if (lines_of(*v) < kSmallLines) return;
                return next(Phase::Settle);
            }
            case Phase::Settle:
                // One more second before the open reading; e.g. 300 MiB open over a 250 MiB base
                // with 10 tabs adds 5 to per_tab_sum.
                if (waited < 1) return;
                open_ = rss_mb();
                out_.per_tab_sum += (open_ - before_) / kSmallTabs;
                close_all();
                return next(Phase::Close);
            case Phase::Close:
                // Waits for the memory-return service to trim after the closes.
                if (!returned()) return;
                return next(Phase::Returned);
            case Phase::Returned: {
                if (waited < 1) return;
                const double closed = rss_mb();
                ++round_;
                const auto threads = threads_by_name();
                // ImGui keeps every window object it has seen (a closed tab's give back only their
                // buffers), and every table's settings.
                ImGuiContext& g = *ImGui::GetCurrentContext();
                int table_settings = 0;
                // SettingsTables is a chunk stream, so its entries are counted by walking
                // next_chunk from begin until it yields null.
                for (ImGuiTableSettings* t = g.SettingsTables.begin(); t != nullptr; t = g.SettingsTables.next_chunk(t))
                    ++table_settings;
                std::printf("# round %d: %d tabs open %.1f MiB, all closed %.1f MiB (%+.1f), heap in use %.1f MiB, "
                            "%d threads (over fresh:%s), %d ImGui windows of %zu bytes, %d table settings\n",
                            round_, kSmallTabs, open_, closed, closed - last_closed_, heap_in_use_mb(), count(threads),
                            thread_change(fresh_threads_, threads).c_str(), g.Windows.Size, sizeof(ImGuiWindow),
                            table_settings);
                // Round 1 rises from the fresh window and is left out; from round 2 on, e.g.
                // closed readings 410, 413, 412 give a growth of 3.
                if (round_ > 1) out_.growth = std::max(out_.growth, closed - last_closed_);
                last_closed_ = closed;
                if (round_ < rounds_) {
                    before_ = rss_mb();
                    for (const auto& p : small_) app_->app_ctx().publish(AppMsg::OpenFile{p.string()});
                    return next(Phase::Open);
                }
                app_->app_ctx().publish(AppMsg::OpenFile{big_.string()});
                return next(Phase::BigOpen);
            }
            case Phase::BigOpen: {
                const auto t = tabs();
                // Only the first tab is watched; the set is applied once it holds kBigLines lines,
                // so the sample line exists.
                if (t.empty() || lines_of(*t[0]) < kBigLines) return;
                apply_generated_set(*t[0]);
                return next(Phase::BigApply);
            }
            case Phase::BigApply: {
                const auto t = tabs();
                // Waits until the search service has facet counts for the applied set.
                if (t.empty() || !set_applied(*t[0])) return;
                return next(Phase::BigSettle);
            }
            case Phase::BigSettle:
                if (waited < 1) return;
                open_ = rss_mb();
                close_all();
                return next(Phase::BigReturned);
            case Phase::BigReturned: {
                // Needs both a trim after the closes and one second in this phase.
                if (!returned() || waited < 1) return;
                const double closed = rss_mb();
                ++big_round_;
                // e.g. closed readings 260 and 258 over a fresh 250 leave over_fresh at 10.
                out_.over_fresh = std::max(out_.over_fresh, closed - fresh_);
                std::printf("# big round %d: with its set %.1f MiB, closed %.1f MiB (%.1f over fresh)\n", big_round_,
                            open_, closed, closed - fresh_);
                if (big_round_ < big_rounds_) {
                    app_->app_ctx().publish(AppMsg::OpenFile{big_.string()});
                    return next(Phase::BigOpen);
                }
                done_ = true;
                return;
            }
        }
    }

    // A reference: the Figures passed in must outlive the soak, as main's does.
    Figures& out_;
    std::unique_ptr<Tulvo> app_;
    int rounds_, big_rounds_;
    std::vector<fs::path> small_;
    fs::path big_;
    Phase phase_ = Phase::Fresh;
    // Starts at construction, so the Fresh wait and the first watchdog count from there.
    Clock::time_point since_ = Clock::now();
    double fresh_ = 0, before_ = 0, open_ = 0, last_closed_ = 0;
    std::map<std::string, int> fresh_threads_;
    size_t trims_ = 0;
    int round_ = 0, big_round_ = 0;
    bool done_ = false;
};

}  // namespace

// Flags come in name-value pairs; an unknown flag or a lone trailing argument is ignored, and a
// value atoi cannot read becomes 0 and is raised to the floor: 2 small rounds, so growth has a
// round after the first, and 1 big round.
int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    int rounds = 5, big_rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(2, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--big-rounds") == 0) big_rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    const Files files = make_files("window_soak");
    shell::RepaintHandle repaint;
    // created is set only after repaint has been assigned in the creation callback, so the pacer
    // requests no repaint before the handle exists.
    std::atomic<bool> created{false}, running{true};
    // Frames keep coming while the soak waits for the pipelines, as they would under a moving mouse.
    std::thread pacer([&] {
        while (running) {
            if (created) repaint.request_repaint();
            std::this_thread::sleep_for(20ms);
        }
    });
    Figures figures;
    shell::NativeOptions o;
    o.title = "window soak";
    o.width = 1600;
    o.height = 800;
    auto result = shell::run_native(o, nullptr, [&](shell::CreationContext& cc) {
        StartOptions start;
        start.args = {"corvane"};
        start.make_service = make_cluster_service;
        start.open_url = [](std::string_view) {};
        repaint = cc.repaint;
        auto app = std::make_unique<Soak>(Tulvo::create(cc, std::move(start)), files, rounds, big_rounds, figures);
        created = true;
        return app;
    });
    // The pacer is stopped and joined before the result and figures are read.
    running = false;
    pacer.join();
    if (!result) {
        std::fprintf(stderr, "window_soak: %s\n", result.error().message.c_str());
        return 1;
    }
    // A failed soak has printed its reason already and exits 1 with no figures.
    if (figures.failed) return 1;
    std::printf("figure window_small_tab_rss_mb %.2f\n", figures.per_tab_sum / rounds);
    std::printf("figure window_tabs_closed_rss_growth_mb %.1f\n", figures.growth);
    std::printf("figure window_tab_closed_rss_over_fresh_mb %.1f\n", figures.over_fresh);
    return 0;
}
