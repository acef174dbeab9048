// Following a file while it rotates fast, while its folder comes and goes, behind a symlink, and in
// many tabs at once: the tab holds every line written, whole, once, in order. The poll and the
// recheck are set far beyond the tests' time, so that only the watches can deliver.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/system/inotify_hub.hpp"
#include "core/sources/file_log_stream.hpp"
#include "child_processes.hpp"
#include "log_capture.hpp"
#include "test_support.hpp"

using namespace corvane;
using namespace corvane::testing;
using corvane::child_processes::inotify_descriptors;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

FileStreamOptions watched_only() {
    FileStreamOptions o;
    o.header_wait = 5s;
    o.poll_interval = 1h;
    o.recheck = 1h;
    o.tail_settle = 200ms;
    o.let_go = 1s;  // an older file's line left unfinished stands once the file is let go
    return o;
}

std::vector<std::string> contents(const LogStreamData& h) {
    std::vector<std::string> out;
    auto all = h.all_lines->read();
    for (size_t i = 0; i < all->size(); ++i) out.emplace_back(all->line(i).content());
    return out;
}

size_t line_count(const LogStreamData& h) { return h.all_lines->read()->size(); }

std::string first_difference(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    const size_t at = size_t(std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin());
    return "first difference at line " + std::to_string(at) + " of " + std::to_string(got.size()) + " (" +
           (at < got.size() ? got[at] : "-") + " where " + (at < want.size() ? want[at] : "-") + " was written)";
}

// A program that logs to the path: appends numbered lines, and opens the path again when told
// (late, as a writer does on SIGHUP). Keeps the lines the tab should hold.
class Writer {
public:
    explicit Writer(fs::path p, std::string prefix = "line") : path_(std::move(p)), prefix_(std::move(prefix)) {
        reopen();
    }
    ~Writer() {
        if (fd_ >= 0) ::close(fd_);
    }
    void lines(int n) {
        for (int i = 0; i < n; ++i) {
            const std::string l = prefix_ + " " + std::to_string(next_) + " " + std::string(size_t(next_ % 17), '.');
            ++next_;
            put(l + "\n");
            want_.push_back(l);
        }
    }
    // A line's start, and later its rest (maybe in another file, never in this test: a writer
    // finishes a line where it started it).
    void start_line(const std::string& s) {
        put(s);
        pending_ += s;
    }
    void end_line(const std::string& rest) {
        put(rest + "\n");
        want_.push_back(pending_ + rest);
        pending_.clear();
    }
    // The started line is left unfinished for good: it stands alone.
    void abandon_line() {
        want_.push_back(pending_);
        pending_.clear();
    }
    void reopen() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        EXPECT_GE(fd_, 0) << path_;
    }
    void truncate() { EXPECT_EQ(::ftruncate(fd_, 0), 0); }
    const std::vector<std::string>& written() const { return want_; }

private:
    void put(const std::string& s) { EXPECT_EQ(::write(fd_, s.data(), s.size()), ssize_t(s.size())); }

    fs::path path_;
    std::string prefix_;
    int fd_ = -1;
    int next_ = 0;
    std::vector<std::string> want_;
    std::string pending_;
};

// What logrotate's create does: the file renamed, a new one made under the path.
void rename_and_create(const fs::path& p, const fs::path& to) {
    fs::rename(p, to);
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    ::close(fd);
}

int open_descriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// The lines of the tab that begin with `prefix`, in the tab's order: one writer's lines.
std::vector<std::string> lines_of(const std::vector<std::string>& all, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : all)
        if (l.starts_with(prefix + " ")) out.push_back(l);
    return out;
}

