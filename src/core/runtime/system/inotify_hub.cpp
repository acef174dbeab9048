#include "core/runtime/system/inotify_hub.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "core/base/logging.hpp"
#include "core/runtime/system/owned_thread.hpp"

namespace corvane {

namespace {

std::atomic<int> g_instances{0};
std::atomic<int> g_refuse{0};

// The hub's thread reads and dispatches under this gate; a test holds it closed.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool held = false;
};
Gate& gate() {
    static Gate* g = new Gate;  // never destroyed, as the registry
    return *g;
}

}  // namespace

class InotifyHub {
public:
    using Handle = InotifyWatcher::Handle;

    static Result<std::shared_ptr<InotifyHub>> get();

    InotifyHub(int fd, int wake) : fd_(fd), wake_(wake) { g_instances.fetch_add(1); }
    ~InotifyHub() {
        const uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
        thread_.join();
        ::close(fd_);
        ::close(wake_);
        g_instances.fetch_sub(1);
    }
    InotifyHub(const InotifyHub&) = delete;
    InotifyHub& operator=(const InotifyHub&) = delete;

    uint64_t join(InotifyWatcher::Wake wake) {
        std::lock_guard g(mu_);
        const uint64_t key = next_id_++;
        listeners_.emplace(key, std::make_shared<Listener>(std::move(wake)));
        return key;
    }

    void leave(uint64_t key) {
        std::shared_ptr<Listener> gone;
        {
            std::lock_guard g(mu_);
            if (auto l = listeners_.find(key); l != listeners_.end()) {
                gone = std::move(l->second);
                listeners_.erase(l);
            }
            for (auto it = watches_.begin(); it != watches_.end();) {
                std::erase_if(it->second, [&](const Sub& s) { return s.listener == key; });
                it = it->second.empty() ? drop(it) : std::next(it);
            }
        }
        // A wake running now ends first; none starts after.
        if (gone) {
            std::lock_guard g(gone->m);
            gone->wake = nullptr;
        }
    }

    std::expected<Handle, int> add(uint64_t key, const std::string& path, uint32_t mask, const std::string& name,
                                   uint32_t tag, bool every_entry) {
        std::lock_guard g(mu_);
        // Under the lock: the table knows the descriptor before any of its events is dispatched.
        // IN_MASK_ADD: another watcher's events on the same inode stay watched.
        const int wd = ::inotify_add_watch(fd_, path.c_str(), mask | IN_MASK_ADD);
        if (wd < 0) return std::unexpected(errno);
        const uint64_t id = next_id_++;
        watches_[wd].push_back(Sub{id, key, mask, name, tag, every_entry});
        return Handle{wd, id};
    }

    void remove(uint64_t key, Handle h) {
        std::lock_guard g(mu_);
        auto it = watches_.find(h.wd);
        if (it == watches_.end()) return;  // dropped by the kernel already
        std::erase_if(it->second, [&](const Sub& s) { return s.id == h.id && s.listener == key; });
        if (it->second.empty()) drop(it);
    }

    void start(OwnedThread t) { thread_ = std::move(t); }
    void run();

private:
    struct Sub {
        uint64_t id;
        uint64_t listener;
        uint32_t mask;
        std::string name;
        uint32_t tag;
        bool every_entry;
    };
    // A watcher's wake, and the lock it runs under (taken after mu_ is released, never before).
    struct Listener {
        explicit Listener(InotifyWatcher::Wake w) : wake(std::move(w)) {}
        std::mutex m;
        InotifyWatcher::Wake wake;
    };
    using Watches = std::map<int, std::vector<Sub>>;

    // No watcher wants the descriptor any more.
    Watches::iterator drop(Watches::iterator it) {
        (void)::inotify_rm_watch(fd_, it->first);
        return watches_.erase(it);
    }

    void dispatch(const char* buf, size_t len);

    const int fd_;
    const int wake_;
    std::mutex mu_;
    Watches watches_;
    std::map<uint64_t, std::shared_ptr<Listener>> listeners_;
    uint64_t next_id_ = 1;
    OwnedThread thread_;
};

namespace {

struct Registry {
    std::mutex m;
    std::weak_ptr<InotifyHub> hub;
};

// Never destroyed: watchers may outlive main's locals.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

}  // namespace

Result<std::shared_ptr<InotifyHub>> InotifyHub::get() {
    Registry& r = registry();
    std::lock_guard g(r.m);
    if (auto hub = r.hub.lock()) return hub;
    int fd = -1;
    if (const int err = g_refuse.load(); err != 0) {
        errno = err;
    } else {
        fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    if (fd < 0) {
        const int err = errno;
        return fail(std::string("no inotify instance could be had: ") + std::strerror(err) +
                    (err == EMFILE ? " (fs.inotify.max_user_instances)" : ""));
    }
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        const int err = errno;
        ::close(fd);
        return fail(std::string("eventfd: ") + std::strerror(err));
    }
    auto hub = std::make_shared<InotifyHub>(fd, wake);
    auto t = OwnedThread::start("inotify", [h = hub.get()] {
        pthread_setname_np(pthread_self(), "corvane-inotify");
        h->run();
    });
    if (!t) return fail(t.error());  // the hub goes, closing both descriptors
    hub->start(std::move(*t));
    r.hub = hub;
    return hub;
}

