// Saving a tab's lines: the exact bytes of the file, reading it back through the file reader, and
// what a failed save leaves behind (nothing under the chosen name).
#include "core/sources/save_log_data_view.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "core/app/config.hpp"
#include "core/base/atomic_file.hpp"
#include "core/text/base64.hpp"
#include "core/model/constants.hpp"
#include "core/sources/file_log_stream.hpp"
#include "core/text/regex_helper.hpp"
#include "log_capture.hpp"
#include "core/sources/saved_file_metadata.hpp"
#include "test_support.hpp"

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace sfm = corvane::saved_file_metadata;

namespace {

Timestamp at(int h, int m, int s, int64_t nanos = 0) {
    using namespace std::chrono;
    return Timestamp(sys_days(2024y / 3 / 5) + hours(h) + minutes(m) + seconds(s) + nanoseconds(nanos));
}

SavedSearch saved(const std::string& name, const std::string& pattern, bool def = false) {
    return SavedSearch{Uuid::new_v4(), name, *Regex::compile(pattern), Color32::rgba(200, 10, 20, 255), U'\u2605',
                       def};
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

bool wait_for_lines(const LogStreamData& h, size_t n) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        if (h.all_lines->read()->size() >= n) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// A tab's pipeline whose all-lines store the test fills directly.
class SaveTest : public ::testing::Test {
protected:
    void open_tab(const std::vector<SavedSearch>& searches = {}) {
        LogStreamParts parts = create_log_stream(rt, std::span<const SavedSearch>(searches), [] {}, false);
        stream = std::move(parts.handle);
    }
    LogDataPtr add(std::string_view raw, FieldsRef fields = {}, std::optional<Timestamp> ts = std::nullopt) {
        auto all = stream->all_lines->write();
        LogDataPtr line = LogData::from_text(++next_id, raw, std::move(fields), ts);
        line->set_index(uint32_t(all->size()));
        all->push_back(line);
        return line;
    }
    SaveLogDataView saver(const fs::path& p) {
        SaveLogDataView v;
        v.ask_path = [p] { return std::optional<std::string>(p.string()); };
        return v;
    }
    SaveOutcome save_to(const fs::path& p, const std::vector<ColumnDef>& columns,
                        std::vector<LogDataPtr> bookmarks = {},
                        ColumnSeparatorConfig sep = ColumnSeparatorConfig::default_()) {
        auto f = saver(p).save(stream, columns, std::move(bookmarks), sep, stream ? stream->search_svc : nullptr);
        EXPECT_TRUE(f);
        if (!f) return {};
        return f->get();
    }
    LogStreamData read_back(const fs::path& p, ColumnSeparatorConfig sep = ColumnSeparatorConfig::default_()) {
        FileStreamOptions o;
        o.header_wait = 5s;
        o.poll_interval = 20ms;
        auto r = get_file_log_stream_impl(rt, {}, [] {}, p.string(), sep, o);
        EXPECT_TRUE(r);
        return std::move(*r);
    }

    LogCapture log;  // first: reading threads log until the runtime has joined them
    TempDir dir;
    Runtime rt;
    std::optional<LogStreamData> stream;
    uint64_t next_id = 0;
};

TEST_F(SaveTest, WritesTheExactHeaderAndDataLines) {
    // One Content column, the separator Tab once, no bookmark, no search: the metadata's 30 bytes.
    open_tab();
    add("first \x1b[31mred\x1b[0m line");
    add("second\twith a tab");
    const auto p = dir / "one.log";
    const SaveOutcome out = save_to(p, {ColumnDef::line(true), ColumnDef::content(true)}, {},
                                    ColumnSeparatorConfig{SeparatorType::Tab, 1});
    EXPECT_FALSE(out.error);
    EXPECT_EQ(out.lines, 2u);
    const std::string metadata = std::string("\x94\x91\x95\xa7", 4) + "Content" + "\xa7" + "Content" +
                                 std::string("\xc2\xc2\xc3\xc0\x92\xa3", 6) + "Tab" + std::string("\x01\xc0", 2);
    ASSERT_EQ(metadata.size(), 30u);
    EXPECT_EQ(read_file(p), "# CORVANE_METADATA_V1\n" + base64::encode(metadata) +
                                "\n# END_METADATA\n"
                                "first \x1b[31mred\x1b[0m line\n"
                                "second\twith a tab\n");
}

TEST_F(SaveTest, PodTabColumnsAndTimestampForms) {
    open_tab();
    const FieldsRef pod = FieldSet::make(Json{{"Pod", "web-1"}, {"Container", "app"}});
    add("no stamp", pod);
    add("whole second", pod, at(7, 8, 9));
    add("millis", pod, at(7, 8, 9, 120'000'000));
    add("micros", FieldSet::make(Json{{"Pod", "web-2"}}), at(7, 8, 9, 123'456'000));
    add("nanos", pod, at(7, 8, 9, 123'456'789));
    const auto p = dir / "pods.log";
    LogCapture capture;
    const SaveOutcome out = save_to(p, constants::default_columns(true));
    ASSERT_FALSE(out.error);

    const std::string text = read_file(p);
    const size_t end_of_header = text.find("# END_METADATA\n") + 15;
    EXPECT_EQ(text.substr(end_of_header),
              "    web-1    app    no stamp\n"
              "2024-03-05 07:08:09 UTC    web-1    app    whole second\n"
              "2024-03-05 07:08:09.120 UTC    web-1    app    millis\n"
              "2024-03-05 07:08:09.123456 UTC    web-2        micros\n"
              "2024-03-05 07:08:09.123456789 UTC    web-1    app    nanos\n");
    auto m = sfm::decode_header_text(text.substr(22, end_of_header - 15 - 22));
    ASSERT_TRUE(m);
    std::vector<std::string> cols;
    for (const auto& c : m->columns) cols.push_back(c.name);
    EXPECT_EQ(cols, (std::vector<std::string>{"Timestamp", "Pod", "Container", "Content"}));
    EXPECT_EQ(m->columns[1], (SavedColumnMetadata{"Pod", LogColumn::Custom("Pod"), false, true, false}));
    EXPECT_FALSE(m->bookmarks);
    EXPECT_FALSE(m->searches);
    EXPECT_EQ(m->column_separator, ColumnSeparatorConfig::default_());

    const std::string logged = capture.text();
    for (const char* want : {"info save() called with 7 columns and 0 bookmarks\n",
                             "info   Column 'Actions': visible=true, is_facet=false\n",
                             "info   Column 'Pod': visible=false, is_facet=true\n",
                             "info Saving column 'Content': visible=true, is_facet=false\n",
                             "info Done saving to file\n"})
        EXPECT_NE(logged.find(want), std::string::npos) << want << logged;
    EXPECT_NE(logged.find("info Saving 5 lines to file " + p.string() + " with 0 bookmarks"), std::string::npos);
    // No temporary file is left beside it.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"pods.log"});
}

TEST_F(SaveTest, ADefaultCustomColumnKeepsTheContentBesideIt) {
    // The column set's default column shows the line; the file still keeps the line's text.
    open_tab();
    add("{\"message\":\"hi\"}", FieldSet::make(Json{{"message", "hi"}, {"level", 3}}));
    add("plain text");
    std::vector<ColumnDef> cols = constants::default_columns(false);
    cols.push_back(ColumnDef::new_("message", LogColumn::Custom("message"), ColumnWidth::auto_(80), true, true, false));
    cols.push_back(ColumnDef::new_("level", LogColumn::Custom("level"), ColumnWidth::auto_(80), false, false, true));
    const auto p = dir / "default.log";
    const SaveOutcome out = save_to(p, cols, {}, ColumnSeparatorConfig{SeparatorType::Pipe, 1});
    ASSERT_FALSE(out.error);
    const std::string text = read_file(p);
    const size_t body = text.find("# END_METADATA\n") + 15;
    EXPECT_TRUE(text.starts_with("# CORVANE_METADATA_V1\n"));
    // The line without a message has none: the table shows its text in the default column.
    EXPECT_EQ(text.substr(body), "|||{\"message\":\"hi\"}|hi|3\n|||plain text||\n");
    auto m = sfm::decode_header_text(text.substr(22, body - 15 - 22));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->columns, save_log_data_view::saved_columns(cols));
    EXPECT_EQ(m->columns[3], (SavedColumnMetadata{"Content", LogColumn::Content(), false, false, false}));

    // A table without a Content column: one is saved after the others, hidden.
    const std::vector<ColumnDef> no_content{ColumnDef::timestamp(true), cols[7]};
    const auto saved = save_log_data_view::saved_columns(no_content);
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[2], (SavedColumnMetadata{"Content", LogColumn::Content(), false, false, false}));
}

