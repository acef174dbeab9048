#include "core/sources/file_watch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace corvane {

namespace {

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

}  // namespace

FileWatch::FileWatch(const std::string& path, std::stop_token stop) : stop_(std::move(stop)) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name_ = slash == std::string::npos ? path : path.substr(slash + 1);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ >= 0) {
        on_stop_.emplace(stop_, [fd = wake_] {
            const uint64_t one = 1;
            (void)!::write(fd, &one, sizeof one);
        });
    }
    struct statfs fs{};
    if (::statfs(dir.c_str(), &fs) != 0 || is_network_fs(fs.f_type)) return;
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) return;
    // The name's own events: created or moved in (a rotation's new file), moved out or deleted,
    // its mode changed (made readable).
    const uint32_t mask = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB;
    notifies_ = ::inotify_add_watch(inotify_, dir.c_str(), mask | IN_ONLYDIR) >= 0;
}

FileWatch::~FileWatch() {
    on_stop_.reset();  // before the descriptor it writes to goes
    if (inotify_ >= 0) ::close(inotify_);
    if (wake_ >= 0) ::close(wake_);
}

void FileWatch::watch_file(int fd) {
    if (inotify_ < 0) return;
    if (file_wd_ >= 0) {
        (void)::inotify_rm_watch(inotify_, file_wd_);
        file_wd_ = -1;
    }
    // The open file itself, wherever it is renamed to; the path could already name another.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    file_wd_ = ::inotify_add_watch(inotify_, self.c_str(), IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF);
    if (file_wd_ < 0) notifies_ = false;  // writes to it would go unseen
}

bool FileWatch::wait(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::min<std::chrono::milliseconds>(timeout, std::chrono::hours(1));
    for (;;) {
        if (stop_.stop_requested()) return false;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return true;
        pollfd fds[2];
        nfds_t n = 0;
        if (wake_ >= 0) fds[n++] = {wake_, POLLIN, 0};
        if (inotify_ >= 0) fds[n++] = {inotify_, POLLIN, 0};
        if (n == 0) {
            ::usleep(useconds_t(left) * 1000);
            continue;
        }
        const int r = ::poll(fds, n, int(left));
        if (r <= 0) continue;  // the time is up (looked at above), or a signal
        if (inotify_ >= 0 && drain()) return !stop_.stop_requested();
    }
}

// Reads the events that are there; true when one concerns the file or its name (other files of
// the folder come and go without waking the task).
bool FileWatch::drain() {
    alignas(inotify_event) char buf[16384];
    bool ours = false;
    for (;;) {
        const ssize_t r = ::read(inotify_, buf, sizeof buf);
        if (r <= 0) return ours;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= r;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            if ((e->mask & IN_Q_OVERFLOW) != 0 || (e->wd == file_wd_ && file_wd_ >= 0) ||
                (e->len > 0 && name_ == e->name)) {
                ours = true;
            }
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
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
