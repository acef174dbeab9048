// The cost of following a file at rest; then a followed log under logrotate, against
// `tail -F -n +1` on the same path in the same run.
//
//   followed_copytruncate_lost_pct      copytruncate every 0.5 s, 20,000 lines/s
//   followed_copytruncate_lost_pct_50k  copytruncate every 0.7 s, 50,000 lines/s
//   followed_rename_lost_pct            create + SIGHUP every 0.3 s, 5,000 lines/s
//   followed_many_tabs_lost_pct         200 tabs in the process, copytruncate every second on
//                                       the last one's file, 5,000 lines/s
//   followed_paused_copytruncate_lost_pct  copytruncate every 0.4 s, 3,000 lines/s through an
//                                       8 KiB buffer, the writer still for 0.3 s every 0.7 s
//   followed_paused_rename_lost_pct     the same writer, create + SIGHUP every 0.3 s
//   followed_kept_writing_lost_pct      create every 0.4 s and no signal: the writer writes on
//                                       into the renamed file, 3,000 lines/s, 4 KiB, paused
//   followed_many_rotated_lost_pct      200 logs in 200 tabs, each with its writer (25 lines/s),
//                                       all rotated by copytruncate every second; one `tail -F`
//                                       follows them all
//       each: lines the tab lost, over the lines logrotate kept (the rotated files and what the
//       file holds at the end); "_tail" after the name: the same for `tail -F`
//   followed_cut_lines                  rows of the tabs that are no whole line of what was written
//                                       (a piece of one, or two joined), over all runs; goal 0
//   followed_noreopen_lost_pct          create every 50 ms and no signal: the writer never
//                                       reopens, 5,000 lines/s
//   followed_paused_shift_lost_pct      a shift rotation (x.log.1 to x.log.2, x.log to x.log.1,
//                                       the writer told to reopen) every 100 ms at 10,000 lines/s,
//                                       both followers stopped (SIGSTOP) for 1 s twice; ours runs
//                                       as a process of its own (this program with --follower)
//   followed_both_written_delay_ms      the old file still written every 5 ms while lines are
//                                       written to the new one: the longest wait for such a line
//   followed_idle_cpu_pct               CPU of the whole process (one file tab, the core alone)
//                                       over a quiet stretch, in percent of one core
//
// The writer is a program of its own (log_writer): numbered lines through a 4 KiB buffer, as a
// block-buffered program writes them, so rotations cut lines in the middle; on SIGHUP it writes
// what it buffered into the old file and opens the path again. logrotate runs with its own
// configuration and state file. A line that logrotate itself lost (written between its copy and
// its truncation) is in no file and counts for neither side.
//
// Under copytruncate, the lines a follower lost are told apart: those the copy took last, written
// while the follower was behind (no follower of the path can have them), and those lost elsewhere
// (the follower's own fault).
//
// "--seconds N": how long the writer writes in each run (default 20; 10 at most where 199 of the
// 200 tabs follow quiet files); "--idle N": the quiet stretch (default 30); "--only NAME": one
// run (copytruncate, copytruncate_50k, rename, many_tabs, paused_copytruncate, paused_rename,
// kept_writing, many_rotated, noreopen, paused_shift, both_written, idle).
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
#include <optional>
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

// CreateQuick: what logrotate's create does (the file renamed, a new one made), done here, so that
// it can come every 50 ms; the renamed files are numbered up, none renamed again.
enum class Rotation { CopyTruncate, CreateHup, CreateKeepsWriting, CreateQuick };

struct Scenario {
    std::string name;     // of the figure
    Rotation rotation;
    int lines_per_second;  // of each writer
    std::chrono::milliseconds rotate_every;
    int tabs;             // the last `rotated` follow the rotated logs, the others quiet files
    int rotated = 1;      // logs, each with its writer and its tab
    size_t block = 4096;  // the writer's buffer
    int pause_ms = 0;     // the writer's pause every 700 ms
};

size_t g_cut_lines = 0;