// Holds the reading task where it is about to read, as a busy machine keeps it from running.
class ReaderGate {
public:
    std::function<void()> hook() {
        return [this] {
            std::unique_lock l(m_);
            inside_ = held_;
            cv_.notify_all();
            cv_.wait(l, [&] { return !held_; });
            inside_ = false;
        };
    }
    // Holds the task from its next wake on; `wake` makes one.
    void hold(const std::function<void()>& wake) {
        {
            std::lock_guard g(m_);
            held_ = true;
        }
        wake();
        std::unique_lock l(m_);
        EXPECT_TRUE(cv_.wait_for(l, 10s, [&] { return inside_; })) << "the reading task did not wake";
    }
    void release() {
        std::lock_guard g(m_);
        held_ = false;
        cv_.notify_all();
    }
    ~ReaderGate() { release(); }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false;
    bool inside_ = false;
};

// The process's file events wait in the kernel's queue meanwhile, as while the process is stopped.
struct HubHeld {
    HubHeld() { InotifyWatcher::hold_for_testing(true); }
    ~HubHeld() { release(); }
    void release() { InotifyWatcher::hold_for_testing(false); }
};

// Whether this process holds `p` open (the hub's thread took hold of it).
bool held_open(const fs::path& p) {
    std::error_code ec;
    const fs::path want = fs::canonical(p, ec);
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        if (fs::read_symlink(e.path(), ec) == want) return true;
    }
    return false;
}

class FileFollow : public ::testing::Test {
protected:
    LogStreamData open(const fs::path& p, FileStreamOptions o = watched_only()) {
        auto r = get_file_log_stream_impl(rt, {}, [] {}, p.string(), ColumnSeparatorConfig::default_(), o);
        EXPECT_TRUE(r);
        return std::move(*r);
    }
    // The tab holds what was written, and nothing more comes.
    void expect_holds(const LogStreamData& h, const std::vector<std::string>& want) {
        EXPECT_TRUE(eventually([&] { return line_count(h) >= want.size(); })) << line_count(h) << " of " << want.size();
        std::this_thread::sleep_for(watched_only().tail_settle * 3);
        const auto got = contents(h);
        EXPECT_TRUE(got == want) << first_difference(got, want);
    }

    size_t count_of_eof() const {
        const std::string text = log.text();
        size_t n = 0;
        for (size_t at = text.find("EOF after"); at != std::string::npos; at = text.find("EOF after", at + 1)) ++n;
        return n;
    }

    LogCapture log;  // first: the reading threads log until the runtime has joined them
    TempDir dir;
    Runtime rt;
};

}  // namespace

// Renames come faster than a file goes quiet, and the writer reopens late: every file is read
// whole, in order, and a line is never joined to a line of another file.
TEST_F(FileFollow, RenamesWithin100MsSkipNoFile) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&, Writer&)> run;
        // The old file's last line may stand after the newer file's first lines: a line left
        // unfinished stands once its file is let go, and each file's lines show as they come.
        bool old_last_line_later = false;
    };
    const Case cases[] = {
        {"two renames, the writer reopening late each time",
         [](const fs::path& p, Writer& w) {
             w.lines(200);
             for (int i = 1; i <= 2; ++i) {
                 rename_and_create(p, p.string() + "." + std::to_string(i));
                 w.lines(20);  // still into the renamed file
                 w.reopen();
                 w.lines(50);
                 std::this_thread::sleep_for(30ms);
             }
         }},
        {"three renames, each renamed file deleted at once",
         [](const fs::path& p, Writer& w) {
             w.lines(200);
             for (int i = 1; i <= 3; ++i) {
                 const fs::path old = p.string() + ".old";
                 rename_and_create(p, old);
                 w.lines(10);
                 w.reopen();
                 // Taken hold of before it goes (one gone first is told as missed, elsewhere).
                 EXPECT_TRUE(eventually([&] { return held_open(old); }));
                 fs::remove(old);
                 w.lines(30);
                 std::this_thread::sleep_for(20ms);
             }
         }},
        {"a line half written at each rename, finished in the old file before the reopen",
         [](const fs::path& p, Writer& w) {
             w.lines(50);
             for (int i = 1; i <= 3; ++i) {
                 w.start_line("half " + std::to_string(i) + " of a line, ");
                 rename_and_create(p, p.string() + "." + std::to_string(i));
                 std::this_thread::sleep_for(10ms);
                 w.end_line("finished");
                 w.reopen();
                 w.lines(20);
             }
         },
         true},
        {"a line left unfinished for good in a renamed file",
         [](const fs::path& p, Writer& w) {
             w.lines(100);
             for (int i = 1; i <= 2; ++i) {
                 w.start_line("never finished " + std::to_string(i));
                 rename_and_create(p, p.string() + "." + std::to_string(i));
                 w.abandon_line();
                 w.reopen();
                 w.lines(10);
                 std::this_thread::sleep_for(40ms);
             }
         },
         true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path p = dir / ("renamed" + std::to_string(n++) + ".log");
        Writer w(p);
        auto h = open(p);
        c.run(p, w);
        if (c.old_last_line_later) {
            ASSERT_TRUE(eventually([&] { return line_count(h) >= w.written().size(); }));
            std::this_thread::sleep_for(watched_only().tail_settle * 3);
            auto got = contents(h);
            EXPECT_EQ(lines_of(got, "line"), lines_of(w.written(), "line"));
            auto want = w.written();
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want);
        } else {
            expect_holds(h, w.written());
        }
        EXPECT_EQ(log.text().find("error"), std::string::npos) << log.text();
    }
}

