#include "core/sources/held_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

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
    auto refuse = [&](int err, std::string reason) { refusal_ = Refusal{err, std::move(reason)}; };
    auto refuse_errno = [&](int err) { refuse(err, std::strerror(err)); };
    // What is no file to follow is refused before it is opened.
    struct stat st{};
    if (::stat(path_.c_str(), &st) != 0) return refuse_errno(errno);
    if (held(FileId::of(st))) return refuse(0, {});  // the usual case: nothing new
    if (const std::string_view kind = refused_kind(st.st_mode); !kind.empty()) return refuse(EINVAL, std::string(kind));
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return refuse_errno(errno);
    // The path may name another file by now: what counts is what was opened.
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return refuse_errno(err);
    }
    const FileId id = FileId::of(st);
    if (held(id)) {
        ::close(fd);
        return refuse(0, {});
    }
    if (const std::string_view kind = refused_kind(st.st_mode); !kind.empty()) {
        ::close(fd);
        return refuse(EINVAL, std::string(kind));
    }
    held_.push_back(id);
    taken_.push_back(HeldFile{fd, id, S_ISFIFO(st.st_mode)});
    refuse(0, {});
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
    return refusal_;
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
