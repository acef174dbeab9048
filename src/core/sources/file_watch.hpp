#pragma once
// Wakes a followed file's reading task when a file it reads or the name it follows may have
// changed. Through the process's one inotify instance (inotify_hub.hpp): a watch on each file being
// read (written; the newest also moved, deleted, attributes changed) and one on the folder of the
// path, for the path's own name (created, moved in or out, deleted, attributes changed). The folder
// of the path hands over all of its entries' events, in order, so that a file the path named can
// be followed through its renames to where it is now, even when the process did not run while
// they happened. A folder that does not exist is waited for in the nearest one that does, and the
// watch moves down as the folders appear; the folder above the nearest one is watched too, since a
// folder whose file is held open hears nothing of its own removal, and a folder deleted (and
// perhaps made again) is looked for anew the same way. When the path is a symlink, the folder of
// its target (and of a target's target) is watched as well, so a rotation there is seen at once.
//
// Where inotify cannot be had (no instance or watch left to the user, a folder it may not watch)
// or would not see the changes (a network file system, whose remote writes it does not report),
// the task polls instead, and polling() says why. With notifications the file is still looked at
// every `recheck`, for a change that no event tells of (a symlinked folder in the path switched).
//
// Used by the reading task's thread, except `on_names`, which runs on the hub's thread when an
// event concerns the name or an entry of the path's folder (and on the task's own thread when it
// polls or rechecks): it must be thread-safe. A stop of the task's token wakes a wait at once. One
// mutex guards the wake bits and another the folders watched; neither is held while the hub's lock
// is taken.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "core/runtime/system/inotify_hub.hpp"

namespace corvane {

// An event of a folder on the path's way: what happened to one of its entries.
struct NameEvent {
    std::string_view dir;   // the folder
    std::string_view leaf;  // its entry that the path (or a symlink's target) names
    uint32_t mask = 0;      // IN_* bits
    uint32_t cookie = 0;    // pairs the two halves of a rename
    std::string_view name;  // the entry concerned
};

// What on_names is told: the entry events since the last call, in order, whether events were
// lost (the kernel's queue overflowed), and whether the path itself may name another file now.
struct NameChanges {
    std::span<const NameEvent> events;
    bool overflowed = false;
    bool look = false;
};

class FileWatch {
public:
    FileWatch(std::string path, std::stop_token stop, std::chrono::milliseconds recheck,
              std::function<void(const NameChanges&)> on_names);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Why changes are not notified, when they are not (the caller polls).
    enum class Polling { No, NetworkFs, Unavailable };
    Polling polling() const { return polling_; }
    const std::string& polling_reason() const { return polling_reason_; }
    bool notifies() const { return polling_ == Polling::No; }

    // Watches the open file `fd` for writes from now on; `newest`: the file the path names, whose
    // being moved, deleted or changed in mode concerns the name (one file at a time; a file watched
    // as the newest before stays watched for its writes).
    void watch_file(int fd, bool newest);
    void unwatch_file(int fd);

    struct Woken {
        bool stopped = false;
        bool content = false;  // a file being read may have grown or changed
        bool names = false;    // the path may name another file (on_names has run)
        bool all = false;      // every file is to be looked at (a poll, a recheck, events lost)
        std::vector<int> grown;  // the files written to, when not `all`
    };
    // Waits until something may have changed, `timeout` has passed, or the stop is requested.
    // Without notifications every wake says both content and names.
    Woken wait(std::chrono::milliseconds timeout);

private:
    static constexpr uint32_t kContent = 1;
    static constexpr uint32_t kNames = 2;

    struct Watched {
        std::string dir;
        std::string name;
        bool leaf = false;
        InotifyWatcher::Handle handle;
    };
    struct FileWatches {
        int fd;
        InotifyWatcher::Handle content;
    };

    void woken(uint32_t tags, std::span<const InotifyEvent> events);
    // Sets the folder watches anew for what exists now.
    void rewatch_names();
    void give_up(Polling why, std::string reason);

    const std::string path_;
    const std::stop_token stop_;
    const std::chrono::milliseconds recheck_;
    const std::function<void(const NameChanges&)> on_names_;
    Polling polling_ = Polling::No;
    std::string polling_reason_;

    std::unique_ptr<InotifyWatcher> inotify_;
    std::mutex folders_mu_;
    std::vector<Watched> folders_;  // changed by the task's thread, read by the hub's
    std::vector<FileWatches> files_;
    InotifyWatcher::Handle file_self_;
    std::chrono::steady_clock::time_point next_recheck_;

    std::mutex mu_;
    std::condition_variable cv_;
    uint32_t bits_ = 0;
    std::vector<uint64_t> content_ids_;  // the content watches, beside files_ (for the hub's thread)
    std::vector<int> content_fds_;
    std::vector<int> grown_;
    bool all_ = false;
    bool stop_seen_ = false;
    std::optional<std::stop_callback<std::function<void()>>> on_stop_;
};

}  // namespace corvane