TEST_F(FileFollow, AFolderMissingAtTheOpenIsWatchedForAsItAppears) {
    const fs::path p = dir / "a" / "b" / "app.log";
    auto h = open(p);
    ASSERT_TRUE(eventually([&] {
        auto s = h.stream_status->snapshot();
        return s.size() == 1 && s[0].failure == "Could not open " + p.string() + ": No such file or directory";
    }));
    fs::create_directory(dir / "a");
    std::this_thread::sleep_for(20ms);
    fs::create_directory(dir / "a" / "b");
    Writer w(p);
    w.lines(10);
    ASSERT_TRUE(eventually([&] { return line_count(h) == 10; }));
    // Emptied in place, as copytruncate does, and written again.
    w.truncate();
    w.lines(5);
    expect_holds(h, w.written());
    EXPECT_EQ(h.stream_status->snapshot(), (std::vector<StreamStatus::Entry>{{p.string(), std::nullopt, true}}));
}

// The file goes first, and the task looks again while its folder still stands; then the folder
// goes and is made again. The folder hears nothing of its own removal while its file is held open:
// the folder above it does.
TEST_F(FileFollow, AFolderDeletedAndMadeAgainIsWatchedAgain) {
    const fs::path logs = dir / "logs";
    const fs::path p = logs / "app.log";
    fs::create_directory(logs);
    std::vector<std::string> want;
    ReaderGate reader;
    auto o = watched_only();
    o.before_read = reader.hook();
    auto h = open(p, o);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) {
            // The file being read goes with its folder; it is held, and read to its end.
            reader.hold([&] { fs::remove(p); });
            fs::remove(logs);
            fs::create_directory(logs);
            reader.release();
        }
        std::string bytes;
        for (int i = 0; i < 10; ++i) {
            want.push_back("round " + std::to_string(round) + " line " + std::to_string(i));
            bytes += want.back() + "\n";
        }
        write_file(p, bytes);
        ASSERT_TRUE(eventually([&] { return line_count(h) >= want.size(); })) << line_count(h);
    }
    expect_holds(h, want);
}

