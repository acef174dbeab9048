// A program that logs as a service does, for the runs that follow a rotating log: writes numbered,
// self-checking lines (numbered_lines.hpp) to a path at a steady rate, through a buffer of a given
// size as a block-buffered program does (0: each line as it comes), and opens the path again on
// SIGHUP, writing what it buffered into the old file first, as a close does. Ends after the given
// seconds or on SIGTERM, writing what is buffered; prints the number of lines written. With
// PAUSE_MS, it stops writing for that long every 700 ms (a program busy elsewhere, a buffer not
// full) and then writes what came due meanwhile at once.
//
//   log_writer PATH LINES_PER_SECOND SECONDS [BUFFER_BYTES [PAUSE_MS]]
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "numbered_lines.hpp"

namespace {

volatile sig_atomic_t g_reopen = 0;
volatile sig_atomic_t g_stop = 0;

int open_log(const char* path) { return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644); }

bool write_all(int fd, const std::string& s, size_t n) {
    for (size_t at = 0; at < n;) {
        const ssize_t w = ::write(fd, s.data() + at, n - at);
        if (w < 0) return false;
        at += size_t(w);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PATH LINES_PER_SECOND SECONDS [BUFFER_BYTES [PAUSE_MS]]\n", argv[0]);
        return 2;
    }
    const char* path = argv[1];
    const double rate = std::atof(argv[2]);
    const double seconds = std::atof(argv[3]);
    const size_t block = argc > 4 ? size_t(std::atol(argv[4])) : 0;
    const auto pause = std::chrono::milliseconds(argc > 5 ? std::atol(argv[5]) : 0);
    struct sigaction sa{};
    sa.sa_handler = [](int) { g_reopen = 1; };
    sigaction(SIGHUP, &sa, nullptr);
    sa.sa_handler = [](int) { g_stop = 1; };
    sigaction(SIGTERM, &sa, nullptr);

    int fd = open_log(path);
    if (fd < 0) return 1;
    std::string buf;
    uint64_t written = 0;
    const auto t0 = std::chrono::steady_clock::now();
    auto next_pause = t0 + std::chrono::milliseconds(700);
    for (;;) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const bool last = g_stop || elapsed >= seconds;
        const double due = std::min(elapsed, seconds) * rate;
        while (double(written) < due) {
            buf += corvane::numbered_lines::make_line(written++);
            buf += '\n';
        }
        const bool reopen = g_reopen != 0;
        if (last || reopen || block == 0) {
            if (!write_all(fd, buf, buf.size())) return 1;
            buf.clear();
        } else {
            const size_t whole = buf.size() - buf.size() % block;
            if (whole > 0 && !write_all(fd, buf, whole)) return 1;
            buf.erase(0, whole);
        }
        if (last) break;
        if (reopen) {
            g_reopen = 0;
            ::close(fd);
            fd = open_log(path);
            if (fd < 0) return 1;
        }
        if (pause.count() > 0 && std::chrono::steady_clock::now() >= next_pause) {
            std::this_thread::sleep_for(pause);
            next_pause = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(fd);
    std::printf("%llu\n", (unsigned long long)written);
    return 0;
}
