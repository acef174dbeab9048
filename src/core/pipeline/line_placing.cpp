// Placing of the processing task; see line_placing.hpp.
//
// Thread: the processing task (merging runs uses no other thread). Locks: as line_placing.hpp says.
#include "core/pipeline/line_placing.hpp"

#include <algorithm>
#include <optional>

namespace corvane::log_processor {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Lines that belong before the end of the store wait at most this long to be merged in one pass.
constexpr auto kPendingMaxAge = 50ms;
constexpr size_t kPendingMaxLines = 4'000'000;
// How many stored lines a batch may move when it is placed at once.
constexpr size_t kNearEnd = 65536;
// A batch held back for merging keeps its lines in arrival order when they form at most this many
// runs in order; a batch of more is sorted into one.
constexpr size_t kMaxBatchRuns = 64;

}  // namespace

// The lines with their keys, sorted by key; equal keys keep arrival order, which is id order.
std::vector<Keyed> sorted_by_key(std::span<const Facts> arrival, uint32_t first_arrival) {
    std::vector<Keyed> out(arrival.size());
    bool sorted = true;
    for (size_t i = 0; i < arrival.size(); ++i) {
        out[i] = {arrival[i].key, uint32_t(first_arrival + i), arrival[i].line};
        if (i > 0 && out[i].key < out[i - 1].key) sorted = false;
    }
    if (!sorted) {
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    }
    return out;
}

// Merges the sorted runs laid one after another in `a` (run i is [bounds[i], bounds[i + 1])) into
// one sorted run in `a`, using `b` for room; earlier runs win ties, so arrival order holds among
// equal keys. One pass over the lines, taking the least head of the runs each time.
void merge_runs(std::vector<Keyed>& a, std::vector<Keyed>& b, std::vector<size_t> bounds) {
    // Runs that follow one another in order are one run: a backlog's batches come container after
    // container, each container's in time order, and need merging only where a container begins.
    size_t kept = 1;
    for (size_t i = 1; i + 1 < bounds.size(); ++i) {
        const size_t at = bounds[i];
        if (at == bounds[kept - 1] || !(a[at].key < a[at - 1].key)) continue;
        bounds[kept++] = at;
    }
    bounds[kept++] = bounds.back();
    bounds.resize(kept);
    if (bounds.size() <= 2) return;
    b.resize(a.size());
    const auto by_key = [](const Keyed& x, const Keyed& y) { return x.key < y.key; };
    if (bounds.size() == 3) {
        std::merge(a.begin(), a.begin() + std::ptrdiff_t(bounds[1]), a.begin() + std::ptrdiff_t(bounds[1]), a.end(),
                   b.begin(), by_key);
        a.swap(b);
        return;
    }
    // The runs' heads in a heap, least key on top, the earlier run first among equal keys.
    struct Head {
        SortKey key;
        uint32_t run;
    };
    const auto after = [](const Head& x, const Head& y) { return y.key < x.key || (!(x.key < y.key) && x.run > y.run); };
    std::vector<size_t> next(bounds.begin(), bounds.end() - 1);
    std::vector<Head> heap;
    heap.reserve(next.size());
    for (size_t r = 0; r < next.size(); ++r) {
        if (next[r] < bounds[r + 1]) heap.push_back(Head{a[next[r]].key, uint32_t(r)});
    }
    std::make_heap(heap.begin(), heap.end(), after);
    size_t out = 0;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), after);
        Head& h = heap.back();
        size_t& at = next[h.run];
        b[out++] = a[at++];
        if (at < bounds[h.run + 1]) {
            h.key = a[at].key;
            std::push_heap(heap.begin(), heap.end(), after);
        } else {
            heap.pop_back();
        }
    }
    a.swap(b);
}

Placer::~Placer() {
    for (const Facts& f : pending_) intrusive_release(f.line);
}

void Placer::put(std::span<const Facts> lines, bool in_order, size_t expected_index) {
    if (!(in_order && pending_.empty() && append_in_order(lines, expected_index))) place(lines, expected_index);
}

namespace {

// Books `arrival` under one hold of the search service and its facet data, and while a line is
// swapped for another, takes that one back under the very same holds and the filtered store's:
// every store a view reads then shows exactly one of the two. Hands back the filtered store's
// hold, if taken, for the caller to insert the passing lines before it lets go.
template <class Unbook>
std::optional<WriteGuard<LineList>> book_swapping(bool swapping, Ledger& ledger, LineStore& filtered_store,
                                                  SharedSearchSvc& service, std::span<const Facts> arrival,
                                                  std::vector<uint8_t>& passed, Unbook&& unbook) {
    std::optional<WriteGuard<LineList>> filtered;
    if (swapping && ledger.facet_filters()) filtered.emplace(filtered_store.write());
    auto svc = service.write();
    auto facets = svc->facet_data.write();
    if (swapping) unbook(*svc, *facets, filtered ? &**filtered : nullptr);
    ledger.book(arrival, passed, *svc, *facets);
    return filtered;
}

}  // namespace

