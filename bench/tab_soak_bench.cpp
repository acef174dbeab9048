// What tabs cost and what closed tabs leave behind, in a process that does nothing else: tabs are
// opened and closed as the window does (a file stream per tab; on closing, the tab's release is
// handed to MemoryReturn, then its handle goes), and the resident set is read from /proc once the
// closed tabs' memory has gone back.
//
//   small_tab_rss_mb              the resident memory one more followed file of 100 lines costs:
//                                 the mean over 50 such tabs open at once, every round (goal <= 2)
//   tabs_closed_rss_growth_mb     50 such tabs opened, then all closed, five rounds: the largest
//                                 growth of the resident set after closing, from one round to the
//                                 next (goal <= 5)
//   tab_closed_rss_over_fresh_mb  a tab of 400,000 lines with a column set generated from its
//                                 first line, opened, extracted and closed three times: the most
//                                 the resident set stays above the fresh process's after closing
//                                 (goal <= 50)
//
// Beside them, as "#" lines: every round's figures with the heap's own counts (mallinfo2), and
// the peer, `tail -F` following the same 50 files: its resident memory per file followed.
//
// "--rounds N" and "--big-rounds N" change the number of rounds. The files are made once in
// $CORVANE_BENCH_DIR (else <temp dir>/corvane-bench) and reused.
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.hpp"
#include "tab_soak_files.hpp"
#include "core/base/logging.hpp"
#include "core/model/line_arena.hpp"
#include "core/runtime/system/memory_return.hpp"
#include "core/sources/file_log_stream.hpp"
#include "core/text/regex_helper.hpp"

using namespace corvane;
using namespace corvane::bench;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using namespace corvane::bench::tab_soak;

// What the heap holds: in use, and free but kept (given back to the system or not).
std::string heap_text() {
    const struct mallinfo2 mi = mallinfo2();
    char buf[120];
    std::snprintf(buf, sizeof buf, "heap in use %.1f MiB, free %.1f MiB", double(mi.uordblks) / kMiB,
                  double(mi.fordblks) / kMiB);
    return buf;
}

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "tab_soak_bench: %s\n", why.c_str());
    std::exit(1);
}

struct Tab {
    LogStreamData handle;
    std::shared_ptr<std::atomic<uint64_t>> repaints = std::make_shared<std::atomic<uint64_t>>(0);
};

std::unique_ptr<Tab> open_tab(Runtime& rt, const fs::path& path) {
    auto tab = std::make_unique<Tab>();
    auto repaints = tab->repaints;
    auto h = get_file_log_stream_impl(
        rt, {}, [repaints] { ++*repaints; }, path.string(), ColumnSeparatorConfig::default_());
    if (!h) die("cannot open " + path.string() + ": " + h.error().message);
    tab->handle = std::move(*h);
    return tab;
}

void wait_lines(const Tab& t, size_t n) {
    const auto until = Clock::now() + 120s;
    while (t.handle.all_lines->read()->size() < n) {
        if (Clock::now() > until) die("the lines did not all arrive");
        std::this_thread::sleep_for(2ms);
    }
}

// As the window closes a tab.
void close_tab(std::unique_ptr<Tab> tab, MemoryReturn& mr) {
    mr.release_after({tab->handle.released()});
    tab.reset();
}

// Waits until the memory return has trimmed after the closing; then a moment for the tabs'
// threads to end.
void wait_returned(MemoryReturn& mr, size_t trims_before) {
    const auto until = Clock::now() + 60s;
    while (mr.trims() == trims_before) {
        if (Clock::now() > until) die("the closed tabs' memory was not given back");
        std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(500ms);
}

// Resident memory of another process, or -1.
double rss_mb_of(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return double(std::strtoull(line.c_str() + 6, nullptr, 10)) / 1024.0;
    }
    return -1;
}

