#include "core/sources/held_files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/base/logging.hpp"
#include "core/sources/file_watch.hpp"

namespace corvane {

namespace {

// The reason a file of `mode` is not followed; empty for a regular file or a pipe.
std::string_view refused_kind(mode_t mode) {
    // A device reads for ever (/dev/zero) or has effects when opened; a socket cannot be opened.
    if (S_ISREG(mode) || S_ISFIFO(mode)) return {};
    if (S_ISDIR(mode)) return "Is a directory";
    if (S_ISCHR(mode)) return "Is a character device; only files and pipes can be followed";
    if (S_ISBLK(mode)) return "Is a block device; only files and pipes can be followed";
    if (S_ISSOCK(mode)) return "Is a socket; only files and pipes can be followed";
    return "Is not a file; only files and pipes can be followed";
}

}  // namespace

PathFiles::~PathFiles() {
    for (const HeldFile& f : taken_) ::close(f.fd);
}

bool PathFiles::held(FileId id) const { return std::find(held_.begin(), held_.end(), id) != held_.end(); }

void PathFiles::look() {
    std::lock_guard g(mu_);
    look_locked();
}

std::string_view PathFiles::take_fd(int fd, struct stat& st) {
    // The name may name another file by now: what counts is what was opened.
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return {};
    }
    const FileId id = FileId::of(st);
    if (held(id)) {
        ::close(fd);
        return {};
    }
    if (const std::string_view kind = refused_kind(st.st_mode); !kind.empty()) {
        ::close(fd);
        return kind;
    }
    held_.push_back(id);
    taken_.push_back(HeldFile{fd, id, S_ISFIFO(st.st_mode)});
    return {};
}

void PathFiles::look_locked() {
    auto refuse = [&](int err, std::string reason) { refusal_ = Refusal{err, std::move(reason)}; };
    auto refuse_errno = [&](int err) { refuse(err, std::strerror(err)); };
    // What is no file to follow is refused before it is opened.
    struct stat st{};
    if (::stat(path_.c_str(), &st) != 0) return refuse_errno(errno);
    if (held(FileId::of(st))) return refuse(0, {});  // the usual case: nothing new
    if (const std::string_view kind = refused_kind(st.st_mode); !kind.empty()) return refuse(EINVAL, std::string(kind));
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return refuse_errno(errno);
    if (const std::string_view kind = take_fd(fd, st); !kind.empty()) return refuse(EINVAL, std::string(kind));
    refuse(0, {});
}

namespace {

// Files followed by name at most; past it the oldest is told as missed (a folder that names files
// faster than they can be opened, for ever).
constexpr size_t kMostNamed = 4096;

}  // namespace

void PathFiles::missed_locked(std::string what) {
    LOG_WARN("{}", what);
    missed_.push_back(std::move(what));
}

void PathFiles::changes(const NameChanges& c) {
    std::lock_guard g(mu_);
    auto at = [&](std::string_view dir, std::string_view name) {
        return std::find_if(named_.begin(), named_.end(),
                            [&](const Named& n) { return !n.moving && n.dir == dir && n.name == name; });
    };
    auto gone = [&](const Named& n) {
        missed_locked(fmt::format("lines are missing: {}/{} was removed before it could be read", n.dir, n.name));
    };
    // A rename's first half whose second half did not come with the events after it: moved out of
    // the folder.
    for (auto it = named_.begin(); it != named_.end();) {
        if (it->moving && it->seen_moving) {
            gone(*it);
            it = named_.erase(it);
        } else {
            it->seen_moving = it->moving;
            ++it;
        }
    }
    for (const NameEvent& e : c.events) {
        if ((e.mask & IN_ISDIR) != 0) continue;
        if ((e.mask & IN_MOVED_TO) != 0) {
            // A file moved over another replaces it.
            if (auto old = at(e.dir, e.name); old != named_.end()) {
                gone(*old);
                named_.erase(old);
            }
            const auto moved = std::find_if(named_.begin(), named_.end(), [&](const Named& n) {
                return n.moving && n.cookie == e.cookie && n.dir == e.dir;
            });
            if (moved != named_.end()) {
                moved->name = std::string(e.name);
                moved->moving = moved->seen_moving = false;
                continue;
            }
        }
        if ((e.mask & (IN_CREATE | IN_MOVED_TO)) != 0 && e.name == e.leaf) {
            Named n;
            n.dir = std::string(e.dir);
            n.name = std::string(e.name);
            named_.push_back(std::move(n));
            if (named_.size() > kMostNamed) {
                gone(named_.front());
                named_.pop_front();
            }
            continue;
        }
        if ((e.mask & IN_MOVED_FROM) != 0) {
            if (auto n = at(e.dir, e.name); n != named_.end()) {
                n->moving = true;
                n->cookie = e.cookie;
            }
            continue;
        }
        if ((e.mask & IN_DELETE) != 0) {
            if (auto n = at(e.dir, e.name); n != named_.end()) {
                gone(*n);
                named_.erase(n);
            }
        }
    }
    if (c.overflowed) {
        // What the folder did meanwhile is not known: the files not opened yet may be anywhere.
        missed_locked(fmt::format("lines may be missing: file events of {} were lost (too many at once)", path_));
        named_.clear();
    }
    open_named();
    if (c.look) look_locked();
}

