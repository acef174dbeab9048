#include "core/runtime/inotify_hub.hpp"

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <atomic>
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
