#include "core/base/atomic_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace corvane {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int e) { return std::strerror(e); }

// The names mkostemp gives the temporary files of `file`: "." + its name + ".tmp-" + six letters
// or digits.
bool is_temporary_of(std::string_view name, std::string_view file) {
    constexpr std::string_view kInfix = ".tmp-";
    constexpr size_t kRandom = 6;
    if (name.size() != 1 + file.size() + kInfix.size() + kRandom || name[0] != '.') return false;
    name.remove_prefix(1);
    if (!name.starts_with(file)) return false;
    name.remove_prefix(file.size());
    if (!name.starts_with(kInfix)) return false;
    name.remove_prefix(kInfix.size());
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

}  // namespace

bool hold_temporary(int fd, const fs::path& path) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Taken: a removal of leftovers holds it and is removing it.
        if (errno == EWOULDBLOCK) return false;
        return true;  // no locks here: nothing can tell it from a leftover, and nothing removes it
    }
    // A removal may have taken it, removed it and let go before the lock was had.
    struct stat mine {}, named {};
    if (::fstat(fd, &mine) != 0 || mine.st_nlink == 0) return false;
    return ::lstat(path.c_str(), &named) == 0 && named.st_dev == mine.st_dev && named.st_ino == mine.st_ino;
}

size_t remove_leftover_temporaries(const fs::path& dir, const std::function<bool(std::string_view)>& is_leftover) {
    size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!is_leftover(name)) continue;
        const fs::path& p = it->path();
        // Without following a link, and without waiting on a pipe that happens to bear the name.
        const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {}, named {};
        // A writer that holds it is still writing; one whose lock cannot be had is let be.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(p.c_str(), &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino &&
            ::unlink(p.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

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
    // The file replaced keeps its owner, unless the caller names one.
    struct stat old {};
    if (!owner && ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) owner = std::pair{old.st_uid, old.st_gid};
    const std::string file_name = path.filename().string();
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmp = (dir / ("." + file_name + ".tmp-XXXXXX")).string();
        fd = ::mkostemp(tmp.data(), O_CLOEXEC);
        if (fd < 0)
            return fail(fmt::format("cannot create a temporary file in {}: {}", dir.string(), errno_text(errno)));
        if (!hold_temporary(fd, tmp)) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) return fail(fmt::format("cannot create a temporary file in {}: it was taken each time", dir.string()));
    auto cleanup = [&](std::string what) {
        ::unlink(tmp.c_str());
        ::close(fd);
        return fail(fmt::format("cannot write {}: {}", path.string(), what));
    };
    if (::fchmod(fd, mode_t(mode)) != 0) return cleanup(errno_text(errno));
    if (owner && (owner->first != ::geteuid() || owner->second != ::getegid()) &&
        ::fchown(fd, owner->first, owner->second) != 0) {
        // Only possible for the owner's own group or as root; the writer stays the owner otherwise.
    }
    // The mode again: a change of owner may have cleared its set-id bits.
    if (owner) (void)::fchmod(fd, mode_t(mode));
    if (auto w = write_all(fd, content); !w) return cleanup(w.error().message);
    if (::fsync(fd) != 0) return cleanup(errno_text(errno));
    // Renamed while still held, so that no removal of leftovers takes it for one.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        ::close(fd);
        return fail(fmt::format("cannot replace {}: {}", path.string(), errno_text(e)));
    }
    ::close(fd);  // flushed already: the file is in place
    // The rename itself must reach the disk, or a crash could bring the old file back.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    remove_leftover_temporaries(dir, [&](std::string_view name) { return is_temporary_of(name, file_name); });
    return {};
}

}  // namespace corvane
