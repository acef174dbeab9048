#pragma once
// The process's one inotify instance, shared by everything that watches files (every followed
// file's reading task). The kernel counts instances per user across all of the user's programs
// (fs.inotify.max_user_instances, 128 by default, often far fewer left on a desktop), and watches
// far more generously (fs.inotify.max_user_watches): a tab costs a few watches here, never an
// instance of its own.
//
// An InotifyWatcher is one watcher's end. It adds watches of paths, each with the events it wants
// and, on a folder, the one entry name that concerns it; the hub's thread reads the events and
// calls the wake of each watcher they concern, with the tags of the watches that fired (all tags
// when the kernel's queue overflowed, since events were lost). A folder watch added with
// `every_entry` also hands over each of its events, whatever entry it names, in the order the
// kernel queued them (a rename's two halves share a cookie): what happened in the folder while the
// process did not run can be followed afterwards. A watch whose file or folder is gone (IN_IGNORED)
// fires once more and is dropped; its watcher adds it again if it still wants it. The same file or
// folder watched by several watchers is one kernel watch (the kernel hands out one descriptor per
// inode and instance), kept while any of them holds it.
//
// Threads: the hub's thread reads and dispatches; a watcher is used by its owner's thread. One
// mutex guards the table of watches; it is not held while the wakes run, so a slow wake (a stat, an
// open) stalls no other watcher's add or remove. Each watcher's wake runs under a lock of that
// watcher's own, so once the destructor has returned the wake is no longer called; a wake may
// still carry the tag of a watch removed a moment before. A wake must not destroy its own watcher.
// The hub lives while a watcher does: the last one to go joins the hub's thread and closes the
// instance, so no descriptor outlives the tabs that needed it.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace corvane {

class InotifyHub;

// One event of a watch added with `every_entry`, as the kernel queued it. `watch` is the id of
// the watch's handle; none (0) with IN_Q_OVERFLOW, which is handed to every watcher.
struct InotifyEvent {
    uint64_t watch = 0;
    uint32_t mask = 0;
    uint32_t cookie = 0;
    std::string_view name;  // the entry; valid during the wake only
};

class InotifyWatcher {
public:
    using Wake = std::function<void(uint32_t tags, std::span<const InotifyEvent> events)>;

    // Joins the process's instance, creating it when there is none. Fails, with the reason, when
    // inotify cannot be had (no instance left to the user, no thread).
    static Result<std::unique_ptr<InotifyWatcher>> open(Wake wake);
    ~InotifyWatcher();
    InotifyWatcher(const InotifyWatcher&) = delete;
    InotifyWatcher& operator=(const InotifyWatcher&) = delete;

    struct Handle {
        int wd = -1;
        uint64_t id = 0;  // 0: none
        explicit operator bool() const { return id != 0; }
        bool operator==(const Handle&) const = default;
    };
    // Watches `path` for the events of `mask` (IN_* bits). Events that name an entry of a watched
    // folder count only when the entry is `name` (all of them when `name` is empty); events of the
    // file or folder itself always count. Fails with the errno of inotify_add_watch.
    std::expected<Handle, int> add(const std::string& path, uint32_t mask, const std::string& name, uint32_t tag,
                                   bool every_entry = false);
    // Ends a watch; one that the kernel already dropped, or none, is no error.
    void remove(Handle h);

    // Instances the process holds: 1 while any watcher lives, else 0 (for tests and benchmarks).
    static int instances();
    // While `err` is not 0, open() fails as if inotify_init1 failed with it (tests only).
    static void refuse_for_testing(int err);
    // While held, the hub's thread reads no event: what happens meanwhile waits in the kernel's
    // queue, as while the process is stopped. Holding returns once the event being dispatched, if
    // any, has been (tests only).
    static void hold_for_testing(bool held);

private:
    InotifyWatcher(std::shared_ptr<InotifyHub> hub, uint64_t key);

    std::shared_ptr<InotifyHub> hub_;
    uint64_t key_;
};

}  // namespace corvane
