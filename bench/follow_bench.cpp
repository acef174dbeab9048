// A followed log under logrotate's copytruncate, against `tail -F` on the same path in the same run;
// then the cost of following a file at rest.
//
//   followed_copytruncate_lost_pct       lines the tab lost, over the lines logrotate kept (the
//                                        rotated copies and what the file holds at the end)
//   followed_copytruncate_lost_pct_tail  the same for `tail -F`
//   followed_cut_lines                   rows of the tab that are no whole line of what was written
//                                        (a piece of one, or two joined); goal 0
//   followed_idle_cpu_pct                CPU of the whole process (one file tab, the core alone)
//                                        over a quiet stretch, in percent of one core
//
// The writer writes 20,000 numbered lines a second through a 4 KiB buffer, as a block-buffered
// program does, so the copies cut lines in the middle; logrotate rotates the file every 500 ms
// with its own configuration and state file. A line that logrotate itself lost (written between
// its copy and its truncation) is in no file and counts for neither side.
// "--seconds N": how long the writer writes (default 20); "--idle N": the quiet stretch (default 30).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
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
#include <unordered_set>
#include <vector>

#include "bench_common.hpp"
#include "core/base/logging.hpp"
#include "core/sources/file_log_stream.hpp"

extern char** environ;

using namespace corvane;
using namespace corvane::bench;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kLinesPerSecond = 20'000;
constexpr size_t kWriteBlock = 4096;

uint32_t checksum(std::string_view s) {
    uint32_t h = 2166136261u;
    for (const char c : s) h = (h ^ uint8_t(c)) * 16777619u;
    return h;
}

// "seq=N len=L <filler> sum=XXXXXXXX": the line checks itself.
std::string make_line(uint64_t seq) {
    char head[64];
    const size_t fill = 40 + (seq * 2654435761u) % 120;
    std::snprintf(head, sizeof head, "seq=%010llu len=%03zu ", (unsigned long long)seq, fill);
    std::string line = head;
    for (size_t i = 0; i < fill; ++i) line.push_back(char('a' + (seq + i) % 26));
    char tail[32];
    std::snprintf(tail, sizeof tail, " sum=%08x", checksum(line));
    return line + tail;
}

// The line's number when it is one written whole, else none.
std::optional<uint64_t> check_line(std::string_view l) {
    const size_t sum = l.rfind(" sum=");
    if (!l.starts_with("seq=") || sum == std::string_view::npos || l.size() != sum + 13) return std::nullopt;
    char want[16];
    std::snprintf(want, sizeof want, "%08x", checksum(l.substr(0, sum)));
    if (l.substr(sum + 5) != want) return std::nullopt;
    return std::strtoull(std::string(l.substr(4, 10)).c_str(), nullptr, 10);
}

struct Tally {
    std::unordered_set<uint64_t> whole;
    size_t cut = 0;
    size_t twice = 0;
};

void tally(Tally& t, std::string_view line) {
    if (line.empty()) return;
    if (auto s = check_line(line)) {
        if (!t.whole.insert(*s).second) ++t.twice;
    } else {
        ++t.cut;
    }
}

void tally_bytes(Tally& t, const std::string& bytes) {
    size_t at = 0;
    for (size_t nl; (nl = bytes.find('\n', at)) != std::string::npos; at = nl + 1)
        tally(t, std::string_view(bytes).substr(at, nl - at));
    if (at < bytes.size()) tally(t, std::string_view(bytes).substr(at));
}

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

pid_t spawn(const std::vector<std::string>& args, const fs::path& out) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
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

}  // namespace