// The common case: the lines are in order and go after every stored line. Books them and appends
// them under one hold of the all-lines store, taking over their references; false (and nothing
// done) when they do not all go at the end.
bool Placer::append_in_order(std::span<const Facts> lines, size_t expected_index) {
    if (lines.empty()) return true;
    auto all = all_->write();
    size_t before = all->size();
    if (replaced_) {
        // Where the replaced line stood decides whether its replacement goes at the end.
        const size_t n = all->size();
        if (n > 0 && &all->line(n - 1) == replaced_.get()) before = n - 1;
    }
    if (before > 0 && lines.front().key < (*all)[before - 1].sort_key()) return false;
    std::vector<uint8_t> passed;
    auto filtered = book_swapping(bool(replaced_), ledger_, *filtered_, *svc_, lines, passed,
                                  [&](SearchSvc& svc, FacetData& facets, LineList* f) {
                                      unbook_replaced(*all, svc, facets, f);
                                  });
    const size_t old = all->size();
    if (ledger_.facet_filters()) {
        std::vector<LogData*> pass_run;
        std::vector<SortKey> pass_keys;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (!passed[i]) continue;
            pass_run.push_back(lines[i].line);
            pass_keys.push_back(lines[i].key);
        }
        if (!filtered) filtered.emplace(filtered_->write());
        (*filtered)->merge_sorted(pass_run, pass_keys);
    }
    filtered.reset();
    all->append_adopted(lines.size(), [&](size_t i) { return lines[i].line; });
    if (expected_index != old) {
        constexpr size_t kAhead = 16;  // the headers are in other threads' caches
        for (size_t j = 0; j < lines.size(); ++j) {
            if (j + kAhead < lines.size()) __builtin_prefetch(lines[j + kAhead].line, 1);
            lines[j].line->set_index(uint32_t(old + j));
        }
    }
    settle_replaced();
    return true;
}

void Placer::place(std::span<const Facts> lines, size_t expected_index) {
    if (lines.empty()) return;
    bool near_end = false;
    // Where the lines fall out of order: the batch is that many + 1 runs in order.
    size_t descents = 0;
    SortKey least = lines.front().key;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].key < lines[i - 1].key) ++descents;
        least = std::min(least, lines[i].key);
    }
    uint64_t clears;
    {
        auto all = all_->read();
        clears = all->clear_count();
        if (pending_.empty()) {
            // Lines that go at or near the end are placed now: that moves only the last few lines.
            // Lines that go deep into the store (a backlog arriving late) wait for more of them.
            const size_t tail = all->size() - all->insert_position(least);
            near_end = tail <= std::max(kNearEnd, 4 * lines.size());
        }
    }
    if (pending_.empty()) {
        if (near_end) {
            // the stores take over the lines' references
            commit(lines, sorted_by_key(lines), expected_index);
            return;
        }
        pending_since_ = Clock::now();
    }
    const auto first_arrival = uint32_t(pending_.size());
    pending_.insert(pending_.end(), lines.begin(), lines.end());
    if (descents > kMaxBatchRuns) {
        // Lines of many sources mixed: one sorted run.
        const auto sorted = sorted_by_key(lines, first_arrival);
        pending_keyed_.insert(pending_keyed_.end(), sorted.begin(), sorted.end());
        pending_runs_.push_back(PendingRun{pending_keyed_.size(), clears});
        return;
    }
    // Its runs in arrival order, each in order already: a backlog's lines of one container then form
    // one run with the batches before and after, and only the containers' runs are merged.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0 && lines[i].key < lines[i - 1].key) pending_runs_.push_back(PendingRun{pending_keyed_.size(), clears});
        pending_keyed_.push_back(Keyed{lines[i].key, uint32_t(first_arrival + i), lines[i].line});
    }
    pending_runs_.push_back(PendingRun{pending_keyed_.size(), clears});
}