TEST_F(SaveTest, SavedFileReadsBackWithColumnsBookmarksSeparatorAndSearches) {
    const SavedSearch errors = saved("errors", "err(or)?", true);
    open_tab({errors, saved("slow", "took \\d+ms")});
    std::vector<LogDataPtr> lines;
    lines.push_back(add("boot without a timestamp", FieldSet::make(Json{{"Pod", "api-0"}})));
    for (int i = 0; i < 40; ++i) {
        lines.push_back(add(fmt::format("line {} \x1b[32mok\x1b[0m | tab\there", i),
                            FieldSet::make(Json{{"Pod", i % 3 ? "api-1" : "api-2"}, {"Container", "srv"}}),
                            at(10, 0, i, i * 1'000'000)));
    }
    // A JSON field with a line break must not split its data line (bookmarks after it would shift)
    // and comes back whole.
    lines.push_back(add("stack", FieldSet::make(Json{{"Pod", "a\nb"}}), at(10, 1, 0)));
    lines.push_back(add("after the stack", {}, at(10, 1, 1)));

    std::vector<ColumnDef> cols = constants::default_columns(true);
    cols[3].visible = true;  // Timestamp shown
    const ColumnSeparatorConfig sep{SeparatorType::Pipe, 2};
    const auto p = dir / "round.log";
    // Bookmarked out of order; the last one after the line with the break.
    const SaveOutcome out = save_to(p, cols, {lines[30], lines[5], lines[0], lines[42]}, sep);
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.bookmarks, 4u);

    // The reader is given another separator: the header's decides.
    LogStreamData h = read_back(p, ColumnSeparatorConfig{SeparatorType::Comma, 1});
    ASSERT_TRUE(wait_for_lines(h, lines.size()));
    ASSERT_TRUE(h.columns);
    EXPECT_EQ(*h.columns, save_log_data_view::saved_columns(cols));
    ASSERT_TRUE(h.bookmarks);
    std::vector<uint64_t> marks = *h.bookmarks;
    std::sort(marks.begin(), marks.end());
    EXPECT_EQ(marks, (std::vector<uint64_t>{0, 5, 30, 42}));
    {
        auto svc = h.search_svc->read();
        ASSERT_EQ(svc->searches.size(), 2u);
        EXPECT_EQ(svc->searches[0]->name(), "errors");
        EXPECT_EQ(svc->searches[0]->regex().as_str(), "err(or)?");
        EXPECT_EQ(svc->searches[0]->color(), errors.color);
        EXPECT_EQ(svc->searches[0]->icon(), U'\u2605');
        EXPECT_EQ(svc->searches[1]->name(), "slow");
    }
    {
        auto back = h.all_lines->read();
        ASSERT_EQ(back->size(), lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ((*back)[i].raw_content(), lines[i]->raw_content());
            EXPECT_EQ((*back)[i].content(), lines[i]->content());
            EXPECT_EQ((*back)[i].timestamp(), lines[i]->timestamp());
            EXPECT_EQ((*back)[i].custom_field_as_string("Pod"), lines[i]->custom_field_as_string("Pod"));
        }
        EXPECT_EQ((*back)[41].custom_field_as_string("Pod"), "a\nb");
        EXPECT_EQ((*back)[42].content(), "after the stack");
    }
    // Written with the file's own separator.
    EXPECT_NE(read_file(p).find("||api-1||srv||line 1 "), std::string::npos);
}

