/*
 * Checks how logging_setup turns records into text, which levels it lets through and where it
 * writes them. make_formatter renders a record with local time and UTC offset, a level name, a
 * module path derived from the source file, and the file shown from the tree's root.
 * parse_level_spec and level_spec_from_env choose levels by module prefix, while create_log_file
 * and init pick a file name that never replaces an earlier one, create the file only with the
 * first line, flush it in the background and silence the run if setup fails. EnvVar and
 * KeepDefaultLogger restore the environment and default logger the tests change.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "core/base/logging.hpp"
#include "core/app/logging_setup.hpp"
#include "core/app/project_dirs.hpp"
#include "core/text/regex.hpp"
#include "test_support.hpp"

using namespace corvane;
using corvane::testing::read_file;
using corvane::testing::TempDir;
using corvane::testing::write_file;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the life of the object.
class EnvVar {
public:
    // Saves the previous value, if any, so the destructor can restore it; a null value unsets the
    // variable.
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
        // The C library rereads TZ only on tzset, so local-time formatting would not see the
        // change without it.
        if (name_ == "TZ") ::tzset();
    }
    // Restores the old value, or unsets the variable when it had none, and rereads TZ the same
    // way.
    ~EnvVar() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
        if (name_ == "TZ") ::tzset();
    }

private:
    std::string name_;
    // Empty when the variable was unset before construction.
    std::optional<std::string> old_;
};

// Keeps the process-wide logger of the test binary and puts it back afterwards.
class KeepDefaultLogger {
public:
    // Keeps the logger that was default at construction and reinstalls it, since init replaces the
    // process-wide default.
    KeepDefaultLogger() : prev_(spdlog::default_logger()) {}
    ~KeepDefaultLogger() { spdlog::set_default_logger(prev_); }

private:
    std::shared_ptr<spdlog::logger> prev_;
};

// Formats one record directly through a fresh formatter, with no logger or sink, and returns the
// text with its trailing newline.
std::string format(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t buf;
    logging_setup::make_formatter()->format(msg, buf);
    return std::string(buf.data(), buf.size());
}

// Sorted so the result does not depend on directory iteration order.
std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// A fixed instant with microseconds, so each expected line below has a known time; in UTC it
// renders as 22:13:20.123456.
const auto kTime = spdlog::log_clock::time_point(std::chrono::microseconds(1'700'000'000'123'456));

}  // namespace

TEST(LogFormat, LineLayoutWithLocalTimeAndOffset) {
    spdlog::source_loc loc{"src/kube_svc.cpp", 42, "f"};
    {
        // POSIX TZ counts west as positive, so "-05:30" lies east of UTC and shows as +05:30,
        // turning 22:13:20 into 03:43:20 of the next day.
        EnvVar tz("TZ", "<+0530>-05:30");
        EXPECT_EQ(format(spdlog::details::log_msg(kTime, loc, "corvane", spdlog::level::warn, "pods: 3")),
                  "[2023-11-15 03:43:20.123456 +05:30] WARN [corvane::kube_svc] src/kube_svc.cpp:42: pods: 3\n");
    }
    {
        // Three hours west: 22:13:20 becomes 19:13:20 and the offset reads -03:00.
        EnvVar tz("TZ", "<-03>3");
        EXPECT_EQ(format(spdlog::details::log_msg(kTime, loc, "corvane", spdlog::level::info, "x")),
                  "[2023-11-14 19:13:20.123456 -03:00] INFO [corvane::kube_svc] src/kube_svc.cpp:42: x\n");
    }
}

TEST(LogFormat, LevelsAndUnknownOrigin) {
    EnvVar tz("TZ", "UTC0");
    // Critical is shown with the same ERROR name as err.
    const std::pair<spdlog::level::level_enum, const char*> levels[] = {
        {spdlog::level::trace, "TRACE"}, {spdlog::level::debug, "DEBUG"}, {spdlog::level::info, "INFO"},
        {spdlog::level::warn, "WARN"},   {spdlog::level::err, "ERROR"},   {spdlog::level::critical, "ERROR"},
    };
    for (auto [level, text] : levels) {
        std::string line = format(spdlog::details::log_msg(kTime, {"main.cpp", 7, "main"}, "corvane", level, "m"));
        EXPECT_EQ(line, fmt::format("[2023-11-14 22:13:20.123456 +00:00] {} [corvane] main.cpp:7: m\n", text));
    }
    EXPECT_EQ(format(spdlog::details::log_msg(kTime, spdlog::source_loc{}, "corvane", spdlog::level::info, "m")),
              "[2023-11-14 22:13:20.123456 +00:00] INFO [<unnamed>] <unnamed>:0: m\n");
}

TEST(LogFormat, CallSitesNameTheirOwnFileAndModule) {
    std::ostringstream out;
    auto logger = std::make_shared<spdlog::logger>("t", std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
    logger->set_formatter(logging_setup::make_formatter());
    SPDLOG_LOGGER_INFO(logger, "hello {}", 1);
    // Taken right after the log call, so it names that call's line.
    int line = __LINE__ - 1;
    // The module is derived from this test's own file path.
    auto re = Regex::compile(
        R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6} [+-]\d\d:\d\d\] INFO \[corvane::logging_setup_test\] )"
        R"(tests/core/logging_setup_test\.cpp:(\d+): hello 1\n$)");
    ASSERT_TRUE(re);
    const std::string text = out.str();
    auto caps = re->captures(text);
    ASSERT_FALSE(caps.empty()) << text;
    EXPECT_EQ(caps[1], std::to_string(line));
}

// Sources named relative to the build directory (as a compiler cache may rename them) are shown
// from the tree's root.
TEST(LogFormat, FilesFromTheTreesRoot) {
    EnvVar tz("TZ", "UTC0");
    // Leading "./" and "../" parts are dropped, a path already from the root or an absolute one
    // stays as it is, and a bare ".." is kept.
    const std::pair<const char*, const char*> cases[] = {
        {"../src/core/app/config.cpp", "src/core/app/config.cpp"},
        {"./../../src/main.cpp", "src/main.cpp"},
        {"src/main.cpp", "src/main.cpp"},
        {"/home/u/corvane/src/main.cpp", "/home/u/corvane/src/main.cpp"},
        {"..", ".."},
    };
    for (auto [file, shown] : cases) {
        const std::string line =
            format(spdlog::details::log_msg(kTime, {file, 3, "f"}, "corvane", spdlog::level::info, "m"));
        EXPECT_NE(line.find(fmt::format("] {}:3: m", shown)), std::string::npos) << line;
    }
    // The module is derived from the trimmed path as well.
    EXPECT_EQ(format(spdlog::details::log_msg(kTime, {"../src/core/app/config.cpp", 3, "f"}, "corvane",
                                              spdlog::level::info, "m")),
              "[2023-11-14 22:13:20.123456 +00:00] INFO [corvane::config] src/core/app/config.cpp:3: m\n");
}

TEST(LogFormat, ModulePathFromSourceFile) {
    // Beyond dropping the layer folders, some files map to a fixed module other than their own
    // name, as the pipeline and model cases show, and an empty file name gives <unnamed>.
    const std::pair<const char*, const char*> cases[] = {
        // The layer folders do not show in the target.
        {"src/core/sources/kube_svc.cpp", "corvane::kube_svc"},
        {"src/ui/components/x.cpp", "corvane::components::x"},
        {"src/main.cpp", "corvane"},
        {"main.cpp", "corvane"},
        {"/home/u/corvane/src/core/app/config.hpp", "corvane::config"},
        {"/build/src/ui/components/tiles.cpp", "corvane::components::tiles"},
        {"tests/core/config_test.cpp", "corvane::config_test"},
        {"src/core/pipeline/search_svc.cpp", "corvane::kube_svc"},
        {"src/core/model/log_data.hpp", "corvane::log_processor"},
        {"src/ui/log_tab/log_view_toolbar.cpp", "corvane::log_view"},
        {"src/ui/workspace/tulvo.cpp", "corvane"},
        {"src/ui/shell/style.cpp", "corvane::style"},
        // A module directly under src/ keeps its name as before.
        {"src/kube_svc.cpp", "corvane::kube_svc"},
        {"", "<unnamed>"},
    };
    for (auto [file, module] : cases) EXPECT_EQ(logging_setup::module_path(file), module) << file;
}

TEST(LevelSpec, ParsesDefaultAndModuleLevels) {
    using L = spdlog::level::level_enum;
    // Spaces around items and around "=" are ignored; the bare level sets the default.
    auto s = logging_setup::parse_level_spec(
        " warn , corvane::kube_svc = debug, corvane::components=trace,"
        "corvane::components::tiles=off");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->level_for("corvane::config"), L::warn);
    EXPECT_EQ(s->level_for("corvane::kube_svc"), L::debug);
    EXPECT_EQ(s->level_for("corvane::kube_svc_demo"), L::warn);  // a prefix must end at "::"
    EXPECT_EQ(s->level_for("corvane::components::plot"), L::trace);
    EXPECT_EQ(s->level_for("corvane::components::tiles"), L::off);  // the longest prefix wins
    // The most verbose of the default and every module level.
    EXPECT_EQ(s->most_verbose(), L::trace);

    // Level names match regardless of case.
    EXPECT_EQ(logging_setup::parse_level_spec("DEBUG")->default_level, L::debug);
    // With no bare level in the spec, the default is off.
    EXPECT_EQ(logging_setup::parse_level_spec("corvane=info")->default_level, L::off);
    // Rejected: empty or comma-only specs, an unknown level, an empty module name, and a module
    // name containing a space.
    for (const char* bad : {"", " , ", "loud", "corvane=loud", "=info", "bad name=info"}) {
        EXPECT_FALSE(logging_setup::parse_level_spec(bad)) << bad;
    }
}

TEST(LevelSpec, EnvironmentFallsBackToInfo) {
    // An unset variable, an unknown level or a value with a stray 0xFF byte falls back to info; a
    // valid spec is returned unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {nullptr, "info"},   {"debug", "debug"},    {"warn,corvane::config=trace", "warn,corvane::config=trace"},
        {"verbose", "info"}, {"debug\xFF", "info"},
    };
    for (auto [value, expected] : cases) {
        EnvVar v(logging_setup::kLevelEnvVar, value);
        EXPECT_EQ(logging_setup::level_spec_from_env(), expected);
    }
}

TEST(LogFile, NamesNeverTruncateAnEarlierRun) {
    TempDir dir;
    // tm_year counts from 1900 and tm_mon from 0, as in the C library.
    std::tm tm{};
    tm.tm_year = 124;
    tm.tm_mon = 0;
    tm.tm_mday = 2;
    tm.tm_hour = 3;
    tm.tm_min = 4;
    tm.tm_sec = 5;
    // An earlier run already holds the unsuffixed name.
    write_file(dir / "corvane_2024-01-02_03-04-05.log", "earlier run\n");
    std::vector<std::string> names;
    // Each call with the same time takes the next free suffix starting at _2 and leaves the
    // existing file alone; the caller owns the returned descriptor and closes it.
    for (int i = 0; i < 3; ++i) {
        auto f = logging_setup::create_log_file(dir.path(), "corvane", tm);
        ASSERT_TRUE(f) << f.error().message;
        ::close(f->fd);
        names.push_back(f->path.filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"corvane_2024-01-02_03-04-05_2.log", "corvane_2024-01-02_03-04-05_3.log",
                                               "corvane_2024-01-02_03-04-05_4.log"}));
    EXPECT_EQ(read_file(dir / "corvane_2024-01-02_03-04-05.log"), "earlier run\n");
}

TEST(LogSetup, FileAppearsWithTheFirstLineAndFollowsTheLevelSpec) {
    KeepDefaultLogger keep;
    TempDir dir;
    fs::path logs = dir / "data" / "logs";
    // Default level warn, with this test's module raised to debug.
    ASSERT_TRUE(logging_setup::init({logs, "corvane", "warn,corvane::logging_setup_test=debug", false}));
    // init creates the directory before anything is logged.
    EXPECT_TRUE(fs::is_directory(logs));
    LOG_TRACE("below the module's level");
    spdlog::default_logger()->flush();
    // The trace record is below this module's debug level, and no file exists until a record
    // passes the filter.
    EXPECT_TRUE(files_in(logs).empty());  // nothing logged yet, so no file

    LOG_DEBUG("first {}", "line");
    spdlog::default_logger()->flush();
    auto files = files_in(logs);
    ASSERT_EQ(files.size(), 1u);
    auto re = Regex::compile(R"(^corvane_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.log$)");
    EXPECT_TRUE(re->is_match(files[0].filename().string())) << files[0];
    // The file holds the debug line in the formatter's layout and not the filtered trace line.
    std::string text = read_file(files[0]);
    EXPECT_NE(text.find("] DEBUG [corvane::logging_setup_test] tests/core/logging_setup_test.cpp:"), std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with(": first line\n"));
    EXPECT_EQ(text.find("below"), std::string::npos);
}

TEST(LogSetup, BackgroundThreadFlushesTheFile) {
    KeepDefaultLogger keep;
    TempDir dir;
    // A one-second interval for the background flush.
    ASSERT_TRUE(logging_setup::init({dir / "logs", "corvane", "info", false, std::chrono::seconds(1)}));
    LOG_INFO("flushed without asking");
    std::string text;
    // Polls every 50 ms, at most 100 times, without the test ever flushing.
    for (int i = 0; i < 100 && text.find("flushed without asking") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto files = files_in(dir / "logs");
        if (!files.empty()) text = read_file(files[0]);
    }
    EXPECT_NE(text.find("flushed without asking"), std::string::npos);
}

TEST(LogSetup, FailureSilencesTheRestOfTheRun) {
    KeepDefaultLogger keep;
    TempDir dir;
    // A plain file where the data directory belongs makes creating the log directory fail.
    write_file(dir / "corvane", "a plain file where the data directory should be");
    // The data directory is derived from XDG_DATA_HOME, so it points into the temporary directory.
    EnvVar xdg("XDG_DATA_HOME", dir.path().c_str());
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    // init_from_environment reports the failure and leaves logging off.
    EXPECT_FALSE(logging_setup::init_from_environment());
    LOG_ERROR("must not appear");
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    // The failure is reported once on stderr, and the later error record is written nowhere.
    EXPECT_TRUE(err.starts_with("Failed to init logger: ")) << err;
    EXPECT_EQ(err.find("must not appear"), std::string::npos);
    EXPECT_EQ(out, "");
}

TEST(ProjectDirs, DataDirectoryFromXdgOrHome) {
    const fs::path home = corvane::testing::test_home();
    {
        EnvVar xdg("XDG_DATA_HOME", "/var/tmp/xdg");
        // The project's name is appended to an absolute XDG_DATA_HOME, and the logs sit below
        // that.
        EXPECT_EQ(project_dirs::data_dir(), fs::path("/var/tmp/xdg/corvane"));
        EXPECT_EQ(project_dirs::log_dir(), fs::path("/var/tmp/xdg/corvane/logs"));
    }
    {
        EnvVar xdg("XDG_DATA_HOME", "relative/dir");  // not absolute: ignored
        // Without a usable XDG_DATA_HOME the data directory sits under the home directory's
        // .local/share.
        EXPECT_EQ(project_dirs::data_dir(), home / ".local/share/corvane");
    }
    {
        EnvVar empty_home("HOME", "");  // falls back to the user database
        // Even with HOME empty, a non-empty home directory is found.
        auto h = project_dirs::home_dir();
        ASSERT_TRUE(h);
        EXPECT_NE(*h, fs::path(""));
    }
}
