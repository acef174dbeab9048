// What a search costs once its tab holds a large file, against grep on the same file in the same
// run, the two measured in turns.
//
//   search_bytes_per_match        resident bytes added per matching line when a search that
//                                 matches every line is added to a tab of 10,000,000 short lines,
//                                 once the tab is idle again
//   add_search_all_match_vs_grep  that search's time from being added until its count is final,
//                                 over `grep -c` of the same pattern on the same file
//   add_search_broad_vs_grep      the same for a search that matches 40 to 50 % of the lines of a
//                                 realistic mixed 1 GiB log (realistic_log: timestamps, levels,
//                                 logfmt, JSON, stack traces, colours, several scripts, long lines)
//
// Each count is checked against grep's on the same text with its colour codes removed; a
// mismatch fails the run. The files are made once in $CORVANE_BENCH_DIR, else
// <temp dir>/corvane-bench, and reused by later runs (the realistic one is the window
// benchmark's).
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.hpp"
#include "core/sources/file_log_stream.hpp"

using namespace corvane;
using namespace corvane::bench;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr size_t kShortLines = 10'000'000;
constexpr int kRounds = 3;
// Matches every short line.
constexpr const char* kAllPattern = "ok";
// A common word: matches 40 to 50 % of the realistic log's lines, case-insensitively (grep -i).
constexpr const char* kBroadPattern = "order";

struct BenchFile {
    fs::path path;
    size_t lines = 0;
};

// Line k of the short file: "id=<k> ok", 10 to 16 bytes.
BenchFile ensure_short_file(const fs::path& dir) {
    BenchFile f{dir / "search_short.log", kShortLines};
    const fs::path done = f.path.string() + ".lines";
    if (fs::exists(f.path) && fs::exists(done)) return f;
    GeneratedFile out(f.path, "search_bench");
    for (size_t k = 0; k < kShortLines; ++k) std::fprintf(out.out(), "id=%zu %s\n", k, kAllPattern);
    out.finish();
    std::ofstream(done) << kShortLines << "\n";
    return f;
}

// The window benchmark's realistic log, made by realistic_log (built beside this program).
BenchFile ensure_realistic_file(const fs::path& dir) {
    BenchFile f{dir / "window_realistic.log", 0};
    const fs::path count = f.path.string() + ".lines";
    if (!fs::exists(f.path) || !fs::exists(count)) {
        fs::create_directories(dir);
        const fs::path gen = fs::read_symlink("/proc/self/exe").parent_path() / "realistic_log";
        if (run_timed({gen.string(), f.path.string()}, "/dev/null") < 0) {
            std::fprintf(stderr, "search_bench: %s could not make the realistic log\n", gen.c_str());
            std::exit(1);
        }
    }
    std::ifstream(count) >> f.lines;
    return f;
}

struct OpenTab {
    Result<LogStreamData> handle;
    std::shared_ptr<SharedSearchSvc> svc;
};

// Opens the file in a tab without searches and waits until the store holds every line and the
// task has gone idle.
OpenTab open_tab(Runtime& rt, const BenchFile& f) {
    OpenTab t{get_file_log_stream_impl(rt, {}, [] {}, f.path.string(), ColumnSeparatorConfig::default_()), {}};
    if (!t.handle) std::exit(1);
    while (t.handle->all_lines->read()->size() < f.lines) std::this_thread::sleep_for(2ms);
    std::this_thread::sleep_for(500ms);
    t.svc = t.handle->search_svc;
    return t;
}

// Adds a search and waits until the task has listed it, which it does together with its final
// result list; seconds taken and the number of results.
std::pair<double, size_t> add_search(const OpenTab& t, const std::string& pattern) {
    const size_t before = t.svc->read()->searches.size();
    const auto t0 = Clock::now();
    if (!t.svc->read()->sender().search(std::nullopt, "bench", pattern, std::nullopt)) std::exit(1);
    for (;;) {
        {
            auto svc = t.svc->read();
            if (svc->searches.size() > before) {
                const double s = std::chrono::duration<double>(Clock::now() - t0).count();
                return {s, svc->results_for(*svc->searches.back())->size()};
            }
        }
        std::this_thread::sleep_for(100us);
    }
}

