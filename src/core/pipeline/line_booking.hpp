#pragma once
// Booking of the processing task: what a line counts for besides its place in the all-lines store
// (its entry in the result lists of the searches that match it, their per-minute counts, the
// timeline's minute set, the facet counts, and under facet filters its place in the filtered
// store), the exact undoing of it for a line that another takes the place of, and the same count
// made again over the stored lines when searches, column sets or filters change. The rules (which
// lines pass the filters, which facet values a line counts for, which minute, which searches) are
// written once, in `passes`, `rule_for` and `targets_for`, and one booking loop applies them: to new
// lines, straight into the service, and to the chunks of a pass over the store, into a `Tally` each
// that is added to the service in store order afterwards.
//
// Thread: the processing task; tally() also on the worker pool's threads (it reads the ledger and
// the chunk's lines only). Takes no lock of its own: for book() and unbook() the caller holds the
// search service and its facet data for writing (and the filtered store for writing while it undoes
// a booking), inside its hold of the all-lines store, in the pipeline's lock order; for tally() the
// all-lines store for reading; for the settling the service (and its facet data) for writing.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/model/facet_filters.hpp"
#include "core/model/line_store.hpp"
#include "core/model/log_data.hpp"
#include "core/pipeline/search_svc.hpp"

namespace corvane::log_processor {

// What booking and placing need of a new line, gathered where it was built: the line's own header
// then stays in the cache of the thread that built it.
struct Facts {
    LogData* line;  // one reference
    const FieldSet* fields;
    const SearchRefs* refs;  // none: no matching search
    SortKey key;
    bool own;   // the line has a timestamp of its own
    bool wide;  // ... outside the range of its key, which is 0

    // The same of a stored line, as the processing task sees it.
    static Facts of(LogData& line) {
        const StateWord st = line.task_state();
        const bool own = line.has_own_timestamp();
        return Facts{&line, &st.fields(), st.searches(), line.sort_key(), own, own && !line.timestamp()};
    }
};

// Where booking goes: the service's own lists and counts, or a chunk's of the same shape.
struct Books {
    std::unordered_map<Uuid, ResultList>& results;
    std::unordered_map<Uuid, std::map<int64_t, int32_t>>& timeline;
    std::set<int64_t>& minutes;
    FacetData& facets;
};

// What one chunk of the stored lines counts for, gathered on a pool thread without a lock: the
// lines that pass the filters (in store order), and their bookings and facet counts.
struct Tally {
    std::unordered_map<Uuid, ResultList> results;
    std::unordered_map<Uuid, std::map<int64_t, int32_t>> timeline;
    std::set<int64_t> minutes;
    FacetData facets;
    std::vector<LogData*> passed;
    Books books() { return Books{results, timeline, minutes, facets}; }
};

// The facet columns, the facet filters and what follows from them: the rules in force for the
// lines booked from now on.
class Ledger {
public:
    const std::optional<std::set<std::string>>& facet_columns() const { return facet_columns_; }
    const std::optional<FacetFilters>& facet_filters() const { return facet_filters_; }
    void set_facet_columns(std::set<std::string> columns);
    void set_facet_filters(FacetFilters filters);

    // Whether a line with these fields (and this content, which extracted values point into) passes the facet filters in force (every line while none
    // are): only such a line is booked and put into the filtered store.
    bool passes(const FieldSet& fields, std::string_view content) const {
        return !facet_filters_ || facet_filters_->matches_fields(fields, content);
    }

    // Books lines in arrival order: facet counts, and for those that pass the filters (passed[i]
    // set) the minute set, the per-minute counts and the result lists of their live searches. The
    // caller puts the passing lines into the filtered store when filters are in force.
    void book(std::span<const Facts> arrival, std::vector<uint8_t>& passed, SearchSvc& svc, FacetData& facets);

