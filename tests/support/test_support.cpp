/*
 * Implements the file and environment helpers. TempDir and test_home each create a unique
 * directory with mkdtemp, and TempDir removes its directory when destroyed. EnvVar saves a
 * variable and restores it afterward. make_file_modes_apply gives up the root capabilities that
 * bypass file modes, then proves that modes hold.
 */
#include "test_support.hpp"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvane::testing {

namespace fs = std::filesystem;

static fs::path make_temp_dir(const char* stem) {
    // mkdtemp fills in the six trailing X characters in place, so each call gets a new name under
    // the stem.
    std::string tmpl = (fs::temp_directory_path() / (std::string(stem) + "XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return fs::path(tmpl);
}

TempDir::TempDir() : path_(make_temp_dir("corvane-test-")) {}

TempDir::~TempDir() {
    std::error_code ec;
    // Errors are swallowed so that the destructor never throws.
    fs::remove_all(path_, ec);
}

EnvVar::EnvVar(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    // Whether the variable existed is remembered, so an unset variable ends unset again rather
    // than empty.
    if (const char* v = std::getenv(name_.c_str())) saved_ = v;
    if (value) ::setenv(name_.c_str(), value->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

EnvVar::~EnvVar() {
    if (saved_) ::setenv(name_.c_str(), saved_->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

void write_file(const fs::path& p, const std::string& content) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
    // The check after writing also catches a file that could not be opened.
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

// A missing or unreadable file yields empty text rather than an error.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

const fs::path& test_home() {
    // Created once, on the first call; test main removes it when the tests end.
    static const fs::path home = make_temp_dir("corvane-home-");
    return home;
}

std::string make_file_modes_apply() {
    size_t threads = 0;
    // /proc/self/task has one entry per thread of this process.
    for (const auto& e : fs::directory_iterator("/proc/self/task")) {
        (void)e;
        ++threads;
    }
    if (::geteuid() == 0) {
        if (threads != 1)
            return std::to_string(threads) + " threads exist, and capabilities are dropped only for the calling one";
        // Version 3 uses two 32-bit data words, and cap/32 picks the word: capability 2 lands in
        // word 0, bit 2. Only the effective set is cleared.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0) return std::string("capget: ") + std::strerror(errno);
        for (const unsigned cap : {unsigned(CAP_DAC_OVERRIDE), unsigned(CAP_DAC_READ_SEARCH)})
            data[cap / 32].effective &= ~(1u << (cap % 32));
        if (::syscall(SYS_capset, &header, data) != 0) return std::string("capset: ") + std::strerror(errno);
    }
    // The proof: a file nobody may read.
    TempDir dir;
    const fs::path probe = dir / "unreadable";
    write_file(probe, "x");
    fs::permissions(probe, fs::perms::none);
    const int fd = ::open(probe.c_str(), O_RDONLY | O_CLOEXEC);
    // A process that is not root skips the capability step and goes straight to this probe, which
    // must fail to open.
    if (fd >= 0) {
        ::close(fd);
        return "a file of mode 0 can still be read";
    }
    return {};
}

}  // namespace corvane::testing
