#pragma once
// Wakes a followed file's reading task when the file it reads or the name it follows may have
// changed. Through the process's one inotify instance (inotify_hub.hpp): a watch on the file being
// read (written, truncated, attributes, moved, deleted) and one on the folder of the path, for the
// path's own name (created, moved in or out, deleted, attributes changed). A folder that does not
// exist is waited for in the nearest one that does, and the watch moves down as the folders appear;
// a folder deleted (and perhaps made again) is looked for anew the same way. When the path is a
// symlink, the folder of its target (and of a target's target) is watched as well, so a rotation
// there is seen at once.
//
// Where inotify cannot be had (no instance or watch left to the user, a folder it may not watch)
// or would not see the changes (a network file system, whose remote writes it does not report),
// the task polls instead, and polling() says why. With notifications the file is still looked at
// every `recheck`, for a change that no event tells of (a symlinked folder in the path switched).
//
// Used by the reading task's thread, except `on_names`, which runs on the hub's thread when an
// event concerns the name (and on the task's own thread when it polls or rechecks): it must be
// thread-safe and short. A stop of the task's token wakes a wait at once. One mutex guards the
// wake bits; it is never held while the hub's lock is taken.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/runtime/inotify_hub.hpp"

namespace corvane {

class FileWatch {
public:
    FileWatch(std::string path, std::stop_token stop, std::chrono::milliseconds recheck,
              std::function<void()> on_names);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Why changes are not notified, when they are not (the caller polls).
    enum class Polling { No, NetworkFs, Unavailable };
    Polling polling() const { return polling_; }
    const std::string& polling_reason() const { return polling_reason_; }
    bool notifies() const { return polling_ == Polling::No; }

    // Watches the open file `fd` from now on, in place of the one watched before; -1: none.
    void watch_file(int fd);

    struct Woken {
        bool stopped = false;
        bool content = false;  // the file being read may have grown or changed
        bool names = false;    // the path may name another file (on_names has run)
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
        InotifyWatcher::Handle handle;
    };

    void woken(uint32_t tags);
    // Sets the folder watches anew for what exists now.
    void rewatch_names();
    void give_up(Polling why, std::string reason);

    const std::string path_;
    const std::stop_token stop_;
    const std::chrono::milliseconds recheck_;
    const std::function<void()> on_names_;
    Polling polling_ = Polling::No;
    std::string polling_reason_;

    std::unique_ptr<InotifyWatcher> inotify_;
    std::vector<Watched> folders_;
    InotifyWatcher::Handle file_content_;
    InotifyWatcher::Handle file_self_;
    std::chrono::steady_clock::time_point next_recheck_;

    std::mutex mu_;
    std::condition_variable cv_;
    uint32_t bits_ = 0;
    bool stop_seen_ = false;
    std::optional<std::stop_callback<std::function<void()>>> on_stop_;
};

}  // namespace corvane