TEST_F(SaveTest, SearchesGetFreshIdsAndAreNeverDefault) {
    const SavedSearch def = saved("always", "x", true);
    open_tab({def});
    add("x");
    const auto p = dir / "s.log";
    ASSERT_FALSE(save_to(p, {ColumnDef::content(true)}).error);
    const std::string text = read_file(p);
    auto m = sfm::decode_header_text(text.substr(22, text.find("# END_METADATA") - 22));
    ASSERT_TRUE(m && m->searches);
    ASSERT_EQ(m->searches->size(), 1u);
    const SavedSearch& s = (*m->searches)[0];
    EXPECT_FALSE(s.default_);
    EXPECT_NE(s.id, def.id);
    EXPECT_NE(s.id, stream->search_svc->read()->searches[0]->id());
    EXPECT_EQ(s.name, "always");
}

TEST_F(SaveTest, BookmarkPositionsAreThoseOfTheLinesWritten) {
    open_tab();
    std::vector<LogDataPtr> lines;
    for (int i = 0; i < 12; ++i) lines.push_back(add(fmt::format("l{}", i), {}, at(10, 0, i + 1)));
    // An older line arrives before the save: the bookmarked lines move one down.
    {
        auto all = stream->all_lines->write();
        LogDataPtr older = LogData::from_text(++next_id, "older", {}, at(10, 0, 0));
        LogData* run[] = {older.get()};
        all->renumber(all->merge_sorted(run));
    }
    // A bookmark whose line went with a clear is not saved under a position of another line.
    LogDataPtr gone = LogData::from_text(999, "cleared", {}, at(9, 0, 0));
    gone->set_index(3);
    const auto p = dir / "b.log";
    const SaveOutcome out = save_to(p, {ColumnDef::content(true)}, {lines[5], lines[7], lines[9], gone});
    EXPECT_EQ(out.bookmarks, 3u);
    const std::string text = read_file(p);
    auto m = sfm::decode_header_text(text.substr(22, text.find("# END_METADATA") - 22));
    ASSERT_TRUE(m && m->bookmarks);
    std::vector<uint64_t> marks = *m->bookmarks;
    std::sort(marks.begin(), marks.end());
    EXPECT_EQ(marks, (std::vector<uint64_t>{6, 8, 10}));
    EXPECT_NE(text.find("# END_METADATA\nolder\nl0\n"), std::string::npos);
}

