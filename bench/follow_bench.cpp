// The cost of following a file at rest; then a followed log under logrotate, against
// `tail -F -n +1` on the same path in the same run.
//
//   followed_copytruncate_lost_pct      copytruncate every 0.5 s, 20,000 lines/s
//   followed_copytruncate_lost_pct_50k  copytruncate every 0.7 s, 50,000 lines/s
//   followed_rename_lost_pct            create + SIGHUP every 0.3 s, 5,000 lines/s
//   followed_many_tabs_lost_pct         200 tabs in the process, copytruncate every second on
//                                       the last one's file, 5,000 lines/s
//       each: lines the tab lost, over the lines logrotate kept (the rotated files and what the
//       file holds at the end); "_tail" after the name: the same for `tail -F`
//   followed_cut_lines                  rows of the tabs that are no whole line of what was written
//                                       (a piece of one, or two joined), over all runs; goal 0
//   followed_idle_cpu_pct               CPU of the whole process (one file tab, the core alone)
//                                       over a quiet stretch, in percent of one core
//
// The writer is a program of its own (log_writer): numbered lines through a 4 KiB buffer, as a
// block-buffered program writes them, so rotations cut lines in the middle; on SIGHUP it writes
// what it buffered into the old file and opens the path again. logrotate runs with its own
// configuration and state file. A line that logrotate itself lost (written between its copy and
// its truncation) is in no file and counts for neither side.
//
// "--seconds N": how long the writer writes in each run (default 20); "--idle N": the quiet
// stretch (default 30); "--only NAME": one run (copytruncate, copytruncate_50k, rename,
// many_tabs, idle).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.hpp"
#include "core/base/logging.hpp"
#include "core/sources/file_log_stream.hpp"
#include "child_processes.hpp"
#include "numbered_lines.hpp"

extern char** environ;

using namespace corvane;
using namespace corvane::child_processes;
using namespace corvane::bench;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace nl = corvane::numbered_lines;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string load_average() {
    std::string s = slurp("/proc/loadavg");
    return s.substr(0, s.find(' ', s.find(' ', s.find(' ') + 1) + 1));
}

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU ticks per thread of this process, by thread id.
std::map<std::string, std::pair<std::string, long>> thread_ticks() {
    std::map<std::string, std::pair<std::string, long>> out;
    for (const auto& e : fs::directory_iterator("/proc/self/task")) {
        const std::string stat = slurp(e.path() / "stat");
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::vector<std::string> f;
        for (std::string x; rest >> x;) f.push_back(x);
        if (f.size() < 13) continue;
        out[e.path().filename().string()] = {stat.substr(open + 1, close - open - 1), std::stol(f[11]) + std::stol(f[12])};
    }
    return out;
}

// How far a follower's read position is behind the end of the file, sampled every 2 ms while the
// writer writes (the follower's descriptor of the file is found in /proc): the bytes a
// copytruncate at that moment would take from it.
class LagSampler {
public:
    LagSampler(fs::path file, pid_t pid) : file_(std::move(file)), pid_(pid) {}
    void sample() {
        const std::string fd_dir = "/proc/" + std::to_string(pid_) + "/fd";
        std::error_code ec;
        struct stat st{};
        if (::stat(file_.c_str(), &st) != 0) return;
        // The furthest position of the follower's descriptors of the file: one opened for a moment
        // (the tab looking at what the path names) starts at 0.
        long long furthest = -1;
        for (const auto& e : fs::directory_iterator(fd_dir, ec)) {
            if (fs::read_symlink(e.path(), ec) != file_) continue;
            std::ifstream info("/proc/" + std::to_string(pid_) + "/fdinfo/" + e.path().filename().string());
            std::string key;
            long long pos = -1;
            info >> key >> pos;
            if (key == "pos:") furthest = std::max(furthest, pos);
        }
        if (furthest >= 0) lags_.push_back(std::max<long long>(0, (long long)st.st_size - furthest));
    }
    std::string summary() {
        if (lags_.empty()) return "no samples";
        std::sort(lags_.begin(), lags_.end());
        auto at = [&](double q) { return lags_[std::min(lags_.size() - 1, size_t(q * double(lags_.size())))]; };
        char buf[160];
        std::snprintf(buf, sizeof buf, "median %lld bytes, 99th %lld, 99.9th %lld, most %lld (%zu samples)", at(0.5),
                      at(0.99), at(0.999), lags_.back(), lags_.size());
        return buf;
    }

private:
    fs::path file_;
    pid_t pid_;
    std::vector<long long> lags_;
};