// Lines a follower lacks that were the last a copy took before logrotate truncated the file: they
// were written while the follower was behind and went with the copy, which no follower of the path
// reads. A lost line elsewhere is the follower's own. `parts`: the copies, oldest first, then the
// file; a copy's last line may end in the part after it.
size_t lost_at_copy_ends(const std::vector<std::string>& parts, const nl::Tally& kept, const nl::Tally& follower) {
    size_t n = 0;
    for (size_t k = 0; k + 1 < parts.size(); ++k) {
        std::string c = parts[k];
        if (!c.empty() && c.back() != '\n') c += parts[k + 1].substr(0, parts[k + 1].find('\n'));
        size_t end = c.size();
        while (end > 0) {
            const size_t start = end >= 2 ? c.rfind('\n', end - 2) : std::string::npos;
            const size_t from = start == std::string::npos ? 0 : start + 1;
            const std::string_view line = std::string_view(c).substr(from, end - from - (c[end - 1] == '\n'));
            end = from;
            const std::optional<uint64_t> seq = nl::check_line(line);
            if (!seq || !kept.whole.contains(*seq)) continue;  // logrotate lost part of it
            if (follower.whole.contains(*seq)) break;
            ++n;
        }
    }
    return n;
}

// What `tail -F` printed of each file: with more than one file it puts "==> PATH <==" before
// what it prints of another file than the last, and a blank line before that header but the
// first; what it printed of a file between headers is the file's bytes as they came.
std::map<std::string, std::string> tail_by_file(const std::string& out, const std::vector<fs::path>& logs) {
    std::map<std::string, std::string> by_file;
    for (const fs::path& log : logs) by_file[log.string()];
    if (logs.size() == 1) {
        by_file[logs[0].string()] = out;
        return by_file;
    }
    std::string* into = nullptr;
    size_t at = 0;
    while (at < out.size()) {
        const size_t header = out.find("==> ", at);
        const size_t header_end = header == std::string::npos ? header : out.find(" <==\n", header);
        const bool is_header = header != std::string::npos && header_end != std::string::npos &&
                               (header == 0 || out[header - 1] == '\n') &&
                               by_file.contains(out.substr(header + 4, header_end - header - 4));
        if (!is_header) {
            const size_t next = header == std::string::npos ? out.size() : header + 1;
            if (into) into->append(out, at, next - at);
            at = next;
            continue;
        }
        // The "\n" before a header is tail's, not the file's (a piece of a line may come before it).
        const size_t own = header > 0 ? header - 1 : header;
        if (into && own > at) into->append(out, at, own - at);
        into = &by_file[out.substr(header + 4, header_end - header - 4)];
        at = header_end + 5;
    }
    return by_file;
}

