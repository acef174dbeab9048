#pragma once
// Placing of the processing task: where built lines go in the tab's stores. Lines that go at or
// near the end of the all-lines store go in at once; lines that belong deep inside it (a
// container's backlog arriving after another's) are held back while more keep coming and then
// merged in one pass, so that the store is never shifted per line. A line that takes the place of
// the last one taken in (the start of a file's last line, then the whole of it) is swapped for it
// here.
//
// Thread: the processing task only. Locks, in the pipeline's order: the all-lines store for
// writing, inside it the filtered store for writing (while a line is swapped for another), the
// search service and its facet data for writing; the filtered store for writing on its own
// otherwise. The all-lines store is read under a short hold to decide where lines go.
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/model/line_store.hpp"
#include "core/pipeline/line_booking.hpp"
#include "core/pipeline/search_svc.hpp"

namespace corvane::log_processor {

// A line with its key and its position in the arrival order of its commit.
struct Keyed {
    SortKey key;
    uint32_t arrival;
    LogData* line;
};

// The lines with their keys, sorted by key; equal keys keep arrival order, which is id order.
std::vector<Keyed> sorted_by_key(std::span<const Facts> arrival, uint32_t first_arrival = 0);

// Merges the sorted runs laid one after another in `a` (run i is [bounds[i], bounds[i + 1])) into
// one sorted run in `a`, using `b` for room; earlier runs win ties, so arrival order holds among
// equal keys.
void merge_runs(std::vector<Keyed>& a, std::vector<Keyed>& b, std::vector<size_t> bounds);

class Placer {
public:
    Placer(SharedLineStore all, SharedLineStore filtered, std::shared_ptr<SharedSearchSvc> svc, Ledger& ledger)
        : all_(std::move(all)), filtered_(std::move(filtered)), svc_(std::move(svc)), ledger_(ledger) {}
    Placer(const Placer&) = delete;
    Placer& operator=(const Placer&) = delete;
    ~Placer();

    // Books the lines of a run (in arrival order, one reference each, which the stores take over)
    // and puts them into the stores, or holds them back. `in_order`: their keys do not fall.
    // `expected_index`: the position the pool numbered them from, if any (SIZE_MAX: none).
    void put(std::span<const Facts> lines, bool in_order, size_t expected_index);
    // Merges the lines held back into the stores.
    void flush();
    // Merges them when they have waited long enough, when there are many, or when `idle`.
    void maybe_flush(bool idle);
    bool holding() const { return !pending_.empty(); }
    // Lets go of the large buffers of merges, once no backlog is being merged.
    void release_scratch();

    // The next line put takes the place of `line`, the last one taken in (already in the stores):
    // `line` leaves the stores and its bookings under the same holds in which its replacement goes
    // in, and then points at its replacement's position.
    void replace_next(LogDataPtr line) { replaced_ = std::move(line); }
    // The line that takes the place of the one given to replace_next().
    void set_replacement(LogDataPtr line) { replacement_ = std::move(line); }

private:
    void place(std::span<const Facts> lines, size_t expected_index);
    bool append_in_order(std::span<const Facts> lines, size_t expected_index);
    void commit(std::span<const Facts> arrival, const std::vector<Keyed>& sorted, size_t expected_index = SIZE_MAX);
    // Takes the replaced line out of the all-lines store (and, through the ledger, out of every
    // booking and the filtered store), under the caller's holds, right before its replacement goes
    // in. `filtered`: the filtered store, held while filters are in force.
    void unbook_replaced(LineList& all, SearchSvc& svc, FacetData& facets, LineList* filtered);
    // Points the replaced line at its replacement's position, once that is final.
    void settle_replaced();

    SharedLineStore all_;
    SharedLineStore filtered_;
    std::shared_ptr<SharedSearchSvc> svc_;
    Ledger& ledger_;

    LogDataPtr replaced_;
    LogDataPtr replacement_;
    LogDataPtr retracted_;  // the line taken out, until it points at its replacement

    // Lines waiting to be merged deep into the store: in arrival order (one reference each), and
    // as the sorted runs of the batches they came in, laid one after another in one buffer.
    struct PendingRun {
        size_t end;       // the run is pending_keyed_[previous run's end, end)
        uint64_t clears;  // the store's clear count when the run arrived
    };
    std::vector<Facts> pending_;
    std::vector<Keyed> pending_keyed_;
    std::vector<PendingRun> pending_runs_;
    std::vector<Keyed> merge_scratch_;  // kept between merges: fresh memory costs page faults
    // What a merge hands the stores, kept likewise.
    std::vector<LogData*> commit_run_;
    std::vector<SortKey> commit_keys_;
    std::vector<uint8_t> passed_;
    std::chrono::steady_clock::time_point pending_since_;
};

}  // namespace corvane::log_processor
