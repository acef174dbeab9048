/*
 * Drives create_log_stream end to end. The returned parts hold a line sender, a stop watch
 * receiver, a hold token and the LogStreamData handle, whose shared stores (all lines, filtered
 * lines, search service) the tests read while the processing task fills them. Lines sent through
 * parts.lines and view messages sent through the search service's TabSender share one queue in
 * send order, and view messages never wait for room. Destroying the handle, done here by moving it
 * into a scoped local, sets the stop flag, signals the readers' watch and closes the service's
 * channel, logging each step that fails.
 */
#include "core/pipeline/log_stream.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/runtime/system/worker_pool.hpp"
#include "pipeline_fixture.hpp"
#include "test_support.hpp"

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

// Builds a saved search with a fresh id and a fixed colour; the pattern has to compile, since the
// compile result is dereferenced.
SavedSearch saved(const std::string& pattern) {
    return SavedSearch{Uuid::new_v4(), pattern, *Regex::compile(pattern), Color32::rgb(5, 5, 5)};
}

}  // namespace

TEST(LogStream, SetUpTurnsSavedSearchesIntoLiveOnesWithFreshIds) {
    Runtime rt;
    // Two saved searches with the same pattern, so the checks below can tell that live ids come
    // from the pipeline and not from the pattern or the saved entry.
    std::vector<SavedSearch> searches{saved("err"), saved("err")};
    auto parts = create_log_stream(
        rt, searches, [] {}, true);
    auto svc = parts.handle.search_svc->read();
    ASSERT_EQ(svc->searches.size(), 2u);
    EXPECT_NE(svc->searches[0]->id(), svc->searches[1]->id());
    // Live searches get new ids rather than the saved ones, while keeping the saved pattern.
    EXPECT_NE(svc->searches[0]->id(), searches[0].id);
    EXPECT_EQ(svc->searches[0]->regex().as_str(), "err");
    // One result set per live search.
    EXPECT_EQ(svc->results.size(), 2u);
    EXPECT_FALSE(parts.handle.columns);

    // An empty span of saved searches yields a service with no searches.
    auto none = create_log_stream(
        rt, std::span<const SavedSearch>(), [] {}, true);
    EXPECT_TRUE(none.handle.search_svc->read()->searches.empty());
}

TEST(LogStream, LinesFlowAndReleasingTheHandleStopsEverything) {
    LogCapture log(LogCapture::Format::FullLine, spdlog::level::info);
    Runtime rt;
    auto parts = create_log_stream(
        rt, std::span<const SavedSearch>(), [] {}, true);
    // The shared pointers and the receiver are copied out before the handle is destroyed, so the
    // test can still observe them afterwards.
    auto stopped = parts.handle.stopped;
    auto all = parts.handle.all_lines;
    auto svc = parts.handle.search_svc;
    WatchReceiver<bool> reader_stop = parts.stop_receiver;
    ASSERT_TRUE(parts.lines.send(WorkerMsg::log_line(stamp(1) + "hello", pod_fields("p"))));
    // Lines are handled by the task asynchronously, so the test polls until this one lands in the
    // all-lines store.
    ASSERT_TRUE(eventually([&] { return all->read()->size() == 1; }));

    { LogStreamData gone = std::move(parts.handle); }
    // Destroying the handle in the scope above sets the stop flag and signals the readers' watch.
    EXPECT_TRUE(stopped->get());
    EXPECT_TRUE(reader_stop.has_changed());
    // The task ends on its own once the handle has closed its channel, which the closed sender
    // shows.
    EXPECT_TRUE(eventually([&] { return svc->read()->sender().is_closed(); })) << "the task ended";
    // Once stopped, the line channel refuses new sends.
    EXPECT_FALSE(parts.lines.send(WorkerMsg::log_line("late")));
    // With both the readers' receiver and the task still alive, no stop step fails, so nothing is
    // logged.
    EXPECT_EQ(log.text().find("Failed to stop"), std::string::npos) << log.text();
}