void run(const Scenario& s, int seconds) {
    char tmpl[] = "/tmp/corvane-follow-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return;
    const fs::path dir = tmpl;
    const fs::path conf = dir / "logrotate.conf";
    const bool copytruncate = s.rotation == Rotation::CopyTruncate;
    std::vector<fs::path> logs;
    for (int f = 0; f < s.rotated; ++f) {
        logs.push_back(dir / (s.rotated == 1 ? std::string("app.log") : "app" + std::to_string(f) + ".log"));
        std::ofstream(logs.back()).flush();
    }
    std::printf("# %s: load %s\n", s.name.c_str(), load_average().c_str());

    // One `tail -F` for all the logs: one per log would take the user's inotify instances from
    // the process measured (and from everything else the user runs).
    std::vector<std::string> tail_args = {"tail", "-n", "+1", "-F"};
    for (const fs::path& log : logs) tail_args.push_back(log.string());
    const pid_t tail = spawn(tail_args, dir / "tail.out");
    if (tail < 0) {
        std::printf("# tail could not be started\n");
        return;
    }
    int rotations = 0;
    {
        Runtime rt;
        std::vector<LogStreamData> tabs;
        for (int i = 0; i + s.rotated < s.tabs; ++i) {
            const fs::path quiet = dir / ("quiet" + std::to_string(i) + ".log");
            std::ofstream(quiet) << "a quiet file\n";
            tabs.push_back(*get_file_log_stream_impl(rt, {}, [] {}, quiet.string(), ColumnSeparatorConfig::default_()));
        }
        const size_t first_rotated = tabs.size();
        for (const fs::path& log : logs)
            tabs.push_back(*get_file_log_stream_impl(rt, {}, [] {}, log.string(), ColumnSeparatorConfig::default_()));
        std::this_thread::sleep_for(s.tabs > 1 ? 3s : 300ms);  // every follower is at its (empty) file
        if (s.tabs > 1) std::printf("#   %d tabs, %d inotify instance(s) in the process\n", s.tabs, inotify_descriptors());

        std::vector<pid_t> writers;
        for (const fs::path& log : logs) {
            writers.push_back(spawn({CORVANE_LOG_WRITER, log.string(), std::to_string(s.lines_per_second),
                                     std::to_string(seconds), std::to_string(s.block), std::to_string(s.pause_ms)},
                                    dir / (log.stem().string() + ".writer.out")));
            if (writers.back() < 0) return;
        }
        {
            // logrotate looks for every old name up to its count: with 10000, 200 logs take it
            // seconds a run.
            std::ofstream c(conf);
            for (size_t f = 0; f < logs.size(); ++f)
                c << logs[f].string() << " {\n    " << (copytruncate ? "copytruncate" : "create")
                  << "\n    rotate " << (logs.size() > 1 ? 100 : 10000) << "\n    nocompress\n    missingok\n"
                  << (s.rotation == Rotation::CreateHup
                          ? "    postrotate\n        kill -HUP " + std::to_string(writers[f]) + "\n    endscript\n"
                          : "")
                  << "}\n";
        }
        std::atomic<bool> writing{true};
        LagSampler our_lag(logs[0], ::getpid()), tail_lag(logs[0], tail);
        std::thread sampler([&] {
            if (!copytruncate || s.rotated > 1) return;  // the file read is the one under the path only there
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
                if (s.rotation == Rotation::CreateQuick) {
                    std::error_code ec;
                    fs::rename(logs[0], logs[0].string() + "." + std::to_string(rotations + 1), ec);
                    const int fd = ::open(logs[0].c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                    if (fd >= 0) ::close(fd);
                    if (!ec) ++rotations;
                    continue;
                }
                if (run_timed({"logrotate", "-f", "-s", (dir / "state").string(), conf.string()}, dir / "logrotate.out") >= 0)
                    ++rotations;
            }
        });
        for (const pid_t w : writers) {
            int status = 0;
            ::waitpid(w, &status, 0);
        }
        writing = false;
        rotator.join();
        sampler.join();
        // All catch up (the tab reads an old file to its quiet end).
        std::this_thread::sleep_for(s.rotated > 1 ? 5s : 3s);
        ::kill(tail, SIGTERM);
        ::waitpid(tail, nullptr, 0);
        const std::map<std::string, std::string> tail_out = tail_by_file(slurp(dir / "tail.out"), logs);

        uint64_t written = 0;
        size_t kept_lines = 0, lost_ours = 0, lost_tail = 0, worst_ours = 0, worst_tail = 0, files_lost_ours = 0,
               files_lost_tail = 0, lost_ours_elsewhere = 0, lost_tail_elsewhere = 0;
        nl::Tally all_ours, all_tails;
        for (size_t f = 0; f < logs.size(); ++f) {
            const fs::path& log = logs[f];
            written += std::strtoull(slurp(dir / (log.stem().string() + ".writer.out")).c_str(), nullptr, 10);
            // What logrotate kept: the rotated files, oldest first, then the file; a line cut by a
            // copy is whole across the two.
            std::vector<std::string> parts;  // the copies, then the file
            for (int i = rotations + 5; i >= 1; --i) {
                const fs::path p = log.string() + "." + std::to_string(i);
                if (fs::exists(p)) parts.push_back(slurp(p));
            }
            parts.push_back(slurp(log));
            std::string kept;
            for (const std::string& part : parts) kept += part;
            nl::Tally files, ours, tails;
            files.add_bytes(kept);
            tails.add_bytes(tail_out.at(log.string()));
            {
                auto all = tabs[first_rotated + f].all_lines->read();
                for (size_t i = 0; i < all->size(); ++i) ours.add(all->line(i).content());
            }
            const size_t lo = ours.lost_of(files), lt = tails.lost_of(files);
            if (copytruncate) {
                lost_ours_elsewhere += lo - lost_at_copy_ends(parts, files, ours);
                lost_tail_elsewhere += lt - lost_at_copy_ends(parts, files, tails);
            }
            kept_lines += files.whole.size();
            lost_ours += lo;
            lost_tail += lt;
            worst_ours = std::max(worst_ours, lo);
            worst_tail = std::max(worst_tail, lt);
            files_lost_ours += lo > 0;
            files_lost_tail += lt > 0;
            all_ours.cut += ours.cut;
            all_ours.twice += ours.twice;
            all_tails.cut += tails.cut;
            all_tails.twice += tails.twice;
            all_ours.whole.merge(ours.whole);
            all_tails.whole.merge(tails.whole);
        }
        const double base = double(std::max<size_t>(kept_lines, 1));
        std::printf("#   %llu lines written in %d s by %zu writer(s), %d rotations; logrotate kept %zu (lost %lld)\n",
                    (unsigned long long)written, seconds, logs.size(), rotations, kept_lines,
                    (long long)written - (long long)kept_lines);
        std::printf("#   ours: %zu lost, %zu cut, %zu twice\n", lost_ours, all_ours.cut, all_ours.twice);
        std::printf("#   tail -F: %zu lost, %zu cut, %zu twice\n", lost_tail, all_tails.cut, all_tails.twice);
        if (copytruncate) {
            std::printf("#   lost but not at the end of a copy: ours %zu, tail -F %zu\n", lost_ours_elsewhere,
                        lost_tail_elsewhere);
        }
        if (logs.size() > 1) {
            std::printf("#   files with a line lost: ours %zu (most in one %zu), tail -F %zu (most in one %zu)\n",
                        files_lost_ours, worst_ours, files_lost_tail, worst_tail);
        }
        std::printf("figure %s %.3f\n", s.name.c_str(), 100.0 * double(lost_ours) / base);
        std::printf("figure %s_tail %.3f\n", s.name.c_str(), 100.0 * double(lost_tail) / base);
        if (copytruncate && logs.size() == 1) {
            std::printf("#   behind the writer: ours %s\n", our_lag.summary().c_str());
            std::printf("#   behind the writer: tail -F %s\n", tail_lag.summary().c_str());
        }
        std::printf("# %s: load at the end %s\n", s.name.c_str(), load_average().c_str());
        std::fflush(stdout);
        g_cut_lines += all_ours.cut + all_ours.twice;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// A followed file at rest: the whole process, its tab's reader and processing task included.
void idle(int idle_seconds) {
    char tmpl[] = "/tmp/corvane-follow-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return;
    // The log sits a folder down, as a pod's log does: the folder above the log's folder is
    // watched too, and /tmp's own traffic from other programs is not the follower's idle cost.
    const fs::path dir = tmpl;
    fs::create_directories(dir / "app");
    const fs::path quiet = dir / "app" / "quiet.log";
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


// The follower of its own process: follows PATH until SIGTERM, then writes the tab's lines to OUT
// and what the tab's status says after them, behind a line "--- status".
int follower(const std::string& path, const std::string& out) {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);  // before any thread starts: they all leave it to sigwait
    spdlog::set_level(spdlog::level::err);
    {
        Runtime rt;
        auto h = get_file_log_stream_impl(rt, {}, [] {}, path, ColumnSeparatorConfig::default_());
        if (!h) return 1;
        int sig = 0;
        sigwait(&term, &sig);
        std::ofstream o(out, std::ios::binary);
        {
            auto all = h->all_lines->read();
            for (size_t i = 0; i < all->size(); ++i) o << all->line(i).content() << '\n';
        }
        o << "--- status\n";
        for (const auto& e : h->stream_status->snapshot()) o << e.failure.value_or("") << '\n';
    }
    std::_Exit(0);  // the tab's memory is not worth giving back
}

// A shift rotation every 100 ms while both followers are stopped for 1 s twice.
void paused_shift(int seconds) {
    char tmpl[] = "/tmp/corvane-follow-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return;
    const fs::path dir = tmpl;
    const fs::path log = dir / "app.log";
    std::ofstream(log).flush();
    std::printf("# followed_paused_shift_lost_pct: load %s\n", load_average().c_str());
    const pid_t tail = spawn({"tail", "-n", "+1", "-F", log.string()}, dir / "tail.out");
    const pid_t ours = spawn({"/proc/self/exe", "--follower", log.string(), (dir / "ours.out").string()},
                             dir / "follower.log");
    if (tail < 0 || ours < 0) {
        std::printf("# the followers could not be started\n");
        return;
    }
    std::this_thread::sleep_for(1s);
    const pid_t writer = spawn({CORVANE_LOG_WRITER, log.string(), "10000", std::to_string(seconds), "4096", "0"},
                               dir / "writer.out");
    if (writer < 0) return;
    std::atomic<bool> writing{true};
    int rotations = 0;
    std::thread rotator([&] {
        auto name = [&](int k) { return fs::path(log.string() + "." + std::to_string(k)); };
        // The writer's first lines are there: it has set up its SIGHUP handler.
        std::error_code ec;
        while (writing.load() && fs::file_size(log, ec) == 0) std::this_thread::sleep_for(5ms);
        while (writing.load()) {
            std::this_thread::sleep_for(100ms);
            if (!writing.load()) break;
            std::error_code ec;
            for (int k = rotations; k >= 1; --k) fs::rename(name(k), name(k + 1), ec);
            fs::rename(log, name(1), ec);
            ::kill(writer, SIGHUP);
            ++rotations;
        }
    });
    std::thread stopper([&] {
        for (int i = 1; i <= 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(seconds * 1000 / 3));
            if (!writing.load()) break;
            ::kill(ours, SIGSTOP);
            ::kill(tail, SIGSTOP);
            std::this_thread::sleep_for(1s);
            ::kill(ours, SIGCONT);
            ::kill(tail, SIGCONT);
        }
    });
    ::waitpid(writer, nullptr, 0);
    writing = false;
    rotator.join();
    stopper.join();
    std::this_thread::sleep_for(3s);
    ::kill(tail, SIGTERM);
    ::kill(ours, SIGTERM);
    ::waitpid(tail, nullptr, 0);
    ::waitpid(ours, nullptr, 0);

    std::string kept;
    for (int k = rotations + 1; k >= 1; --k) {
        const fs::path p = log.string() + "." + std::to_string(k);
        if (fs::exists(p)) kept += slurp(p);
    }
    kept += slurp(log);
    nl::Tally files, tally_ours, tally_tail;
    files.add_bytes(kept);
    tally_tail.add_bytes(slurp(dir / "tail.out"));
    const std::string out = slurp(dir / "ours.out");
    const size_t status_at = out.find("--- status\n");
    tally_ours.add_bytes(out.substr(0, status_at));
    const std::string status = status_at == std::string::npos ? "(none)" : out.substr(status_at + 11);
    const double base = double(std::max<size_t>(files.whole.size(), 1));
    std::printf("#   %s lines written in %d s, %d rotations; the files hold %zu\n",
                slurp(dir / "writer.out").substr(0, slurp(dir / "writer.out").find('\n')).c_str(), seconds, rotations,
                files.whole.size());
    std::printf("#   ours: %zu lost, %zu cut, %zu twice; tab status: %s\n", tally_ours.lost_of(files), tally_ours.cut,
                tally_ours.twice, status.empty() ? "(nothing)\n" : status.c_str());
    std::printf("#   tail -F: %zu lost, %zu cut, %zu twice\n", tally_tail.lost_of(files), tally_tail.cut,
                tally_tail.twice);
    std::printf("figure followed_paused_shift_lost_pct %.3f\n", 100.0 * double(tally_ours.lost_of(files)) / base);
    std::printf("figure followed_paused_shift_lost_pct_tail %.3f\n", 100.0 * double(tally_tail.lost_of(files)) / base);
    std::fflush(stdout);
    g_cut_lines += tally_ours.cut + tally_ours.twice;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// The old file still written (every 5 ms, by a writer that never reopens) while a line is written
// to the new file now and then: how long until the new file's line shows, in the tab and in
// `tail -F`'s output.
void both_written() {
    char tmpl[] = "/tmp/corvane-follow-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return;
    const fs::path dir = tmpl;
    const fs::path log = dir / "app.log";
    std::printf("# followed_both_written_delay_ms: load %s\n", load_average().c_str());
    const int old_fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    const pid_t tail = spawn({"tail", "-n", "+1", "-F", log.string()}, dir / "tail.out");
    if (old_fd < 0 || tail < 0) return;
    double worst_ours = 0, worst_tail = 0;
    {
        Runtime rt;
        auto h = get_file_log_stream_impl(rt, {}, [] {}, log.string(), ColumnSeparatorConfig::default_());
        if (!h) return;
        std::atomic<bool> writing{true};
        std::thread old_writer([&] {
            for (uint64_t i = 0; writing.load(); ++i) {
                const std::string l = "old " + std::to_string(i) + "\n";
                (void)!::write(old_fd, l.data(), l.size());
                std::this_thread::sleep_for(5ms);
            }
        });
        std::this_thread::sleep_for(500ms);
        fs::rename(log, log.string() + ".1");
        const int new_fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        size_t seen = 0;
        for (int k = 0; k < 10; ++k) {
            std::this_thread::sleep_for(300ms);
            const std::string marker = "new marker " + std::to_string(k);
            const std::string l = marker + "\n";
            const auto t0 = Clock::now();
            (void)!::write(new_fd, l.data(), l.size());
            bool in_ours = false, in_tail = false;
            while ((!in_ours || !in_tail) && Clock::now() - t0 < 15s) {
                if (!in_ours) {
                    auto all = h->all_lines->read();
                    for (; seen < all->size() && !in_ours; ++seen) in_ours = all->line(seen).content() == marker;
                    if (in_ours) worst_ours = std::max(worst_ours, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                }
                if (!in_tail && slurp(dir / "tail.out").find(l) != std::string::npos) {
                    in_tail = true;
                    worst_tail = std::max(worst_tail, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                }
                std::this_thread::sleep_for(2ms);
            }
            if (!in_ours) worst_ours = std::max(worst_ours, 15000.0);
            if (!in_tail) worst_tail = std::max(worst_tail, 15000.0);
        }
        writing = false;
        old_writer.join();
        ::close(new_fd);
    }
    ::close(old_fd);
    ::kill(tail, SIGTERM);
    ::waitpid(tail, nullptr, 0);
    std::printf("figure followed_both_written_delay_ms %.1f\n", worst_ours);
    std::printf("figure followed_both_written_delay_ms_tail %.1f\n", worst_tail);
    std::fflush(stdout);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--follower") return follower(argv[2], argv[3]);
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
        {"followed_copytruncate_lost_pct", Rotation::CopyTruncate, 20'000, 500ms, 1},
        {"followed_copytruncate_lost_pct_50k", Rotation::CopyTruncate, 50'000, 700ms, 1},
        {"followed_rename_lost_pct", Rotation::CreateHup, 5'000, 300ms, 1},
        {"followed_many_tabs_lost_pct", Rotation::CopyTruncate, 5'000, 1000ms, 200},
        {"followed_paused_copytruncate_lost_pct", Rotation::CopyTruncate, 3'000, 400ms, 1, 1, 8192, 300},
        {"followed_paused_rename_lost_pct", Rotation::CreateHup, 3'000, 300ms, 1, 1, 8192, 300},
        {"followed_kept_writing_lost_pct", Rotation::CreateKeepsWriting, 3'000, 400ms, 1, 1, 4096, 300},
        {"followed_many_rotated_lost_pct", Rotation::CopyTruncate, 25, 1000ms, 200, 200},
        {"followed_noreopen_lost_pct", Rotation::CreateQuick, 5'000, 50ms, 1},
    };
    const std::map<std::string, std::string> short_names = {{"copytruncate", "followed_copytruncate_lost_pct"},
                                                            {"copytruncate_50k", "followed_copytruncate_lost_pct_50k"},
                                                            {"rename", "followed_rename_lost_pct"},
                                                            {"many_tabs", "followed_many_tabs_lost_pct"},
                                                            {"paused_copytruncate", "followed_paused_copytruncate_lost_pct"},
                                                            {"paused_rename", "followed_paused_rename_lost_pct"},
                                                            {"kept_writing", "followed_kept_writing_lost_pct"},
                                                            {"many_rotated", "followed_many_rotated_lost_pct"},
                                                            {"noreopen", "followed_noreopen_lost_pct"}};
    // First: the threads of a closed tab that still give back its memory must not count as idle.
    if (only.empty() || only == "idle") idle(idle_seconds);
    const auto wanted = short_names.find(only);
    bool any = false;
    for (const Scenario& s : scenarios) {
        if (!only.empty() && (wanted == short_names.end() || wanted->second != s.name)) continue;
        run(s, s.tabs > 1 && s.rotated == 1 ? std::min(seconds, 10) : seconds);
        any = true;
    }
    if (only.empty() || only == "paused_shift") {
        paused_shift(seconds);
        any = true;
    }
    if (only.empty() || only == "both_written") both_written();
    if (any) std::printf("figure followed_cut_lines %zu\n", g_cut_lines);
    return 0;
}
