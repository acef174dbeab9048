/*
 * Exercises the file log stream that get_file_log_stream_impl opens: plain files, saved files
 * whose first lines carry a base64 metadata header, files that grow, truncate or rotate while
 * followed, files that cannot be opened, and the parsing of saved timestamps. The FileStream
 * fixture owns a log capture, a temporary directory and a runtime, and open() hands back the
 * LogStreamData whose all_lines, search_svc and stream_status the helpers read. Reading runs on
 * runtime threads, so tests poll with eventually() until the expected lines appear, then often
 * sleep briefly to show that nothing more arrives.
 */
#include "core/sources/file_log_stream.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <map>
#include <set>
#include <thread>

#include "core/text/base64.hpp"
#include "log_capture.hpp"
#include "msgpack_build.hpp"
#include "core/sources/saved_file_metadata.hpp"
#include "test_support.hpp"
#include "core/text/utf8.hpp"

using namespace corvane;
using namespace corvane::testing;
using namespace corvane::testing::mp;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace sfm = corvane::saved_file_metadata;

namespace {

// Short waits, so that following a file takes milliseconds; a generous header wait, so that slow
// (sanitized) runs still get their header.
FileStreamOptions fast() {
    FileStreamOptions o;
    o.header_wait = 5s;
    o.poll_interval = 20ms;
    // The settle time is how long a file must stay quiet before an unfinished last line is
    // delivered, as FollowsAGrowingFile shows.
    o.tail_settle = 300ms;
    return o;
}

SavedSearch saved(const std::string& name, const std::string& pattern) {
    // The compiled regex is dereferenced unchecked, so every pattern passed here must compile;
    // each call gets a fresh random id, so two searches with the same name stay distinct.
    return SavedSearch{Uuid::new_v4(), name, *Regex::compile(pattern), Color32::rgb(5, 5, 5)};
}

void append(const fs::path& p, const std::string& bytes) {
    // The stream is closed when the function returns, so the bytes are flushed to the file before
    // the caller goes on to wait for them.
    std::ofstream f(p, std::ios::binary | std::ios::app);
    f << bytes;
}

// A file written a while ago: its last line counts as finished at once.
void write_old(const fs::path& p, const std::string& bytes) {
    write_file(p, bytes);
    // Backdating the modification time by an hour makes the file look long quiet, so the reader
    // need not wait out the settle time for a last line without a line end.
    fs::last_write_time(p, fs::file_time_type::clock::now() - 1h);
}

// One stored line as the tests compare it: its content, its timestamp if any, and its value in the
// custom "Pod" column; the defaulted == lets EXPECT_EQ compare whole vectors.
struct Line {
    std::string content;
    std::optional<Timestamp> ts;
    std::optional<std::string> pod;
    bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Line& l) {
    // Lets gtest print a Line in failure messages, with the timestamp as nanoseconds and "-" for
    // an absent timestamp or pod.
    return o << "{" << l.content << ", ts " << (l.ts ? std::to_string(to_nanos(*l.ts)) : "-") << ", pod "
             << l.pod.value_or("-") << "}";
}

std::vector<Line> lines_of(const LogStreamData& h) {
    std::vector<Line> out;
    // The read guard is held for the whole loop, so the copy is one consistent snapshot in store
    // order, which for saved files is the sorted order.
    auto all = h.all_lines->read();
    for (size_t i = 0; i < all->size(); ++i) {
        const LogData& l = (*all)[i];
        out.push_back({std::string(l.content()), l.timestamp(), l.custom_field_as_string("Pod")});
    }
    return out;
}

std::vector<std::string> contents(const LogStreamData& h) {
    std::vector<std::string> out;
    for (auto& l : lines_of(h)) out.push_back(l.content);
    return out;
}

// True once at least n lines are stored; used inside eventually(), since lines arrive from the
// reader thread at some later point.
bool holds(const LogStreamData& h, size_t n) { return h.all_lines->read()->size() >= n; }

std::vector<std::string> search_names(const LogStreamData& h) {
    std::vector<std::string> out;
    auto svc = h.search_svc->read();
    // Names come in the order of the service's search list, so comparisons with a vector check
    // order as well as membership.
    for (const auto& s : svc->searches) out.push_back(s->name());
    return out;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The next search starts one past the last hit, so overlapping hits count: "aa" in "aaaa" is
    // found at 0, 1 and 2, giving 3.
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

Timestamp at(int h, int m, int s, int64_t nanos = 0) {
    using namespace std::chrono;
    // A UTC time of day on the fixed day that all test data lines use, with optional nanoseconds,
    // so expected timestamps read as times of day.
    return Timestamp(sys_days(2024y / 5 / 1) + hours(h) + minutes(m) + seconds(s) + nanoseconds(nanos));
}

std::string header_of(const std::string& metadata_bytes) {
    // Takes raw metadata bytes rather than a LogFileMetadata, so tests can write forms the encoder
    // never produces; marker, base64 text and end marker each end with a lone LF.
    return std::string(sfm::kHeaderMarker) + "\n" + base64::encode(metadata_bytes) + "\n" +
           std::string(sfm::kEndMarker) + "\n";
}

std::string header_of(const LogFileMetadata& m) {
    // The writer's own header form; the encoded line is dereferenced unchecked, so encoding must
    // succeed for the metadata given.
    return std::string(sfm::kHeaderMarker) + "\n" + *sfm::encode_header_line(m) + "\n" +
           std::string(sfm::kEndMarker) + "\n";
}

SavedColumnMetadata column(LogColumn ty, bool facet = false) {
    // The column name is the custom name for a custom column and the variant name otherwise; the
    // facet argument fills the fourth field.
    return SavedColumnMetadata{std::string(ty.is_custom() ? ty.name : std::string(ty.variant_name())), ty, false,
                               facet, true};
}

// Timestamp, Custom "Pod" (a facet), Content.
std::vector<SavedColumnMetadata> pod_columns() {
    // The order matters: a saved data line is split into parts in this order, with the content
    // column last.
    return {column(LogColumn::Timestamp()), column(LogColumn::Custom("Pod"), true), column(LogColumn::Content())};
}

class FileStream : public ::testing::Test {
protected:
    LogStreamData open(const fs::path& p, std::vector<SavedSearch> searches = {},
                       ColumnSeparatorConfig sep = ColumnSeparatorConfig::default_(),
                       FileStreamOptions o = fast()) {
        // The empty callback is passed where the stream expects one; the result must be present,
        // since it is dereferenced after the check.
        auto r = get_file_log_stream_impl(rt, std::move(searches), [] {}, p.string(), sep, o);
        EXPECT_TRUE(r);
        return std::move(*r);
    }

    LogCapture log;  // first: the reading threads log until the runtime has joined them
    TempDir dir;
    // Declared last so it is destroyed first, joining the reading threads while the temporary
    // directory and the log capture still exist.
    Runtime rt;
};

}  // namespace

// Accepted forms: a space or T between date and time in either case, UTC or Z in either case,
// fractions up to nine digits, trailing spaces, and numeric offsets with or without a colon,
// converted to UTC (12:00 +02:00 and 08:30 -01:30 both give 10:00). Refused: empty text, no zone,
// trailing words, GMT, month 13, a dot without digits, a one-digit offset hour.
TEST(SavedTimestamp, AcceptsTheWrittenFormAndRfc3339) {
    struct Case {
        const char* text;
        std::optional<Timestamp> want;
    };
    const Case cases[] = {
        {"2024-05-01 10:00:00.5 UTC", at(10, 0, 0, 500'000'000)},
        {"2024-05-01 10:00:00.123456789 utc", at(10, 0, 0, 123'456'789)},
        {"2024-05-01T10:00:00Z", at(10, 0, 0)},
        {"2024-05-01t10:00:00.25z", at(10, 0, 0, 250'000'000)},
        {"2024-05-01 10:00:00   Z  ", at(10, 0, 0)},
        {"2024-05-01 12:00:00 +02:00", at(10, 0, 0)},
        {"2024-05-01 08:30:00-0130", at(10, 0, 0)},
        {"", std::nullopt},
        {"2024-05-01 10:00:00", std::nullopt},
        {"2024-05-01 10:00:00 UTC x", std::nullopt},
        {"2024-05-01 10:00:00 GMT", std::nullopt},
        {"2024-13-01 10:00:00 UTC", std::nullopt},
        {"2024-05-01 10:00:00. UTC", std::nullopt},
        {"2024-05-01 10:00:00 +2:00", std::nullopt},
    };
    // Each case's text is streamed into the failure message, so a failing case names itself.
    for (const auto& c : cases) EXPECT_EQ(file_log_stream::parse_saved_timestamp(c.text), c.want) << c.text;
}

TEST_F(FileStream, PlainFileArrivesLineByLine) {
    // An empty first line is dropped; empty lines further on stay; CRLF ends lines too; the last
    // line needs no line end.
    const auto p = dir / "plain.log";
    // The leading LF is the dropped empty first line, CRLF ends "first", the next LF gives the
    // kept empty line, and the marker text is plain content since it is not on line one.
    write_old(p, "\nfirst\r\n\nsecond\n# CORVANE_METADATA_V1 only counts on line one\nlast");
    auto h = open(p, {saved("start", "first")});
    ASSERT_TRUE(eventually([&] { return holds(h, 5); }));
    // The sleep after reaching five lines shows that no sixth line follows.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(contents(h), (std::vector<std::string>{"first", "", "second",
                                                     "# CORVANE_METADATA_V1 only counts on line one", "last"}));
    // Without a header the tab gets neither columns nor bookmarks.
    EXPECT_FALSE(h.columns);
    EXPECT_FALSE(h.bookmarks);
    EXPECT_EQ(search_names(h), std::vector<std::string>{"start"});
    EXPECT_FALSE(lines_of(h)[0].ts);
    // The end of the file is logged exactly once, however many polls follow it.
    EXPECT_EQ(count_of(log.text(), "EOF after"), 1u) << log.text();
    EXPECT_EQ(count_of(log.text(), "warning"), 0u) << log.text();
}

