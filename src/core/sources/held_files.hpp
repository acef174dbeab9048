#pragma once
// The files a followed path names, taken hold of as it names them, and what was read of each.
//
// PathFiles opens each file the path comes to name at once (told by file_watch.hpp, on the hub's
// thread, or looked at by the reading task when it polls) and keeps its descriptor, so that a file
// renamed away, or renamed and deleted, before the reader got to it is still read whole, and a
// writer that reopens late still writes into a file that is held. The folder's events are followed
// in their order: a file the path named is followed through its renames (the two halves of a
// rename share a cookie) to its present name and opened there, so that files the path named while
// the process did not run are taken in the order it named them; one deleted or moved out of the
// folder before it could be opened, and events lost to an overflowing queue, are told (missed()).
// Only regular files and pipes are taken; a directory, a device or a socket under the path is
// refused with its reason. changes() and look() run on any thread; one mutex guards the files
// taken, the files followed and the reasons, and is held during the opens.
//
// ContentMark: what was read of a file's content, to tell whether the open file still holds it.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <deque>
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

struct NameChanges;

class PathFiles {
public:
    explicit PathFiles(std::string path) : path_(std::move(path)) {}
    ~PathFiles();
    PathFiles(const PathFiles&) = delete;
    PathFiles& operator=(const PathFiles&) = delete;

    // Follows the folder's events to where each file the path named is now, takes hold of those
    // that can be opened, in order, and looks at the path when `look` says so.
    void changes(const NameChanges& c);
    // Looks at what the path names now and takes hold of it when it is a file not held yet.
    void look();
    // What was missed since the last call: each says which file was gone before it could be read,
    // or which folder's events were lost.
    std::vector<std::string> take_missed();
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
    // A file the path named that is not open yet, by its present name.
    struct Named {
        std::string dir;
        std::string name;
        uint32_t cookie = 0;  // moving: the first half of a rename was seen
        bool moving = false;
        bool seen_moving = false;  // still moving after a later batch of events: moved out
        FileId twice_of;           // its name gave this held file once
    };

    bool held(FileId id) const;
    void look_locked();
    void open_named();
    void missed_locked(std::string what);
    // Takes hold of the open `fd` unless it is held or no file to follow; closes it otherwise.
    // The reason when it is no file to follow.
    std::string_view take_fd(int fd, struct stat& st);

    const std::string path_;
    mutable std::mutex mu_;
    std::vector<FileId> held_;      // taken and not released
    std::vector<HeldFile> taken_;  // not handed out yet
    std::deque<Named> named_;      // not opened yet, oldest first
    std::vector<std::string> missed_;
    Refusal refusal_;
    Refusal named_refusal_;  // why a file the path named could not be opened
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