// The files the path named, opened where they are now, oldest first.
void PathFiles::open_named() {
    named_refusal_ = {};
    for (auto it = named_.begin(); it != named_.end();) {
        if (it->moving) {
            ++it;
            continue;
        }
        const std::string p = it->dir + "/" + it->name;
        const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            const int err = errno;
            // Gone already: a later event says where to. Anything else is told, and tried again.
            if (err != ENOENT) named_refusal_ = Refusal{err, std::strerror(err)};
            ++it;
            continue;
        }
        struct stat st{};
        if (::fstat(fd, &st) == 0 && held(FileId::of(st))) {
            // A file held already: the one followed, taken by a look at the path first, when the
            // name gives it twice; else the name is out of date (events of the renames that came
            // since are still on their way), and the next ones say where the file went.
            const FileId id = FileId::of(st);
            ::close(fd);
            if (it->twice_of == id) {
                it = named_.erase(it);
            } else {
                it->twice_of = id;
                ++it;
            }
            continue;
        }
        (void)take_fd(fd, st);
        it = named_.erase(it);
    }
}

std::vector<std::string> PathFiles::take_missed() {
    std::lock_guard g(mu_);
    return std::exchange(missed_, {});
}

std::vector<HeldFile> PathFiles::take() {
    std::lock_guard g(mu_);
    return std::exchange(taken_, {});
}

void PathFiles::released(FileId id) {
    std::lock_guard g(mu_);
    if (auto it = std::find(held_.begin(), held_.end(), id); it != held_.end()) held_.erase(it);
}

PathFiles::Refusal PathFiles::refusal() const {
    std::lock_guard g(mu_);
    return refusal_.empty() ? named_refusal_ : refusal_;
}

void ContentMark::reset() {
    offset_ = 0;
    head_.clear();
    back_.clear();
}

void ContentMark::read(std::string_view bytes) {
    if (head_.size() < kBytes) head_.append(bytes.substr(0, kBytes - head_.size()));
    if (bytes.size() >= kBytes) {
        back_.assign(bytes.substr(bytes.size() - kBytes));
    } else {
        const size_t keep = std::min(back_.size(), kBytes - bytes.size());
        back_.erase(0, back_.size() - keep);
        back_.append(bytes);
    }
    offset_ += bytes.size();
}

bool ContentMark::still_holds(int fd) const {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return true;
    if (S_ISREG(st.st_mode) && uint64_t(st.st_size) < offset_) return false;
    char got[kBytes];
    auto same_at = [&](const std::string& want, uint64_t at) {
        if (want.empty()) return true;
        size_t done = 0;
        while (done < want.size()) {
            const ssize_t r = ::pread(fd, got + done, want.size() - done, off_t(at + done));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return true;     // cannot tell
            if (r == 0) return false;  // shorter than it was
            done += size_t(r);
        }
        return std::memcmp(got, want.data(), want.size()) == 0;
    };
    return same_at(head_, 0) && same_at(back_, offset_ - back_.size());
}

}  // namespace corvane
