#include <gtest/gtest.h>

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <stop_token>
#include <string_view>
#include <tuple>

#include "pipeline_fixture.hpp"
#include "test_support.hpp"
#include "core/model/bookmarks_view.hpp"
#include "core/model/constants.hpp"
#include "core/model/detail_log_view.hpp"
#include "core/model/util.hpp"

using namespace corvane;
using namespace corvane::testing;
using log_processor::split_timestamp_prefix;

TEST(TimestampPrefix, OnlyAValidStampAtTheVeryStartIsSplitOff) {
    struct Case {
        std::string line;
        bool split;
        const char* why;
    } cases[] = {
        {"2024-05-01T10:00:00.123456789Z message", true, "nine digits, Z, blank"},
        {"2024-05-01T10:00:00.123456789Z\tmessage", true, "a tab is a blank"},
        {"2024-05-01T10:00:00.123456789Z\vmessage", true, "a vertical tab is a blank"},
        {"2024-05-01T10:00:00.123456789Z\xC2\xA0message", true, "a no-break space is white space"},
        {"2024-05-01T10:00:00.123456789Z\xE3\x80\x80message", true, "an ideographic space is white space"},
        {"2024-05-01T10:00:00.123456789Z\xE2\x80\x8Bmessage", false, "a zero-width space is not"},
        {"2024-05-01T10:00:00.123456789Z\xC2message", false, "a broken character is not"},
        {"2024-05-01T10:00:00.123456Z message", false, "six fraction digits"},
        {"2024-05-01T10:00:00.123456789+00:00 message", false, "offset instead of Z"},
        {"x 2024-05-01T10:00:00.123456789Z message", false, "a stamp inside the line stays"},
        {"2024-02-30T10:00:00.123456789Z message", false, "no such day"},
        {"2024-02-29T10:00:00.123456789Z message", true, "leap day"},
        {"2023-02-29T10:00:00.123456789Z message", false, "no leap day"},
        {"2024-05-01T24:00:00.123456789Z message", false, "hour 24"},
        {"2024-05-01T10:00:00,123456789Z message", false, "comma before the fraction"},
        {"2024-05-01t10:00:00.123456789Z message", false, "lower-case t"},
        {"2024-05-01T10:00:00.123456789Z", false, "no blank after the stamp"},
        {"2024-05-01T10:00:00.123456789Z ", true, "empty message"},
    };
    for (const auto& c : cases) EXPECT_EQ(split_timestamp_prefix(c.line).has_value(), c.split) << c.why;

    auto p = split_timestamp_prefix("1970-01-01T00:01:00.000000005Z hello\nsecond line");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->nanos, 60'000'000'005);
    EXPECT_EQ(std::string("1970-01-01T00:01:00.000000005Z hello\nsecond line")
                  .substr(p->data_begin, p->data_end - p->data_begin),
              "hello");

    const std::string wide = "2024-05-01T10:00:00.000000000Z\xE3\x80\x80" "after an ideographic space";
    auto w = split_timestamp_prefix(wide);
    ASSERT_TRUE(w);
    EXPECT_EQ(wide.substr(w->data_begin, w->data_end - w->data_begin), "after an ideographic space");

    auto far = split_timestamp_prefix("9999-12-31T23:59:59.999999999Z beyond");
    ASSERT_TRUE(far);
    EXPECT_FALSE(far->fits);
    EXPECT_EQ(far->nanos, 0);
    EXPECT_EQ(far->time, (WideTime{253402300799, 999999999}));
    auto old = split_timestamp_prefix("1600-01-01T00:00:00.000000000Z before");
    ASSERT_TRUE(old);
    EXPECT_FALSE(old->fits);
}

TEST(Intake, PodLineIsSplitAndOrderedByItsStamp) {
    Pipe p;
    p.line(stamp(5) + "\x1b[31mlater\x1b[0m", pod_fields("p"));
    p.line(stamp(1) + "earlier", pod_fields("p"));
    p.line("2024-05-01T10:00:09.123456Z six digits stay whole", pod_fields("p"));
    p.finish();
    // The whole line takes the last stamp seen (second 1) and goes after the line that had it.
    EXPECT_EQ(p.contents(),
              (std::vector<std::string>{"earlier", "2024-05-01T10:00:09.123456Z six digits stay whole", "later"}));
    auto g = p.all->read();
    EXPECT_EQ(g->at(2)->raw_content(), "\x1b[31mlater\x1b[0m");
    EXPECT_TRUE(g->at(0)->timestamp());
    EXPECT_FALSE(g->at(1)->timestamp());
    EXPECT_EQ(g->at(1)->sort_timestamp(), g->at(0)->sort_timestamp());
    EXPECT_EQ(g->at(0)->custom_field_as_string("Pod"), "p");
    p.expect_indexes_match_positions();
}