TEST_F(SaveTest, ChoicesThatWriteNothing) {
    open_tab();
    add("a");
    write_file(dir / "file", "not a directory");
    fs::create_directory(dir / "sub");
    struct Case {
        const char* name;
        std::optional<std::string> chosen;
        const char* logged;
    };
    const Case cases[] = {
        {"cancelled", std::nullopt, nullptr},
        {"empty path", std::string(), nullptr},
        {"missing directory", (dir / "no" / "such.log").string(), "error Failed to write file: cannot create"},
        {"a directory", (dir / "sub").string(), "error Failed to write file: "},
        {"below a file", (dir / "file" / "x.log").string(), "error Failed to write file: "},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        SaveLogDataView v;
        v.ask_path = [&] { return c.chosen; };
        EXPECT_FALSE(v.save(stream, {ColumnDef::content(true)}, {}, ColumnSeparatorConfig::default_(), nullptr))
            << c.name;
        if (c.logged) {
            EXPECT_NE(capture.text().find(c.logged), std::string::npos) << c.name << capture.text();
        } else {
            EXPECT_EQ(capture.text().find("error"), std::string::npos) << c.name << capture.text();
        }
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"file", "sub"})) << c.name;
        EXPECT_TRUE(fs::is_empty(dir / "sub"));
    }
    // No dialog at all is like a cancelled one.
    EXPECT_FALSE(SaveLogDataView{}.save(stream, {}, {}, ColumnSeparatorConfig::default_(), nullptr));
}

TEST_F(SaveTest, WithoutAPipelineTheChosenFileBecomesEmpty) {
    const auto p = dir / "old.log";
    write_file(p, "held data before");
    EXPECT_FALSE(saver(p).save(std::nullopt, {ColumnDef::content(true)}, {}, ColumnSeparatorConfig::default_(),
                               nullptr));
    EXPECT_EQ(read_file(p), "");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"old.log"});
}

TEST_F(SaveTest, ReplacingKeepsTheModeAndWritesThroughALink) {
    open_tab();
    add("new");
    const auto real = dir / "real.log";
    write_file(real, "old");
    ::chmod(real.c_str(), 0640);
    fs::create_symlink(real, dir / "link.log");
    ASSERT_FALSE(save_to(dir / "link.log", {ColumnDef::content(true)}).error);
    EXPECT_TRUE(fs::is_symlink(dir / "link.log"));
    EXPECT_NE(read_file(real).find("\nnew\n"), std::string::npos);
    struct stat st{};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Saves killed part way leave their hidden files beside the chosen one; the next save of that file
// removes them, but not the file of a save under way, nor those of other files' saves.
TEST_F(SaveTest, ALaterSaveRemovesWhatKilledSavesOfTheFileLeft) {
    open_tab();
    add("line");
    const auto p = dir / "out.log";
    const std::vector<std::string> left = {".out.log.1a2b3c4d.saving", ".out.log.00000000.saving"};
    const std::vector<std::string> others = {".other.log.1a2b3c4d.saving", ".out.log.1A2B3C4D.saving",
                                             ".out.log.1a2b3c4.saving", ".out.log.1a2b3c4d.saving.bak",
                                             "out.log.1a2b3c4d.saving"};
    for (const auto& n : left) write_file(dir / n, "unfinished");
    for (const auto& n : others) write_file(dir / n, "not a leftover of out.log");
    const fs::path under_way = dir / ".out.log.abcdef12.saving";
    const int fd = ::open(under_way.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(hold_temporary(fd, under_way));

    ASSERT_FALSE(save_to(p, {ColumnDef::content(true)}).error);
    std::vector<std::string> want = others;
    want.push_back(under_way.filename().string());
    want.push_back("out.log");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names_in(dir.path()), want);
    EXPECT_NE(read_file(p).find("\nline\n"), std::string::npos);

    // Once that save has died, its file goes with the next save too.
    ::close(fd);
    ASSERT_FALSE(save_to(p, {ColumnDef::content(true)}).error);
    EXPECT_FALSE(fs::exists(under_way));
}

TEST_F(SaveTest, AFailedWriteLeavesTheChosenFileAsItWas) {
    open_tab();
    const std::string long_text(1000, 'x');
    for (int i = 0; i < 3000; ++i) add(long_text);  // 3 MB: more than the file size limit below
    const auto p = dir / "keep.log";
    write_file(p, "the previous save");

    // Writes beyond 64 KiB fail (EFBIG) for the whole process while the limit holds.
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before_sig{};
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &before_sig), 0);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 64 << 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const SaveOutcome out = save_to(p, {ColumnDef::content(true)});
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::sigaction(SIGXFSZ, &before_sig, nullptr);

    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.lines, 0u);
    EXPECT_EQ(read_file(p), "the previous save");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"keep.log"});
    const std::string logged = log.text();
    EXPECT_NE(logged.find("error Failed to write data: File too large"), std::string::npos) << logged;
    EXPECT_NE(logged.find("error Failed to save to file " + p.string()), std::string::npos) << logged;
    EXPECT_EQ(logged.find("Done saving to file"), std::string::npos);
}