void remove_searches(const OpenTab& t) {
    std::vector<SearchPtr> all = t.svc->read()->searches;
    for (const auto& s : all) (void)t.svc->read()->sender().remove_search(s);
    while (!t.svc->read()->searches.empty()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(300ms);  // the task goes idle and gives memory back
}

// grep's count of `pattern` in the file with its colour codes removed (the text a tab searches).
long long stripped_count(const fs::path& file, const std::string& grep_args, const fs::path& out) {
    // The path goes in as an argument, never as part of the script.
    const std::string cmd = "sed 's/\\x1b\\[[0-9;]*m//g' \"$1\" | grep -c " + grep_args;
    if (run_timed({"sh", "-c", cmd, "sh", file.string()}, out) < 0) return -1;
    return number_in(out);
}

// Rounds of our search and grep's count in turns: the medians' ratio.
double against_grep(const OpenTab& t, const std::string& pattern, const std::vector<std::string>& grep_args,
                    const BenchFile& f, const fs::path& out, size_t& count) {
    std::vector<double> ours, theirs;
    for (int round = 0; round < kRounds; ++round) {
        const double g = run_timed(grep_args, out);
        if (g < 0) {
            std::printf("# grep did not run\n");
            std::exit(1);
        }
        theirs.push_back(g);
        auto [s, n] = add_search(t, pattern);
        ours.push_back(s);
        count = n;
        remove_searches(t);
    }
    std::printf("# %s: ours %.3f-%.3f s, grep -c %.3f-%.3f s, %zu of %zu lines\n", f.path.filename().c_str(),
                *std::min_element(ours.begin(), ours.end()), *std::max_element(ours.begin(), ours.end()),
                *std::min_element(theirs.begin(), theirs.end()), *std::max_element(theirs.begin(), theirs.end()),
                count, f.lines);
    return median_of(ours) / median_of(theirs);
}

void check_count(const char* what, size_t ours, long long grep) {
    if (grep < 0 || size_t(grep) != ours) {
        std::printf("# %s: %zu results, grep counts %lld\n", what, ours, grep);
        std::exit(1);
    }
}

}  // namespace

// "all" or "broad" as the argument: that part alone.
int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    const fs::path dir = bench_dir();
    const fs::path out = dir / "search_bench.out";
    const BenchFile shorts = ensure_short_file(dir);
    const BenchFile realistic = ensure_realistic_file(dir);
    // Read once, so every contender starts with the files in the page cache.
    if (run_timed({"cat", shorts.path.string(), realistic.path.string()}, "/dev/null") < 0) return 1;

    Runtime rt;
    if (only.empty() || only == "all") {
        OpenTab t = open_tab(rt, shorts);
        malloc_trim(0);
        const size_t rss0 = resident_bytes();
        auto [first, n] = add_search(t, kAllPattern);
        std::this_thread::sleep_for(500ms);  // idle: the task has given back what it does not keep
        const size_t rss1 = resident_bytes();
        std::printf("# first all-matching search: %.3f s, %zu matches\n", first, n);
        std::printf("figure search_bytes_per_match %.1f\n", (double(rss1) - double(rss0)) / double(n));
        std::fflush(stdout);
        remove_searches(t);
        size_t count = 0;
        const double r = against_grep(t, kAllPattern, {"grep", "-c", kAllPattern, shorts.path.string()}, shorts, out,
                                      count);
        check_count("all-matching search", count, number_in(out));
        std::printf("figure add_search_all_match_vs_grep %.2f\n", r);
        std::fflush(stdout);
    }
    if (only.empty() || only == "broad") {
        OpenTab t = open_tab(rt, realistic);
        size_t count = 0;
        const double r = against_grep(t, std::string("(?i)") + kBroadPattern,
                                      {"grep", "-c", "-i", kBroadPattern, realistic.path.string()}, realistic, out,
                                      count);
        check_count("broad search", count, stripped_count(realistic.path, std::string("-i ") + kBroadPattern, out));
        std::printf("# broad search: %.1f %% of the lines\n", 100.0 * double(count) / double(realistic.lines));
        std::printf("figure add_search_broad_vs_grep %.2f\n", r);
    }
    return 0;
}