TEST(Intake, EqualStampsKeepArrivalOrderAlsoAtTheFront) {
    // Once in one batch, once with every line in a batch of its own.
    for (bool separate : {false, true}) {
        Pipe p;
        auto send = [&](int second, const std::string& text) {
            p.line(stamp(second) + text);
            if (separate) p.send(WorkerMsg::initialize_facets({}));  // ends the run of lines
        };
        send(5, "a");
        send(5, "b");  // equal to the first stored line: after it, not at the front
        send(3, "c");
        send(3, "d");  // equal to the new first line
        send(5, "e");
        send(4, "f");
        p.finish();
        EXPECT_EQ(p.contents(), (std::vector<std::string>{"c", "d", "f", "a", "b", "e"})) << separate;
        p.expect_indexes_match_positions();
    }
}

TEST(Intake, LinesBeforeTheFirstStampStayAtTheFrontInArrivalOrder) {
    Pipe p;
    p.line("no stamp 1");
    p.line("no stamp 2");
    p.line(stamp(10) + "stamped");
    p.line("inherits the stamp");
    p.line(stamp(10) + "same stamp, later");
    p.line(stamp(2) + "older");
    p.finish();
    EXPECT_EQ(p.contents(), (std::vector<std::string>{"no stamp 1", "no stamp 2", "older", "stamped",
                                                      "inherits the stamp", "same stamp, later"}));
    auto g = p.all->read();
    EXPECT_FALSE(g->at(0)->sort_timestamp());
    EXPECT_FALSE(g->at(4)->timestamp());
    EXPECT_EQ(g->at(4)->sort_timestamp(), g->at(3)->sort_timestamp());
}

TEST(Intake, BacklogsOfContainersArrivingOneAfterAnotherLandInPlace) {
    Pipe p;
    std::vector<std::string> want;
    constexpr int kContainers = 6;
    constexpr int kPer = 3000;  // several batches per container
    for (int c = 0; c < kContainers; ++c) {
        auto fields = pod_fields("pod-" + std::to_string(c));
        for (int i = 0; i < kPer; ++i) {
            const int ns = i * kContainers + c;  // interleaved in time
            p.line(stamp(0, ns) + std::to_string(ns), fields);
        }
    }
    for (int ns = 0; ns < kContainers * kPer; ++ns) want.push_back(std::to_string(ns));
    p.finish();
    EXPECT_EQ(p.contents(), want);
    p.expect_indexes_match_positions();
}

TEST(Intake, LateBacklogDeepInALargeStoreIsMergedWithItsBookings) {
    // Enough stored lines that the late ones wait and are merged in one pass.
    auto s = make_search("late");
    Pipe p(true, {s});
    FacetFilters f;
    f.set("Pod", "hidden", FilterMode::Exclude);
    p.send(WorkerMsg::apply_facet_filters(f));
    p.start();  // more lines than the queue holds
    constexpr int kEarly = 80000;
    for (int i = 0; i < kEarly; ++i) p.line(stamp(0, i * 10) + "e" + std::to_string(i), pod_fields("a"));
    for (int i = 0; i < 6000; ++i) {
        p.line(stamp(0, i * 10 + 5) + "late" + std::to_string(i), pod_fields(i % 2 ? "hidden" : "b"));
    }
    p.finish();
    auto g = p.all->read();
    ASSERT_EQ(g->size(), size_t(kEarly + 6000));
    for (size_t i = 1; i < g->size(); ++i) ASSERT_FALSE((*g)[i].sort_key() < (*g)[i - 1].sort_key()) << i;
    EXPECT_EQ((*g)[1].content(), "late0");
    EXPECT_EQ((*g)[2].content(), "e1");
    p.expect_indexes_match_positions();
    EXPECT_EQ(p.result_contents(s).size(), 3000u);  // the hidden pod's lines are not booked
    EXPECT_EQ(p.result_contents(s).front(), "late0");
    EXPECT_EQ(p.filtered->read()->size(), size_t(kEarly + 3000));
}

TEST(Intake, BacklogsDeepInALargeStoreArrivingOneAfterAnotherLandInPlace) {
    // Each container's lines go deep into the store: they wait and are merged, when the run is slow
    // enough also while the lines after them are still being built.
    Pipe p;
    p.start();
    constexpr int kContainers = 3;
    constexpr int kPer = 100000;
    for (int c = 0; c < kContainers; ++c) {
        auto fields = pod_fields("pod-" + std::to_string(c));
        for (int i = 0; i < kPer; ++i) {
            const int ns = i * kContainers + c;
            p.line(stamp(0, ns) + std::to_string(ns), fields);
        }
    }
    p.finish();
    const auto got = p.contents();
    ASSERT_EQ(got.size(), size_t(kContainers * kPer));
    for (int ns = 0; ns < kContainers * kPer; ++ns) ASSERT_EQ(got[size_t(ns)], std::to_string(ns)) << ns;
    p.expect_indexes_match_positions();
}

