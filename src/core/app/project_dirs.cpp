/*
 * Resolves per-user paths in a chain: HOME or the password database, then the data directory
 * (XDG_DATA_HOME if absolute), then its "logs"; a missing step gives none.
 */
#include "core/app/project_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace corvane::project_dirs {

std::optional<std::filesystem::path> home_dir() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::filesystem::path(home);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the size is indeterminate, and 16384 bytes are used then; a buffer
    // too small makes getpwuid_r fail and home_dir give none.
    std::vector<char> buf(size > 0 ? size_t(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && *found->pw_dir != '\0') {
        return std::filesystem::path(found->pw_dir);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> data_dir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr) {
        std::filesystem::path p(xdg);
        if (p.is_absolute()) return p / kAppName;
    }
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / ".local" / "share" / kAppName;
}

std::optional<std::filesystem::path> log_dir() {
    auto d = data_dir();
    if (!d) return std::nullopt;
    return *d / "logs";
}

}  // namespace corvane::project_dirs
