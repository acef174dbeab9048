#pragma once
// The pipeline of one log tab and its handle.
//
// `create_log_stream` builds what every source shares: the stop signal of the reading tasks, the
// queue, the two line stores, the search service, the stopped flag, and the processing task on
// the given runtime. The caller (the cluster service, the demo service) then starts its reading
// tasks with the stop signal's receiving end and the queue's sending end it got back.
//
// The handle `LogStreamData` belongs to the tab's log view. Through it the view reads, every
// frame:
//   - `all_lines`: every line in timestamp order (`all_lines->read()`; `LineList` gives size,
//     rows by position and windows of rows; `LogData::index` is a line's position here);
//   - `filtered_lines`: the lines that pass the facet filters, shown while
//     `search_svc->read()->filters_active`;
//   - `search_svc`: searches, results, per-minute counts, facet counts (`facet_data.read()` under
//     the service's hold), and `sender()` for changes (taken under a short hold, used after it);
//   - `stream_status`: the sources whose stream cannot start or be read, and why, and whether they
//     were read to their end without a line (its own mutex, no order).
// Releasing the handle shuts the pipeline down without waiting for anything. What the pipeline
// allocated is freed a moment later, on the threads that let go of it last; `released()` tells
// when all of it is, so that the memory can then be given back to the system.
//
// Lock order for readers: a store's hold before the service's, never the other way round. The
// processing task holds the all-lines store while it waits for the service; a thread that holds
// the service and then waits for a store can stop both for good.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <type_traits>
#include <vector>

#include "core/runtime/sync/bounded_channel.hpp"
#include "core/model/column_model.hpp"
#include "core/model/line_store.hpp"
#include "core/pipeline/log_processor.hpp"
#include "core/runtime/system/runtime.hpp"
#include "core/pipeline/search_svc.hpp"
#include "core/pipeline/stream_status.hpp"
#include "core/runtime/sync/watch.hpp"

namespace corvane {

// Capacity of a tab's queue, and the fill above which pod readers pause.
inline constexpr size_t kQueueCapacity = 52'000;
inline constexpr size_t kQueuePauseAbove = 50'000;

// The stream-wide stopped flag: set when the tab closes, and by a reading task that sees the stop
// signal or reaches the end of a previous container log.
class StoppedFlag {
public:
    bool get() const { return v_.load(std::memory_order_acquire); }
    void set(bool v) { v_.store(v, std::memory_order_release); }

private:
    std::atomic<bool> v_{false};
};

struct LogStreamParts;

// A share of a pipeline that its parts keep until they have freed what they allocated: the line
// stores and the search service (each lets go of its share once it is destroyed), the processing
// task and every reading task (once it has ended and its state is gone), and the handle (at the
// end of its close sequence). When the last share goes, everything is freed.
using PipelineHold = std::shared_ptr<const void>;

// A reading task that keeps a share of its pipeline until the task is gone: the runtime destroys
// the task after it has run, and `task` goes first.
template <class Task>
struct HoldingPipeline {
    PipelineHold hold;
    Task task;
    void operator()(std::stop_token stop) { detail::invoke_task(task, std::move(stop)); }
};
template <class Task>
HoldingPipeline<std::decay_t<Task>> holding_pipeline(PipelineHold hold, Task&& task) {
    return {std::move(hold), std::forward<Task>(task)};
}

class LogStreamData {
public:
    LogStreamData() = default;
    LogStreamData(LogStreamData&&) noexcept = default;
    LogStreamData& operator=(LogStreamData&& o) noexcept;
    LogStreamData(const LogStreamData&) = delete;
    LogStreamData& operator=(const LogStreamData&) = delete;
    // The close sequence: fires the stop signal, sets `stopped`, abandons the processing task's work
    // (a pass over the stored lines stops mid-way) and sends the close message through a copy of
    // the service's sender, then lets go of the fields in declaration order. Never waits
    // for room in the queue: a full queue takes the close message behind the lines already in it.
    ~LogStreamData();

    WatchSender<bool> stop_signal;
    std::shared_ptr<StoppedFlag> stopped;
    SharedLineStore all_lines;
    SharedLineStore filtered_lines;
    std::shared_ptr<SharedSearchSvc> search_svc;
    // Only for a saved file whose header arrived in time.
    std::optional<std::vector<SavedColumnMetadata>> columns;
    std::optional<std::vector<uint64_t>> bookmarks;
    // Which sources cannot start their stream or be read, and why, for the tab to tell (pod streams
    // and the file reader report).
    std::shared_ptr<StreamStatus> stream_status;

    // The view's clear action: empties the all-lines store, every result list, the per-minute
    // counts and the facet counts, one lock at a time in the pipeline's order. Lines received
    // afterwards fill the tab again.
    void clear();

    // Expires once everything the pipeline allocated has been freed (see PipelineHold): after this
    // handle has been released and every part of the pipeline is gone. None for a handle without
    // a pipeline.
    std::weak_ptr<const void> released() const { return hold_; }

private:
    friend LogStreamParts build_log_stream(Runtime&, std::vector<SearchPtr>, std::function<void()>, bool);
    void close();

    PipelineHold hold_;
};

struct LogStreamParts {
    LogStreamData handle;
    // For the reading tasks: each keeps its own copy.
    WatchReceiver<bool> stop_receiver;
    Sender<WorkerMsg> lines;
    // For the reading tasks too: each is spawned through holding_pipeline() with a copy.
    PipelineHold hold;
};

// Builds a tab's pipeline and starts its processing task on `runtime`. The saved searches become
// live searches (fresh ids) in the given order. `repaint` is called from the processing task after
// each batch. `parse_timestamps`: split the timestamp prefix off each line (pod and demo streams).
// Waits for nothing; never fails.
LogStreamParts create_log_stream(Runtime& runtime, std::span<const SavedSearch> searches, std::function<void()> repaint,
                                 bool parse_timestamps);
LogStreamParts create_log_stream(Runtime& runtime, const std::vector<const SavedSearch*>& searches,
                                 std::function<void()> repaint, bool parse_timestamps);

}  // namespace corvane