TEST_F(SaveTest, TheThreadHoldsTheStoreWhileWritingAndReturnsAtOnce) {
    open_tab();
    for (int i = 0; i < 1000; ++i) add(fmt::format("line {}", i));
    const auto p = dir / "held.log";
    std::optional<std::shared_future<SaveOutcome>> f;
    {
        // While another holder has the store exclusively, the save returns but cannot write lines.
        auto all = stream->all_lines->write();
        f = saver(p).save(stream, {ColumnDef::content(true)}, {}, ColumnSeparatorConfig::default_(), nullptr);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->wait_for(50ms), std::future_status::timeout);
        EXPECT_FALSE(fs::exists(p));
        all->push_back(LogData::from_text(5000, "arrived before the thread read the count"));
    }
    const SaveOutcome out = f->get();
    EXPECT_EQ(out.lines, 1001u);
    save_log_data_view::wait_for_saves();
    EXPECT_NE(read_file(p).find("line 999\narrived before the thread read the count\n"), std::string::npos);
}


// ------------------------------------------------------------------------------ round trip

namespace {

// A tab as a user builds it: lines received (read from a plain log file, or from pods with a
// timestamp prefix and their Pod and Container fields), a column set applied, searches and
// bookmarks.
struct TabCase {
    const char* name;
    std::vector<std::string> lines;  // as received
    bool pods = false;
    std::optional<std::string> generate_from = std::nullopt;  // a column set generated from this line
    std::vector<std::string> json_fields = {};                // or a JSON set of these paths
    ColumnSeparatorConfig separator = ColumnSeparatorConfig::default_();
};

struct Tab {
    std::optional<LogStreamData> stream;
    std::vector<ColumnDef> columns;
    std::vector<std::string> custom;  // the names of the custom fields shown
    bool extracted = false;           // ... which a column set extracted
};

// Adds the searches to the tab as new ones and waits until it holds them.
void add_searches(const LogStreamData& h, const std::vector<SavedSearch>& searches) {
    const size_t before = h.search_svc->read()->searches.size();
    TabSender tx = h.search_svc->read()->sender();
    for (const SavedSearch& s : searches) EXPECT_TRUE(tx.add_search(Search::from(s)));
    EXPECT_TRUE(eventually([&] { return h.search_svc->read()->searches.size() == before + searches.size(); }, 20s));
}

class RoundTripTest : public SaveTest {
protected:
    // The searches of every tab: levels, a backslash, a run of blanks as wide as the separator;
    // and searches that a line's values would answer otherwise than its text: anchored at a
    // value's start, a character a JSON line holds escaped, the default "Errors" search, which
    // finds no word "ERROR" in "[ERROR]" but would in a Level value of "ERROR".
    std::vector<SavedSearch> searches() const {
        return {saved("levels", "INFO|WARN"),  saved("backslash", R"(\\)"),
                saved("blanks", "    "),       saved("worker", R"(worker \d+)"),
                saved("anchored", "^INFO"),    saved("accent", "café"),
                saved("escape", R"(\x1b)"),    config::default_saved_searches()[0]};
    }