    // Takes back everything book() did for `line` with the rules and searches it has now: after it,
    // the service, the facet counts and the filtered store are as if the line had never been
    // booked. `counted`: the line is still in the all-lines store (the view's clear empties the
    // lists and counts along with the store). `filtered`: the filtered store, held by the caller;
    // none while no filters are in force.
    //
    // Entries that booking created (a minute, a facet value or column, a search's list or its
    // per-minute map) go again when this line was the last one booked and no other message changed
    // the bookings since; otherwise a value it alone had stays listed with the count 0, as after
    // new filters, and its minute stays in the minute set.
    void unbook(const LogData& line, bool counted, SearchSvc& svc, FacetData& facets, LineList* filtered);

    // Every booking was redone or reset (searches, column sets, filters, facet columns): what the
    // last booking created can no longer be told apart.
    void forget_last() { last_ = {}; }

    // A pass over the stored lines, chunk by chunk: what book() would count for lines [b, e) of
    // the store, into `out`. `Facets`: their facet counts only; `Everything`: also the lines that
    // pass, their minutes and their searches' lists and per-minute counts.
    enum class Scope { Facets, Everything };
    void tally(const LineList& lines, size_t b, size_t e, Scope scope, Tally& out) const;
    // Adds the chunks' facet counts to `facets`.
    static void settle_facets(std::vector<Tally>& chunks, FacetData& facets);
    // Adds the chunks' minutes, per-minute counts and result lists to the service, in chunk order
    // (the store's), leaving the chunks' lists empty.
    static void settle_bookings(std::vector<Tally>& chunks, SearchSvc& svc);

private:
    // What a line with these fields counts for: whether it passes the facet filters, and per facet
    // column the count of its value (none: not counted).
    struct FieldRule {
        bool pass = true;
        std::vector<uint32_t*> counters;
        std::vector<uint8_t> created;  // per column: 1 value created, 2 column created too (book only)
    };
    // What a line matched by a search is booked into; `alive` false for a search gone.
    struct Target {
        bool alive = false;
        Uuid id;
        ResultList* results = nullptr;
        std::map<int64_t, int32_t>* timeline = nullptr;
        bool results_created = false;
        bool timeline_created = false;
        int64_t last_minute = INT64_MIN;
        int32_t* last_count = nullptr;
    };
    // `create`: counts start at 0 where missing (booking); otherwise missing ones are not counted.
    // Rules of plain fields hold for every line that shares them; an extracted record is a line's own.
    void rule_for(const FieldSet& fields, std::string_view content, FacetData& facets, bool create, FieldRule& out,
                  std::string& scratch) const;
    static void targets_for(const SearchRefs& refs, Books& books, bool create, std::vector<Target>& out);

    // What booking the last line of the last book() created, so that unbook() can take it back.
    struct LastBooked {
        const LogData* line = nullptr;
        bool minute_added = false;
        std::vector<uint8_t> facets;  // per column, as FieldRule::created
        std::vector<std::pair<bool, bool>> searches;  // per reference: its list, its per-minute map
    };
    // The booking loop of book() and tally(): `facts(i)` gives line i, `pass(i)` is told of each
    // line that passes; with `last`, what the last line created is remembered there. Gives whether
    // a minute was counted.
    template <class FactsAt, class OnPass>
    bool run(size_t n, FactsAt&& facts, Books books, Scope scope, OnPass&& pass, LastBooked* last) const;
    void remember(LastBooked& last, const Facts& fa, const FieldRule& rule, const std::vector<Target>* targets,
                  bool minute_added, int64_t minute, FacetData& facets) const;

    void rebuild_without();

    std::optional<std::set<std::string>> facet_columns_;
    std::optional<FacetFilters> facet_filters_;
    // Per facet column (in set order), the filters without that column; empty unless both are set.
    std::vector<FacetFilters> filters_without_;
    std::vector<std::string> columns_;  // facet_columns_ as a list
    LastBooked last_;
};

}  // namespace corvane::log_processor