TEST_F(FileFollow, ASymlinkWhoseTargetAppearsLaterInAnotherFolderIsFollowedThere) {
    const fs::path elsewhere = dir / "elsewhere";
    const fs::path target = elsewhere / "app.log";
    const fs::path link = dir / "current.log";
    fs::create_symlink(target, link);
    auto h = open(link);
    std::this_thread::sleep_for(50ms);
    fs::create_directory(elsewhere);
    Writer w(target);
    w.lines(10);
    ASSERT_TRUE(eventually([&] { return line_count(h) == 10; }));
    // A rotation in the target's folder, which the link's folder never hears of.
    rename_and_create(target, elsewhere / "app.log.1");
    w.lines(5);
    w.reopen();
    w.lines(10);
    expect_holds(h, w.written());
}

// Two hundred tabs, more than the user's inotify instances would allow one each, share the
// process's one instance; each is read when its own file is written, and every descriptor and
// watch goes with the tabs.
TEST_F(FileFollow, TwoHundredStreamsShareOneInotifyInstanceAndEachWakesOnAWrite) {
    constexpr int kTabs = 200;
    const int fds_before = open_descriptors();
    {
        std::vector<LogStreamData> tabs;
        std::vector<fs::path> paths;
        for (int i = 0; i < kTabs; ++i) {
            paths.push_back(dir / ("tab" + std::to_string(i) + ".log"));
            write_file(paths.back(), "");
            tabs.push_back(open(paths.back()));
        }
        ASSERT_TRUE(eventually([&] { return count_of_eof() >= kTabs; }, 60s)) << count_of_eof();
        EXPECT_EQ(inotify_descriptors(), 1);
        EXPECT_EQ(InotifyWatcher::instances(), 1);
        for (int i = 0; i < kTabs; ++i) {
            std::ofstream(paths[size_t(i)], std::ios::app) << "tab " << i << " woke\n";
        }
        for (int i = 0; i < kTabs; ++i) {
            ASSERT_TRUE(eventually([&] { return line_count(tabs[size_t(i)]) == 1; }, 30s)) << "tab " << i;
            EXPECT_EQ(contents(tabs[size_t(i)]), std::vector<std::string>{"tab " + std::to_string(i) + " woke"});
        }
    }
    // Every descriptor and watch goes with the tabs.
    ASSERT_TRUE(eventually([&] { return rt.task_count() == 0; }, 60s));
    EXPECT_EQ(InotifyWatcher::instances(), 0);
    EXPECT_EQ(inotify_descriptors(), 0);
    EXPECT_EQ(open_descriptors(), fds_before);
}

