// The files of the tab soak (tab_soak_bench, and window_soak in the real window): 50 small files
// of 100 application lines and one of 400,000, made once in bench_dir()/tab-soak and reused.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_common.hpp"

namespace corvane::bench::tab_soak {

// Fifty small files, one per tab; tab_soak_bench opens them all at once each round and divides the
// growth of resident memory by this count.
inline constexpr int kSmallTabs = 50;
inline constexpr size_t kSmallLines = 100;
inline constexpr size_t kBigLines = 400'000;

inline constexpr double kMiB = 1024.0 * 1024.0;

inline double rss_mb() { return double(resident_bytes()) / kMiB; }

// An application's line: time, level, thread, logger, message and a few key=value pairs.
inline std::string app_line(size_t i) {
    // Since 7 % 6 is 1, i * 7 % 6 steps through all six entries in turn, so three lines in six are
    // INFO and one each is DEBUG, WARN and ERROR.
    static const char* const kLevels[] = {"INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR"};
    static const char* const kThreads[] = {"http-nio-8080-exec-3", "scheduler-1", "kafka-consumer-2", "main"};
    static const char* const kLoggers[] = {"c.e.shop.OrderService", "c.e.shop.PaymentClient", "c.e.auth.TokenVerifier"};
    static const char* const kMessages[] = {"order placed", "payment authorised", "cache miss, loading from store",
                                            "request completed", "retrying upstream call"};
    static const char* const kUsers[] = {"alice", "bob", "carol", "dave", "erin", "frank"};
    const size_t ms = i * 37;
    char buf[320];
    std::snprintf(buf, sizeof buf,
                  "2024-05-01T%02zu:%02zu:%02zu.%03zuZ %s [%s] %s - %s user=%s orderId=%zu durationMs=%zu\n",
                  (ms / 3'600'000) % 24, (ms / 60'000) % 60, (ms / 1000) % 60, ms % 1000, kLevels[i * 7 % 6],
                  kThreads[i * 3 % 4], kLoggers[i % 3], kMessages[i * 11 % 5], kUsers[i * 5 % 6],
                  100000 + i * 7919 % 900000, i * 13 % 997);
    return buf;
}

inline std::filesystem::path make_file(const std::string& name, size_t lines, const char* who) {
    const std::filesystem::path p = bench_dir() / "tab-soak" / name;
    // A file already there is returned as it is, whatever its line count, so files made with other
    // counts are kept until removed.
    if (std::filesystem::exists(p)) return p;
    GeneratedFile f(p, who);
    for (size_t i = 0; i < lines; ++i) std::fputs(app_line(i).c_str(), f.out());
    f.finish();
    return p;
}

struct Files {
    std::vector<std::filesystem::path> small;
    std::filesystem::path big;
};

inline Files make_files(const char* who) {
    Files f;
    for (int i = 0; i < kSmallTabs; ++i) f.small.push_back(make_file("small-" + std::to_string(i) + ".log", kSmallLines, who));
    f.big = make_file("big-400k.log", kBigLines, who);
    return f;
}

}  // namespace corvane::bench::tab_soak