struct Scenario {
    std::string name;     // of the figure
    bool copytruncate;    // else create + SIGHUP
    int lines_per_second;
    std::chrono::milliseconds rotate_every;
    int tabs;             // the last one follows the rotated log, the others quiet files
};

size_t g_cut_lines = 0;

void run(const Scenario& s, int seconds) {
    char tmpl[] = "/tmp/corvane-follow-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return;
    const fs::path dir = tmpl;
    const fs::path log = dir / "app.log";
    const fs::path conf = dir / "logrotate.conf";
    std::ofstream(log).flush();
    std::printf("# %s: load %s\n", s.name.c_str(), load_average().c_str());

    const pid_t tail = spawn({"tail", "-n", "+1", "-F", log.string()}, dir / "tail.out");
    if (tail < 0) {
        std::printf("# tail could not be started\n");
        return;
    }
    int rotations = 0;
    {
        Runtime rt;
        std::vector<LogStreamData> tabs;
        for (int i = 0; i + 1 < s.tabs; ++i) {
            const fs::path quiet = dir / ("quiet" + std::to_string(i) + ".log");
            std::ofstream(quiet) << "a quiet file\n";
            tabs.push_back(*get_file_log_stream_impl(rt, {}, [] {}, quiet.string(), ColumnSeparatorConfig::default_()));
        }
        tabs.push_back(*get_file_log_stream_impl(rt, {}, [] {}, log.string(), ColumnSeparatorConfig::default_()));
        std::this_thread::sleep_for(s.tabs > 1 ? 3s : 300ms);  // every follower is at its (empty) file
        if (s.tabs > 1) std::printf("#   %d tabs, %d inotify instance(s) in the process\n", s.tabs, inotify_descriptors());

        const pid_t writer = spawn({CORVANE_LOG_WRITER, log.string(), std::to_string(s.lines_per_second),
                                    std::to_string(seconds), "4096"},
                                   dir / "writer.out");
        if (writer < 0) return;
        std::ofstream(conf) << log.string() << " {\n    " << (s.copytruncate ? "copytruncate" : "create")
                            << "\n    rotate 10000\n    nocompress\n    missingok\n"
                            << (s.copytruncate ? ""
                                               : "    postrotate\n        kill -HUP " + std::to_string(writer) +
                                                     "\n    endscript\n")
                            << "}\n";
        std::atomic<bool> writing{true};
        LagSampler our_lag(log, ::getpid()), tail_lag(log, tail);
        std::thread sampler([&] {
            if (!s.copytruncate) return;  // the file read is the one under the path only there
            while (writing.load()) {
                our_lag.sample();
                tail_lag.sample();
                std::this_thread::sleep_for(2ms);
            }
        });
        std::thread rotator([&] {
            while (writing.load()) {
                std::this_thread::sleep_for(s.rotate_every);
                if (!writing.load()) break;
                if (run_timed({"logrotate", "-f", "-s", (dir / "state").string(), conf.string()}, dir / "logrotate.out") >= 0)
                    ++rotations;
            }
        });
        int status = 0;
        ::waitpid(writer, &status, 0);
        writing = false;
        rotator.join();
        sampler.join();
        const uint64_t written = std::strtoull(slurp(dir / "writer.out").c_str(), nullptr, 10);
        std::this_thread::sleep_for(3s);  // both catch up (the tab reads an old file to its quiet end)
        ::kill(tail, SIGTERM);
        ::waitpid(tail, nullptr, 0);

        // What logrotate kept: the rotated files, oldest first, then the file; a line cut by a
        // copy is whole across the two.
        std::string kept;
        for (int i = rotations + 5; i >= 1; --i) {
            const fs::path p = log.string() + "." + std::to_string(i);
            if (fs::exists(p)) kept += slurp(p);
        }
        kept += slurp(log);
        nl::Tally files, ours, tails;
        files.add_bytes(kept);
        tails.add_bytes(slurp(dir / "tail.out"));
        {
            auto all = tabs.back().all_lines->read();
            for (size_t i = 0; i < all->size(); ++i) ours.add(all->line(i).content());
        }
        const size_t lost_ours = ours.lost_of(files), lost_tail = tails.lost_of(files);
        const double base = double(std::max<size_t>(files.whole.size(), 1));
        std::printf("#   %llu lines written in %d s, %d rotations; logrotate kept %zu (lost %lld)\n",
                    (unsigned long long)written, seconds, rotations, files.whole.size(),
                    (long long)written - (long long)files.whole.size());
        std::printf("#   ours: %zu whole, %zu lost, %zu cut, %zu twice\n", ours.whole.size(), lost_ours, ours.cut,
                    ours.twice);
        std::printf("#   tail -F: %zu whole, %zu lost, %zu cut, %zu twice\n", tails.whole.size(), lost_tail, tails.cut,
                    tails.twice);
        std::printf("figure %s %.3f\n", s.name.c_str(), 100.0 * double(lost_ours) / base);
        std::printf("figure %s_tail %.3f\n", s.name.c_str(), 100.0 * double(lost_tail) / base);
        if (s.copytruncate) {
            std::printf("#   behind the writer: ours %s\n", our_lag.summary().c_str());
            std::printf("#   behind the writer: tail -F %s\n", tail_lag.summary().c_str());
        }
        std::printf("# %s: load at the end %s\n", s.name.c_str(), load_average().c_str());
        std::fflush(stdout);
        g_cut_lines += ours.cut + ours.twice;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// A followed file at rest: the whole process, its tab's reader and processing task included.
void idle(int idle_seconds) {
    char tmpl[] = "/tmp/corvane-follow-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return;
    const fs::path dir = tmpl;
    const fs::path quiet = dir / "quiet.log";
    std::string lines;
    for (int i = 0; i < 1000; ++i) lines += nl::make_line(uint64_t(i)) + "\n";
    std::ofstream(quiet) << lines;
    std::printf("# idle: load %s\n", load_average().c_str());
    {
        Runtime rt;
        auto h = get_file_log_stream_impl(rt, {}, [] {}, quiet.string(), ColumnSeparatorConfig::default_());
        if (!h) return;
        std::this_thread::sleep_for(2s);  // loaded, and the tasks gone idle
        const auto ticks0 = thread_ticks();
        const double c0 = cpu_seconds();
        const auto w0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
        const double wall = std::chrono::duration<double>(Clock::now() - w0).count();
        const double tick_ms = 1000.0 / double(sysconf(_SC_CLK_TCK));
        for (const auto& [tid, t] : thread_ticks()) {
            const auto before = ticks0.find(tid);
            const long d = t.second - (before == ticks0.end() ? 0 : before->second.second);
            const std::string wchan = slurp(fs::path("/proc/self/task") / tid / "wchan");
            if (d > 0)
                std::printf("#   idle cpu of thread %s (%s, waits in %s): %.0f ms\n", tid.c_str(), t.first.c_str(),
                            wchan.c_str(), double(d) * tick_ms);
        }
        std::printf("# idle: %.3f s of CPU over %.1f s\n", cpu_seconds() - c0, wall);
        std::printf("figure followed_idle_cpu_pct %.3f\n", 100.0 * (cpu_seconds() - c0) / wall);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 20;
    int idle_seconds = 30;
    std::string only;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--seconds") seconds = std::atoi(argv[++i]);
        else if (std::string(argv[i]) == "--idle") idle_seconds = std::atoi(argv[++i]);
        else if (std::string(argv[i]) == "--only") only = argv[++i];
    }
    spdlog::set_level(spdlog::level::warn);
    const Scenario scenarios[] = {
        {"followed_copytruncate_lost_pct", true, 20'000, 500ms, 1},
        {"followed_copytruncate_lost_pct_50k", true, 50'000, 700ms, 1},
        {"followed_rename_lost_pct", false, 5'000, 300ms, 1},
        {"followed_many_tabs_lost_pct", true, 5'000, 1000ms, 200},
    };
    const std::map<std::string, std::string> short_names = {{"copytruncate", "followed_copytruncate_lost_pct"},
                                                            {"copytruncate_50k", "followed_copytruncate_lost_pct_50k"},
                                                            {"rename", "followed_rename_lost_pct"},
                                                            {"many_tabs", "followed_many_tabs_lost_pct"}};
    // First: the threads of a closed tab that still give back its memory must not count as idle.
    if (only.empty() || only == "idle") idle(idle_seconds);
    const auto wanted = short_names.find(only);
    bool any = false;
    for (const Scenario& s : scenarios) {
        if (!only.empty() && (wanted == short_names.end() || wanted->second != s.name)) continue;
        run(s, s.tabs > 1 ? std::min(seconds, 10) : seconds);
        any = true;
    }
    if (any) std::printf("figure followed_cut_lines %zu\n", g_cut_lines);
    return 0;
}
