// A 1 GiB log file through a file tab's pipeline, against a terminal log viewer and grep on the
// same file in the same run.
//
//   file_vs_lnav_ratio         our time until the tab's store holds every line (3 live searches),
//                              divided by `lnav -n -q -c ':goto 100%'` on the same file
//   file_vs_grep_ratio         the same divided by `grep -c -E` of one of the searches (the floor)
//   file_line_overhead_bytes   resident bytes per stored line beyond its text, after that load
//                              (the lines that match a search carry their match ranges too)
//   saved_file_vs_plain_ratio  the same lines as a saved file (header; timestamp and content
//                              columns split per line) against the plain file
//
// The files (about 8.6 million lines of about 125 bytes with ISO timestamps) are made once in
// $CORVANE_BENCH_DIR, else <temp dir>/corvane-bench, and reused by later runs. "--no-saved" skips
// the saved variant (another 1 GiB).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.hpp"
#include "core/sources/file_log_stream.hpp"
#include "core/base/logging.hpp"
#include "core/sources/saved_file_metadata.hpp"

using namespace corvane;
using namespace corvane::bench;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kTargetBytes = uint64_t(1) << 30;
const std::vector<std::string> kPatterns = {"error|fatal", R"(user=4[0-9]{2}\b)", R"(timeout after \d+ms)"};

struct BenchFile {
    fs::path path;
    size_t lines = 0;
    uint64_t text_bytes = 0;  // what the store keeps of the lines: their content
};

// Line k: an ISO timestamp (plain: "2024-05-01T10:00:00.123456Z", saved: "2024-05-01
// 10:00:00.123456 UTC" and the separator), then the message. Returns the message's offset.
size_t format_line(char* out, size_t cap, uint64_t k, bool saved) {
    static const char* const kPaths[] = {"/api/v1/items", "/api/v1/orders", "/healthz", "/api/v2/users", "/metrics"};
    const uint64_t us = k * 997;  // about a millisecond apart
    const unsigned long long s = us / 1'000'000 % 60, m = us / 60'000'000 % 60, h = us / 3'600'000'000 % 24;
    const unsigned long long frac = us % 1'000'000;
    int n = saved ? std::snprintf(out, cap, "2024-05-01 %02llu:%02llu:%02llu.%06llu UTC    ", h, m, s, frac)
                  : std::snprintf(out, cap, "2024-05-01T%02llu:%02llu:%02llu.%06lluZ ", h, m, s, frac);
    const size_t head = size_t(n);
    const uint64_t r = (k * 2654435761u) ^ (k >> 7);
    if (r % 50 == 0) {
        n += std::snprintf(out + n, cap - n,
                           "level=error msg=\"upstream timeout after %llums\" path=%s user=%llu trace=%016llx",
                           (unsigned long long)(r % 9000 + 1000), kPaths[r % 5], (unsigned long long)(r % 1000),
                           (unsigned long long)(r * 0x9E3779B97F4A7C15ull));
    } else {
        n += std::snprintf(out + n, cap - n,
                           "level=%s msg=\"request handled\" method=GET path=%s/%llu status=%d latency=%llums user=%llu",
                           r % 10 == 0 ? "warn" : "info", kPaths[r % 5], (unsigned long long)(r % 100000),
                           r % 17 == 0 ? 404 : 200, (unsigned long long)(r % 500), (unsigned long long)(r % 1000));
    }
    out[n++] = '\n';
    out[n] = '\0';
    return head;
}

// Makes the file unless a complete one from an earlier run is there ("<file>.lines" is written
// last and holds the line count and text bytes).
BenchFile ensure_file(const fs::path& dir, bool saved, size_t lines_wanted) {
    BenchFile f;
    f.path = dir / (saved ? "file_bench_saved.log" : "file_bench_plain.log");
    const fs::path meta = f.path.string() + ".lines";
    if (fs::exists(f.path) && fs::exists(meta)) {
        std::ifstream in(meta);
        if (in >> f.lines >> f.text_bytes && f.lines > 0) return f;
    }
    GeneratedFile file(f.path, "file_bench");
    std::FILE* out = file.out();
    uint64_t bytes = 0;
    if (saved) {
        LogFileMetadata m;
        m.columns = {SavedColumnMetadata{"Time", LogColumn::Timestamp(), true, false, true},
                     SavedColumnMetadata{"Content", LogColumn::Content(), true, false, true}};
        m.column_separator = ColumnSeparatorConfig::default_();
        const std::string header = std::string(saved_file_metadata::kHeaderMarker) + "\n" +
                                   *saved_file_metadata::encode_header_line(m) + "\n" +
                                   std::string(saved_file_metadata::kEndMarker) + "\n";
        std::fwrite(header.data(), 1, header.size(), out);
        bytes += header.size();
    }
    char line[512];
    for (uint64_t k = 0; lines_wanted ? f.lines < lines_wanted : bytes < kTargetBytes; ++k) {
        const size_t head = format_line(line, sizeof line, k, saved);
        const size_t len = std::strlen(line);
        std::fwrite(line, 1, len, out);
        bytes += len;
        f.text_bytes += saved ? len - 1 - head : len - 1;
        ++f.lines;
    }
    file.finish();
    std::ofstream(meta) << f.lines << " " << f.text_bytes << "\n";
    return f;
}

