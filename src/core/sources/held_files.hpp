#pragma once
// The files a followed path names, taken hold of as it names them, and what was read of each.
//
// PathFiles opens each file the path comes to name at once (told by file_watch.hpp, on the hub's
// thread, or looked at by the reading task when it polls) and keeps its descriptor, so that a file
// renamed away, or renamed and deleted, before the reader got to it is still read whole, and a
// writer that reopens late still writes into a file that is held. Only regular files and pipes are
// taken; a directory, a device or a socket under the path is refused with its reason. look() runs
// on any thread; one mutex guards the files taken and the reason, and is held during the open.
//
// ContentMark: what was read of a file's content, to tell whether the open file still holds it.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Device and inode: which file a descriptor or a path names.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    static FileId of(const struct stat& st) { return {st.st_dev, st.st_ino}; }
    bool operator==(const FileId&) const = default;
};

// A file the path named: its descriptor (the taker's to close), identity and kind.
struct HeldFile {
    int fd = -1;
    FileId id;
    bool pipe = false;
};

class PathFiles {
public:
    explicit PathFiles(std::string path) : path_(std::move(path)) {}
    ~PathFiles();
    PathFiles(const PathFiles&) = delete;
    PathFiles& operator=(const PathFiles&) = delete;

    // Looks at what the path names now and takes hold of it when it is a file not held yet.
    void look();
    // The files taken since the last call, oldest first. The caller owns their descriptors and
    // says released() when it closes one.
    std::vector<HeldFile> take();
    void released(FileId id);

    // Why the path names no file that can be followed, as last looked at; empty when it does.
    struct Refusal {
        int err = 0;         // ENOENT: it names nothing; else the cause
        std::string reason;  // what to tell ("No such file or directory", "Is a character device; ...")
        bool operator==(const Refusal&) const = default;
        bool empty() const { return reason.empty(); }
    };
    Refusal refusal() const;

private:
    bool held(FileId id) const;

    const std::string path_;
    mutable std::mutex mu_;
    std::vector<FileId> held_;      // taken and not released
    std::vector<HeldFile> taken_;  // not handed out yet
    Refusal refusal_;
};

// What was read of a file's content, to tell whether the open file still holds it: the read
// position, the first bytes and the bytes just before the position. A truncation is seen even once
// the file has grown past the old position again, and content rewritten in place too. Content
// rewritten so that its first bytes and the bytes before the position are the same as before
// cannot be told from the old content and is taken to continue it: nothing the rewrite wrote
// before the old position reaches the tab (a repeat of the old lines shows once, a change between
// the marked bytes is never read); only what it writes past the old position arrives.
class ContentMark {
public:
    static constexpr size_t kBytes = 256;

    // New content, read from its start.
    void reset();
    // Bytes read at the position, in order.
    void read(std::string_view bytes);
    uint64_t offset() const { return offset_; }

    // False when the file behind `fd` no longer holds what was read: shorter than the position,
    // or other bytes at its start or before the position (re-read with pread). True when it does,
    // or when that cannot be told (a read error is the reader's to report).
    bool still_holds(int fd) const;

private:
    uint64_t offset_ = 0;
    std::string head_;  // the first bytes, up to kBytes
    std::string back_;  // the bytes before offset_, up to kBytes
};

}  // namespace corvane
