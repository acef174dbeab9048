#include "core/sources/file_watch.hpp"

#include <limits.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

// The events of a watched folder that may change what the path names: the entry created, moved
// in or out, deleted, its mode changed (made readable); the folder itself deleted or moved.
constexpr uint32_t kFolderEvents =
    IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// A symlink's target may be a link again: this many are followed.
constexpr int kMostLinks = 8;

// File systems whose changes made elsewhere inotify does not report.
bool is_network_fs(long type) {
    switch (static_cast<unsigned long>(type)) {
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x65735546:  // FUSE (sshfs and the like)
        case 0x00C36400:  // Ceph
        case 0x5346414F:  // AFS
        case 0x01021997:  // 9P
        case 0x47504653:  // GPFS
        case 0x0BD00BD0:  // Lustre
            return true;
        default: return false;
    }
}

struct Entry {
    std::string dir;
    std::string name;
    // The entry is one the path names (the path's own, or a symlink's target), not a folder on
    // the way to it.
    bool leaf = false;
    bool operator==(const Entry&) const = default;
};

// The folder of a path and its last part.
Entry split(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    if (slash == 0) return {"/", path.substr(1)};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

bool is_dir(const std::string& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The nearest folder that exists on the way to the entry, and the entry in it that leads there.
std::optional<Entry> nearest(Entry e) {
    for (int i = 0; i < 256; ++i) {
        if (is_dir(e.dir)) return e;
        if (e.dir == "/" || e.dir == ".") return std::nullopt;
        Entry up = split(e.dir);
        e = std::move(up);
    }
    return std::nullopt;
}

// The entries whose changes may change what the path names: its own, and those of the targets of
// a symlink.
std::vector<Entry> named_entries(const std::string& path) {
    std::vector<Entry> out{split(path)};
    std::string p = path;
    for (int hop = 0; hop < kMostLinks; ++hop) {
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
        if (n <= 0 || size_t(n) >= sizeof buf) break;
        std::string target(buf, size_t(n));
        if (target.front() != '/') target = split(p).dir + "/" + target;
        out.push_back(split(target));
        p = std::move(target);
    }
    return out;
}

// The folders to watch: for each entry that matters, the nearest folder that exists on its way,
// and that folder's own folder. A folder whose file is held open is not told of its own removal
// (IN_DELETE_SELF waits for the file to be closed), while its folder hears of it at once, and of
// the folder made again under the same name.
std::vector<Entry> watched_entries(const std::string& path) {
    std::vector<Entry> out;
    auto add = [&](Entry e) {
        if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(std::move(e));
    };
    for (const Entry& e : named_entries(path)) {
        std::optional<Entry> at = nearest(e);
        if (!at) continue;
        const bool leaf = *at == e;
        add(Entry{at->dir, at->name, leaf});
        if (at->dir != "/" && at->dir != "." && !at->dir.ends_with("/..") && at->dir != "..") {
            Entry up = split(at->dir);
            if (is_dir(up.dir)) add(std::move(up));
        }
    }
    return out;
}

std::string watch_failure(int err, const std::string& what) {
    if (err == ENOSPC) return "no inotify watch is left to the user (fs.inotify.max_user_watches)";
    return "inotify cannot watch " + what + ": " + std::strerror(err);
}

}  // namespace

FileWatch::FileWatch(std::string path, std::stop_token stop, std::chrono::milliseconds recheck,
                     std::function<void(const NameChanges&)> on_names)
    : path_(std::move(path)), stop_(std::move(stop)), recheck_(recheck), on_names_(std::move(on_names)) {
    on_stop_.emplace(stop_, [this] {
        std::lock_guard g(mu_);
        stop_seen_ = true;
        cv_.notify_all();
    });
    for (const Entry& at : watched_entries(path_)) {
        struct statfs fs{};
        if (::statfs(at.dir.c_str(), &fs) == 0 && is_network_fs(fs.f_type)) {
            give_up(Polling::NetworkFs, at.dir + " is on a network file system, whose changes inotify does not see");
            return;
        }
    }
    auto w = InotifyWatcher::open([this](uint32_t tags, std::span<const InotifyEvent> events) { woken(tags, events); });
    if (!w) {
        give_up(Polling::Unavailable, w.error().message);
        return;
    }
    inotify_ = std::move(*w);
    rewatch_names();
    next_recheck_ = Clock::now() + recheck_;
}

FileWatch::~FileWatch() {
    // Before what the hub's thread and the stop reach into goes.
    inotify_.reset();
    on_stop_.reset();
}

void FileWatch::give_up(Polling why, std::string reason) {
    polling_ = why;
    polling_reason_ = std::move(reason);
    inotify_.reset();
    {
        std::lock_guard g(folders_mu_);
        folders_.clear();
    }
    files_.clear();
    file_self_ = {};
    std::lock_guard g(mu_);
    content_ids_.clear();
    content_fds_.clear();
}

void FileWatch::woken(uint32_t tags, std::span<const InotifyEvent> events) {
    std::vector<NameEvent> names;
    std::vector<int> grown;
    bool overflowed = false;
    {
        std::lock_guard g(mu_);
        for (const InotifyEvent& e : events) {
            if ((e.mask & IN_Q_OVERFLOW) != 0) overflowed = true;
            const auto c = std::find(content_ids_.begin(), content_ids_.end(), e.watch);
            if (c != content_ids_.end()) grown.push_back(content_fds_[size_t(c - content_ids_.begin())]);
        }
    }
    {
        // The folders' strings stay while the lock is held: on_names runs under it.
        std::lock_guard g(folders_mu_);
        for (const InotifyEvent& e : events) {
            if (e.name.empty()) continue;
            const auto f = std::find_if(folders_.begin(), folders_.end(),
                                        [&](const Watched& w) { return w.handle.id == e.watch; });
            if (f != folders_.end() && f->leaf) names.push_back(NameEvent{f->dir, f->name, e.mask, e.cookie, e.name});
        }
        const bool look = (tags & kNames) != 0;
        if (on_names_ && (look || overflowed || !names.empty())) on_names_(NameChanges{names, overflowed, look});
    }
    std::lock_guard g(mu_);
    bits_ |= tags;
    if (overflowed) all_ = true;
    grown_.insert(grown_.end(), grown.begin(), grown.end());
    cv_.notify_all();
}

void FileWatch::watch_file(int fd, bool newest) {
    if (!inotify_ || fd < 0) return;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (std::none_of(files_.begin(), files_.end(), [&](const FileWatches& f) { return f.fd == fd; })) {
        // The open file itself, wherever it is renamed to.
        auto content = inotify_->add(self, IN_MODIFY, "", kContent, true);
        if (!content) {
            give_up(Polling::Unavailable, watch_failure(content.error(), "the file"));
            return;
        }
        files_.push_back({fd, *content});
        std::lock_guard g(mu_);
        content_ids_.push_back(content->id);
        content_fds_.push_back(fd);
    }
    if (!newest) return;
    // The path may already name another: its being moved, deleted or changed in mode concern the
    // name.
    inotify_->remove(std::exchange(file_self_, {}));
    auto moved = inotify_->add(self, IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF, "", kNames);
    if (!moved) {
        give_up(Polling::Unavailable, watch_failure(moved.error(), "the file"));
        return;
    }
    file_self_ = *moved;
}

void FileWatch::unwatch_file(int fd) {
    if (!inotify_) return;
    const auto it = std::find_if(files_.begin(), files_.end(), [&](const FileWatches& f) { return f.fd == fd; });
    if (it == files_.end()) return;
    inotify_->remove(it->content);
    {
        std::lock_guard g(mu_);
        const auto c = std::find(content_ids_.begin(), content_ids_.end(), it->content.id);
        if (c != content_ids_.end()) {
            content_fds_.erase(content_fds_.begin() + (c - content_ids_.begin()));
            content_ids_.erase(c);
        }
    }
    files_.erase(it);
}

void FileWatch::rewatch_names() {
    for (int attempt = 0; inotify_ && attempt < 8; ++attempt) {
        const std::vector<Entry> want = watched_entries(path_);
        std::vector<Watched> next;
        bool raced = false;
        for (const Entry& at : want) {
            // The folder of what the path names hands over every entry's events: renames there
            // are followed.
            auto h = inotify_->add(at.dir, kFolderEvents, at.name, kNames, at.leaf);
            if (!h) {
                if (h.error() == ENOENT || h.error() == ENOTDIR) {
                    raced = true;  // gone since it was looked at
                    continue;
                }
                for (const Watched& w : next) inotify_->remove(w.handle);
                give_up(Polling::Unavailable, watch_failure(h.error(), at.dir));
                return;
            }
            // The same folder watched as before keeps its watch: the events on their way to the
            // hub's thread name it, and are followed.
            const auto same = std::find_if(folders_.begin(), folders_.end(), [&](const Watched& w) {
                return w.handle.wd == h->wd && w.dir == at.dir && w.name == at.name && w.leaf == at.leaf;
            });
            if (same != folders_.end()) {
                inotify_->remove(*h);
                next.push_back(*same);
                continue;
            }
            next.push_back({at.dir, at.name, at.leaf, *h});
        }
        // The folders are watched again (a folder made anew is another inode), then the old
        // watches go; a kernel watch that both name stays.
        std::vector<Watched> old;
        {
            std::lock_guard g(folders_mu_);
            old = std::exchange(folders_, std::move(next));
        }
        for (const Watched& w : old) {
            if (std::none_of(folders_.begin(), folders_.end(), [&](const Watched& k) { return k.handle == w.handle; }))
                inotify_->remove(w.handle);
        }
        // A folder that appeared while the watches were set up told nothing: then once more.
        if (!raced && watched_entries(path_) == want) return;
    }
}

FileWatch::Woken FileWatch::wait(std::chrono::milliseconds timeout) {
    const auto now = Clock::now();
    auto until = now + std::min<std::chrono::milliseconds>(timeout, std::chrono::hours(1));
    if (notifies()) until = std::min(until, next_recheck_);
    uint32_t bits;
    Woken w;
    {
        std::unique_lock l(mu_);
        cv_.wait_until(l, until, [&] { return bits_ != 0 || stop_seen_; });
        if (stop_seen_) return {true, false, false, false, {}};
        bits = std::exchange(bits_, 0);
        w.all = std::exchange(all_, false);
        w.grown = std::exchange(grown_, {});
    }
    if (!notifies() || (bits == 0 && Clock::now() >= next_recheck_)) {
        // A poll, or the recheck: the name is looked at, and the files read, whatever happened.
        if (notifies()) {
            next_recheck_ = Clock::now() + recheck_;
            rewatch_names();
        }
        if (on_names_) {
            std::lock_guard g(folders_mu_);
            on_names_(NameChanges{{}, false, true});
        }
        return {false, true, true, true, {}};
    }
    w.content = (bits & kContent) != 0;
    w.names = (bits & kNames) != 0;
    // Folders may have appeared or gone: the watches move, and what the name names now is looked
    // at again, since it may have come before the new watch.
    if (w.names) {
        rewatch_names();
        if (on_names_) {
            std::lock_guard g(folders_mu_);
            on_names_(NameChanges{{}, false, true});
        }
    }
    return w;
}

}  // namespace corvane
