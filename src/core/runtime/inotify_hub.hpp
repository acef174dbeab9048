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
// when the kernel's queue overflowed, since events were lost). A watch whose file or folder is gone
// (IN_IGNORED) fires once more and is dropped; its watcher adds it again if it still wants it. The
// same file or folder watched by several watchers is one kernel watch (the kernel hands out one
// descriptor per inode and instance), kept while any of them holds it.
//
// Threads: the hub's thread reads and dispatches; a watcher is used by its owner's thread. One
// mutex guards the table of watches and is held while the wakes run, so a wake must be short and
// must not add or remove watches; once remove() or the destructor has returned, the wake is no
// longer called for what was removed. The hub lives while a watcher does: the last one to go joins
// the hub's thread and closes the instance, so no descriptor outlives the tabs that needed it.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "core/base/error.hpp"

namespace corvane {

class InotifyHub;

class InotifyWatcher {
public:
    using Wake = std::function<void(uint32_t tags)>;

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
    std::expected<Handle, int> add(const std::string& path, uint32_t mask, const std::string& name, uint32_t tag);
    // Ends a watch; one that the kernel already dropped, or none, is no error.
    void remove(Handle h);

    // Instances the process holds: 1 while any watcher lives, else 0 (for tests and benchmarks).
    static int instances();
    // While `err` is not 0, open() fails as if inotify_init1 failed with it (tests only).
    static void refuse_for_testing(int err);

private:
    InotifyWatcher(std::shared_ptr<InotifyHub> hub, uint64_t key);

    std::shared_ptr<InotifyHub> hub_;
    uint64_t key_;
};

}  // namespace corvane