    Tab build(const TabCase& c) {
        Tab tab;
        if (c.pods) {
            const std::vector<SavedSearch> s = searches();
            LogStreamParts parts = create_log_stream(rt, std::span<const SavedSearch>(s), [] {}, true);
            tab.stream = std::move(parts.handle);
            TabSender tx = tab.stream->search_svc->read()->sender();
            EXPECT_TRUE(tx.send(WorkerMsg::initialize_facets({"Pod", "Container"})));
            for (size_t i = 0; i < c.lines.size(); ++i) {
                Json extras{{"Pod", i % 2 ? "web-1" : "web-2"}, {"Container", "app"}};
                EXPECT_TRUE(tx.send(WorkerMsg::log_line(c.lines[i], std::move(extras))));
            }
        } else {
            const auto source = dir / (std::string("source-") + std::to_string(++sources) + ".log");
            std::string text;
            for (const auto& l : c.lines) text += l + "\n";
            write_file(source, text);
            FileStreamOptions o;
            o.poll_interval = 20ms;
            auto r = get_file_log_stream_impl(rt, searches(), [] {}, source.string(), c.separator, o);
            EXPECT_TRUE(r);
            tab.stream = std::move(*r);
        }
        EXPECT_TRUE(wait_for_lines(*tab.stream, c.lines.size()));

        if (!c.generate_from && c.json_fields.empty()) {
            tab.columns = constants::default_columns(true);
            tab.custom = {"Pod", "Container"};
            return tab;
        }
        tab.columns = constants::default_columns(false);
        std::set<std::string> facets;
        std::optional<ExtractionConfig> extraction;
        if (c.generate_from) {
            auto g = regex_helper::generate_regex(*c.generate_from);
            EXPECT_TRUE(g);
            if (!g) return tab;
            for (const std::string& n : g->regex.group_names()) {
                if (n.empty()) continue;
                const bool facet = std::any_of(g->infos.begin(), g->infos.end(),
                                               [&](const auto& i) { return i.name == n && i.facet; });
                if (facet) facets.insert(n);
                tab.columns.push_back(ColumnDef::new_(n, LogColumn::Custom(n), ColumnWidth::auto_(80), true,
                                                      n == "Message", facet));
                tab.custom.push_back(n);
            }
            extraction = ExtractionConfig::regex(g->regex);
        } else {
            for (const std::string& f : c.json_fields) {
                tab.columns.push_back(ColumnDef::new_(regex_helper::capitalize_first(f), LogColumn::Custom(f),
                                                      ColumnWidth::auto_(80), true, false, false));
                tab.custom.push_back(f);
            }
            extraction = ExtractionConfig::json(c.json_fields);
        }
        tab.extracted = true;
        EXPECT_TRUE(tab.stream->search_svc->read()->sender().update_column_config(*extraction, facets));
        // A search added after the set, held once the set is applied to every line.
        add_searches(*tab.stream, {saved("after the set", "^INFO|ERROR")});
        return tab;
    }

    // The table of a tab opened from a saved file, as the log view builds it.
    static std::vector<ColumnDef> restored_columns(const std::vector<SavedColumnMetadata>& saved) {
        std::vector<ColumnDef> out{ColumnDef::actions(true), ColumnDef::line(true), ColumnDef::matches(true)};
        for (const auto& m : saved)
            out.push_back(ColumnDef::new_(m.name, m.ty, ColumnWidth::auto_(100.0f), m.is_visible, m.is_default,
                                          m.is_facet));
        return out;
    }

    int sources = 0;
};

// Per live search, in the tab's order: its name and the positions of the lines it lists.
using Found = std::vector<std::pair<std::string, std::vector<uint32_t>>>;

Found found(const LogStreamData& h) {
    Found out;
    auto all = h.all_lines->read();  // the store before the service
    auto svc = h.search_svc->read();
    for (const SearchPtr& s : svc->searches) {
        std::vector<uint32_t> at;
        if (const auto* r = svc->results_for(*s))
            for (const LogDataPtr& l : *r) at.push_back(l->index());
        std::sort(at.begin(), at.end());
        out.emplace_back(s->name() + " /" + s->regex().as_str() + "/", std::move(at));
    }
    return out;
}

// The bytes of a saved file after its header.
std::string data_lines(const fs::path& p) {
    const std::string text = read_file(p);
    const size_t end = text.find("# END_METADATA\n");
    return end == std::string::npos ? text : text.substr(end + 15);
}

std::string long_text(size_t bytes) {
    std::string t;
    for (int i = 0; t.size() < bytes; ++i) t += fmt::format("chunk {} of a long message; ", i);
    t.resize(bytes);
    return t;
}

}  // namespace

