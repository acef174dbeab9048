// Saving a tab's lines: the exact bytes of the file, reading it back through the file reader, and
// what a failed save leaves behind (nothing under the chosen name).
#include "save_log_data_view.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "base64.hpp"
#include "constants.hpp"
#include "file_log_stream.hpp"
#include "log_capture.hpp"
#include "saved_file_metadata.hpp"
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

TEST_F(SaveTest, ADefaultCustomColumnTakesTheContentsPlace) {
    open_tab();
    add("{\"message\":\"hi\"}", FieldSet::make(Json{{"message", "hi"}, {"level", 3}}));
    add("plain text");
    std::vector<ColumnDef> cols = constants::default_columns(true);
    cols.push_back(ColumnDef::new_("message", LogColumn::Custom("message"), ColumnWidth::auto_(80), true, true, false));
    cols.push_back(ColumnDef::new_("level", LogColumn::Custom("level"), ColumnWidth::auto_(80), false, false, true));
    const auto p = dir / "default.log";
    const SaveOutcome out = save_to(p, cols, {}, ColumnSeparatorConfig{SeparatorType::Pipe, 1});
    ASSERT_FALSE(out.error);
    const std::string text = read_file(p);
    EXPECT_NE(log.text().find("info Default column exists, Content column will be skipped when saving"),
              std::string::npos);
    const size_t body = text.find("# END_METADATA\n") + 15;
    EXPECT_EQ(text.substr(body), "|||hi|3\n|||plain text|\n");
    auto m = sfm::decode_header_text(text.substr(22, body - 15 - 22));
    ASSERT_TRUE(m);
    ASSERT_EQ(m->columns.size(), 5u);
    for (const auto& c : m->columns) EXPECT_NE(c.ty, LogColumn::Content());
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
    // A JSON field with a line break must not split its data line (bookmarks after it would shift).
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
            if (i != 41) {
                EXPECT_EQ((*back)[i].custom_field_as_string("Pod"), lines[i]->custom_field_as_string("Pod"));
            }
        }
        EXPECT_EQ((*back)[41].custom_field_as_string("Pod"), "a\\nb");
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

TEST(SaveDataLine, LineBreaksInValuesAndAnEmptySeparator) {
    const auto line = LogData::from_text(1, "raw", FieldSet::make(Json{{"k", "a\nb"}, {"n", nullptr}}));
    const std::vector<SavedColumnMetadata> cols{{"Timestamp", LogColumn::Timestamp(), false, false, true},
                                                {"k", LogColumn::Custom("k"), false, false, true},
                                                {"n", LogColumn::Custom("n"), false, false, true},
                                                {"missing", LogColumn::Custom("missing"), false, false, true},
                                                {"Content", LogColumn::Content(), false, false, true}};
    std::string out;
    save_log_data_view::append_data_line(out, *line, cols, ";");
    EXPECT_EQ(out, ";a\\nb;null;;raw\n");
    out.clear();
    save_log_data_view::append_data_line(out, *line, cols, "");
    EXPECT_EQ(out, "a\\nbnullraw\n");
}

}  // namespace