// `tail -F` following `files`, after a moment to read them: its resident memory, or -1.
double tail_rss_mb(const std::vector<fs::path>& files) {
    std::vector<std::string> args{"tail", "-q", "-F"};
    for (const auto& f : files) args.push_back(f.string());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int rc = posix_spawnp(&pid, "tail", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    std::this_thread::sleep_for(500ms);
    const double mb = rss_mb_of(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return mb;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5, big_rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(2, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--big-rounds") == 0) big_rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    spdlog::set_level(spdlog::level::warn);
    const Files files = make_files("tab_soak_bench");
    const std::vector<fs::path>& small = files.small;
    const fs::path& big = files.big;

    Runtime rt;
    MemoryReturn mr;
    const double fresh = rss_mb();
    std::printf("# fresh process: %.1f MiB\n", fresh);

    // One tab first: the first tab of a fresh process also starts what all tabs share.
    {
        auto t = open_tab(rt, small[0]);
        wait_lines(*t, kSmallLines);
        std::this_thread::sleep_for(300ms);
        std::printf("# first tab of the process: %.2f MiB\n", rss_mb() - fresh);
        const size_t trims = mr.trims();
        close_tab(std::move(t), mr);
        wait_returned(mr, trims);
    }

    std::vector<double> closed_after;
    double per_tab_sum = 0;
    for (int r = 0; r < rounds; ++r) {
        const double before = rss_mb();
        std::vector<std::unique_ptr<Tab>> tabs;
        for (const auto& p : small) tabs.push_back(open_tab(rt, p));
        for (const auto& t : tabs) wait_lines(*t, kSmallLines);
        std::this_thread::sleep_for(500ms);  // the tasks settle and let go of their scratch
        const double open = rss_mb();
        per_tab_sum += (open - before) / kSmallTabs;
        const size_t trims = mr.trims();
        for (auto& t : tabs) close_tab(std::move(t), mr);
        tabs.clear();
        wait_returned(mr, trims);
        const double closed = rss_mb();
        std::printf("# round %d: %d tabs open %.1f MiB, all closed %.1f MiB (%+.1f); %s\n", r + 1, kSmallTabs, open,
                    closed, closed - (closed_after.empty() ? before : closed_after.back()), heap_text().c_str());
        closed_after.push_back(closed);
    }
    double growth = 0;
    for (size_t r = 1; r < closed_after.size(); ++r) growth = std::max(growth, closed_after[r] - closed_after[r - 1]);

    double over_fresh = 0;
    for (int r = 0; r < big_rounds; ++r) {
        auto t = open_tab(rt, big);
        wait_lines(*t, kBigLines);
        const double loaded = rss_mb();
        std::set<std::string> facets;
        size_t groups = 0;
        double apply_s = 0;
        {
            std::string sample;
            {
                auto all = t->handle.all_lines->read();
                sample = (*all)[0].content();
            }
            // As the column editor generates and applies a set; the pattern goes with the editor.
            auto generated = regex_helper::generate_regex(sample);
            if (!generated) die("no pattern for the sample line: " + generated.error().message);
            for (const auto& info : generated->infos)
                if (info.facet) facets.insert(info.name);
            groups = generated->regex.group_count();
            const uint64_t repaints = *t->repaints;
            const auto from = Clock::now();
            TabSender tx = t->handle.search_svc->read()->sender();
            if (!tx.update_column_config(ExtractionConfig::regex(generated->regex), facets)) die("cannot apply the set");
            const auto until = Clock::now() + 120s;
            while (*t->repaints == repaints) {
                if (Clock::now() > until) die("the column set was not applied");
                std::this_thread::sleep_for(2ms);
            }
            apply_s = std::chrono::duration<double>(Clock::now() - from).count();
        }
        std::this_thread::sleep_for(500ms);
        const double open = rss_mb();
        const std::string open_heap = heap_text();
        const size_t trims = mr.trims();
        close_tab(std::move(t), mr);
        wait_returned(mr, trims);
        const double closed = rss_mb();
        over_fresh = std::max(over_fresh, closed - fresh);
        std::printf("# big round %d: loaded %.1f MiB; set of %zu groups (%zu facets) applied in %.2f s: %.1f MiB (%s); "
                    "closed %.1f MiB, %.1f over fresh (%s; line blocks mapped %zu)\n",
                    r + 1, loaded, groups, facets.size(), apply_s, open, open_heap.c_str(), closed, closed - fresh,
                    heap_text().c_str(), LineArena::blocks_mapped());
    }

    const double tail_one = tail_rss_mb({small[0]});
    const double tail_all = tail_rss_mb(small);
    if (tail_one >= 0 && tail_all >= 0) {
        std::printf("# peer: tail -F of 1 file %.2f MiB, of %d files %.2f MiB: %.3f MiB per file\n", tail_one, kSmallTabs,
                    tail_all, (tail_all - tail_one) / (kSmallTabs - 1));
    }
    std::printf("figure small_tab_rss_mb %.2f\n", per_tab_sum / rounds);
    std::printf("figure tabs_closed_rss_growth_mb %.1f\n", growth);
    std::printf("figure tab_closed_rss_over_fresh_mb %.1f\n", over_fresh);
    return 0;
}