// Save a tab, open the file again: every line comes back with its text, its timestamp and its
// column values byte for byte, and the bookmarks, searches, their matches and the facet counts
// with it, whatever column set was applied, whatever the values hold and however long the line.
// Searches saved with the tab and searches added afterwards find the same lines in both tabs, and
// saving the reopened tab writes the same data lines again.
TEST_F(RoundTripTest, ASavedTabOpensAgainAsItWas) {
    const std::string stamp = "2024-05-01 11:44:49 INFO worker 12 ";
    const std::vector<TabCase> cases = {
        {.name = "pod tab, default layout",
         .lines = {"2024-05-01T11:44:49.123Z INFO worker 12 started", "2024-05-01T11:44:50Z WARN    four blanks inside",
                   "2024-05-01T11:44:51.000000001Z trailing blanks  ", "no timestamp, ordered after the last one"},
         .pods = true},
        {.name = "file, generated set with its default column",
         .lines = {"2024-05-01 11:44:49 INFO worker 12 user=carol request 246 took 35ms",
                   "2024-05-01 12:03:11 WARN worker 7 user=bob request 1 took 1203ms",
                   "2024-05-02 09:00:00 ERROR worker 3",  // the default column matches nothing: empty, not missing
                   "Traceback (most recent call last):",  // the set does not read it: no values
                   "  File \"app.py\", line 3, in <module>",
                   "2024-05-02 09:00:01 DEBUG worker 3 user=eve    four blanks and a tab\tin the message"},
         .generate_from = "2024-05-01 11:44:49 INFO worker 12 user=carol request 246 took 35ms"},
        {.name = "file, generated set over bracketed levels",
         .lines = {"2024-05-01 11:44:49 [ERROR] plugin/errors: 2 example.org. A: read udp: i/o timeout",
                   "2024-05-01 11:44:50 [INFO] plugin/reload: Running configuration",
                   "2024-05-01 11:44:51 [ERROR] plugin/errors: 2 example.org. AAAA: read udp: i/o timeout"},
         .generate_from = "2024-05-01 11:44:49 [ERROR] plugin/errors: 2 example.org. A: read udp: i/o timeout"},
        {.name = "file, Tab separator, values holding tabs",
         .lines = {"2024-05-01\t11:44:49\tINFO\tworker\t12\tdone", "2024-05-01\t11:44:50\tWARN\tworker\t7\ta\tb\t",
                   "\tleading and trailing tabs\t", "2024-05-01\t11:44:52\tINFO\tworker\t8\tagain"},
         .generate_from = "2024-05-01\t11:44:49\tINFO\tworker\t12\tdone",
         .separator = ColumnSeparatorConfig{SeparatorType::Tab, 1}},
        {.name = "file, values holding separators, backslashes, carriage returns, colours, repaired bytes",
         .lines = {"2024-05-01 11:44:49 INFO worker 12 payment    failed for order 42",
                   "2024-05-01 11:44:50 INFO worker 12 path C:\\new\\temp\\ ends in a backslash\\",
                   "2024-05-01 11:44:51 \x1b[31mERROR\x1b[0m worker 12 \x1b[1mbold\x1b[0m     ",
                   "2024-05-01 11:44:52 WARN worker 12 carriage\rreturn and \\n as two characters",
                   "2024-05-01 11:44:53 INFO worker 12 bad bytes \xff\xfe repaired", "    "},
         .generate_from = "2024-05-01 11:44:49 INFO worker 12 payment    failed for order 42"},
        {.name = "file, JSON set: values holding line breaks, separators, backslashes, escaped characters",
         .lines = {R"({"level":"info","msg":"first\nsecond\r\nthird","n":3})",
                   R"({"level":"warn","msg":"a    b\\c\\","n":null,"tags":["x","y"]})", R"({"level":"","msg":"\\e"})",
                   R"({"level":"INFO","msg":"caf\u00e9 \u001b[1mbold\u001b[0m","n":1.5})", "not JSON at all"},
         .json_fields = {"level", "msg", "n", "tags"},
         .separator = ColumnSeparatorConfig{SeparatorType::Space, 1}},
        // A received line as long as a line may be: the saved line is longer still.
        {.name = "file, generated set, a line of 700,000 bytes",
         .lines = {"2024-05-01 11:44:48 INFO worker 12 short", stamp + long_text(700'000 - stamp.size()),
                   "2024-05-01 11:44:50 WARN worker 7 short", "2024-05-01 11:44:51 INFO worker 3 last"},
         .generate_from = "2024-05-01 11:44:48 INFO worker 12 short"},
        {.name = "file, default layout, a line of 1,048,570 bytes",
         .lines = {"first", long_text(1'048'570), "third INFO", "fourth"}},
    };
    for (const TabCase& c : cases) {
        SCOPED_TRACE(c.name);
        Tab tab = build(c);
        const size_t n = c.lines.size();
        std::vector<LogDataPtr> marks;
        {
            auto all = tab.stream->all_lines->read();
            ASSERT_EQ(all->size(), n);
            for (size_t i : {size_t(0), n / 2, n - 1}) marks.push_back(all->at(i));
        }
        const auto p = dir / (std::string("saved-") + std::to_string(sources) + ".log");
        auto f = saver(p).save(tab.stream, tab.columns, marks, c.separator, tab.stream->search_svc);
        ASSERT_TRUE(f);
        ASSERT_FALSE(f->get().error);

        // Opened with the default separator: the file's own decides.
        std::optional<LogStreamData> reopened(read_back(p));
        LogStreamData& back = *reopened;
        ASSERT_TRUE(wait_for_lines(back, n)) << back.all_lines->read()->size();
        ASSERT_TRUE(back.columns);
        // The set's columns are marked as extracted, the fields a pod's lines came with are not.
        std::vector<SavedColumnMetadata> want_columns = save_log_data_view::saved_columns(tab.columns);
        for (auto& col : want_columns)
            col.is_extracted = tab.extracted && std::ranges::count(tab.custom, col.ty.name) > 0;
        EXPECT_EQ(*back.columns, want_columns);
        {
            auto was = tab.stream->all_lines->read();
            auto now = back.all_lines->read();
            ASSERT_EQ(now->size(), n);
            for (size_t i = 0; i < n; ++i) {
                SCOPED_TRACE(i);
                const LogData& a = (*was)[i];
                const LogData& b = (*now)[i];
                EXPECT_EQ(b.raw_content(), a.raw_content());
                EXPECT_EQ(b.content(), a.content());
                EXPECT_EQ(b.timestamp(), a.timestamp());
                for (const std::string& name : tab.custom)
                    EXPECT_EQ(b.custom_field_as_string(name), a.custom_field_as_string(name)) << name;
            }
        }
        ASSERT_TRUE(back.bookmarks);
        std::vector<uint64_t> positions = *back.bookmarks;
        std::sort(positions.begin(), positions.end());
        EXPECT_EQ(positions, (std::vector<uint64_t>{0, n / 2, n - 1}));
        EXPECT_EQ(found(back), found(*tab.stream));
        std::map<std::string, std::map<std::string, uint32_t, std::less<>>, std::less<>> facets_was, facets_now;
        for (const ColumnDef& col : tab.columns) {
            if (!col.facet) continue;
            auto a = tab.stream->search_svc->read();
            auto b = back.search_svc->read();
            auto fa = a->facet_data.read();
            auto fb = b->facet_data.read();
            if (auto it = fa->facets.find(col.kind.name); it != fa->facets.end()) facets_was[it->first] = it->second;
            if (auto it = fb->facets.find(col.kind.name); it != fb->facets.end()) facets_now[it->first] = it->second;
        }
        EXPECT_EQ(facets_now, facets_was);

        // Searches added now find the same lines in both tabs.
        add_searches(*tab.stream, searches());
        add_searches(back, searches());
        EXPECT_EQ(found(back), found(*tab.stream));

        // The reopened tab saved again: the same data lines, columns and bookmarks.
        std::vector<LogDataPtr> back_marks;
        {
            auto all = back.all_lines->read();
            for (uint64_t i : *back.bookmarks) back_marks.push_back(all->at(i));
        }
        const auto again = dir / (std::string("again-") + std::to_string(sources) + ".log");
        auto f2 = saver(again).save(reopened, restored_columns(*back.columns), back_marks, c.separator, back.search_svc);
        ASSERT_TRUE(f2);
        ASSERT_FALSE(f2->get().error);
        EXPECT_TRUE(data_lines(again) == data_lines(p)) << "the data lines differ";
        LogStreamData third = read_back(again);
        ASSERT_TRUE(wait_for_lines(third, n));
        ASSERT_TRUE(third.columns && third.bookmarks);
        EXPECT_EQ(*third.columns, *back.columns);
        EXPECT_EQ(*third.bookmarks, *back.bookmarks);
    }
}

// Files written before values were escaped, and before every line kept its text, open as they
// always did: a column set's default column without the Content column, "\n" as two characters.
TEST_F(SaveTest, OlderSavedFilesOpenAsBefore) {
    LogFileMetadata m;
    m.columns = {{"Timestamp", LogColumn::Timestamp(), false, false, false},
                 {"Level", LogColumn::Custom("Level"), false, true, true},
                 {"Message", LogColumn::Custom("Message"), true, false, true}};
    m.column_separator = ColumnSeparatorConfig::default_();
    const auto p = dir / "old.log";
    write_file(p, save_log_data_view::header_text(m, false) +
                      "2024-03-05 07:08:09 UTC    INFO    stack\\nline    and C:\\temp\n"
                      "    WARN    \\e\n");
    // Their columns are not marked as extracted: searches read their values, as they always did.
    FileStreamOptions o;
    o.header_wait = 5s;
    auto r = get_file_log_stream_impl(rt, {saved("level", "^WARN$")}, [] {}, p.string(),
                                      ColumnSeparatorConfig::default_(), o);
    ASSERT_TRUE(r);
    LogStreamData& h = *r;
    ASSERT_TRUE(wait_for_lines(h, 2));
    EXPECT_EQ(found(h), (Found{{"level /^WARN$/", {1}}}));
    auto all = h.all_lines->read();
    EXPECT_EQ((*all)[0].content(), "");
    // A custom column that comes last was cut at the separator.
    EXPECT_EQ((*all)[0].custom_field_as_string("Message"), "stack\\nline");
    EXPECT_EQ((*all)[0].timestamp(), at(7, 8, 9));
    EXPECT_EQ((*all)[1].custom_field_as_string("Level"), "WARN");
    EXPECT_EQ((*all)[1].custom_field_as_string("Message"), "\\e");
}
}  // namespace