void Placer::flush() {
    if (pending_.empty()) return;
    // Runs that arrived before the view last cleared the store were cleared with it.
    const uint64_t clears = all_->read()->clear_count();
    size_t dropped_runs = 0;
    while (dropped_runs < pending_runs_.size() && pending_runs_[dropped_runs].clears != clears) ++dropped_runs;
    const size_t dropped_lines = dropped_runs == 0 ? 0 : pending_runs_[dropped_runs - 1].end;
    std::vector<size_t> bounds{0};
    for (size_t r = dropped_runs; r < pending_runs_.size(); ++r) bounds.push_back(pending_runs_[r].end - dropped_lines);
    pending_runs_.clear();
    if (dropped_lines > 0) {
        pending_keyed_.erase(pending_keyed_.begin(), pending_keyed_.begin() + std::ptrdiff_t(dropped_lines));
        for (Keyed& k : pending_keyed_) k.arrival -= uint32_t(dropped_lines);
    }
    for (size_t i = 0; i < dropped_lines; ++i) intrusive_release(pending_[i].line);
    const std::span<const Facts> arrival(pending_.data() + dropped_lines, pending_.size() - dropped_lines);
    if (!arrival.empty()) {
        merge_runs(pending_keyed_, merge_scratch_, std::move(bounds));
        commit(arrival, pending_keyed_);  // takes over the references
    }
    // The buffers stay for the next merge while the backlog keeps coming (fresh memory costs a
    // page fault per page); the task lets go of them once it falls idle.
    pending_.clear();
    pending_keyed_.clear();
}

void Placer::release_scratch() {
    // A large backlog's buffers are not kept for lines that may never come.
    constexpr size_t kKeepBytes = size_t(4) << 20;
    auto drop = [](auto& v) {
        using V = std::remove_reference_t<decltype(v)>;
        if (v.capacity() * sizeof(typename V::value_type) > kKeepBytes) V().swap(v);
    };
    drop(pending_);
    drop(pending_keyed_);
    drop(merge_scratch_);
    drop(commit_run_);
    drop(commit_keys_);
    drop(passed_);
}

void Placer::maybe_flush(bool idle) {
    if (pending_.empty()) return;
    if (idle || pending_.size() >= kPendingMaxLines || Clock::now() - pending_since_ >= kPendingMaxAge) flush();
}

// Books the lines in arrival order and inserts them into both stores in timestamp order, under one
// hold of the all-lines store. The all-lines store takes over the reference each line holds.
void Placer::commit(std::span<const Facts> arrival, const std::vector<Keyed>& sorted, size_t expected_index) {
    std::vector<LogData*>& run = commit_run_;
    std::vector<SortKey>& keys = commit_keys_;
    run.resize(sorted.size());
    keys.resize(sorted.size());
    for (size_t i = 0; i < sorted.size(); ++i) {
        run[i] = sorted[i].line;
        keys[i] = sorted[i].key;
    }
    size_t first_changed = 0;
    size_t old_size = 0;
    {
        auto all = all_->write();
        std::vector<uint8_t>& passed = passed_;
        auto filtered = book_swapping(bool(replaced_), ledger_, *filtered_, *svc_, arrival, passed,
                                      [&](SearchSvc& svc, FacetData& facets, LineList* f) {
                                          unbook_replaced(*all, svc, facets, f);
                                      });
        if (ledger_.facet_filters()) {
            std::vector<LogData*> pass_run;
            std::vector<SortKey> pass_keys;
            for (const Keyed& k : sorted) {
                if (!passed[k.arrival]) continue;
                pass_run.push_back(k.line);
                pass_keys.push_back(k.key);
            }
            if (!filtered) filtered.emplace(filtered_->write());
            (*filtered)->merge_sorted(pass_run, pass_keys);
        }
        filtered.reset();
        old_size = all->size();
        first_changed = all->merge_sorted(run, keys, LineList::kAdopt);
        // In arrival order at the expected place, the pool has numbered them already.
        const bool numbered = expected_index == old_size &&
                              std::all_of(sorted.begin(), sorted.end(), [&, j = uint32_t(0)](const Keyed& k) mutable {
                                  return k.arrival == j++;
                              });
        if (first_changed == old_size && !numbered) {
            constexpr size_t kAhead = 16;  // the headers are in other threads' caches
            for (size_t j = 0; j < run.size(); ++j) {
                if (j + kAhead < run.size()) __builtin_prefetch(run[j + kAhead], 1);
                run[j]->set_index(uint32_t(old_size + j));
            }
        }
    }
    if (first_changed < old_size) all_->read()->renumber(first_changed);
    settle_replaced();
}

// ---- a line that takes the place of the last one

void Placer::unbook_replaced(LineList& all, SearchSvc& svc, FacetData& facets, LineList* filtered) {
    LogDataPtr line = std::move(replaced_);
    LogData* p = line.get();
    // Where it stands: its index, unless the store was cleared since (then it is in none of the
    // all-lines store, the result lists and the counts, which the clear emptied).
    const size_t at = p->index();
    const bool stored = at < all.size() && &all.line(at) == p;
    if (stored) {
        all.erase(at);
        if (at < all.size()) all.renumber(at);
    }
    ledger_.unbook(*p, stored, svc, facets, filtered);
    retracted_ = std::move(line);
}

void Placer::settle_replaced() {
    if (retracted_ && replacement_) retracted_->set_index(replacement_->index());
    retracted_ = nullptr;
    replacement_ = nullptr;
}

}  // namespace corvane::log_processor