TEST_F(FileStream, SavedFileLinesSplitIntoTheirColumns) {
    LogFileMetadata m;
    m.columns = pod_columns();
    m.bookmarks = std::vector<uint64_t>{0, 2};
    const auto p = dir / "saved.log";
    // The data lines use the default four-space separator; each is split into at most as many
    // parts as there are columns, so the content part keeps any later separators.
    write_old(p, header_of(m) +
                     "2024-05-01 10:00:01.5 UTC    pod-a    hello    world\r\n"  // content keeps the separator
                     "2024-05-01 10:00:00 UTC    pod-b    earlier\n"
                     "    pod-a    no timestamp\n"  // what the writer leaves for a line without one
                     "yesterday    pod-c    bad timestamp\n"
                     "2024-05-01 10:00:02 UTC\n");  // fewer parts than columns
    auto h = open(p, {saved("start", "x")});
    ASSERT_TRUE(h.columns);
    EXPECT_EQ(*h.columns, pod_columns());
    EXPECT_EQ(h.bookmarks, m.bookmarks);
    EXPECT_EQ(search_names(h), std::vector<std::string>{"start"}) << "a file without searches keeps the tab's";
    // In the expected order the untimed lines sort as 10:00:00, after "earlier", while the
    // 10:00:01.5 and 10:00:02 lines sort after them; a line holding only a timestamp has empty
    // content and no pod.
    ASSERT_TRUE(eventually([&] { return holds(h, 5); }));
    // Lines without a timestamp sort by the last one seen (here 10:00:00).
    EXPECT_EQ(lines_of(h), (std::vector<Line>{
                               {"earlier", at(10, 0, 0), "pod-b"},
                               {"no timestamp", std::nullopt, "pod-a"},
                               {"bad timestamp", std::nullopt, "pod-c"},
                               {"hello    world", at(10, 0, 1, 500'000'000), "pod-a"},
                               {"", at(10, 0, 2), std::nullopt},
                           }));
    // Only the "yesterday" line is a parse failure; the empty first part of the "no timestamp"
    // line is not reported.
    EXPECT_EQ(count_of(log.text(), "warning Failed to parse timestamp: yesterday"), 1u) << log.text();
    EXPECT_EQ(count_of(log.text(), "Failed to parse timestamp"), 1u) << "an empty part is no failure";
    // Facets are initialised for the Pod column only, as the one column marked as a facet.
    EXPECT_NE(log.text().find("Initializing facets for columns: {\"Pod\"}"), std::string::npos) << log.text();
    ASSERT_TRUE(eventually([&] {
        auto svc = h.search_svc->read();
        auto f = svc->facet_data.read();
        auto it = f->facets.find("Pod");
        // pod-a appears on two lines, "hello    world" and "no timestamp", so its facet count must
        // reach 2.
        return it != f->facets.end() && it->second.count("pod-a") && it->second.at("pod-a") == 2;
    }));
}

TEST_F(FileStream, SeparatorRules) {
    struct Case {
        const char* what;
        std::optional<ColumnSeparatorConfig> saved;
        ColumnSeparatorConfig caller;
        std::string line;
        Line want;
    };
    const std::vector<SavedColumnMetadata> cols = {column(LogColumn::Custom("Pod")), column(LogColumn::Content())};
    // First case: a tab count of 1 splits once, so later tabs and spaces stay in the content.
    // Second: a pipe count of 2 makes "||" the separator, so "x|y" stays whole. Third: with a
    // count of 0 the expected line keeps "éab" whole as content and has no Pod value.
    const Case cases[] = {
        {"the file's separator wins", ColumnSeparatorConfig{SeparatorType::Tab, 1}, ColumnSeparatorConfig::default_(),
         "pod-a\tsome    text\tmore", {"some    text\tmore", std::nullopt, "pod-a"}},
        {"the caller's when the file names none", std::nullopt, ColumnSeparatorConfig{SeparatorType::Pipe, 2},
         "pod-a||x|y", {"x|y", std::nullopt, "pod-a"}},
        {"an empty separator splits characters", ColumnSeparatorConfig{SeparatorType::Comma, 0},
         ColumnSeparatorConfig::default_(), "éab", {"éab", std::nullopt, std::nullopt}},
    };
    int i = 0;
    for (const auto& c : cases) {
        LogFileMetadata m;
        m.columns = cols;
        m.column_separator = c.saved;
        // Each case gets its own file, so a reader from an earlier case cannot mix its lines in.
        const auto p = dir / ("sep" + std::to_string(i++) + ".log");
        write_old(p, header_of(m) + c.line + "\n");
        auto h = open(p, {}, c.caller);
        ASSERT_TRUE(eventually([&] { return holds(h, 1); })) << c.what;
        EXPECT_EQ(lines_of(h), std::vector<Line>{c.want}) << c.what;
    }
}

