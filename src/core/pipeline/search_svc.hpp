#pragma once
// The search service of a log tab, its facet counts, and the only way to send it messages.
//
// Shared between the tab's processing task (which fills it) and the tab's views (which read it
// every frame) as `SharedSearchSvc`: the service behind one reader-writer lock, its facet counts
// behind a second one inside it.
//
// Lock order of the pipeline: the all-lines store, then the filtered store, then the search
// service, then its facet data (any of them may be left out). A line's own locks are never held while another
// lock is taken. No thread waits for a line store while it holds the service.
//
// Sending: the service holds the tab's `TabSender`, and hands out copies of it through
// `SearchSvc::sender()` only; every message to the processing task goes through such a copy,
// after the caller has let go of the service's lock.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <stop_token>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/runtime/system/big_alloc.hpp"
#include "core/runtime/sync/bounded_channel.hpp"
#include "core/text/color.hpp"
#include "core/base/error.hpp"
#include "core/pipeline/log_processor.hpp"
#include "core/runtime/sync/rw_locked.hpp"
#include "core/model/search.hpp"
#include "core/text/uuid.hpp"

namespace corvane {

// Per facet column, how many lines carry each value. Both maps are ordered by key bytes. A value
// that no longer occurs may stay with the count 0.
struct FacetData {
    std::map<std::string, std::map<std::string, uint32_t, std::less<>>, std::less<>> facets;

    void clear() { facets.clear(); }
    void inc_facet(std::string_view column, std::string_view value);
    bool operator==(const FacetData&) const = default;
};

struct TabQueue;

// A tab's handle for sending the view's messages (searches, filters, column sets) and the close
// message to its processing task. Cheap to copy; obtained from the service.
//
// It never waits: when the queue has room the message goes straight in; when it is full, the
// message waits in the tab's side queue, stamped with the number of messages queued before it, and
// the processing task takes it exactly at that place, right after those messages. So the messages
// of all TabSenders keep their order among themselves and their place behind the lines already
// queued, as if they had waited for room, while the caller (the user-interface thread) goes on.
class TabSender {
public:
    TabSender() = default;
    explicit TabSender(std::shared_ptr<TabQueue> q) : q_(std::move(q)) {}

    // Hands the search to the processing task. Fails once the task has ended.
    Result<void> add_search(SearchPtr search);
    Result<void> remove_search(const SearchPtr& search);
    // Hands the filters over; a failure is logged as a warning.
    void apply_facet_filters(FacetFilters filters);
    Result<void> update_column_config(ExtractionConfig extraction, std::set<std::string> facet_columns);
    // Makes a live search and hands it over. The colour is the given one, else the one the pattern
    // has in the process-wide table, else a new random opaque colour that the table then keeps.
    // An invalid pattern is returned as its error and nothing is sent.
    Result<void> search(std::optional<Uuid> id, std::string name, std::string_view pattern,
                        std::optional<Color32> color);
    // The close message of the tab.
    Result<void> close();
    // The tab is gone, so nothing the task would still do for it is seen: a pass over the stored
    // lines (a column set, filters) gives up mid-way instead of running to its end before the
    // close message is reached.
    void abandon();

    bool is_closed() const;
    Result<void> send(WorkerMsg msg);

private:
    std::shared_ptr<TabQueue> q_;
};

// The processing task's end of a tab's queue: the bounded queue with the side queue's messages
// put back in their places.
class TabReceiver {
public:
    TabReceiver() = default;
    TabReceiver(Receiver<WorkerMsg> rx, std::shared_ptr<TabQueue> q) : rx_(std::move(rx)), q_(std::move(q)) {}

    // Appends up to `max` messages in queue order without waiting; how many (0: none ready).
    size_t try_recv_batch(std::vector<WorkerMsg>& out, size_t max);
    // As try_recv_batch(), but waits up to `timeout` for the first; Timeout when none came, or
    // when `stop` (if given) was requested first.
    std::expected<size_t, RecvError> recv_batch(std::vector<WorkerMsg>& out, size_t max, RecvTimeout timeout,
                                                const std::stop_token* stop = nullptr);
    // Messages waiting now.
    size_t len() const;
    // The tab was abandoned (TabSender::abandon).
    bool abandoned() const;

private:
    Receiver<WorkerMsg> rx_;
    std::shared_ptr<TabQueue> q_;
    uint64_t taken_ = 0;  // messages taken from the bounded queue
};

// A tab's queue: the view's sender, a sender for the reading tasks (its sends wait while the queue
// is full, and fail once the processing task has ended) and the processing task's receiver.
struct TabChannel {
    TabSender sender;
    Sender<WorkerMsg> lines;
    TabReceiver receiver;
};
TabChannel tab_channel(size_t capacity);

// The lines a search matched: one entry per line, in one array (of whole mappings once large).
using ResultList = std::vector<LogDataPtr, BigAllocator<LogDataPtr>>;

class SearchSvc {
public:
    SearchSvc(TabSender sender, std::vector<SearchPtr> initial);
    SearchSvc(const SearchSvc&) = delete;
    SearchSvc& operator=(const SearchSvc&) = delete;

    // The live searches in the order they were added; new lines are matched against them.
    std::vector<SearchPtr> searches;
    // Per search id, the lines it matches that passed the facet filters, in booking order.
    std::unordered_map<Uuid, ResultList> results;
    // Per search id, the matching lines per minute (seconds since the epoch at the minute's start).
    std::unordered_map<Uuid, std::map<int64_t, int32_t>> timeline_counts;
    // Every minute with at least one booked line of its own timestamp.
    std::set<int64_t> minutes;
    // Its own lock, taken after the service's (shared or exclusive): writers of the counts hold
    // the service shared and this one exclusive.
    mutable RwLocked<FacetData> facet_data;
    bool facet_view_shown = false;
    // Facet filters with at least one included or excluded value are in force: the view shows the
    // filtered store.
    bool filters_active = false;

    // A copy of the tab's sending end. Take it under a short read hold, then send after the hold
    // is released.
    TabSender sender() const { return sender_; }

    // The lines of a search, or none when the service has no entry for it.
    const ResultList* results_for(const Search& search) const;
    // The view's clear action: empties every result list, the per-minute counts and the facet
    // counts. Called with the service's write lock held.
    void clear_results();
    // Drops every search with its results and per-minute counts (a saved file's searches replace
    // them). Called with the service's write lock held.
    void drop_all_searches();

    // Change marks, for views that keep what they derive from the service between frames and
    // must not walk millions of matches or minutes every frame to learn whether anything moved.
    // Whoever changes the members named here marks it under the same write hold.
    //
    // The stamp of a search's result list changes whenever the list is emptied, dropped or
    // replaced, never when lines are appended to it: while the stamp stays, a copy of the list's
    // first n entries is still its first n entries. 0 for a list never reset.
    uint64_t results_stamp(const Uuid& id) const;
    void mark_results_reset(const Uuid& id);
    void mark_all_results_reset();
    // Moves whenever `timeline_counts` or `minutes` change.
    uint64_t timeline_version() const { return timeline_version_; }
    void mark_timeline_changed() { ++timeline_version_; }

private:
    TabSender sender_;
    std::unordered_map<Uuid, uint64_t> result_stamps_;
    uint64_t last_stamp_ = 0;
    uint64_t timeline_version_ = 0;
};

using SharedSearchSvc = RwLocked<SearchSvc>;

}  // namespace corvane
