#pragma once
// Wakes a followed file's reading task when the file or the name it is read under may have
// changed: inotify on the open file (written, attributes, moved, deleted) and on the folder of its
// path (the name created, moved in or out, deleted, its attributes changed). Where inotify cannot
// watch (no inotify, a folder that is missing, a network file system whose remote writes it would
// not see) the task polls instead. Used by the reading task alone, on its thread; no lock. A stop
// of the task's token wakes a wait at once.
//
// Separately: the identity and the content mark of what was read, so that the task tells whether
// the file still holds what it read (see ContentMark).
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace corvane {

class FileWatch {
public:
    FileWatch(const std::string& path, std::stop_token stop);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Whether changes wake wait(); false: it only wakes at its timeout (the caller polls).
    bool notifies() const { return notifies_; }
    // Watches the open file `fd` from now on, in place of the one watched before.
    void watch_file(int fd);
    // Waits until something may have changed, `timeout` has passed, or the stop is requested.
    // False once the stop is requested.
    bool wait(std::chrono::milliseconds timeout);

private:
    bool drain();

    std::string name_;  // the last component of the path
    std::stop_token stop_;
    int inotify_ = -1;
    int wake_ = -1;  // an eventfd that the stop writes to
    int file_wd_ = -1;
    bool notifies_ = false;
    std::optional<std::stop_callback<std::function<void()>>> on_stop_;
};

// Device and inode: which file a descriptor or a path names.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};

// What was read of a file's content, to tell whether the open file still holds it: the read
// position, the first bytes and the bytes just before the position. A truncation is seen even once
// the file has grown past the old position again, and content rewritten in place too; content
// rewritten byte for byte the same cannot be told apart (nothing of it would be lost).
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
