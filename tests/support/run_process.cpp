/*
 * Runs a child program without a shell and collects its output. run_process gives the child an
 * empty stdin and two pipes for stdout and stderr, drains both until each closes or the deadline
 * passes, then reaps the child. find_on_path searches the PATH directories for an executable.
 */
#include "run_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

extern char** environ;

namespace corvane::testing {

ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          std::chrono::milliseconds timeout) {
    ProcessResult r;
    int out[2], err[2];
    // If either pipe cannot be made, the default result comes back: exit_code -1 and no output.
    if (::pipe2(out, O_CLOEXEC) != 0) return r;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return r;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // dup2 clears close-on-exec on the new descriptors 1 and 2, so the child keeps only those
    // copies of the pipes.
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    std::vector<std::string> env_s;
    for (char** p = environ; p && *p; ++p) env_s.emplace_back(*p);
    // Extra entries are appended after the inherited environment rather than replacing it.
    env_s.insert(env_s.end(), env.begin(), env.end());
    // Copies are needed because the spawn call takes non-const char pointers. argv must not be
    // empty, since a[0] names the program.
    std::vector<std::string> argv_s = argv;
    std::vector<char*> a, e;
    for (auto& s : argv_s) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : env_s) e.push_back(s.data());
    e.push_back(nullptr);
    pid_t pid;
    int rc = ::posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
        ::close(out[0]);
        ::close(err[0]);
        // posix_spawnp returns an error number rather than setting errno; its text goes to err,
        // and exit_code stays -1.
        r.err = std::strerror(rc);
        return r;
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    bool killed = false;
    char buf[4096];
    while (open > 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        // The 100 ms poll timeout means the deadline is checked about that often even while the
        // child is silent.
        if (::poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            // A read of zero, or an error, closes that stream; the loop ends once both streams
            // have closed.
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? r.out : r.err).append(buf, size_t(n));
            }
        }
    }
    for (auto& f : fds) {
        if (f.fd >= 0) ::close(f.fd);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A kill or a death by signal gives -1, while exit(3) gives 3.
    r.exit_code = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    // Used only when PATH is unset.
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        // Empty entries, from a leading or doubled colon, are skipped rather than taken as the
        // current directory.
        if (dir.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

}  // namespace corvane::testing
