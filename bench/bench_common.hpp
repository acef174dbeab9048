// What the benchmarks that time whole commands and measure the resident set share: where their
// files live and how they are written, the process's resident bytes, and a command timed with its
// output kept.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace corvane::bench {

// $CORVANE_BENCH_DIR, else <temp dir>/corvane-bench: generated files are made once and reused.
inline std::filesystem::path bench_dir() {
    if (const char* d = std::getenv("CORVANE_BENCH_DIR"); d != nullptr && *d != '\0') return d;
    return std::filesystem::temp_directory_path() / "corvane-bench";
}

inline size_t resident_bytes() {
    std::ifstream f("/proc/self/statm");
    size_t total = 0, resident = 0;
    f >> total >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

inline double median_of(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs a command with its output going to `out` (not /dev/null: grep stops at the first match
// when it writes there); seconds it took, or a negative value on failure. `extra_env` entries
// ("NAME=value") replace the variables of the same name.
inline double run_timed(const std::vector<std::string>& args, const std::filesystem::path& out,
                        const std::vector<std::string>& extra_env = {}) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env_store = extra_env;
    std::vector<char*> envp;
    for (auto& e : env_store) envp.push_back(e.data());
    for (char** e = environ; *e != nullptr; ++e) {
        bool replaced = false;
        for (const auto& x : extra_env) {
            if (std::string_view(*e).starts_with(x.substr(0, x.find('=') + 1))) replaced = true;
        }
        if (!replaced) envp.push_back(*e);
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid;
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // grep -c exits 1 when nothing matched, which still timed the whole scan.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return -1;
    return s;
}

// A generated file written under a temporary name and put in place once complete, so that an
// interrupted run leaves no half file to be reused. Any failure ends the program.
class GeneratedFile {
public:
    GeneratedFile(std::filesystem::path path, const char* who)
        : path_(std::move(path)), tmp_(path_.string() + ".tmp"), who_(who) {
        std::filesystem::create_directories(path_.parent_path());
        out_ = std::fopen(tmp_.c_str(), "wb");
        if (out_ == nullptr) fail();
        std::setvbuf(out_, nullptr, _IOFBF, 1 << 20);
    }
    GeneratedFile(const GeneratedFile&) = delete;
    GeneratedFile& operator=(const GeneratedFile&) = delete;

    std::FILE* out() { return out_; }
    void finish() {
        if (std::fclose(out_) != 0) fail();
        out_ = nullptr;
        std::filesystem::rename(tmp_, path_);
    }

private:
    [[noreturn]] void fail() {
        std::fprintf(stderr, "%s: cannot write the test file %s: %s\n", who_, tmp_.c_str(), std::strerror(errno));
        std::exit(1);
    }

    std::filesystem::path path_, tmp_;
    const char* who_;
    std::FILE* out_ = nullptr;
};

// The first number in a file (what `grep -c` wrote), or -1.
inline long long number_in(const std::filesystem::path& p) {
    std::ifstream f(p);
    long long n = -1;
    f >> n;
    return n;
}

}  // namespace corvane::bench
