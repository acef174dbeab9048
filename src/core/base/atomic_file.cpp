#include "core/base/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace corvane {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int e) { return std::strerror(e); }

}  // namespace

Result<void> write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno_text(errno));
        }
        data.remove_prefix(size_t(n));
    }
    return {};
}

Result<LinkTarget> follow_links(const fs::path& path) {
    LinkTarget t{path, false, false};
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st {};
        if (::lstat(t.path.c_str(), &st) != 0) {
            // The file itself is left to the caller, which says why it cannot be read.
            if (errno == ENOENT || errno == ENOTDIR || !t.linked) return t;
            return fail(fmt::format("{}: {}", t.path.string(), errno_text(errno)));
        }
        if (!S_ISLNK(st.st_mode)) {
            t.exists = true;
            return t;
        }
        std::error_code ec;
        fs::path to = fs::read_symlink(t.path, ec);
        if (ec) return fail(fmt::format("{}: {}", t.path.string(), ec.message()));
        t.path = to.is_absolute() ? to : t.path.parent_path() / to;
        t.linked = true;
    }
    return fail(fmt::format("{}: {}", path.string(), errno_text(ELOOP)));
}

Result<void> write_file_atomically(const fs::path& link, std::string_view content, unsigned mode,
                                   std::optional<std::pair<uid_t, gid_t>> owner) {
    Result<LinkTarget> target = follow_links(link);
    if (!target) return fail(fmt::format("cannot write {}: {}", link.string(), target.error().message));
    const fs::path& path = target->path;
    fs::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    std::error_code ec;
    if (!target->linked) {
        fs::create_directories(dir, ec);
        if (ec) return fail(fmt::format("cannot create {}: {}", dir.string(), ec.message()));
    } else if (!fs::is_directory(dir, ec)) {
        return fail(fmt::format("cannot write {}: it is a symbolic link to {}, whose folder {} does not exist",
                                link.string(), path.string(), dir.string()));
    }
    std::string tmp = (dir / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return fail(fmt::format("cannot create a temporary file in {}: {}", dir.string(), errno_text(errno)));
    auto cleanup = [&](std::string what) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return fail(fmt::format("cannot write {}: {}", path.string(), what));
    };
    if (::fchmod(fd, mode_t(mode)) != 0) return cleanup(errno_text(errno));
    if (owner && ::fchown(fd, owner->first, owner->second) != 0) {
        // Only possible for the owner's own group or as root; the writer stays the owner otherwise.
    }
    if (auto w = write_all(fd, content); !w) return cleanup(w.error().message);
    if (::fsync(fd) != 0) return cleanup(errno_text(errno));
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return fail(fmt::format("cannot write {}: {}", path.string(), errno_text(e)));
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return fail(fmt::format("cannot replace {}: {}", path.string(), errno_text(e)));
    }
    // The rename itself must reach the disk, or a crash could bring the old file back.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

}  // namespace corvane