TEST_F(FileFollow, DevicesAndSocketsAreRefusedWithTheirReasonAndPipesAreRead) {
    const fs::path sock = dir / "app.sock";
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    struct Case {
        fs::path path;
        const char* reason;
    };
    const Case cases[] = {
        {"/dev/zero", "Is a character device; only files and pipes can be followed"},
        {sock, "Is a socket; only files and pipes can be followed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const size_t mark = log.text().size();
        auto h = open(c.path);
        const std::string why = "Could not open " + c.path.string() + ": " + c.reason;
        ASSERT_TRUE(eventually([&] {
            auto st = h.stream_status->snapshot();
            return st.size() == 1 && st[0].failure == why;
        }));
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(line_count(h), 0u);
        const std::string own = log.text().substr(mark);
        EXPECT_NE(own.find("error Failed to open file " + c.path.string() + ": " + c.reason), std::string::npos) << own;
    }
    ::close(s);

    const fs::path fifo = dir / "app.pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto h = open(fifo);
    const int w = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the reader
    ASSERT_GE(w, 0);
    const std::string lines = "through\na pipe\n";
    ASSERT_EQ(::write(w, lines.data(), lines.size()), ssize_t(lines.size()));
    ::close(w);
    expect_holds(h, {"through", "a pipe"});
}

// Where inotify cannot be had at all, the tab polls, and says so in its status and in the log.
TEST_F(FileFollow, WithoutInotifyTheTabSaysThatItPolls) {
    struct Refused {
        Refused() { InotifyWatcher::refuse_for_testing(EMFILE); }
        ~Refused() { InotifyWatcher::refuse_for_testing(0); }
    } refused;
    const fs::path p = dir / "polled.log";
    write_file(p, "one\n");
    auto o = watched_only();
    o.poll_interval = 20ms;
    auto h = open(p, o);
    const std::string what = "Following " + p.string() +
                             " by looking at it every 20 ms: no inotify instance could be had: Too many open files "
                             "(fs.inotify.max_user_instances)";
    ASSERT_TRUE(eventually([&] {
        auto s = h.stream_status->snapshot();
        return s.size() == 1 && s[0].failure == what;
    }));
    EXPECT_NE(log.text().find("warning " + what), std::string::npos) << log.text();
    std::ofstream(p, std::ios::app) << "two\n";
    expect_holds(h, {"one", "two"});
}

// While the process does not run, a shift rotation renames every file on (x.log.1 to x.log.2, then
// x.log to x.log.1) and makes x.log anew: the folder's events say where each file the path named
// went, and each is read, in the order the path named them.
TEST_F(FileFollow, FilesNamedWhileTheProcessWasStoppedAreReadInOrder) {
    const fs::path p = dir / "shift.log";
    auto name = [&](int k) { return fs::path(p.string() + "." + std::to_string(k)); };
    Writer w(p);
    ReaderGate reader;
    auto o = watched_only();
    o.before_read = reader.hook();
    auto h = open(p, o);
    w.lines(10);
    ASSERT_TRUE(eventually([&] { return line_count(h) == 10; }));
    reader.hold([&] { w.lines(5); });
    HubHeld hub;
    for (int round = 1; round <= 5; ++round) {
        for (int k = round - 1; k >= 1; --k) fs::rename(name(k), name(k + 1));
        rename_and_create(p, name(1));
        w.lines(3);  // still into the renamed file
        w.reopen();
        w.lines(20);
    }
    hub.release();
    reader.release();
    expect_holds(h, w.written());
    EXPECT_EQ(log.text().find("lines are missing"), std::string::npos) << log.text();
}

// A file the path named is renamed and deleted before the process could open it: its lines are
// gone, and the tab and the log say which file it was. The files around it are read whole.
TEST_F(FileFollow, AFileRemovedBeforeItCouldBeReadIsToldInTheTab) {
    const fs::path p = dir / "app.log";
    const fs::path gone = dir / "app.log.gone";
    Writer w(p);
    ReaderGate reader;
    auto o = watched_only();
    o.before_read = reader.hook();
    auto h = open(p, o);
    w.lines(10);
    ASSERT_TRUE(eventually([&] { return line_count(h) == 10; }));
    reader.hold([&] { w.lines(5); });
    HubHeld hub;
    rename_and_create(p, dir / "app.log.1");
    w.reopen();
    const size_t lost_from = w.written().size();
    w.lines(10);  // into the file that will be gone
    rename_and_create(p, gone);
    w.reopen();
    const size_t lost_to = w.written().size();
    fs::remove(gone);
    w.lines(10);
    hub.release();
    reader.release();
    std::vector<std::string> want = w.written();
    want.erase(want.begin() + ptrdiff_t(lost_from), want.begin() + ptrdiff_t(lost_to));
    expect_holds(h, want);
    const std::string said = "lines are missing: " + gone.string() + " was removed before it could be read";
    EXPECT_EQ(h.stream_status->snapshot(), (std::vector<StreamStatus::Entry>{{p.string(), said, true, true}}));
    EXPECT_NE(log.text().find("warning " + said), std::string::npos) << log.text();
}

// The task is busy elsewhere while the path is renamed through several files, some deleted once
// renamed: the hub's thread took hold of each as the path named it.
TEST_F(FileFollow, RenamesWhileTheReaderIsBusySkipNoFile) {
    const fs::path p = dir / "busy.log";
    Writer w(p);
    ReaderGate reader;
    auto o = watched_only();
    o.before_read = reader.hook();
    auto h = open(p, o);
    w.lines(10);
    ASSERT_TRUE(eventually([&] { return line_count(h) == 10; }));
    reader.hold([&] { w.lines(5); });
    for (int i = 1; i <= 4; ++i) {
        const fs::path old = p.string() + "." + std::to_string(i);
        rename_and_create(p, old);
        w.lines(2);
        // Before the writer opens it: then the only descriptor of the new file is the tab's.
        ASSERT_TRUE(eventually([&] { return held_open(p); })) << "the new file is held";
        w.reopen();
        w.lines(15);
        if (i % 2 == 0) fs::remove(old);
    }
    reader.release();
    expect_holds(h, w.written());
}

// A writer that keeps its renamed file while another writes the new one: the new file's lines
// arrive while the old one is still written, and none of either is lost; a writer that never
// reopens is read however many files the path named since.
TEST_F(FileFollow, EveryHeldFileIsReadAsItGrows) {
    {
        const fs::path p = dir / "both.log";
        Writer old(p, "old");
        auto h = open(p);
        old.lines(10);
        ASSERT_TRUE(eventually([&] { return line_count(h) == 10; }));
        rename_and_create(p, p.string() + ".1");
        Writer fresh(p, "new");
        fresh.lines(5);
        // The old file never goes quiet for the settle time while the new file's lines are awaited.
        bool shown = false;
        for (int i = 0; i < 500 && !shown; ++i) {
            old.lines(1);
            std::this_thread::sleep_for(20ms);
            shown = lines_of(contents(h), "new") == fresh.written();
        }
        EXPECT_TRUE(shown) << "the new file's lines wait behind the old file";
        old.lines(3);
        fresh.lines(3);
        EXPECT_TRUE(eventually([&] { return line_count(h) == old.written().size() + fresh.written().size(); }));
        std::this_thread::sleep_for(watched_only().tail_settle * 3);
        const auto got = contents(h);
        EXPECT_EQ(lines_of(got, "old"), old.written());
        EXPECT_EQ(lines_of(got, "new"), fresh.written());
        EXPECT_EQ(got.size(), old.written().size() + fresh.written().size());
    }
    {
        const fs::path p = dir / "never.log";
        Writer w(p);
        auto h = open(p);
        for (int i = 1; i <= 80; ++i) {
            w.lines(3);
            rename_and_create(p, p.string() + "." + std::to_string(i));
        }
        w.lines(3);
        expect_holds(h, w.written());
    }
}

// A renamed file that ends inside a line, finished well after the settle time while the new file
// is written: the old file's line waits for its end, and stands whole.
TEST_F(FileFollow, ARenamedFileEndingInsideALineIsFinishedWhole) {
    const fs::path p = dir / "cut.log";
    Writer old(p, "old");
    auto o = watched_only();
    o.tail_settle = 1s;
    o.let_go = 1min;
    auto h = open(p, o);
    old.lines(5);
    ASSERT_TRUE(eventually([&] { return line_count(h) == 5; }));
    old.start_line("old half of a line, ");
    rename_and_create(p, p.string() + ".1");
    Writer fresh(p, "new");
    fresh.lines(3);
    ASSERT_TRUE(eventually([&] { return line_count(h) == 8; }));
    // A line of the new file comes after the settle time, before the old line's end.
    std::this_thread::sleep_for(1300ms);
    fresh.lines(1);
    std::this_thread::sleep_for(200ms);
    old.end_line("and its end");
    old.lines(4);
    fresh.lines(2);
    ASSERT_TRUE(eventually([&] { return line_count(h) >= 16; })) << line_count(h);
    std::this_thread::sleep_for(o.tail_settle * 2);
    const auto got = contents(h);
    EXPECT_EQ(lines_of(got, "old"), old.written());
    EXPECT_EQ(lines_of(got, "new"), fresh.written());
    EXPECT_EQ(got.size(), 16u);
}