TEST(LogStream, ReleasingAfterTheReadersEndedLogsAndStillCloses) {
    LogCapture log(LogCapture::Format::FullLine, spdlog::level::info);
    Runtime rt;
    auto parts = create_log_stream(
        rt, std::span<const SavedSearch>(), [] {}, true);
    auto stopped = parts.handle.stopped;
    auto svc = parts.handle.search_svc;
    // Replacing the receiver drops the last one, so the handle's signal to the readers has nowhere
    // to go.
    parts.stop_receiver = WatchReceiver<bool>();  // no reading task holds the signal any more
    { LogStreamData gone = std::move(parts.handle); }
    // The stop flag is set even though signalling the readers failed.
    EXPECT_TRUE(stopped->get());
    // The failure is logged at error level under the corvane::kube_svc module, which is what
    // records from log_stream.cpp carry.
    EXPECT_NE(log.text().find("ERROR [corvane::kube_svc] src/core/pipeline/log_stream.cpp"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("Failed to stop log stream: channel closed"), std::string::npos) << log.text();
    // A failed reader signal does not keep the handle from closing the task's channel.
    EXPECT_TRUE(eventually([&] { return svc->read()->sender().is_closed(); }));
}

TEST(LogStream, ReleasingAfterTheTaskEndedLogsTheFailedClose) {
    LogCapture log(LogCapture::Format::FullLine, spdlog::level::info);
    Runtime rt;
    auto parts = create_log_stream(
        rt, std::span<const SavedSearch>(), [] {}, true);
    auto svc = parts.handle.search_svc;
    // Closing through a sender ends the task before the handle goes, so the handle's own close
    // then finds the channel closed and logs that.
    ASSERT_TRUE(svc->read()->sender().close());
    ASSERT_TRUE(eventually([&] { return svc->read()->sender().is_closed(); }));
    { LogStreamData gone = std::move(parts.handle); }
    EXPECT_NE(log.text().find("Failed to stop search svc: sending on a closed channel"), std::string::npos)
        << log.text();
    // A closed channel refuses any further view message.
    EXPECT_FALSE(svc->read()->sender().add_search(make_search("x")));
}

TEST(LogStream, ViewMessagesNeverWaitForRoomAndKeepTheirPlace) {
    // A queue of 4, full before the task starts: the view's messages go in at once anyway and are
    // handled right after the lines queued before them.
    Pipe p(true, {}, 4);
    // Four lines fill the queue of four before the task runs.
    for (int i = 1; i <= 4; ++i) p.line(stamp(i) + "early " + std::to_string(i));
    auto s = make_search("line");
    TabSender tx = p.svc->read()->sender();
    // View messages skip the capacity check, so this returns with the queue already full.
    ASSERT_TRUE(tx.add_search(s));                                            // returns although the queue is full
    // This line has to wait for room, so it is sent from another thread.
    std::thread reader([&] { p.line(stamp(5) + "line after the search"); });  // waits for room
    // Waiting until a fifth place is claimed fixes the waiting line's position after the search
    // and before the filters sent below.
    ASSERT_TRUE(eventually([&] { return p.ch.lines.claimed_count() == 5; }));
    FacetFilters f;
    f.set("Pod", "nobody", FilterMode::Exclude);
    tx.apply_facet_filters(f);
    // The close is queued behind everything sent so far, so the task handles all of it before it
    // ends.
    ASSERT_TRUE(tx.close());
    // The task only starts now, with every message already queued.
    p.start();
    reader.join();
    p.task.join();

    auto all = p.all->read();
    ASSERT_EQ(all->size(), 5u);
    std::vector<uint64_t> ids;
    for (size_t i = 0; i < all->size(); ++i) ids.push_back((*all)[i].id());
    // Ids count view messages too: the search took number 5, so the line after it got 6.
    EXPECT_EQ(ids, (std::vector<uint64_t>{1, 2, 3, 4, 6})) << "the search was message 5";
    EXPECT_EQ(p.result_contents(s), (std::vector<std::string>{"line after the search"}));
    // Filters sent after the line and before the close are active when the task ends.
    EXPECT_TRUE(p.svc->read()->filters_active) << "the filters came after the search, before the close";
    // Excluding a pod that no line has keeps all five lines in the filtered table.
    EXPECT_EQ(p.filtered->read()->size(), 5u);
}

TEST(LogStream, ReleasingWithAFullQueueReturnsAtOnceAndTheQueuedLinesAreProcessed) {
    Runtime rt;
    // Shared, because the repaint callback captures it and may still run after this test's locals
    // are gone.
    auto hold = std::make_shared<std::atomic<bool>>(true);  // the task may outlive this test's locals
    // The first repaint blocks the task, so the queue fills up behind it.
    auto parts = create_log_stream(
        rt, std::span<const SavedSearch>(),
        [hold] {
            while (hold->load()) std::this_thread::sleep_for(1ms);
        },
        true);
    auto all = parts.handle.all_lines;
    // The first line makes the task call the repaint, which blocks while hold is true.
    ASSERT_TRUE(parts.lines.send(WorkerMsg::log_line(stamp(0) + "first")));
    ASSERT_TRUE(eventually([&] { return all->read()->size() == 1; }));
    std::vector<WorkerMsg> fill;
    // Exactly a queue's worth of lines, sent while the task is blocked, fills the queue.
    for (size_t i = 0; i < kQueueCapacity; ++i) fill.push_back(WorkerMsg::log_line(stamp(1) + "queued"));
    ASSERT_TRUE(parts.lines.send_batch(fill));
    const auto t0 = std::chrono::steady_clock::now();
    { LogStreamData gone = std::move(parts.handle); }
    // Destroying the handle must wait neither for queue room nor for the blocked task.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    *hold = false;
    // Once the repaint returns, the queued lines are still processed: kQueueCapacity of them plus
    // the first one.
    EXPECT_TRUE(eventually([&] { return all->read()->size() == kQueueCapacity + 1; }, 30s));
}

TEST(LogStream, ClearEmptiesAllLinesResultsAndCountsAndTheTabFillsAgain) {
    Runtime rt;
    std::vector<SavedSearch> searches{saved("line")};
    auto parts = create_log_stream(
        rt, searches, [] {}, true);
    auto& h = parts.handle;
    ASSERT_TRUE(parts.lines.send(WorkerMsg::log_line(stamp(1) + "line one", pod_fields("p"))));
    ASSERT_TRUE(eventually([&] { return h.all_lines->read()->size() == 1; }));
    FacetFilters filters;
    filters.set("Pod", "other", FilterMode::Exclude);
    // Excluding a pod other than p keeps the line, so the filtered table gets one row.
    h.search_svc->read()->sender().apply_facet_filters(filters);
    ASSERT_TRUE(eventually([&] { return h.filtered_lines->read()->size() == 1; }));
    // clear() empties all lines, search results, timeline counts and facets, but leaves the
    // filtered table and the timeline's minutes as they were.
    h.clear();
    EXPECT_TRUE(h.all_lines->read()->empty());
    EXPECT_EQ(h.filtered_lines->read()->size(), 1u) << "the filtered table keeps what it showed";
    {
        auto svc = h.search_svc->read();
        EXPECT_TRUE(svc->results_for(*svc->searches[0])->empty());
        EXPECT_TRUE(svc->timeline_counts.empty());
        EXPECT_TRUE(svc->facet_data.read()->facets.empty());
        EXPECT_EQ(svc->minutes.size(), 1u) << "the timeline keeps its minutes";
    }
    ASSERT_TRUE(parts.lines.send(WorkerMsg::log_line(stamp(2) + "line two", pod_fields("p"))));
    // The next line is stored from index 0 again and is matched by the search that clear() kept.
    ASSERT_TRUE(eventually([&] { return h.all_lines->read()->size() == 1; }));
    EXPECT_EQ((*h.all_lines->read())[0].content(), "line two");
    EXPECT_EQ((*h.all_lines->read())[0].index(), 0u);
    auto svc = h.search_svc->read();
    EXPECT_EQ(svc->results_for(*svc->searches[0])->size(), 1u);
}

// What a closed tab's pipeline allocated is only given back once all of it is freed: the handle
// closed, every store and the search service destroyed (a save in progress may hold a store), the
// processing task and every reading task ended with their state gone.
TEST(LogStream, ReleasedOnlyOnceEveryPartOfThePipelineIsGone) {
    Runtime rt;
    auto parts = create_log_stream(
        rt, std::span<const SavedSearch>(), [] {}, true);
    // Taken while the handle still exists; it expires only once every holder of the pipeline is
    // gone.
    const std::weak_ptr<const void> released = parts.handle.released();
    ASSERT_FALSE(released.expired());

    // A reading task that ends when told to, and says whether its state was gone by the time the
    // pipeline counted as released.
    std::atomic<bool> reader_may_end{false};
    // Shared with the reader's state, whose destructor sets it, so the test can see when that
    // state is destroyed.
    auto state_gone = std::make_shared<std::atomic<bool>>(false);
    struct ReaderState {
        std::shared_ptr<std::atomic<bool>> gone;
        ~ReaderState() { *gone = true; }
    };
    // holding_pipeline keeps the pipeline counted as in use until the wrapped reader has ended and
    // its captures (the state and a copy of the line sender) are gone.
    rt.spawn(holding_pipeline(parts.hold, [&reader_may_end, state = std::shared_ptr<ReaderState>(new ReaderState{state_gone}),
                                           lines = parts.lines] {
        while (!reader_may_end) std::this_thread::sleep_for(1ms);
    }));
    // The test's own hold is dropped, so the reader's copy is the only one left.
    parts.hold.reset();
    ASSERT_TRUE(parts.lines.send(WorkerMsg::log_line(stamp(1) + "hello", pod_fields("p"))));
    ASSERT_TRUE(eventually([&] { return parts.handle.all_lines->read()->size() == 1; }));

    SharedLineStore saving = parts.handle.all_lines;  // as a save in progress holds it
    std::weak_ptr<LineStore> store = saving;
    std::weak_ptr<SharedSearchSvc> svc = parts.handle.search_svc;
    // The test's sender and receiver are dropped so that only the reader, the saved store and the
    // handle keep parts alive.
    parts.lines = Sender<WorkerMsg>();
    parts.stop_receiver = WatchReceiver<bool>();
    { LogStreamData gone = std::move(parts.handle); }
    // The search service goes once the processing task has ended.
    ASSERT_TRUE(eventually([&] { return svc.expired(); })) << "the processing task ended";
    EXPECT_FALSE(released.expired()) << "a store is still held, and a reading task runs";

    // Dropping the last store reference frees the store at once, yet the running reader still
    // holds the pipeline.
    saving.reset();
    EXPECT_TRUE(store.expired());
    EXPECT_FALSE(released.expired()) << "a reading task runs";
    EXPECT_FALSE(*state_gone);

    reader_may_end = true;
    // Letting the reader end frees its captures, and only then does released expire.
    ASSERT_TRUE(eventually([&] { return released.expired(); }));
    EXPECT_TRUE(*state_gone) << "the reading task's state went before the pipeline counted as released";
}

namespace {

// Holds each chunk of a column set's pass at its start until the test lets go.
std::atomic<size_t> g_chunks_begun{0};
std::atomic<bool> g_let_go{false};
// Runs at the start of each chunk: counts the chunk, then spins until the test sets g_let_go.
void hold_chunk() {
    g_chunks_begun.fetch_add(1);
    while (!g_let_go.load()) std::this_thread::yield();
}

}  // namespace

// A tab closed while a column set is applied to its stored lines: the chunks of the pass that had
// begun finish, no other begins, the task ends, and the whole pipeline is freed.
TEST(LogStream, ClosingWhileASetIsAppliedStopsThePassAndFreesThePipeline) {
    WorkerPool& pool = WorkerPool::instance();
    // Twice as many chunks of the smallest size as the pool runs at once.
    const size_t n = 4096 * 2 * pool.concurrency();
    // grain_for picks the chunk size for n lines, with 4096 as the smallest.
    const size_t grain = pool.grain_for(n, 4096);
    // Rounded-up division: if grain came back as 4096 with a concurrency of 4, n is 32768 and
    // chunks is 8.
    const size_t chunks = (n + grain - 1) / grain;
    // More chunks than threads means some cannot begin while every thread is held in the hook.
    ASSERT_GT(chunks, pool.concurrency());

    Runtime rt;
    auto parts = create_log_stream(rt, std::span<const SavedSearch>(), [] {}, true);
    for (size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(parts.lines.send(WorkerMsg::log_line(stamp(int(i % 60)) + "level=info n=" + std::to_string(i))));
    }
    ASSERT_TRUE(eventually([&] { return parts.handle.all_lines->read()->size() == n; }, 60s));

    // The globals are reset in case an earlier run left them set.
    g_chunks_begun = 0;
    g_let_go = false;
    log_processor::testing::set_chunk_hook = &hold_chunk;
    // Lets go and removes the hook on every exit, a failed ASSERT included, so held threads never
    // spin forever.
    struct Unhook {
        ~Unhook() {
            g_let_go = true;
            log_processor::testing::set_chunk_hook = nullptr;
        }
    } unhook;
    TabSender tx = parts.handle.search_svc->read()->sender();
    // Changing the column config starts a pass over the stored lines, split into chunks that each
    // call the hook.
    ASSERT_TRUE(tx.update_column_config(ExtractionConfig::regex(*Regex::compile(R"(level=(?P<level>\w+))")),
                                        {"level"}));
    // Waits until the pass is under way, with its first chunks held.
    ASSERT_TRUE(eventually([] { return g_chunks_begun.load() > 0; }, 60s));

    const std::weak_ptr<const void> released = parts.handle.released();
    { LogStreamData closed = std::move(parts.handle); }
    // The hold token and the line sender are the last holders outside the handle.
    parts.hold.reset();
    { Sender<WorkerMsg> readers_gone = std::move(parts.lines); }
    // The held chunks finish; with the tab closed, no further chunk is expected to begin.
    g_let_go = true;
    ASSERT_TRUE(eventually([&] { return released.expired(); }, 60s)) << "the pipeline is still held";
    // Only chunks already held, at most one per thread, ran.
    EXPECT_LE(g_chunks_begun.load(), pool.concurrency()) << "only the chunks under way when the tab closed ran";
    EXPECT_LT(g_chunks_begun.load(), chunks);
}
