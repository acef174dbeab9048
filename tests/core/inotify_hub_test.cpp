#include "core/runtime/system/inotify_hub.hpp"

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>
#include <filesystem>
#include <fstream>
#include <memory>

#include "test_support.hpp"

using namespace corvane;
using namespace corvane::testing;
namespace fs = std::filesystem;

namespace {

// A watcher that counts its wakes per tag.
struct Counted {
    std::atomic<int> a{0}, b{0};
    std::unique_ptr<InotifyWatcher> w;
    Counted() {
        auto r = InotifyWatcher::open([this](uint32_t tags, std::span<const InotifyEvent>) {
            if (tags & 1) ++a;
            if (tags & 2) ++b;
        });
        EXPECT_TRUE(r) << (r ? "" : r.error().message);
        if (r) w = std::move(*r);
    }
};

void append(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::app) << s; }

}  // namespace

TEST(InotifyHub, WatchersOfOneFileShareItsWatchAndEachKeepsItsOwn) {
    TempDir dir;
    const fs::path f = dir / "f.log";
    write_file(f, "");
    auto one = std::make_unique<Counted>();
    Counted two;
    EXPECT_EQ(InotifyWatcher::instances(), 1);
    auto h1 = one->w->add(f.string(), IN_MODIFY, "", 1);
    auto h2 = two.w->add(f.string(), IN_MODIFY, "", 1);
    ASSERT_TRUE(h1 && h2);
    EXPECT_EQ(h1->wd, h2->wd) << "one kernel watch for the inode";
    append(f, "x\n");
    ASSERT_TRUE(eventually([&] { return one->a > 0 && two.a > 0; }));

    // The first one's leaving must not take the second one's events away.
    one->w->remove(*h1);
    const int before = one->a;
    const int seen = two.a;
    append(f, "y\n");
    ASSERT_TRUE(eventually([&] { return two.a > seen; }));
    EXPECT_EQ(one->a, before);
    one.reset();
    const int seen2 = two.a;
    append(f, "z\n");
    EXPECT_TRUE(eventually([&] { return two.a > seen2; })) << "a watcher gone keeps the shared watch alive";
}

TEST(InotifyHub, FolderEventsCountOnlyForTheNamedEntry) {
    TempDir dir;
    Counted c;
    ASSERT_TRUE(c.w->add(dir.path().string(), IN_CREATE | IN_ONLYDIR, "app.log", 1));
    ASSERT_TRUE(c.w->add(dir.path().string(), IN_CREATE | IN_ONLYDIR, "", 2));
    write_file(dir / "other.log", "");
    ASSERT_TRUE(eventually([&] { return c.b > 0; })) << "an unnamed watch sees every entry";
    EXPECT_EQ(c.a, 0);
    write_file(dir / "app.log", "");
    EXPECT_TRUE(eventually([&] { return c.a > 0; }));
}

TEST(InotifyHub, AWatchWhoseFileIsGoneFiresOnceAndCanBeAddedAnew) {
    TempDir dir;
    const fs::path sub = dir / "sub";
    fs::create_directory(sub);
    Counted c;
    auto h = c.w->add(sub.string(), IN_DELETE_SELF | IN_ONLYDIR, "", 1);
    ASSERT_TRUE(h);
    fs::remove(sub);
    ASSERT_TRUE(eventually([&] { return c.a > 0; }));
    c.w->remove(*h);  // dropped by the kernel already: no error
    fs::create_directory(sub);
    auto again = c.w->add(sub.string(), IN_CREATE | IN_ONLYDIR, "", 2);
    ASSERT_TRUE(again);
    write_file(sub / "x", "");
    EXPECT_TRUE(eventually([&] { return c.b > 0; }));
}

TEST(InotifyHub, TheInstanceGoesWithTheLastWatcher) {
    {
        Counted a, b;
        EXPECT_EQ(InotifyWatcher::instances(), 1);
    }
    EXPECT_EQ(InotifyWatcher::instances(), 0);
    InotifyWatcher::refuse_for_testing(EMFILE);
    auto r = InotifyWatcher::open([](uint32_t, std::span<const InotifyEvent>) {});
    InotifyWatcher::refuse_for_testing(0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message,
              "no inotify instance could be had: Too many open files (fs.inotify.max_user_instances)");
}

// A folder watch that asks for every entry hands over each event in the kernel's order, a rename's
// two halves with one cookie; its tag still fires only for the named entry.
TEST(InotifyHub, AFolderHandsOverEveryEntrysEventsInOrder) {
    TempDir dir;
    write_file(dir / "a", "");
    std::mutex m;
    std::vector<std::pair<uint32_t, std::string>> seen;  // mask bits of interest, name
    std::vector<uint32_t> cookies;
    std::atomic<int> named{0};
    auto r = InotifyWatcher::open([&](uint32_t tags, std::span<const InotifyEvent> events) {
        if (tags & 1) ++named;
        std::lock_guard g(m);
        for (const InotifyEvent& e : events) {
            seen.emplace_back(e.mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE), std::string(e.name));
            if (e.mask & (IN_MOVED_FROM | IN_MOVED_TO)) cookies.push_back(e.cookie);
        }
    });
    ASSERT_TRUE(r);
    ASSERT_TRUE((*r)->add(dir.path().string(), IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE | IN_ONLYDIR,
                          "app.log", 1, true));
    fs::rename(dir / "a", dir / "b");
    fs::remove(dir / "b");
    write_file(dir / "app.log", "");
    ASSERT_TRUE(eventually([&] { return named > 0; }));
    std::lock_guard g(m);
    const std::vector<std::pair<uint32_t, std::string>> want = {
        {IN_MOVED_FROM, "a"}, {IN_MOVED_TO, "b"}, {IN_DELETE, "b"}, {IN_CREATE, "app.log"}};
    EXPECT_EQ(seen, want);
    ASSERT_EQ(cookies.size(), 2u);
    EXPECT_EQ(cookies[0], cookies[1]);
    EXPECT_NE(cookies[0], 0u);
}

// A watcher's wake that takes long (a slow open) keeps no other watcher from adding or removing
// its watches, and its own watcher waits for it only when it goes.
TEST(InotifyHub, ASlowWakeStallsNoOtherWatcher) {
    TempDir dir;
    const fs::path f = dir / "slow.log";
    write_file(f, "");
    std::mutex m;
    std::condition_variable cv;
    bool inside = false, go = false;
    auto slow = InotifyWatcher::open([&](uint32_t, std::span<const InotifyEvent>) {
        std::unique_lock l(m);
        inside = true;
        cv.notify_all();
        cv.wait(l, [&] { return go; });
    });
    ASSERT_TRUE(slow);
    ASSERT_TRUE((*slow)->add(f.string(), IN_MODIFY, "", 1));
    append(f, "x\n");
    {
        std::unique_lock l(m);
        ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return inside; }));
    }
    Counted other;
    auto done = std::async(std::launch::async, [&] {
        auto h = other.w->add(dir.path().string(), IN_CREATE | IN_ONLYDIR, "", 1);
        if (h) other.w->remove(*h);
        return bool(h);
    });
    const bool finished = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    {
        std::lock_guard g(m);
        go = true;
    }
    cv.notify_all();
    ASSERT_TRUE(finished) << "adding a watch waited for another watcher's wake";
    EXPECT_TRUE(done.get());
}