void InotifyHub::run() {
    alignas(inotify_event) char buf[16384];
    // Everything the kernel queued is read before it is dispatched: a watcher that follows renames
    // then acts on where the files are now, not where they were halfway through the queue (after
    // the process was stopped, the queue holds many reads' worth).
    constexpr size_t kMostAtOnce = size_t(4) << 20;
    std::vector<char> queued;
    bool told = false;
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            LOG_ERROR("Watching files failed: poll: {}", std::strerror(errno));
            return;
        }
        if (fds[1].revents != 0) return;
        std::unique_lock gated(gate().m);
        while (gate().held) {
            gate().cv.wait_for(gated, std::chrono::milliseconds(50));
            pollfd stop{wake_, POLLIN, 0};
            if (::poll(&stop, 1, 0) > 0) return;
        }
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) {
                if (queued.empty() && size_t(n) < sizeof buf - NAME_MAX - sizeof(inotify_event)) {
                    dispatch(buf, size_t(n));  // the usual case: all there was, read at once
                    continue;
                }
                queued.insert(queued.end(), buf, buf + n);
                if (queued.size() >= kMostAtOnce) {
                    dispatch(queued.data(), queued.size());
                    queued.clear();
                }
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && !std::exchange(told, true)) {
                LOG_ERROR("Reading file events failed: {}", std::strerror(errno));
            }
            break;
        }
        if (!queued.empty()) {
            dispatch(queued.data(), queued.size());
            queued.clear();
            if (queued.capacity() > sizeof buf * 4) std::vector<char>().swap(queued);
        }
    }
}

void InotifyHub::dispatch(const char* buf, size_t len) {
    // Each watcher is woken once per read, with the tags of everything that concerned it and the
    // events it asked for, in order.
    struct Woken {
        uint64_t key;
        std::shared_ptr<Listener> listener;
        uint32_t tags = 0;
        std::vector<InotifyEvent> events;
    };
    std::vector<Woken> woken;
    {
        std::lock_guard g(mu_);
        auto of = [&](uint64_t key) -> Woken* {
            auto it = std::find_if(woken.begin(), woken.end(), [&](const Woken& w) { return w.key == key; });
            if (it != woken.end()) return &*it;
            auto l = listeners_.find(key);
            if (l == listeners_.end()) return nullptr;
            return &woken.emplace_back(Woken{key, l->second, 0, {}});
        };
        for (size_t at = 0; at + sizeof(inotify_event) <= len;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            at += sizeof(inotify_event) + e->len;
            if ((e->mask & IN_Q_OVERFLOW) != 0) {
                // Events were lost: everyone looks again.
                for (const auto& [key, _] : listeners_) {
                    if (Woken* w = of(key)) {
                        w->tags = ~uint32_t(0);
                        w->events.push_back(InotifyEvent{0, IN_Q_OVERFLOW, 0, {}});
                    }
                }
                continue;
            }
            auto it = watches_.find(e->wd);
            if (it == watches_.end()) continue;  // removed meanwhile
            const std::string_view name = e->len > 0 ? std::string_view(e->name) : std::string_view();
            const bool gone = (e->mask & IN_IGNORED) != 0;
            for (const Sub& s : it->second) {
                if (!gone && (e->mask & s.mask) == 0) continue;
                Woken* w = nullptr;
                if (s.every_entry) {
                    w = of(s.listener);
                    if (w) w->events.push_back(InotifyEvent{s.id, e->mask, e->cookie, name});
                }
                if (!name.empty() && !s.name.empty() && name != s.name) continue;
                if (w == nullptr) w = of(s.listener);
                if (w) w->tags |= s.tag;
            }
            // The kernel dropped the watch (its inode is gone, or it was removed): the descriptor
            // may be handed out again, so it leaves the table now.
            if (gone) watches_.erase(it);
        }
    }
    // Outside the table's lock: a wake may stat and open files.
    for (const Woken& w : woken) {
        if (w.tags == 0 && w.events.empty()) continue;
        std::lock_guard g(w.listener->m);
        if (w.listener->wake) w.listener->wake(w.tags, w.events);
    }
}

Result<std::unique_ptr<InotifyWatcher>> InotifyWatcher::open(Wake wake) {
    auto hub = InotifyHub::get();
    if (!hub) return fail(hub.error());
    const uint64_t key = (*hub)->join(std::move(wake));
    return std::unique_ptr<InotifyWatcher>(new InotifyWatcher(std::move(*hub), key));
}

InotifyWatcher::InotifyWatcher(std::shared_ptr<InotifyHub> hub, uint64_t key) : hub_(std::move(hub)), key_(key) {}

InotifyWatcher::~InotifyWatcher() { hub_->leave(key_); }

std::expected<InotifyWatcher::Handle, int> InotifyWatcher::add(const std::string& path, uint32_t mask,
                                                               const std::string& name, uint32_t tag,
                                                               bool every_entry) {
    return hub_->add(key_, path, mask, name, tag, every_entry);
}

void InotifyWatcher::remove(Handle h) {
    if (h) hub_->remove(key_, h);
}

int InotifyWatcher::instances() { return g_instances.load(); }

void InotifyWatcher::refuse_for_testing(int err) { g_refuse.store(err); }

void InotifyWatcher::hold_for_testing(bool held) {
    {
        std::lock_guard g(gate().m);
        gate().held = held;
    }
    gate().cv.notify_all();
}

}  // namespace corvane