TEST_F(FileStream, EveryMetadataFormReachesTheTabOrIsRefused) {
    // A 16-byte binary value used as the saved search's id in the cases below.
    const std::string id = B(std::string(16, '\x07'));
    const std::string ts_col = A({S("Time"), S("Timestamp"), T(), F(), T()});
    const std::string pod_col = A({S("Pod"), M({{S("Custom"), S("Pod")}}), F(), T(), T()});
    // Each column entry has five parts, mirroring the fields that column() fills.
    const std::string content_col = A({S("Content"), U(4), T(), F(), T()});  // kind by position
    const std::string columns = A({ts_col, pod_col, content_col});
    // A saved search entry named "errors" with a pattern that compiles; the second refused case
    // below reuses the layout with "(", which does not.
    const std::string search = A({id, S("errors"), S("err(or)?"), A({U(255), U(0), U(0), U(255)}), S("!"), F()});
    const std::string tab = A({S("Tab"), I(1)});
    struct Case {
        const char* what;
        std::string header;  // the whole header text
        bool accepted;
        // Defaults for accepted cases without extras: no bookmarks, the tab's starting search
        // kept, and no warning text to look for.
        std::optional<std::vector<uint64_t>> bookmarks = std::nullopt;
        std::vector<std::string> searches = {"start"};
        const char* warning = "";
    };
    // Accepted: the writer's array form with nil for absent parts, bookmarks as a list or as
    // bytes, maps keyed by names (an unknown "comment" entry skipped) or by positions, and CRLF
    // lines with blanks after the base64. Refused, each with one warning: a five-part array, a map
    // without columns, a search that does not compile, a custom kind lacking its map, deep
    // nesting, text that is not base64, base64 split over two lines, and an empty column list.
    const std::vector<Case> cases = {
        {"the writer's form: arrays, nil for none", header_of(A({columns, NIL(), tab, NIL()})), true},
        {"bookmarks and searches", header_of(A({columns, A({U(1), U(5)}), tab, A({search})})), true,
         std::vector<uint64_t>{1, 5}, {"errors"}},
        {"bookmarks as bytes", header_of(A({columns, B("\x01\x05"), tab})), true, std::vector<uint64_t>{1, 5}},
        {"maps keyed by names, an unknown entry skipped",
         header_of(M({{S("columns"), columns},
                      {S("column_separator"), M({{S("separator_type"), S("Tab")}, {S("count"), U(1)}})},
                      {S("searches"), A({})},
                      {S("comment"), M({{S("x"), A({U(1)})}})}})),
         true},
        {"maps keyed by positions", header_of(M({{U(0), columns}, {U(2), tab}})), true},
        {"CRLF lines, blanks after the base64",
         std::string(sfm::kHeaderMarker) + "\r\n" + base64::encode(A({columns, NIL(), tab})) + "  \r\n" +
             std::string(sfm::kEndMarker) + "\r\n",
         true},
        {"an array of five", header_of(A({columns, NIL(), tab, NIL(), NIL()})), false, std::nullopt, {"start"},
         "Failed to deserialize bincode metadata"},
        {"a map without columns", header_of(M({{S("column_separator"), tab}})), false, std::nullopt, {"start"},
         "Failed to deserialize bincode metadata"},
        {"a search that does not compile",
         header_of(A({columns, NIL(), tab, A({A({id, S("bad"), S("("), A({U(1), U(2), U(3), U(4)}), S("!"), F()})})})),
         false, std::nullopt, {"start"}, "Failed to deserialize bincode metadata"},
        {"custom kind without its map", header_of(A({A({A({S("Pod"), S("Custom"), F(), T(), T()})})})), false,
         std::nullopt, {"start"}, "Failed to deserialize bincode metadata"},
        {"nesting beyond the limit", header_of(std::string(2000, '\x91') + A({})), false, std::nullopt, {"start"},
         "Failed to deserialize bincode metadata"},
        {"not base64", std::string(sfm::kHeaderMarker) + "\n@@@@\n" + std::string(sfm::kEndMarker) + "\n", false,
         std::nullopt, {"start"}, "Failed to decode base64 metadata"},
        {"metadata broken over two lines", [&] {
             std::string b = base64::encode(A({columns, NIL(), tab}));
             return std::string(sfm::kHeaderMarker) + "\n" + b.substr(0, 8) + "\n" + b.substr(8) + "\n" +
                    std::string(sfm::kEndMarker) + "\n";
         }(),
         false, std::nullopt, {"start"}, "Failed to decode base64 metadata"},
        {"no columns at all", header_of(A({A({})})), false, std::nullopt, {"start"}, "names no columns"},
    };
    // A tab-separated data line: with the header's tab separator it splits into three columns;
    // when the header is refused, the whole line becomes content.
    const std::string data = "2024-05-01 10:00:00 UTC\tpod-a\thello\tthere\n";
    int i = 0;
    for (const auto& c : cases) {
        // The log is shared across cases, so each case reads only what was logged after this mark.
        const size_t mark = log.text().size();
        auto own_text = [&] { return log.text().substr(mark); };
        const auto p = dir / ("meta" + std::to_string(i++) + ".log");
        write_old(p, c.header + data);
        auto h = open(p, {saved("start", "hello")});
        ASSERT_TRUE(eventually([&] { return holds(h, 1); })) << c.what;
        // Polled, since a restored search list may be set after the first line arrives; only the
        // "bookmarks and searches" case replaces "start".
        ASSERT_TRUE(eventually([&] { return search_names(h) == c.searches; })) << c.what;
        if (c.accepted) {
            ASSERT_TRUE(h.columns) << c.what;
            EXPECT_EQ(h.columns->size(), 3u) << c.what;
            EXPECT_EQ((*h.columns)[1].ty, LogColumn::Custom("Pod")) << c.what;
            EXPECT_TRUE((*h.columns)[1].is_facet) << c.what;
            EXPECT_EQ(h.bookmarks, c.bookmarks) << c.what;
            // With three columns the line splits into at most three parts, so the last tab stays
            // inside the content.
            EXPECT_EQ(lines_of(h), (std::vector<Line>{{"hello\tthere", at(10, 0, 0), "pod-a"}})) << c.what;
            EXPECT_EQ(count_of(own_text(), "warning"), 0u) << c.what << "\n" << own_text();
        } else {
            EXPECT_FALSE(h.columns) << c.what;
            EXPECT_FALSE(h.bookmarks) << c.what;
            // The refused case's content is the whole data line without its LF.
            EXPECT_EQ(lines_of(h), (std::vector<Line>{{data.substr(0, data.size() - 1), std::nullopt, std::nullopt}}))
                << c.what;
            EXPECT_EQ(count_of(own_text(), "warning"), 1u) << c.what << "\n" << own_text();
            EXPECT_NE(own_text().find(c.warning), std::string::npos) << c.what << "\n" << own_text();
        }
    }
}

TEST_F(FileStream, SavedSearchesReplaceTheStartingOnesBeforeAnyLine) {
    // Every line is matched against the file's searches only: none is booked for the starting one.
    LogFileMetadata m;
    m.columns = {column(LogColumn::Content())};
    m.searches = std::vector<SavedSearch>{saved("warn", "warn"), saved("fail", "fail")};
    std::string body;
    // Every line contains "start", so any line matched against the starting search would show up
    // in that search's results.
    for (int i = 0; i < 2000; ++i) body += (i % 2 ? "warn " : "fail ") + std::to_string(i) + " start\n";
    const auto p = dir / "searches.log";
    write_old(p, header_of(m) + body);
    auto h = open(p, {saved("start", "start")});
    ASSERT_TRUE(eventually([&] { return holds(h, 2000); }));
    EXPECT_EQ(search_names(h), (std::vector<std::string>{"warn", "fail"}));
    EXPECT_NE(log.text().find("Restoring 2 searches from saved log file"), std::string::npos) << log.text();
    ASSERT_TRUE(eventually([&] {
        auto svc = h.search_svc->read();
        size_t booked = 0;
        for (const auto& [id, lines] : svc->results) booked += lines.size();
        // Exactly two result lists holding 2000 lines in all means every line was booked under
        // "warn" or "fail" and none under "start".
        return svc->results.size() == 2 && booked == 2000;
    }));
    auto all = h.all_lines->read();
    for (size_t i = 0; i < all->size(); ++i) {
        // Each line contains exactly one of "warn" and "fail", so exactly one matching search per
        // line means no line carries the starting search too.
        ASSERT_EQ(all->line(i).matching_searches()->list.size(), 1u) << i;
    }
    EXPECT_EQ(count_of(log.text(), "upgrade search reference"), 0u);
}

