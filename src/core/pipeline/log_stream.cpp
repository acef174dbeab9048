/*
 * Sets up a tab's pipeline and the handle that owns it. build_log_stream makes the stop watch
 * channel, the tab queue, both line stores and the search service, then spawns the processing task
 * with its own references to them, and fills the handle with the rest. Every store and the service
 * carry a copy of one pipeline hold that goes only once the part is destroyed. close() stops the
 * task, shuts the queue and drops every share, and runs before a move-assignment and on
 * destruction.
 */
#include "core/pipeline/log_stream.hpp"

#include "core/base/logging.hpp"

namespace corvane {

LogStreamData& LogStreamData::operator=(LogStreamData&& o) noexcept {
    if (this != &o) {
        // The pipeline held so far is stopped and let go of before the other's is taken over.
        close();
        stop_signal = std::move(o.stop_signal);
        stopped = std::move(o.stopped);
        all_lines = std::move(o.all_lines);
        filtered_lines = std::move(o.filtered_lines);
        // Moving leaves the other handle without a search service, so its own close() and
        // destructor do nothing.
        search_svc = std::move(o.search_svc);
        columns = std::move(o.columns);
        bookmarks = std::move(o.bookmarks);
        stream_status = std::move(o.stream_status);
        hold_ = std::move(o.hold_);
    }
    return *this;
}

LogStreamData::~LogStreamData() { close(); }

void LogStreamData::clear() {
    // A handle that was moved from or closed has no stores to clear.
    if (!search_svc) return;
    // The filtered store and the timeline's minutes stay: with filters in force the table keeps
    // what it showed, and the timeline keeps its extent.
    all_lines->write()->clear();
    search_svc->write()->clear_results();
}

void LogStreamData::close() {
    if (!search_svc) return;  // moved from, or closed already
    // The stop is sent and the flag set before the queue closes; failures are only logged, so the
    // shares below are still let go of.
    if (auto r = stop_signal.send(true); !r) LOG_ERROR("Failed to stop log stream: {}", r.error().message);
    if (stopped) stopped->set(true);
    TabSender tx = search_svc->read()->sender();
    tx.abandon();
    if (auto r = tx.close(); !r) LOG_ERROR("Failed to stop search svc: {}", r.error().message);
    stop_signal = WatchSender<bool>();
    stopped.reset();
    all_lines.reset();
    filtered_lines.reset();
    // With search_svc empty, later calls of close() and clear() return at once.
    search_svc.reset();
    columns.reset();
    bookmarks.reset();
    stream_status.reset();
    hold_.reset();
}

namespace {

// Deletes a part of the pipeline, then lets go of the part's share.
template <class T>
struct DeleteHeld {
    mutable PipelineHold hold;
    void operator()(T* p) const {
        // The part is deleted before its hold goes, so the pipeline's share outlasts the part's
        // destructor.
        delete p;
        hold.reset();
    }
};

// Makes `T` shared so that its share of the pipeline goes once it is destroyed.
template <class T, class... Args>
std::shared_ptr<T> make_held(const PipelineHold& hold, Args&&... args) {
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...), DeleteHeld<T>{hold});
}

}  // namespace

LogStreamParts build_log_stream(Runtime& runtime, std::vector<SearchPtr> live, std::function<void()> repaint,
                                bool parse_timestamps) {
    auto [stop_tx, stop_rx] = watch_channel<bool>(false);
    TabChannel ch = tab_channel(kQueueCapacity);
    // A shared pointer whose count is every part, task and handle still holding the pipeline.
    PipelineHold hold = std::make_shared<char>(0);
    auto all_lines = make_held<LineStore>(hold);
    auto filtered_lines = make_held<LineStore>(hold);
    auto svc = make_held<SharedSearchSvc>(hold, ch.sender, std::move(live));
    auto stopped = std::make_shared<StoppedFlag>();
    auto status = std::make_shared<StreamStatus>(repaint);
    // The task runs under its own copy of the hold and takes its own references to the stores and
    // service.
    runtime.spawn(holding_pipeline(hold, [repaint = std::move(repaint), all_lines, filtered_lines, svc,
                                          rx = std::move(ch.receiver), parse_timestamps](std::stop_token stop) mutable {
        log_processor::log_processor(std::move(repaint), std::move(all_lines), std::move(filtered_lines),
                                     std::move(svc), std::move(rx), parse_timestamps, std::move(stop));
    }));
    LogStreamParts parts;
    parts.handle.stop_signal = std::move(stop_tx);
    parts.handle.stopped = std::move(stopped);
    parts.handle.all_lines = std::move(all_lines);
    parts.handle.filtered_lines = std::move(filtered_lines);
    parts.handle.search_svc = std::move(svc);
    parts.handle.stream_status = std::move(status);
    parts.handle.hold_ = hold;
    parts.stop_receiver = std::move(stop_rx);
    parts.lines = std::move(ch.lines);
    parts.hold = std::move(hold);
    return parts;
}

LogStreamParts create_log_stream(Runtime& runtime, std::span<const SavedSearch> searches, std::function<void()> repaint,
                                 bool parse_timestamps) {
    // Both overloads keep the order of the saved searches; they differ only in how these are
    // passed.
    std::vector<SearchPtr> live;
    for (const auto& s : searches) live.push_back(Search::from(s));
    return build_log_stream(runtime, std::move(live), std::move(repaint), parse_timestamps);
}

LogStreamParts create_log_stream(Runtime& runtime, const std::vector<const SavedSearch*>& searches,
                                 std::function<void()> repaint, bool parse_timestamps) {
    std::vector<SearchPtr> live;
    for (const auto* s : searches) live.push_back(Search::from(*s));
    return build_log_stream(runtime, std::move(live), std::move(repaint), parse_timestamps);
}

}  // namespace corvane