// Lines held back for merging land as a stable sort of their arrival by stamp: equal stamps keep
// their order of arrival across containers, whether a batch came as a few runs in order or mixed
// from many sources. Everything is queued before the task starts, so that it takes full batches
// (16384 lines): the stored lines, then one batch of three deep runs with equal stamps, then one
// batch of two sources interleaved line by line.
TEST(Intake, HeldBackLinesKeepArrivalOrderAmongEqualStamps) {
    Pipe p(true, {}, 200000);
    std::vector<std::pair<int, std::string>> sent;  // stamp, content, in arrival order
    auto send = [&](int ns, std::string text, const std::string& pod) {
        p.line(stamp(0, ns) + text, pod_fields(pod));
        sent.emplace_back(ns, std::move(text));
    };
    constexpr int kBatch = 16384;
    for (int i = 0; i < 6 * kBatch; ++i) send(i * 10, "s" + std::to_string(i), "stored");
    for (int i = 0; i < 6000; ++i) send(i * 10 + 5, "a" + std::to_string(i), "a");
    for (int i = 0; i < 6000; ++i) send(i * 10 + 5, "b" + std::to_string(i), "b");  // a's stamps again
    for (int i = 0; i < kBatch - 12000; ++i) send(i * 10 + 5, "c" + std::to_string(i), "c");
    for (int i = 0; i < 4000; ++i) send(i % 2 ? 500000 + i : i * 10 + 5, "m" + std::to_string(i), "m");
    p.finish();
    std::stable_sort(sent.begin(), sent.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    const auto got = p.contents();
    ASSERT_EQ(got.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(got[i], sent[i].second) << i;
    p.expect_indexes_match_positions();
}

TEST(Intake, IdsCountEveryMessage) {
    Pipe p;
    p.line(stamp(1) + "a");
    p.send(WorkerMsg::initialize_facets({"Pod"}));
    p.line(stamp(2) + "b");
    p.line(stamp(3) + "c");
    p.finish();
    auto g = p.all->read();
    EXPECT_EQ(g->at(0)->id(), 1u);
    EXPECT_EQ(g->at(1)->id(), 3u);
    EXPECT_EQ(g->at(2)->id(), 4u);
}

TEST(Intake, FileLinesBringTheirTimestampAndKeepPrefixes) {
    Pipe p(/*parse=*/false);
    const auto t2 = from_nanos(2'000'000'000);
    const auto t1 = from_nanos(1'000'000'000);
    p.line(stamp(9) + "prefix stays", FieldSet::make(Json{{"Level", "info"}}), t2);
    p.line("first", FieldsRef(), t1);
    p.finish();
    EXPECT_EQ(p.contents(), (std::vector<std::string>{"first", stamp(9) + "prefix stays"}));
    auto g = p.all->read();
    EXPECT_EQ(g->at(1)->timestamp(), t2);
    EXPECT_EQ(g->at(1)->custom_field_as_string("Level"), "info");
}

TEST(Intake, ASearchFindsTheSameLinesWhetherAddedBeforeBetweenOrAfterThem) {
    // Pod lines as the server sends them (timestamp prefix, colour codes), with an extracted column.
    struct Case {
        const char* what;
        std::string pattern;
        std::vector<std::string> expected;
    } cases[] = {
        {"start of the message", "^ERROR", {"ERROR disk full code=E42", "ERROR again"}},
        {"end of the message", "good$", {"INFO all good"}},
        {"only the timestamp prefix", "^2024-05-01T10", {}},
        {"only a colour code", R"(\x1b\[)", {}},
        {"the Pod field", "^special-pod$", {"ERROR disk full code=E42"}},
        // Extracted values are shown, not searched: a search finds the line by its text.
        {"only an extracted column", "^E42$", {}},
    };
    std::vector<SearchPtr> before, between, after, reapplied;
    for (const auto& c : cases) before.push_back(make_search(c.pattern));
    Pipe p(true, before);
    p.send(WorkerMsg::update_column_config(ExtractionConfig::regex(*Regex::compile(R"(code=(?P<code>E\d+))")),
                                           {"Pod", "Container"}));
    p.line(stamp(1) + "\x1b[31mERROR\x1b[0m disk full code=E42", pod_fields("special-pod"));
    for (const auto& c : cases) {
        between.push_back(make_search(c.pattern));
        p.send(WorkerMsg::add_search(between.back()));
    }
    p.line(stamp(2) + "INFO all good", pod_fields("other"));
    p.line(stamp(3) + "\x1b[1;31mERROR\x1b[0m again", pod_fields("other"));
    for (const auto& c : cases) {
        after.push_back(make_search(c.pattern));
        p.send(WorkerMsg::add_search(after.back()));
    }
    // Another set applied over the stored lines changes no search's lines either.
    p.send(WorkerMsg::update_column_config(ExtractionConfig::regex(*Regex::compile(R"(=(?P<last>\S+)$)")),
                                           {"Pod", "Container"}));
    for (const auto& c : cases) {
        reapplied.push_back(make_search(c.pattern));
        p.send(WorkerMsg::add_search(reapplied.back()));
    }
    p.finish();

    auto lines = p.all->read();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(p.result_contents(before[i]), c.expected) << c.what << ", added before the lines";
        EXPECT_EQ(p.result_contents(between[i]), c.expected) << c.what << ", added between them";
        EXPECT_EQ(p.result_contents(after[i]), c.expected) << c.what << ", added after them";
        EXPECT_EQ(p.result_contents(reapplied[i]), c.expected) << c.what << ", added after the set again";
        // Each line carries the four searches or none of them, and so the same highlights.
        for (size_t l = 0; l < lines->size(); ++l) {
            size_t carried = 0;
            const SearchRefsPtr refs = lines->at(l)->matching_searches();
            for (const auto& ref : refs->list) {
                auto s = ref.lock();
                carried += s == before[i] || s == between[i] || s == after[i] || s == reapplied[i];
            }
            EXPECT_TRUE(carried == 0 || carried == 4) << c.what << ", line " << l << ": " << carried;
        }
    }
    // The highlight lies in the content as shown: "ERROR" at its start.
    auto ranges = lines->at(0)->extract_search_matches(std::nullopt, false);
    ASSERT_TRUE(ranges);
    bool error_range = false;
    for (const auto& m : *ranges) {
        auto s = m.search.lock();
        if (s == before[0] || s == between[0] || s == after[0] || s == reapplied[0]) error_range = error_range || (m.start == 0 && m.end == 5);
    }
    EXPECT_TRUE(error_range);
}

TEST(Intake, ATimestampBeyondTheNanosecondRangeIsShownAndOrdersAsZero) {
    Pipe p;
    p.line(stamp(1) + "in range", pod_fields("p"));
    p.line("9999-12-31T23:59:59.999999999Z far future", pod_fields("p"));
    p.line("1600-01-01T00:00:00.000000001Z\vfar past", pod_fields("p"));
    p.finish();
    EXPECT_EQ(p.contents(), (std::vector<std::string>{"far future", "far past", "in range"}));
    auto g = p.all->read();
    struct Expect {
        std::string text;
        int64_t minute;
    } expect[] = {{"9999-12-31 23:59:59.999999999 UTC", 253402300740}, {"1600-01-01 00:00:00.000000001 UTC", -11676096000}};
    for (size_t i = 0; i < 2; ++i) {
        const LogData& l = *g->at(i);
        EXPECT_EQ(l.sort_timestamp(), 0) << i;
        EXPECT_FALSE(l.timestamp()) << i;
        EXPECT_TRUE(l.has_own_timestamp()) << i;
        ASSERT_TRUE(l.own_time()) << i;
        EXPECT_EQ(util::timestamp_text(*l.own_time()), expect[i].text);
        EXPECT_EQ(l.minute(), expect[i].minute);
    }
    EXPECT_EQ(util::timestamp_text(*g->at(2)->own_time()), "2024-05-01 10:00:01 UTC");
    EXPECT_EQ(p.svc->read()->minutes.size(), 3u);
}

TEST(Intake, FacetCountsOfPodLines) {
    Pipe p;
    p.line(stamp(1) + "a", pod_fields("p1", "c1"));
    p.line(stamp(2) + "b", pod_fields("p1", "c2"));
    p.line(stamp(3) + "c", pod_fields("p2", "c1"));
    p.line(stamp(4) + "no fields");
    p.finish();
    EXPECT_TRUE(p.filtered->read()->empty());  // no filters applied yet
    auto svc = p.svc->read();
    auto f = svc->facet_data.read();
    EXPECT_EQ(f->facets.at("Pod").at("p1"), 2u);
    EXPECT_EQ(f->facets.at("Pod").at("p2"), 1u);
    EXPECT_EQ(f->facets.at("Container").at("c1"), 2u);
    EXPECT_EQ(f->facets.at("Container").at("c2"), 1u);
    EXPECT_FALSE(svc->filters_active);
}

TEST(Intake, EqualExtraFieldsAreSharedNotCopiedPerLine) {
    Pipe p;
    for (int i = 0; i < 10; ++i) p.line(stamp(i) + "x", pod_fields("same"));  // a new object per line
    p.finish();
    auto g = p.all->read();
    for (size_t i = 1; i < g->size(); ++i) EXPECT_EQ(g->at(i)->custom_fields().get(), g->at(0)->custom_fields().get());
}

TEST(Close, InTheMiddleOfABatchLeavesTheRestUnhandledAndNoRepaint) {
    LogCapture log(LogCapture::Format::FullLine, spdlog::level::info);
    Pipe p;
    p.line(stamp(1) + "before");
    p.send(WorkerMsg::close());
    p.line(stamp(2) + "after");
    p.start();
    p.task.join();
    EXPECT_EQ(p.contents(), (std::vector<std::string>{"before"}));
    EXPECT_EQ(p.repaints.load(), 0);
    EXPECT_NE(log.text().find("Closing stream"), std::string::npos);
}

// Requests a stop when the processing task logs a text: a hook in the middle of its batch.
class StopOnLog : public spdlog::sinks::base_sink<std::mutex> {
public:
    StopOnLog(std::stop_source src, std::string text) : src_(std::move(src)), text_(std::move(text)) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        if (std::string_view(msg.payload.data(), msg.payload.size()).find(text_) != std::string_view::npos) {
            src_.request_stop();
        }
    }
    void flush_() override {}

private:
    std::stop_source src_;
    std::string text_;
};

// A shutdown waits for the message at hand only: the changes queued behind it may each pass over
// millions of stored lines, and a task still running when the process ends brings it down.
TEST(Stop, InTheMiddleOfABatchEndsTheTaskAfterTheMessageAtHand) {
    std::stop_source stop;
    auto hook = std::make_shared<spdlog::logger>(
        "stop-hook", std::make_shared<StopOnLog>(stop, "InitializeFacets received"));
    auto previous = spdlog::default_logger();
    spdlog::set_default_logger(hook);
    Pipe p(false);
    p.line("stored");
    p.send(WorkerMsg::initialize_facets({"Level"}));  // the stop comes while this one is handled
    p.send(WorkerMsg::add_search(make_search("stored")));
    p.line("later");
    p.start(stop.get_token());
    p.task.join();
    spdlog::set_default_logger(previous);
    EXPECT_EQ(p.contents(), (std::vector<std::string>{"stored"}));
    EXPECT_TRUE(p.svc->read()->searches.empty());
    EXPECT_EQ(p.repaints.load(), 0);
}

TEST(Batches, RepaintAfterEachBatch) {
    Pipe p;
    p.start();
    p.line(stamp(1) + "x");
    for (int i = 0; i < 200 && p.all->read()->size() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(p.repaints.load(), 1);
    p.finish();
}

// ---- searches, column sets, filters on stored lines

TEST(StoredLines, AddingASearchFindsContentAndFieldsAndRespectsFilters) {
    Pipe p;
    p.line(stamp(1) + "error one", pod_fields("keep"));
    p.line(stamp(61) + "error two", pod_fields("drop"));
    p.line(stamp(62) + "fine", pod_fields("error-pod"));
    FacetFilters f;
    f.set("Pod", "drop", FilterMode::Exclude);
    p.send(WorkerMsg::apply_facet_filters(f));
    auto s = make_search("error");
    p.send(WorkerMsg::add_search(s));
    p.finish();

    EXPECT_EQ(p.result_contents(s), (std::vector<std::string>{"error one", "fine"}));
    {
        auto g = p.svc->read();
        const auto& tl = g->timeline_counts.at(s->id());
        EXPECT_EQ(tl.size(), 2u);  // minutes 10:00 and 10:01, the excluded line not counted
        EXPECT_EQ(tl.begin()->second, 1);
    }
    // Every matching line carries the search, the excluded one too.
    auto all = p.all->read();
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(all->at(i)->matching_searches()->list.size(), 1u) << i;
    EXPECT_EQ(all->at(1)->extract_search_matches(std::nullopt, false)->size(), 1u);
    EXPECT_EQ(all->at(2)->extract_search_matches("Pod", false)->size(), 1u);
}

TEST(StoredLines, LinesThatSharedAStateShareItsSuccessorWhenASearchIsAdded) {
    auto early = make_search("hit");
    Pipe p(true, {early});
    for (int i = 0; i < 200; ++i) p.line(stamp(i) + (i % 2 ? "hit" : "miss"), pod_fields("pod"));
    auto every = make_search("i");
    p.send(WorkerMsg::add_search(every));
    p.finish();
    auto all = p.all->read();
    std::set<uintptr_t> states;
    for (size_t i = 0; i < all->size(); ++i) {
        const StateWord st = all->line(i).task_state();
        states.insert(st.bits());
        ASSERT_NE(st.searches(), nullptr);
        EXPECT_EQ(st.searches()->list.size(), i % 2 ? 2u : 1u) << i;
        EXPECT_EQ(st.fields().value(), pod_fields("pod")->value());
    }
    // The lines matched at intake shared one state, the others their extras: one successor each.
    EXPECT_EQ(states.size(), 2u);
    EXPECT_EQ(p.result_contents(every).size(), 200u);
}

TEST(StoredLines, RemovingASearchDropsItsRangesAndEntriesButKeepsMinutes) {
    auto s = make_search("x");
    auto other = make_search("y");
    Pipe p(true, {s, other});
    p.line(stamp(1) + "xy");
    p.send(WorkerMsg::remove_search(s));
    p.finish();
    auto line = p.all->read()->at(0);
    auto g = p.svc->read();
    EXPECT_EQ(g->searches.size(), 1u);
    EXPECT_FALSE(g->results_for(*s));
    EXPECT_FALSE(g->timeline_counts.contains(s->id()));
    EXPECT_EQ(g->minutes.size(), 1u);
    auto ranges = line->extract_search_matches(std::nullopt, false);
    ASSERT_EQ(ranges->size(), 1u);
    EXPECT_EQ((*ranges)[0].search.lock(), other);
}

// Under facet filters, a column set counts the stored lines as new lines are counted: each column
// over the lines that pass the other columns' filters.
TEST(StoredLines, ColumnSetExtractsAndRecountsFacetsOverStoredLinesUnderTheFilters) {
    auto s = make_search("warn");
    Pipe p(true, {s});
    p.line(stamp(1) + "level=warn user=1", pod_fields("a"));
    p.line(stamp(2) + "level=info user=2", pod_fields("b"));
    FacetFilters f;
    f.set("Pod", "a", FilterMode::Include);
    p.send(WorkerMsg::apply_facet_filters(f));
    p.send(WorkerMsg::update_column_config(ExtractionConfig::regex(*Regex::compile(R"(level=(?P<level>\w+))")),
                                           {"level", "Pod"}));
    p.line(stamp(3) + "level=warn again", pod_fields("a"));
    p.finish();
    auto all = p.all->read();
    EXPECT_EQ(all->at(0)->custom_field_as_string("level"), "warn");
    EXPECT_EQ(all->at(1)->custom_field_as_string("level"), "info");
    EXPECT_EQ(all->at(2)->custom_field_as_string("level"), "warn");  // new lines use the new rule
    // The matched line's new column got its ranges.
    EXPECT_EQ(all->at(0)->extract_search_matches("level", false)->size(), 1u);
    auto svc = p.svc->read();
    auto facets = svc->facet_data.read();
    EXPECT_FALSE(facets->facets.at("level").contains("info")) << "the line of pod b does not pass Pod = a";
    EXPECT_FALSE(facets->facets.contains("Container"));
    EXPECT_EQ(facets->facets.at("level").at("warn"), 2u);
    EXPECT_EQ(facets->facets.at("Pod"), (std::map<std::string, uint32_t, std::less<>>{{"a", 2}, {"b", 1}}))
        << "a column is counted without its own filter";
}

TEST(FilteredStore, FollowsTheFiltersAndKeepsTimestampOrder) {
    Pipe p;
    p.line(stamp(10) + "a10", pod_fields("a"));
    p.line(stamp(20) + "b20", pod_fields("b"));
    FacetFilters ex;
    ex.set("Pod", "b", FilterMode::Exclude);
    p.send(WorkerMsg::apply_facet_filters(ex));
    p.line(stamp(5) + "a5 late", pod_fields("a"));  // older than what the filtered store holds
    p.line(stamp(30) + "b30", pod_fields("b"));
    p.line(stamp(15) + "a15 late", pod_fields("a"));
    p.finish();
    EXPECT_EQ(p.contents(p.filtered), (std::vector<std::string>{"a5 late", "a10", "a15 late"}));
    EXPECT_TRUE(p.svc->read()->filters_active);
    auto svc = p.svc->read();
    auto facets = svc->facet_data.read();
    EXPECT_EQ(facets->facets.at("Pod").at("b"), 2u) << "a column is counted without its own filter";
    EXPECT_EQ(facets->facets.at("Container").at("app"), 3u) << "other columns under the filters";
}

TEST(FilteredStore, NeutralFiltersPutEveryLineInAndClearTheFlag) {
    Pipe p;
    p.line(stamp(1) + "a", pod_fields("a"));
    FacetFilters ex;
    ex.set("Pod", "a", FilterMode::Exclude);
    p.send(WorkerMsg::apply_facet_filters(ex));
    FacetFilters neutral = ex;
    neutral.set("Pod", "a", FilterMode::Neutral);
    p.send(WorkerMsg::apply_facet_filters(neutral));
    p.line(stamp(2) + "b", pod_fields("b"));
    p.finish();
    EXPECT_EQ(p.contents(p.filtered), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(p.svc->read()->filters_active);
}

TEST(FilteredStore, FacetValuesNoLongerShownStayWithZero) {
    Pipe p;
    p.line(stamp(1) + "a", pod_fields("a", "c1"));
    p.line(stamp(2) + "b", pod_fields("b", "c2"));
    FacetFilters inc;
    inc.set("Pod", "a", FilterMode::Include);
    p.send(WorkerMsg::apply_facet_filters(inc));
    p.finish();
    auto svc = p.svc->read();
    auto facets = svc->facet_data.read();
    EXPECT_EQ(facets->facets.at("Container").at("c2"), 0u);
    EXPECT_EQ(facets->facets.at("Container").at("c1"), 1u);
    EXPECT_EQ(facets->facets.at("Pod").at("b"), 1u);
}

TEST(InitializeFacets, CountsStoredLinesAndLogs) {
    LogCapture log(LogCapture::Format::FullLine, spdlog::level::info);
    Pipe p(false);
    p.line("x", FieldSet::make(Json{{"Level", "info"}}));
    p.send(WorkerMsg::initialize_facets({"Level", "Other"}));
    p.send(WorkerMsg::initialize_facets({}));
    p.finish();
    const std::string text = log.text();
    EXPECT_NE(text.find("InitializeFacets received with tags: {\"Level\", \"Other\"}"), std::string::npos) << text;
    EXPECT_NE(text.find("Facets initialized for 1 existing log lines. has_data=true"), std::string::npos);
    EXPECT_NE(text.find("Facets initialized for 1 existing log lines. has_data=false"), std::string::npos);
}

TEST(LineList, MergingRunsEqualsAStableSortByKey) {
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        LineList list;
        std::vector<std::pair<SortKey, uint64_t>> want;
        uint64_t id = 0;
        for (int run = 0; run < 8; ++run) {
            std::vector<LogDataPtr> lines;
            const int len = 1 + int(rng() % 40);
            for (int i = 0; i < len; ++i) {
                LogData::Init init;
                init.id = ++id;
                init.raw = "x";
                if (rng() % 8) init.sort_timestamp = int64_t(rng() % 30);
                lines.push_back(LogData::create(init));
                want.emplace_back(lines.back()->sort_key(), id);
            }
            std::stable_sort(lines.begin(), lines.end(),
                             [](const LogDataPtr& a, const LogDataPtr& b) { return a->sort_key() < b->sort_key(); });
            std::vector<LogData*> raw;
            for (auto& l : lines) raw.push_back(l.get());
            const size_t before = list.size();
            const size_t first = list.merge_sorted(raw);
            EXPECT_LE(first, before);
            list.renumber(first);
        }
        std::stable_sort(want.begin(), want.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        ASSERT_EQ(list.size(), want.size());
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].id(), want[i].second) << round << " " << i;
        }
    }
}

TEST(Intake, FileLinesFromAReadBlockAreTakenInLikeTextLines) {
    // A block as a file's reading task fills it: three lines, each message holding a reference.
    const std::string bytes = "first error\nsecond line\nthird error";
    TextBlock* block = TextBlock::make(bytes.size());
    std::memcpy(block->data(), bytes.data(), bytes.size());
    auto search = make_search("error");
    Pipe p(false, {search});
    auto ts = [](int second) { return std::optional<Timestamp>(from_nanos(int64_t(second) * 1'000'000'000)); };
    auto slice = [&](size_t off, size_t len, FieldsRef extras, std::optional<Timestamp> t) {
        block->add_refs(1);
        p.send(WorkerMsg::file_line(TextBlockRef::adopt(block), off, len, std::move(extras), t));
    };
    slice(0, 11, {}, ts(20));
    p.line("text line without a stamp");  // mixed into the same run
    slice(12, 11, FieldSet::make(Json{{"Col", "v"}}), ts(10));
    slice(24, 11, {}, std::nullopt);
    p.finish();

    // Lines without a stamp take the one of the line before them.
    EXPECT_EQ(p.contents(), (std::vector<std::string>{"second line", "third error", "first error",
                                                      "text line without a stamp"}));
    EXPECT_EQ(p.result_contents(search), (std::vector<std::string>{"first error", "third error"}));
    auto g = p.all->read();
    EXPECT_EQ(g->at(0)->custom_field_as_string("Col"), "v");
    EXPECT_EQ(g->at(3)->sort_timestamp(), int64_t(20) * 1'000'000'000);
    EXPECT_FALSE(g->at(3)->timestamp());
    EXPECT_TRUE(g->at(2)->timestamp());
    EXPECT_LT(g->at(2)->id(), g->at(3)->id());
    ASSERT_EQ(g->at(1)->extract_search_matches(std::nullopt, false)->size(), 1u);
    p.expect_indexes_match_positions();
    // Every message's reference was let go of once its line was built.
    EXPECT_EQ(block->use_count(), 1u);
    block->release_refs(1);
}

// The start of a line shown before its end arrived, then the whole line in its place: the start
// leaves both stores, its results, per-minute counts and facet counts; the whole line keeps its id,
// and a bookmark or the detail window on the start moves onto it.
TEST(ReplaceLast, TheWholeLineTakesThePlaceOfItsStart) {
    struct Case {
        const char* what;
        int second;        // of the line in pieces
        bool filters;      // facet filters in force (the filtered store is shown)
        bool clear_between;  // the view clears the tab between the start and the whole line
        std::vector<std::string> want;
        bool start_stamped = true;  // else its start ends inside the time stamp: it sorts last
    };
    const std::string whole = "partial start and its end";
    const Case cases[] = {
        {"at the end", 20, false, false, {"first", whole, "next"}},
        {"at the end, under filters", 20, true, false, {"first", whole, "next"}},
        {"older than the line before it", 5, false, false, {whole, "first", "next"}},
        {"older, under filters", 5, true, false, {whole, "first", "next"}},
        {"the start cleared away meanwhile", 20, false, true, {whole, "next"}},
        {"a start without a stamp sorts last, the whole line first", 5, false, false, {whole, "first", "next"}, false},
        {"... under filters", 5, true, false, {whole, "first", "next"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto start = make_search("start");
        auto end = make_search("its end");
        Pipe p(true, {start, end});
        p.start();
        if (c.filters) {
            FacetFilters f;
            f.set("Pod", "other", FilterMode::Exclude);
            p.send(WorkerMsg::apply_facet_filters(f));
        }
        p.line(stamp(10) + "first", pod_fields("a"));
        const std::string start_text = c.start_stamped ? stamp(c.second) + "partial start" : stamp(c.second).substr(0, 15);
        p.line(start_text, pod_fields("a"));
        ASSERT_TRUE(eventually([&] { return p.all->read()->size() == 2; }));
        const size_t start_at = c.start_stamped && c.second < 10 ? 0 : 1;
        const LogDataPtr start_line = p.all->read()->at(start_at);
        const uint64_t id = start_line->id();
        BookmarksView bookmarks;
        bookmarks.toogle_bookmark(start_line);
        DetailLogView detail;
        detail.start_row = start_at;
        const std::vector<ColumnDef> columns = constants::default_columns(true);
        detail.set_detail_log_data(p.all->read()->all(), columns, ColumnSeparatorConfig{});
        if (c.clear_between) {
            p.all->write()->clear();
            p.svc->write()->clear_results();
        }
        p.send(WorkerMsg::replace_last(1));
        p.line(stamp(c.second) + whole, pod_fields("a"));
        p.line(stamp(40) + "next", pod_fields("a"));
        p.finish();

        EXPECT_EQ(p.contents(), c.want);
        p.expect_indexes_match_positions();
        const size_t at = size_t(std::find(c.want.begin(), c.want.end(), whole) - c.want.begin());
        EXPECT_EQ(p.all->read()->at(at)->id(), id);
        {
            const auto all = p.all->read();
            bookmarks.follow_replaced(*all);
            ASSERT_EQ(bookmarks.lines.size(), 1u);
            EXPECT_EQ(bookmarks.lines[0].get(), &all->line(at));
            EXPECT_TRUE(detail.follow_replaced(*all, ColumnSeparatorConfig{}));
            EXPECT_EQ(detail.data->lines.front().get(), &all->line(at));
            EXPECT_NE(detail.data->text.find(whole), std::string::npos);
        }
        if (c.filters) {
            EXPECT_EQ(p.contents(p.filtered), c.want);
        }
        EXPECT_EQ(p.result_contents(start), std::vector<std::string>{whole});
        EXPECT_EQ(p.result_contents(end), std::vector<std::string>{whole});
        auto svc = p.svc->read();
        const int64_t minute = log_processor::minute_of(split_timestamp_prefix(stamp(c.second))->nanos);
        EXPECT_EQ(svc->timeline_counts.at(start->id()), (std::map<int64_t, int32_t>{{minute, 1}}));
        EXPECT_EQ(svc->facet_data.read()->facets.at("Pod").at("a"), c.want.size());
    }
}

// A replacement names the line it replaces; when another line came in between (or none came),
// nothing is taken out: the next line is a new one, and the task says why.
TEST(ReplaceLast, ANamedLineThatIsNotTheLastOneIsLeftAlone) {
    struct Case {
        const char* what;
        std::vector<std::string> before;  // lines taken in before the replacement
        uint64_t names;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"a line queued in between", {"first", "partial", "in between"}, 1,
         {"first", "partial", "in between", "whole"}},
        {"a line not yet taken in", {"first"}, 1, {"first", "whole"}},
        {"no line at all", {}, 0, {"whole"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log(LogCapture::Format::FullLine, spdlog::level::info);
        Pipe p(false, {});
        p.start();
        for (const auto& l : c.before) p.line(l);
        p.send(WorkerMsg::replace_last(c.names));
        p.line("whole");
        p.finish();
        EXPECT_EQ(p.contents(), c.want);
        p.expect_indexes_match_positions();
        EXPECT_NE(log.text().find("Not replacing line " + std::to_string(c.names)), std::string::npos) << log.text();
    }
}

// Views keep what they derive from the service until its marks say it changed: every change of
// the per-minute counts moves the timeline's mark, a search's list that is replaced or dropped
// gets a new stamp, and lists that only grow keep theirs.
TEST(ChangeMarks, MoveWithTheCountsAndTheResetsTheyGuard) {
    const SearchPtr a = make_search("alpha");
    const SearchPtr b = make_search("beta");
    Pipe p(true, {a});
    p.start();
    size_t lines = 0;
    // Queues a message, then a line no search counts, and waits for that line: the message has
    // been handled.
    const auto handled = [&](std::optional<WorkerMsg> m) {
        if (m) p.send(std::move(*m));
        p.line("filler");
        ++lines;
        ASSERT_TRUE(eventually([&] { return p.all->read()->size() == lines; }));
    };
    const auto marks = [&] {
        const auto g = p.svc->read();
        return std::tuple(g->timeline_version(), g->results_stamp(a->id()), g->results_stamp(b->id()));
    };
    FacetFilters only_x;
    only_x.set("Pod", "x", FilterMode::Include);
    struct Step {
        const char* what;
        std::function<void()> act;
        bool timeline, a_reset, b_reset;
    };
    const Step steps[] = {
        {"lines of their own minute", [&] { p.line(stamp(1) + "alpha beta", pod_fields("x")), ++lines, handled({}); },
         true, false, false},
        {"lines without a time of their own", [&] { p.line("alpha again", pod_fields("x")), ++lines, handled({}); },
         false, false, false},
        {"a search added", [&] { handled(WorkerMsg::add_search(b)); }, true, false, true},
        {"facet filters", [&] { handled(WorkerMsg::apply_facet_filters(only_x)); }, true, true, true},
        {"a search removed", [&] { handled(WorkerMsg::remove_search(b)); }, true, false, true},
        {"the view's clear", [&] { p.svc->write()->clear_results(); }, true, true, false},
    };
    for (const Step& s : steps) {
        const auto [t0, a0, b0] = marks();
        s.act();
        const auto [t1, a1, b1] = marks();
        EXPECT_EQ(t1 != t0, s.timeline) << s.what;
        EXPECT_EQ(a1 != a0, s.a_reset) << s.what;
        EXPECT_EQ(b1 != b0, s.b_reset) << s.what;
    }
}