int main(int argc, char** argv) {
    int seconds = 20;
    int idle_seconds = 30;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--seconds") seconds = std::atoi(argv[++i]);
        if (std::string(argv[i]) == "--idle") idle_seconds = std::atoi(argv[++i]);
    }
    spdlog::set_level(spdlog::level::warn);
    char tmpl[] = "/tmp/corvane-follow-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return 1;
    const fs::path dir = tmpl;
    const fs::path log = dir / "app.log";
    const fs::path conf = dir / "logrotate.conf";
    std::ofstream(conf) << log.string() << " {\n    copytruncate\n    rotate 10000\n    nocompress\n    missingok\n}\n";
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return 1;

    const pid_t tail = spawn({"tail", "-n", "+1", "-F", log.string()}, dir / "tail.out");
    if (tail < 0) {
        std::printf("# tail could not be started\n");
        return 1;
    }
    int rotations = 0;
    uint64_t written = 0;
    {
        Runtime rt;
        auto h = get_file_log_stream_impl(rt, {}, [] {}, log.string(), ColumnSeparatorConfig::default_());
        if (!h) return 1;
        std::this_thread::sleep_for(300ms);  // both followers are at the (empty) file

        std::atomic<bool> writing{true};
        std::thread rotator([&] {
            while (writing.load()) {
                std::this_thread::sleep_for(500ms);
                if (!writing.load()) break;
                if (run_timed({"logrotate", "-f", "-s", (dir / "state").string(), conf.string()}, dir / "logrotate.out") >= 0)
                    ++rotations;
            }
        });
        // The writer: lines due by now go into the buffer; whole blocks of it are written.
        std::string buf;
        const auto t0 = Clock::now();
        const auto end = t0 + std::chrono::seconds(seconds);
        while (Clock::now() < end) {
            const double due = std::chrono::duration<double>(Clock::now() - t0).count() * kLinesPerSecond;
            while (double(written) < due) {
                buf += make_line(written++);
                buf += '\n';
            }
            size_t at = 0;
            while (buf.size() - at >= kWriteBlock) {
                if (::write(fd, buf.data() + at, kWriteBlock) != ssize_t(kWriteBlock)) return 1;
                at += kWriteBlock;
            }
            buf.erase(0, at);
            std::this_thread::sleep_for(1ms);
        }
        if (!buf.empty() && ::write(fd, buf.data(), buf.size()) != ssize_t(buf.size())) return 1;
        writing = false;
        rotator.join();
        std::this_thread::sleep_for(3s);  // both catch up (the tab shows a last line after its settle time)
        ::kill(tail, SIGTERM);
        ::waitpid(tail, nullptr, 0);

        // What logrotate kept: the copies, oldest first, then the file; a line cut by a copy is
        // whole across the two.
        std::string kept;
        for (int i = rotations + 5; i >= 1; --i) {
            const fs::path p = log.string() + "." + std::to_string(i);
            if (fs::exists(p)) kept += slurp(p);
        }
        kept += slurp(log);
        Tally files, ours, tails;
        tally_bytes(files, kept);
        tally_bytes(tails, slurp(dir / "tail.out"));
        {
            auto all = h->all_lines->read();
            for (size_t i = 0; i < all->size(); ++i) tally(ours, all->line(i).content());
        }
        size_t lost_ours = 0, lost_tail = 0;
        for (const uint64_t s : files.whole) {
            lost_ours += !ours.whole.contains(s);
            lost_tail += !tails.whole.contains(s);
        }
        const double base = double(std::max<size_t>(files.whole.size(), 1));
        std::printf("# %llu lines written in %d s, %d rotations; logrotate kept %zu (lost %llu)\n",
                    (unsigned long long)written, seconds, rotations, files.whole.size(),
                    (unsigned long long)(written - files.whole.size()));
        std::printf("# ours: %zu whole, %zu lost, %zu cut, %zu twice\n", ours.whole.size(), lost_ours, ours.cut, ours.twice);
        std::printf("# tail -F: %zu whole, %zu lost, %zu cut, %zu twice\n", tails.whole.size(), lost_tail, tails.cut,
                    tails.twice);
        std::printf("figure followed_copytruncate_lost_pct %.3f\n", 100.0 * double(lost_ours) / base);
        std::printf("figure followed_copytruncate_lost_pct_tail %.3f\n", 100.0 * double(lost_tail) / base);
        std::printf("figure followed_cut_lines %zu\n", ours.cut + ours.twice);
        std::printf("# followed_cut_lines of tail -F: %zu\n", tails.cut + tails.twice);
        std::fflush(stdout);
    }
    ::close(fd);

    // A followed file at rest: the whole process, its tab's reader and processing task included.
    {
        const fs::path quiet = dir / "quiet.log";
        std::string lines;
        for (int i = 0; i < 1000; ++i) lines += make_line(uint64_t(i)) + "\n";
        std::ofstream(quiet) << lines;
        Runtime rt;
        auto h = get_file_log_stream_impl(rt, {}, [] {}, quiet.string(), ColumnSeparatorConfig::default_());
        if (!h) return 1;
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
            // Where it waits tells the tasks apart: the file's reader in poll, the processing task on a futex.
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
    return 0;
}