// CPU seconds (user, system) per thread name so far, for looking into where a load's time went.
void print_thread_times() {
    std::map<std::string, std::pair<double, double>> by_name;
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const auto& e : fs::directory_iterator("/proc/self/task")) {
        std::ifstream f(e.path() / "stat");
        std::string line;
        std::getline(f, line);
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        std::vector<std::string> fields;
        while (rest >> field) fields.push_back(field);
        if (fields.size() < 13) continue;
        auto& t = by_name[name];
        t.first += std::stod(fields[11]) / tick;
        t.second += std::stod(fields[12]) / tick;
    }
    for (const auto& [name, t] : by_name) std::printf("#   cpu %-16s user %.2f s, system %.2f s\n", name.c_str(), t.first, t.second);
}

struct Load {
    double seconds = 0;
    double overhead_per_line = 0;
};

// Opens the file in a tab with the three searches and waits until the store holds every line.
Load load(Runtime& rt, const BenchFile& f, size_t searches) {
    std::vector<SavedSearch> saved;
    for (size_t i = 0; i < searches && i < kPatterns.size(); ++i) {
        saved.push_back(SavedSearch{Uuid::new_v4(), kPatterns[i], *Regex::compile(kPatterns[i]), Color32::rgb(1, 1, 1)});
    }
    const size_t rss0 = resident_bytes();
    const auto t0 = Clock::now();
    auto h = get_file_log_stream_impl(rt, saved, [] {}, f.path.string(), ColumnSeparatorConfig::default_());
    if (!h) std::exit(1);
    for (;;) {
        const size_t n = h->all_lines->read()->size();
        if (n >= f.lines) break;
        std::this_thread::sleep_for(2ms);
    }
    Load r;
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::this_thread::sleep_for(300ms);  // the tasks go idle
    r.overhead_per_line = (double(resident_bytes()) - double(rss0) - double(f.text_bytes)) / double(f.lines);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    bool with_saved = true;
    int repeat = 0;
    bool debug = false;
    size_t repeat_searches = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--no-saved") with_saved = false;
        if (std::string(argv[i]) == "--repeat" && i + 1 < argc) repeat = std::atoi(argv[++i]);
        if (std::string(argv[i]) == "--debug") {
            spdlog::set_level(spdlog::level::debug);
            debug = true;
        }
        if (std::string(argv[i]) == "--searches" && i + 1 < argc) repeat_searches = size_t(std::atoi(argv[++i]));
    }
    const fs::path dir = bench_dir();
    const BenchFile plain = ensure_file(dir, false, 0);
    std::printf("# %s: %zu lines, %.0f MiB\n", plain.path.c_str(), plain.lines,
                double(fs::file_size(plain.path)) / (1 << 20));
    std::fflush(stdout);

    // Read once, so every contender starts with the file in the page cache.
    if (run_timed({"cat", plain.path.string()}, "/dev/null") < 0) return 1;

    Runtime rt;
    if (repeat > 0) {
        // For looking into one part: the load alone, several times ("--searches N": with N searches).
        for (int i = 0; i < repeat; ++i) {
            const Load l = load(rt, plain, repeat_searches);
            std::printf("# load %d: %.2f s, %.1f bytes per line\n", i, l.seconds, l.overhead_per_line);
            if (debug) print_thread_times();
            std::fflush(stdout);
        }
        return 0;
    }
    const Load ours = load(rt, plain, 3);
    std::printf("# ours: %.2f s (%.0f lines/s)\n", ours.seconds, double(plain.lines) / ours.seconds);
    std::fflush(stdout);
    const Load bare = load(rt, plain, 0);
    std::printf("# ours without searches: %.2f s\n", bare.seconds);

    const fs::path lnav_home = dir / "lnav-home";
    fs::create_directories(lnav_home);
    const fs::path out = dir / "command.out";
    const double lnav = run_timed({"lnav", "-n", "-q", "-c", ":goto 100%", plain.path.string()}, out,
                                  {"HOME=" + lnav_home.string(), "XDG_CONFIG_HOME=" + (lnav_home / ".config").string()});
    const double grep = run_timed({"grep", "-c", "-E", kPatterns[0], plain.path.string()}, out);
    if (lnav > 0) std::printf("# lnav: %.2f s\n", lnav);
    if (grep > 0) std::printf("# grep -c: %.2f s\n", grep);
    if (lnav > 0) {
        std::printf("figure file_vs_lnav_ratio %.2f\n", ours.seconds / lnav);
    } else {
        std::printf("# lnav did not run (scripts/install-deps.sh installs it)\n");
    }
    if (grep > 0) std::printf("figure file_vs_grep_ratio %.2f\n", ours.seconds / grep);
    std::printf("figure file_line_overhead_bytes %.1f\n", ours.overhead_per_line);
    std::fflush(stdout);

    if (with_saved) {
        // Both with the allocator warmed up by the loads before.
        const BenchFile saved = ensure_file(dir, true, plain.lines);
        if (run_timed({"cat", saved.path.string()}, "/dev/null") < 0) return 1;
        const Load s = load(rt, saved, 3);
        const Load p = load(rt, plain, 3);
        std::printf("# saved file: %.2f s, plain file again: %.2f s\n", s.seconds, p.seconds);
        std::printf("figure saved_file_vs_plain_ratio %.2f\n", s.seconds / p.seconds);
    }
    return 0;
}