TEST_F(FileStream, FollowsAGrowingFile) {
    const auto p = dir / "growing.log";
    // Written fresh rather than backdated, so the settle time applies to every unfinished last
    // line.
    write_file(p, "");
    auto o = fast();
    o.tail_settle = 3s;  // far beyond the pauses between the writes below
    auto h = open(p, {}, ColumnSeparatorConfig::default_(), o);
    EXPECT_FALSE(h.columns) << "an empty file sends its empty header at once";
    // "tw" has no line end and the settle time is 3 s, so only "one" may arrive now.
    append(p, "one\ntw");
    ASSERT_TRUE(eventually([&] { return holds(h, 1); }));
    std::this_thread::sleep_for(200ms);  // several polls, well within the settle time
    EXPECT_EQ(contents(h), std::vector<std::string>{"one"}) << "half a line is held back";
    // The "o" completes "two"; the empty line and "three" follow.
    append(p, "o\n\nthree\n");
    ASSERT_TRUE(eventually([&] { return holds(h, 3); }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(contents(h), (std::vector<std::string>{"one", "two", "three"})) << "empty lines after the end are dropped";

    // A last line that never gets its line end arrives once the file has been quiet long enough.
    append(p, "four without end");
    ASSERT_TRUE(eventually([&] { return holds(h, 4); }));
    EXPECT_EQ(contents(h).back(), "four without end");
    // The LF ends "four without end", which was already delivered whole, so only "five" becomes a
    // new line.
    append(p, "\nfive\n");  // the line end alone adds no line
    ASSERT_TRUE(eventually([&] { return holds(h, 5); }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(contents(h).back(), "five");
    // Exactly five lines: finishing the delivered fourth line did not store it a second time.
    EXPECT_EQ(h.all_lines->read()->size(), 5u);
}

TEST_F(FileStream, ALineWrittenInPiecesEndsAsOneWholeLine) {
    // A block-buffered writer cuts a slow log mid-line. Each pause here is longer than the poll and
    // the settle time, so the start shows on its own first; once the rest arrives the tab holds the
    // line once, whole, found and counted once, under the id the start had.
    struct Case {
        const char* what;
        std::string header;
        std::string prefix;  // of a data line
    };
    LogFileMetadata m;
    m.columns = pod_columns();
    const Case cases[] = {
        {"plain file", "", ""},
        {"saved file", header_of(m), "2024-05-01 10:00:00 UTC    pod-a    "},
    };
    auto o = fast();
    o.poll_interval = 10ms;
    // Both times are well under the 300 ms pauses below, so each piece is read and settled on its
    // own before the next arrives.
    o.tail_settle = 100ms;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto p = dir / ("pieces" + std::to_string(n++) + ".log");
        write_old(p, c.header + c.prefix + "first\n");
        // "partial" matches the first piece alone, "its end" only the joined line; each search
        // ending with one result shows the joined line was searched once and the early piece's
        // match was not kept beside it.
        auto h = open(p, {saved("start", "partial"), saved("end", "its end")}, ColumnSeparatorConfig::default_(), o);
        ASSERT_TRUE(eventually([&] { return holds(h, 1); }));

        append(p, c.prefix + "partial start ");
        ASSERT_TRUE(eventually([&] { return contents(h).back() == "partial start "; })) << "the start shows alone";
        // The shown piece's id, checked later against the finished line's id.
        const uint64_t id = h.all_lines->read()->line(1).id();
        std::this_thread::sleep_for(300ms);
        append(p, "and its ");
        std::this_thread::sleep_for(300ms);
        append(p, "end\n" + c.prefix + "next\n");
        ASSERT_TRUE(eventually([&] { return holds(h, 3); }));
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(contents(h), (std::vector<std::string>{"first", "partial start and its end", "next"}));
        EXPECT_EQ(h.all_lines->read()->line(1).id(), id) << "a bookmark of the start marks the whole line";
        {
            auto all = h.all_lines->read();
            // After the piece is replaced by the whole line, indices stay contiguous from 0, with
            // no gap or duplicate.
            for (size_t i = 0; i < all->size(); ++i) EXPECT_EQ(all->line(i).index(), i);
        }
        {
            auto svc = h.search_svc->read();
            for (const auto& s : svc->searches) {
                const ResultList* r = svc->results_for(*s);
                ASSERT_NE(r, nullptr);
                ASSERT_EQ(r->size(), 1u) << s->name();
                EXPECT_EQ((*r)[0]->content(), "partial start and its end");
                if (!c.header.empty()) {
                    const int64_t minute = log_processor::minute_of(to_nanos(at(10, 0, 0)));
                    // The saved lines all carry 10:00:00, so each search's timeline holds one hit
                    // in that minute.
                    EXPECT_EQ(svc->timeline_counts.at(s->id()), (std::map<int64_t, int32_t>{{minute, 1}}));
                }
            }
            if (!c.header.empty()) {
                // pod-a is counted three times, for "first", the joined line and "next", not a
                // fourth time for the early piece.
                EXPECT_EQ(svc->facet_data.read()->facets.at("Pod").at("pod-a"), 3u);
            }
        }

        // A last line that never gets its end stays.
        append(p, c.prefix + "the last");
        ASSERT_TRUE(eventually([&] { return holds(h, 4); }));
        // The wait beyond the settle time shows the unfinished last line is stored once and not
        // repeated.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(contents(h), (std::vector<std::string>{"first", "partial start and its end", "next", "the last"}));
    }
}

TEST_F(FileStream, TruncatedOrReplacedFilesAreReadAgainFromTheStart) {
    const auto p = dir / "rotating.log";
    write_old(p, "a1\na2\na3\n");
    auto h = open(p);
    ASSERT_TRUE(eventually([&] { return holds(h, 3); }));

    // Truncated and rewritten shorter than before.
    { std::ofstream f(p, std::ios::binary | std::ios::trunc); }
    // Waiting for the log before appending lets the reader see the file shrink to zero before it
    // grows again.
    ASSERT_TRUE(eventually([&] { return log.text().find("was truncated") != std::string::npos; })) << log.text();
    append(p, "b1\n");
    ASSERT_TRUE(eventually([&] { return holds(h, 4); }));

    // Rotated: moved away, a new file under the name. What reached the old one first still arrives.
    fs::rename(p, dir / "rotating.log.1");
    // Appended after the rename, so it reaches only the moved file; the reader must still read
    // this before switching to the new file.
    append(dir / "rotating.log.1", "b2\n");
    write_file(p, "c1\n");
    ASSERT_TRUE(eventually([&] { return holds(h, 6); }));
    append(p, "c2\n");
    ASSERT_TRUE(eventually([&] { return holds(h, 7); }));
    // The old file's tail comes before the new file's lines, keeping write order across the
    // rotation.
    EXPECT_EQ(contents(h), (std::vector<std::string>{"a1", "a2", "a3", "b1", "b2", "c1", "c2"}));
    EXPECT_NE(log.text().find("was replaced"), std::string::npos) << log.text();
}

TEST_F(FileStream, LinesWaitingInTheQueueSurviveTheFileBeingReadAgain) {
    // The store is held for reading, as a save holds it: the tab takes no line meanwhile, so the
    // lines read while it is held wait in the queue, pointing into the block they were read into.
    // Then the file starts over, and its new content, longer than what came before those lines but
    // shorter than the file was, is read while they still wait.
    struct Case {
        const char* what;
        // A plain function pointer, which the capture-free lambdas below convert to.
        void (*rewrite)(const fs::path&, const std::string&);
    };
    const Case cases[] = {
        {"truncated and rewritten shorter",
         [](const fs::path& p, const std::string& bytes) {
             std::ofstream f(p, std::ios::binary | std::ios::trunc);
             f << bytes;
         }},
        {"replaced by a rename",
         [](const fs::path& p, const std::string& bytes) {
             write_file(p.string() + ".new", bytes);
             fs::rename(p.string() + ".new", p);
         }},
    };
    auto o = fast();
    o.poll_interval = 5ms;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto p = dir / ("rewritten" + std::to_string(n++) + ".log");
        std::multiset<std::string> want;
        auto lines = [&](const std::string& prefix, int count) {
            std::string bytes;
            for (int i = 0; i < count; ++i) {
                // The prefix and index make every line unique, and the 20 to 49 dots vary the
                // lengths so that lines fall unevenly within read blocks.
                const std::string l = prefix + " " + std::to_string(i) + " " + std::string(size_t(20 + i % 30), '.');
                want.insert(l);
                bytes += l + "\n";
            }
            return bytes;
        };
        write_old(p, lines("before", 20));
        auto h = open(p, {saved("held", "held")}, ColumnSeparatorConfig::default_(), o);
        ASSERT_TRUE(eventually([&] { return holds(h, 20); }));
        {
            // While this read guard lives the tab cannot take lines, so the 400 lines appended in
            // the rounds wait in the queue.
            auto held = h.all_lines->read();
            for (int round = 0; round < 4; ++round) {
                append(p, lines("held round " + std::to_string(round), 100));
                std::this_thread::sleep_for(200ms);  // read while the store is held
            }
            // 250 new lines are more than the 20 read before the held lines but fewer than the 420
            // in the file, so the new content overlaps the held lines' byte range.
            c.rewrite(p, lines("new", 250));
            std::this_thread::sleep_for(300ms);
        }
        // All 670 lines written, before, held and new, must arrive once the guard is released.
        ASSERT_TRUE(eventually([&] { return holds(h, want.size()); }));
        std::this_thread::sleep_for(50ms);
        std::multiset<std::string> got;
        for (const auto& l : contents(h)) {
            EXPECT_EQ(l.find('\n'), std::string::npos) << l;
            EXPECT_TRUE(want.contains(l)) << "never written: " << l;
            got.insert(l);
        }
        // Compared as multisets, since this test checks that every line arrives whole and once,
        // not the order around the restart.
        EXPECT_EQ(got, want);
        auto svc = h.search_svc->read();
        const ResultList* held = svc->results_for(*svc->searches.at(0));
        ASSERT_NE(held, nullptr);
        // Only the 400 lines of the held rounds contain "held", so exactly 400 results show none
        // of them was lost or doubled.
        EXPECT_EQ(held->size(), 400u);
    }
}

TEST_F(FileStream, InvalidUtf8IsRepairedNotDropped) {
    const auto p = dir / "bytes.log";
    // Two lines hold invalid byte sequences, one a lone bad byte between a and b, one an
    // incomplete multi-byte sequence alone; the last line holds a valid two-byte character.
    write_old(p, "ok\na\xff" "b\n\xe2\x82\nc\xc3\xa9\n");
    auto h = open(p);
    ASSERT_TRUE(eventually([&] { return holds(h, 4); }));
    // Each invalid sequence becomes one replacement character and its line is kept; valid
    // characters pass unchanged.
    EXPECT_EQ(contents(h), (std::vector<std::string>{"ok", "a\xEF\xBF\xBD" "b", "\xEF\xBF\xBD", "c\xc3\xa9"}));
    // Repairing text logs no error.
    EXPECT_EQ(count_of(log.text(), "error"), 0u) << log.text();
}

TEST_F(FileStream, ReadBlocksAreFilledAgainOnlyOnceTheirLinesAreTaken) {
    // Small blocks, so that the reader goes through hundreds of them and fills freed ones again
    // while the tab still takes lines from others: every line must arrive as it was written.
    const auto p = dir / "many.log";
    std::string bytes;
    std::vector<std::string> want;
    for (int i = 0; i < 20000; ++i) {
        // Every third line holds a two-byte character, and up to 36 trailing x's vary lengths; the
        // longest line stays well under the 128-byte limit, so no line is cut.
        want.push_back("line " + std::to_string(i) + (i % 3 ? " plain" : " caf\xc3\xa9 ") + std::string(i % 37, 'x'));
        bytes += want.back() + "\n";
    }
    write_old(p, bytes);
    auto o = fast();
    o.max_line_bytes = 128;
    // A 512-byte block holds only a few lines, so the 20000 lines pass through many blocks that
    // must be refilled while others are still being taken.
    o.read_block_bytes = 512;
    auto h = open(p, {saved("every third", "caf\u00e9")}, ColumnSeparatorConfig::default_(), o);
    ASSERT_TRUE(eventually([&] { return holds(h, want.size()); }));
    // Exact equality checks content and order; a block refilled too early would show as a
    // corrupted or missing line here.
    EXPECT_EQ(contents(h), want);
}

TEST_F(FileStream, AFileThatCannotBeOpenedGivesAnEmptyTabThatSaysWhyAndOneErrorLine) {
    struct Case {
        const char* what;
        fs::path path;
        const char* reason;
    };
    fs::create_directory(dir / "a-directory");
    const Case cases[] = {{"missing", dir / "missing.log", "No such file or directory"},
                          {"a directory", dir / "a-directory", "Is a directory"}};
    for (const auto& c : cases) {
        const size_t mark = log.text().size();
        auto own_text = [&] { return log.text().substr(mark); };
        const auto start = std::chrono::steady_clock::now();
        auto h = open(c.path, {saved("start", "x")});
        // The header wait is 5 s, so returning under 2 s shows a failed open does not wait for a
        // header.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << c.what << ": no wait for a header";
        EXPECT_FALSE(h.columns);
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(h.all_lines->read()->size(), 0u) << c.what;
        EXPECT_EQ(search_names(h), std::vector<std::string>{"start"});
        // A single error line, though the reader keeps trying while the test sleeps.
        EXPECT_EQ(count_of(own_text(), "error "), 1u) << c.what << "\n" << own_text();
        EXPECT_NE(own_text().find("error Failed to open file " + c.path.string()), std::string::npos) << own_text();
        EXPECT_EQ(h.stream_status->snapshot(),
                  (std::vector<StreamStatus::Entry>{
                      {c.path.string(), "Could not open " + c.path.string() + ": " + c.reason, true, true}}));
        // A file that could not be opened is not reported as one read to its end without a line.
        EXPECT_FALSE(h.stream_status->is_ended_without_lines()) << c.what;
    }
}

TEST_F(FileStream, AFileThatCannotBeReadWhileFollowedSaysWhyUntilItCanAgain) {
    // Rotated onto something that cannot be read (here a directory, which no one can read as a
    // file): the tab keeps what it has, reads on in the old file, and says why; once a readable
    // file stands under the name, it follows that one and the failure is over.
    const auto p = dir / "followed.log";
    write_old(p, "a1\n");
    auto h = open(p);
    ASSERT_TRUE(eventually([&] { return holds(h, 1); }));
    fs::rename(p, dir / "followed.log.1");
    // A directory now stands under the followed name; opening it fails with "Is a directory",
    // while the moved file is still open for reading.
    fs::create_directory(p);
    append(dir / "followed.log.1", "a2\n");
    const std::string why = "Could not open " + p.string() + ": Is a directory";
    ASSERT_TRUE(eventually([&] {
        auto s = h.stream_status->snapshot();
        return s.size() == 1 && s[0].failure == why;
    }));
    ASSERT_TRUE(eventually([&] { return holds(h, 2); })) << "the old file is still read";
    // The failure to open the replacement is logged once, not on every poll.
    EXPECT_EQ(count_of(log.text(), "Failed to open file " + p.string() + " that replaced"), 1u) << log.text();

    // The replacement goes away: the name is gone, which is no reason to say it can be read again.
    fs::remove(p);
    // Removing the directory changes the failure to the missing-file reason; the status does not
    // report success just because the directory is gone.
    const std::string gone = "Could not open " + p.string() + ": No such file or directory";
    ASSERT_TRUE(eventually([&] {
        auto s = h.stream_status->snapshot();
        return s.size() == 1 && s[0].failure == gone;
    }));
    write_file(p, "b1\n");
    ASSERT_TRUE(eventually([&] { return holds(h, 3); }));
    EXPECT_EQ(contents(h), (std::vector<std::string>{"a1", "a2", "b1"}));
    // Once the new file is read, the entry's failure is cleared.
    EXPECT_EQ(h.stream_status->snapshot(), (std::vector<StreamStatus::Entry>{{p.string(), std::nullopt, true}}));
}

TEST_F(FileStream, ASourceReadToItsEndWithoutALineSaysSo) {
    LogFileMetadata m;
    m.columns = pod_columns();
    struct Case {
        const char* what;
        std::string bytes;
        bool empty;
    };
    const Case cases[] = {
        {"an empty file", "", true},
        {"only a line feed", "\n", true},
        {"a saved file's header alone", header_of(m), true},
        {"a line", "x\n", false},
        {"a last line without its end", "x", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto p = dir / ("end" + std::to_string(n++) + ".log");
        write_old(p, c.bytes);
        const size_t mark = log.text().size();
        auto h = open(p);
        // The search starts at this case's mark, so an earlier case's EOF message does not satisfy
        // the wait.
        ASSERT_TRUE(eventually([&] { return log.text().find("EOF after", mark) != std::string::npos; })) << c.what;
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(h.stream_status->is_ended_without_lines(), c.empty) << c.what;
        // An empty file, a lone LF (a dropped empty first line) and a header alone end with no
        // line; a line with or without its line end gives one.
        EXPECT_EQ(h.all_lines->read()->size(), c.empty ? 0u : 1u) << c.what;
    }
}

TEST_F(FileStream, HugeLinesAreCutIntoPiecesThatStayTogether) {
    // The line limit is the received line's. A saved data line holds such a line and its values,
    // so it may be longer: here two columns, 1000 * (3 * 2 + 1) bytes. Multi-byte characters
    // across every cut; a saved line's later pieces keep its timestamp.
    auto o = fast();
    o.max_line_bytes = 1000;
    o.read_block_bytes = 4096;
    // Each group is 6 bytes of mixed character widths, repeated while it fits, then x's fill to
    // exactly n bytes; for n = 2500 that is 416 groups (2496 bytes) and 4 x's, so cuts at 1000 and
    // 2000 fall inside multi-byte characters.
    auto text_of = [](size_t n) {
        std::string t;
        while (t.size() + 6 <= n) t += "é€x";
        t.append(n - t.size(), 'x');
        return t;
    };
    LogFileMetadata m;
    m.columns = {column(LogColumn::Timestamp()), column(LogColumn::Content())};
    const std::string stamp = "2024-05-01 10:00:01 UTC    ";
    struct Case {
        const char* what;
        bool saved;
        size_t bytes;   // of the long line's text
        size_t pieces;  // the lines it comes back as
        size_t limit;   // of each piece
    } cases[] = {
        {"plain file", false, 2500, 3, 1000},
        {"saved file, a data line within its limit", true, 2500, 1, 7000},
        {"saved file, the longest data line", true, 7000 - stamp.size(), 1, 7000},
        {"saved file, a data line beyond its limit", true, 9000, 2, 7000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string long_text = text_of(c.bytes);
        const auto p = dir / (std::string("huge-") + std::to_string(c.bytes) + (c.saved ? "-saved" : "") + ".log");
        if (c.saved) {
            // "late" comes first in the file but carries 10:00:05, so it sorts after the pieces
            // (10:00:01) and "after" (10:00:02).
            write_old(p, header_of(m) + "2024-05-01 10:00:05 UTC    late\n" + stamp + long_text +
                             "\n2024-05-01 10:00:02 UTC    after\n");
        } else {
            write_old(p, long_text + "\nafter\n");
        }
        auto h = open(p, {}, ColumnSeparatorConfig::default_(), o);
        // The pieces, then "after", and "late" too for a saved file, which adds 1 through the
        // bool.
        ASSERT_TRUE(eventually([&] { return holds(h, c.pieces + 1 + c.saved); }));
        std::this_thread::sleep_for(50ms);  // nothing more follows
        const auto got = lines_of(h);
        ASSERT_EQ(got.size(), c.pieces + 1 + c.saved) << "the pieces, then the short lines";
        std::string joined;
        for (size_t i = 0; i < c.pieces; ++i) {
            if (c.saved) {
                EXPECT_EQ(got[i].ts, at(10, 0, 1)) << i;
            }
            // No piece exceeds the case's limit, and each piece is valid UTF-8, so cuts never
            // split a character.
            EXPECT_LE(got[i].content.size(), c.limit) << i;
            EXPECT_TRUE(utf8::is_valid(got[i].content)) << i;
            joined += got[i].content;
        }
        EXPECT_EQ(joined, long_text);
        if (c.saved) {
            EXPECT_EQ(got[c.pieces], (Line{"after", at(10, 0, 2), std::nullopt}));
            EXPECT_EQ(got[c.pieces + 1], (Line{"late", at(10, 0, 5), std::nullopt}));
        } else {
            EXPECT_EQ(got[c.pieces].content, "after");
        }
    }
}

TEST_F(FileStream, BinaryDataNeverBreaksTheReader) {
    auto o = fast();
    o.max_line_bytes = 4096;
    // A fixed seed makes the bytes the same on every run; about one byte in seven is NUL and the
    // rest are random.
    std::mt19937 rng(7);
    std::string bytes;
    for (int i = 0; i < 200'000; ++i) bytes.push_back(char(rng() % 7 == 0 ? 0 : rng()));
    bytes += "\nend\n";
    const auto p = dir / "binary.bin";
    write_old(p, bytes);
    auto h = open(p, {}, ColumnSeparatorConfig::default_(), o);
    // Reaching "end" shows the reader got through 200000 random bytes and kept reading.
    ASSERT_TRUE(eventually([&] { return !contents(h).empty() && contents(h).back() == "end"; }));
    for (const auto& c : contents(h)) {
        EXPECT_TRUE(utf8::is_valid(c));
        EXPECT_LE(c.size(), 3u * 4096u);  // each byte at most one replacement character
    }
}

TEST_F(FileStream, AHeaderLaterThan100MsLeavesTheTabWithoutColumnsButStillSplitsLines) {
    // A saved file still being written: its metadata line has no line end yet, so the header
    // completes only once the file has been quiet for the settle time.
    LogFileMetadata m;
    m.columns = pod_columns();
    m.bookmarks = std::vector<uint64_t>{3};
    m.searches = std::vector<SavedSearch>{saved("saved", "hello")};
    const auto p = dir / "late.log";
    // Written fresh and without a line end after the metadata, so the header completes only after
    // the 600 ms settle time, well past the 100 ms header wait.
    write_file(p, std::string(sfm::kHeaderMarker) + "\n" + *sfm::encode_header_line(m));
    auto o = fast();
    o.header_wait = 100ms;
    o.tail_settle = 600ms;
    const auto start = std::chrono::steady_clock::now();
    auto h = open(p, {saved("start", "x")}, ColumnSeparatorConfig::default_(), o);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The open returns once the header wait ends and before the header could complete, so the tab
    // starts without columns or bookmarks.
    EXPECT_GE(waited, 95ms);
    EXPECT_LT(waited, 550ms);
    EXPECT_FALSE(h.columns);
    EXPECT_FALSE(h.bookmarks);

    // The header is still read later: facets are initialised once it completes.
    ASSERT_TRUE(eventually([&] { return log.text().find("Initializing facets") != std::string::npos; }))
        << log.text();
    append(p, "\n2024-05-01 10:00:00 UTC    pod-a    hello\n");
    ASSERT_TRUE(eventually([&] { return holds(h, 1); }));
    // The line appended afterwards is still split into timestamp, pod and content by the header's
    // columns, and the saved search replaces the starting one.
    EXPECT_EQ(lines_of(h), (std::vector<Line>{{"hello", at(10, 0, 0), "pod-a"}}));
    EXPECT_EQ(search_names(h), std::vector<std::string>{"saved"});
}

TEST_F(FileStream, ClosingTheTabWhileItLoadsIsNoError) {
    // The tab's processing task may end before the reader sees the stop: a closed tab's reader
    // stopping is normal, whenever the close comes.
    const auto p = dir / "large.log";
    std::string bytes;
    // Large enough that loading lasts past every close below.
    for (int i = 0; i < 300'000; ++i) bytes += "line " + std::to_string(i) + " of a log that takes a while to load\n";
    write_old(p, bytes);
    for (int i = 0; i < 40; ++i) {
        auto h = open(p);
        // Each tab is closed at the end of its iteration after a delay of 0 to 4750 µs, so closes
        // land at many points of loading.
        std::this_thread::sleep_for(std::chrono::microseconds(250 * (i % 20)));
    }
    // Every reader task must end, within a 30 s limit, once its tab is closed.
    ASSERT_TRUE(eventually([&] { return rt.task_count() == 0; }, 30s));
    EXPECT_EQ(count_of(log.text(), "error "), 0u) << log.text();
}

TEST_F(FileStream, ClosingTheTabEndsTheReader) {
    const auto p = dir / "close.log";
    write_old(p, "x\n");
    {
        auto h = open(p);
        ASSERT_TRUE(eventually([&] { return holds(h, 1); }));
    }
    ASSERT_TRUE(eventually([&] { return log.text().find("Closing file stream") != std::string::npos; }));
    // The closed tab leaves no task running.
    EXPECT_TRUE(eventually([&] { return rt.task_count() == 0; }));
    EXPECT_EQ(count_of(log.text(), "error"), 0u) << log.text();
}

namespace {

// Root reads every file whatever its mode: while this lives, the calling thread, and the threads
// it starts, go without that power (the effective set only, so it comes back after).
class WithoutReadOverride {
public:
    WithoutReadOverride() {
        // Capabilities are not checked when the effective user is not root; the object then
        // changes nothing.
        if (::geteuid() != 0) return;
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // Version 3 uses two 32-bit data words, so saved_ holds both, and they are kept for the
        // restore.
        if (::syscall(SYS_capget, &header, saved_) != 0) return;
        __user_cap_data_struct data[2] = {saved_[0], saved_[1]};
        for (const unsigned cap : {unsigned(CAP_DAC_OVERRIDE), unsigned(CAP_DAC_READ_SEARCH)})
            data[cap / 32].effective &= ~(1u << (cap % 32));
        ok_ = ::syscall(SYS_capset, &header, data) == 0;
        // The destructor restores only after a successful drop, so a failed capget or capset
        // leaves nothing to undo.
        dropped_ = ok_;
    }
    ~WithoutReadOverride() {
        if (!dropped_) return;
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        (void)::syscall(SYS_capset, &header, saved_);
    }
    // True when not root, or when root and the drop succeeded; false only for root whose
    // capabilities could not be dropped.
    bool ok() const { return ok_ || ::geteuid() != 0; }

private:
    __user_cap_data_struct saved_[2]{};
    bool ok_ = false;
    bool dropped_ = false;
};

std::string numbered(const std::string& gen, int from, int to) {
    std::string out;
    for (int i = from; i < to; ++i) out += gen + " line " + std::to_string(i) + " " + std::string(size_t(i % 13), '.') + "\n";
    return out;
}

std::vector<std::string> lines_in(const std::string& bytes) {
    std::vector<std::string> out;
    size_t at = 0;
    // Text after the last LF is not returned, so a list from this holds only finished lines.
    for (size_t nl; (nl = bytes.find('\n', at)) != std::string::npos; at = nl + 1) out.push_back(bytes.substr(at, nl - at));
    return out;
}

void truncate_and_write(const fs::path& p, const std::string& bytes) {
    // Truncating and writing through one open stream, so the reader may see the new content
    // without first seeing an empty file.
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// What logrotate's copytruncate does: the content copied aside, then the file emptied in place.
void copy_truncate(const fs::path& p) {
    fs::copy_file(p, p.string() + ".1", fs::copy_options::overwrite_existing);
    ::truncate(p.c_str(), 0);
}

}  // namespace

// The ways a followed file's content starts over, each written so that the reader has read what
// came before it. The tab holds every line written, whole, once, in order.
TEST_F(FileStream, EveryLineArrivesWholeAndOnceWhateverRotatesTheFile) {
    struct Case {
        const char* what;
        // Writes the file, waiting for the tab where the case says so; returns the lines written.
        std::function<std::vector<std::string>(const fs::path&, const LogStreamData&)> run;
    };
    // Waits until the last stored line is exactly the given text, to check that an unfinished line
    // is shown before what follows.
    auto shows = [](const LogStreamData& h, const std::string& last) {
        return eventually([&] {
            const auto c = contents(h);
            return !c.empty() && c.back() == last;
        });
    };
    const Case cases[] = {
        {"truncated, and at once written longer than before",
         [&](const fs::path& p, const LogStreamData& h) {
             // The 3000 new lines leave the file longer than before, so its size alone never
             // reveals that it started over.
             append(p, numbered("old", 0, 1000));
             EXPECT_TRUE(eventually([&] { return holds(h, 1000); }));
             truncate_and_write(p, numbered("new", 0, 3000));
             return lines_in(numbered("old", 0, 1000) + numbered("new", 0, 3000));
         }},
        {"truncated while a line is shown unfinished, and at once written longer with its rest",
         [&](const fs::path& p, const LogStreamData& h) {
             append(p, numbered("old", 0, 10) + "old line 10 starts here, ");
             // The unfinished line is shown after the settle time; its rest arrives after the
             // truncation and must join it into one line.
             EXPECT_TRUE(shows(h, "old line 10 starts here, "));
             truncate_and_write(p, "and ends after the truncation\n" + numbered("new", 11, 500));
             return lines_in(numbered("old", 0, 10) + "old line 10 starts here, and ends after the truncation\n" +
                             numbered("new", 11, 500));
         }},
        {"copied and truncated in the middle of a line not shown yet",
         [&](const fs::path& p, const LogStreamData& h) {
             append(p, numbered("old", 0, 10) + "line 10 cut by the ");
             // Waiting for ten lines only, not the settle time, so the cut-off line is not shown
             // yet when the copy and truncation happen.
             EXPECT_TRUE(eventually([&] { return holds(h, 10); }));
             copy_truncate(p);
             append(p, "copy\n" + numbered("new", 11, 20));
             return lines_in(numbered("old", 0, 10) + "line 10 cut by the copy\n" + numbered("new", 11, 20));
         }},
        {"copied and truncated inside a multi-byte character",
         [&](const fs::path& p, const LogStreamData& h) {
             append(p, numbered("old", 0, 10) + "price: 5 \xe2\x82");
             // Only whole characters are shown, so the first byte after the truncation completes
             // the character that was left open before it.
             EXPECT_TRUE(shows(h, "price: 5 ")) << "whole characters only";
             copy_truncate(p);
             append(p, "\xac each\n" + numbered("new", 11, 20));
             return lines_in(numbered("old", 0, 10) + "price: 5 \xe2\x82\xac each\n" + numbered("new", 11, 20));
         }},
        {"renamed while the writer finishes its line and writes on in the old file, then in the new one",
         [&](const fs::path& p, const LogStreamData& h) {
             const std::string line10 = "line 10 of thirty bytes, then the rest of it";
             append(p, numbered("gen", 0, 10) + line10.substr(0, 30));
             EXPECT_TRUE(eventually([&] { return holds(h, 10); }));
             fs::rename(p, p.string() + ".1");
             write_file(p, "");  // the new file, created at once; the writer has not reopened yet
             std::this_thread::sleep_for(100ms);
             append(p.string() + ".1", line10.substr(30) + "\n" + numbered("gen", 11, 15));
             append(p, numbered("gen", 15, 20));
             return lines_in(numbered("gen", 0, 10) + line10 + "\n" + numbered("gen", 11, 20));
         }},
        {"copied and truncated under a writer that does not append: a hole of NULs before its next line",
         [&](const fs::path& p, const LogStreamData& h) {
             // Without O_APPEND the writer keeps its own offset, so after the truncation its next
             // write leaves a run of NULs before it.
             const int fd = ::open(p.c_str(), O_WRONLY);  // no O_APPEND: it writes at its own offset
             const std::string before = numbered("old", 0, 10);
             EXPECT_EQ(::write(fd, before.data(), before.size()), ssize_t(before.size()));
             EXPECT_TRUE(eventually([&] { return holds(h, 10); }));
             const size_t seen = count_of(log.text(), "was truncated");
             copy_truncate(p);
             // The reader reads again from the start before the writer writes on.
             EXPECT_TRUE(eventually([&] { return count_of(log.text(), "was truncated") > seen; }));
             const std::string after = numbered("new", 10, 20);
             EXPECT_EQ(::write(fd, after.data(), after.size()), ssize_t(after.size()));
             ::close(fd);
             return lines_in(before + after);
         }},
    };
    auto o = fast();
    o.poll_interval = 20ms;
    o.tail_settle = 300ms;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t mark = log.text().size();
        const auto p = dir / ("rotated" + std::to_string(n++) + ".log");
        // Each case starts from a fresh empty file, not backdated, so unfinished lines wait out
        // the settle time.
        write_file(p, "");
        auto h = open(p, {}, ColumnSeparatorConfig::default_(), o);
        const std::vector<std::string> want = c.run(p, h);
        EXPECT_TRUE(eventually([&] { return holds(h, want.size()); })) << h.all_lines->read()->size();
        // Twice the settle time, long enough for any unfinished or repeated line to show up.
        std::this_thread::sleep_for(o.tail_settle * 2);  // nothing more comes
        const auto got = contents(h);
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want) << "first difference at line "
                                 << (std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin());
        const std::string own = log.text().substr(mark);
        // No rotation case may log "Not replacing".
        EXPECT_EQ(count_of(own, "Not replacing"), 0u) << own;
    }
    // The NUL run from the last case is reported in the log.
    EXPECT_NE(log.text().find("Dropped "), std::string::npos) << "the NUL run is told";
}

TEST_F(FileStream, AFileOfOnlyACarriageReturnNeitherWaitsNorSpins) {
    const auto p = dir / "cr.log";
    write_old(p, "\r");
    const auto start = std::chrono::steady_clock::now();
    auto h = open(p);  // the header wait is 5 s
    // The lone CR is the whole file, yet the header result arrives at its end without waiting out
    // the 5 s header wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "the header result came at the end of the file";
    EXPECT_TRUE(eventually([&] { return h.stream_status->is_ended_without_lines(); }));
    append(p, "\nthe first line\n");
    ASSERT_TRUE(eventually([&] { return holds(h, 1); }));
    std::this_thread::sleep_for(100ms);
    // The appended LF joins the CR into a CRLF that ends an empty first line, which is dropped, so
    // only "the first line" is stored.
    EXPECT_EQ(contents(h), std::vector<std::string>{"the first line"});
}

// A file that cannot be opened when its tab opens is watched; once it can be read, its lines come
// and the tab's reason is withdrawn.
TEST_F(FileStream, AFileThatCannotBeOpenedIsReadOnceItCan) {
    WithoutReadOverride no_override;
    // A root run that keeps its override could open the chmod 0 file, so the permission case would
    // not test anything.
    ASSERT_TRUE(no_override.ok()) << "running as root with the power to read any file";
    struct Case {
        const char* what;
        const char* reason;
        // before prepares the file ahead of the open; mend makes it readable afterwards.
        std::function<void(const fs::path&)> before, mend;
    };
    const Case cases[] = {
        {"a missing file that appears later", "No such file or directory", [](const fs::path&) {},
         [](const fs::path& p) { write_file(p, "one\ntwo\n"); }},
        {"an unreadable file made readable", "Permission denied",
         [](const fs::path& p) {
             write_file(p, "one\ntwo\n");
             ::chmod(p.c_str(), 0);
         },
         [](const fs::path& p) { ::chmod(p.c_str(), 0644); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto p = dir / ("later" + std::to_string(n++) + ".log");
        c.before(p);
        auto h = open(p);
        const std::string why = "Could not open " + p.string() + ": " + c.reason;
        // The tab first reports why the file cannot be opened, with the case's reason.
        ASSERT_TRUE(eventually([&] {
            auto s = h.stream_status->snapshot();
            return s.size() == 1 && s[0].failure == why;
        }));
        c.mend(p);
        // A failed case records a failure and goes on to the next case, instead of returning from
        // the test.
        if (!eventually([&] { return holds(h, 2); })) {
            ADD_FAILURE() << "no line came";
            continue;
        }
        EXPECT_EQ(contents(h), (std::vector<std::string>{"one", "two"}));
        // Once the file is read, the entry's failure is cleared.
        EXPECT_EQ(h.stream_status->snapshot(), (std::vector<StreamStatus::Entry>{{p.string(), std::nullopt, true}}));
        append(p, "three\n");
        // After the late open the file is followed like any other, so appended lines keep
        // arriving.
        EXPECT_TRUE(eventually([&] { return holds(h, 3); })) << "followed from then on";
    }
}
