// Booking of the processing task, its undoing, and the passes over the stored lines; see
// line_booking.hpp.
//
// Thread: the processing task; tally() also on the worker pool's threads. Locks: as the caller
// holds them (line_booking.hpp).
#include "core/pipeline/line_booking.hpp"

#include <algorithm>
#include <iterator>

#include "core/base/logging.hpp"
#include "core/pipeline/log_processor.hpp"

namespace corvane::log_processor {

// ------------------------------------------------------------------------------ the rules

using FacetCounts = std::map<std::string, uint32_t, std::less<>>;

// Stores the columns and copies them into `columns_` in set order, so index j names the same
// column in `columns_`, `filters_without_` and every `FieldRule`; the per-column filters then have
// to be rebuilt.
void Ledger::set_facet_columns(std::set<std::string> columns) {
    facet_columns_ = std::move(columns);
    columns_.assign(facet_columns_->begin(), facet_columns_->end());
    rebuild_without();
}

void Ledger::set_facet_filters(FacetFilters filters) {
    facet_filters_ = std::move(filters);
    rebuild_without();
}

// Cleared first, so that while either the columns or the filters are unset no per-column filters
// remain; `rule_for` reads `filters_without_[j]` only while filters are set.
void Ledger::rebuild_without() {
    filters_without_.clear();
    if (!facet_filters_ || !facet_columns_) return;
    // One entry per column, in set iteration order, the same order as `columns_`. Example: columns
    // {level, pod} with filters level=error, pod=x gives [filters without level, filters without
    // pod].
    for (const auto& c : *facet_columns_) filters_without_.push_back(facet_filters_->without_dimension(c));
}

// A line counts for its value of a facet column when it passes the filters of the other columns:
// the pane then shows, per value, how many lines choosing it would add.
void Ledger::rule_for(const FieldSet& f, std::string_view content, FacetData& facets, bool create, FieldRule& out,
                      std::string& scratch) const {
    // With columns {level, pod} and the filter level=error, a line with level=warn is tried
    // against the filters without level. If it passes them, it counts under level/warn even though
    // it fails the full filters.
    const bool filters = facet_filters_.has_value();
    out.pass = passes(f, content);
    // `out` may be reused across lines (`temp` in `run`), so both vectors are reset to one null or
    // zero entry per column.
    out.counters.assign(columns_.size(), nullptr);
    out.created.assign(columns_.size(), 0);
    for (size_t j = 0; j < columns_.size(); ++j) {
        auto v = f.field_text(columns_[j], content, scratch);
        if (!v) continue;
        // Under filters, a value is counted only if the line passes every filter except its own
        // column's. Otherwise its counter stays null.
        if (filters && !filters_without_[j].matches_fields(f, content)) continue;
        auto col = facets.facets.find(columns_[j]);
        // Without `create` (undoing), a missing column or value is left uncounted. With it, bit 2
        // records that this call made the column.
        if (col == facets.facets.end()) {
            if (!create) continue;
            col = facets.facets.emplace(columns_[j], FacetCounts{}).first;
            out.created[j] |= 2;
        }
        auto it = col->second.find(*v);
        if (it == col->second.end()) {
            if (!create) continue;
            // A new value starts at 0. The booking loop adds the line's 1, so a value made here
            // and seen once reads 1.
            it = col->second.emplace(std::string(*v), 0u).first;
            out.created[j] |= 1;
        }
        // Points at a node of a `std::map`, whose address stays valid while other keys are
        // inserted. The loop can therefore cache it and increment it for later lines.
        out.counters[j] = &it->second;
    }
}

// A line that passes is listed by every live search that matched it; one that is gone is skipped.
void Ledger::targets_for(const SearchRefs& refs, Books& books, bool create, std::vector<Target>& out) {
    // One `Target` per reference, dead ones included, so index k matches the k-th reference.
    // `remember` and `unbook` rely on that alignment.
    out.clear();
    for (const auto& w : refs.list) {
        Target t;
        if (SearchPtr s = w.lock()) {
            t.alive = true;
            t.id = s->id();
            if (create) {
                // `try_emplace` gives the existing list or map, or an empty new one. The
                // `_created` flags let `remember` tell which of them this booking made.
                auto [r, r_new] = books.results.try_emplace(s->id());
                auto [tl, tl_new] = books.timeline.try_emplace(s->id());
                t.results = &r->second;
                t.timeline = &tl->second;
                t.results_created = r_new;
                t.timeline_created = tl_new;
            } else {
                // Without `create`, a search that has no list or map yet gets null pointers, and
                // `unbook` skips it.
                auto r = books.results.find(s->id());
                auto tl = books.timeline.find(s->id());
                t.results = r == books.results.end() ? nullptr : &r->second;
                t.timeline = tl == books.timeline.end() ? nullptr : &tl->second;
            }
        }
        out.push_back(t);
    }
}

// ------------------------------------------------------------------------------ booking

template <class FactsAt, class OnPass>
bool Ledger::run(size_t n, FactsAt&& facts_at, Books books, Scope scope, OnPass&& pass, LastBooked* last) const {
    // Keyed by address. Only field sets shared by several lines are memoised; a set held by one
    // line alone goes through `temp`.
    std::unordered_map<const FieldSet*, FieldRule> field_memo;
    std::unordered_map<const SearchRefs*, std::vector<Target>> target_memo;
    std::string scratch;
    FieldRule temp;
    const bool filters = facet_filters_.has_value();
    // `INT64_MIN` stands for "no minute yet". The empty range 0..0 below makes the first own
    // timestamp compute its minute.
    int64_t last_minute = INT64_MIN;
    bool counted_minutes = false;
    bool minute_added = false;  // by the line at hand
    constexpr int64_t kMinuteNanos = int64_t(60) * 1'000'000'000;
    int64_t minute_lo = 0, minute_hi = 0;  // the nanoseconds of last_minute
    // Neighbouring lines mostly share their fields and their list of searches.
    const FieldSet* last_fields = nullptr;
    FieldRule* m = nullptr;
    const SearchRefs* last_refs = nullptr;
    std::vector<Target>* targets = nullptr;
    int64_t minute = 0;
    bool passed_last = false;
    bool told_gone = false;  // once per pass: a pass may book millions of lines
    for (size_t i = 0; i < n; ++i) {
        const Facts fa = facts_at(i);
        const FieldSet& f = *fa.fields;
        // Consecutive lines with the same field set reuse `m` without a lookup. After the loop,
        // `m` still holds the last line's rule, which `remember` needs.
        if (&f != last_fields) {
            last_fields = &f;
            if (f.use_count() > 1) {
                auto [it, fresh] = field_memo.try_emplace(&f);
                m = &it->second;
                if (fresh) rule_for(f, fa.line->content(), books.facets, true, *m, scratch);
            } else {
                m = &temp;
                rule_for(f, fa.line->content(), books.facets, true, temp, scratch);
            }
        }
        // Facet counts are raised for every line, passing or not: each value counts against the
        // other columns' filters only.
        for (size_t j = 0; j < columns_.size(); ++j) {
            if (m->counters[j]) {
                ++*m->counters[j];
            } else if (!filters) {
                LOG_TRACE("Facet '{}' not found in custom_fields for log line", columns_[j]);
            }
        }
        // Reset for each line, so that after the loop these describe the last line only.
        minute_added = false;
        passed_last = false;
        // With `Scope::Facets` the loop stops at the facet counts. A line failing the filters gets
        // no minute and no result lists.
        if (scope == Scope::Facets || !m->pass) continue;
        passed_last = true;
        pass(i, fa);
        // The line's own minute, if any (LogData::minute()).
        const bool own = fa.own;
        if (own && fa.wide) {
            counted_minutes = true;
            // Its key (0) is not its time.
            minute = *fa.line->minute();
            minute_added = books.minutes.insert(minute).second;
            // Drops the cached range and minute, so the next line in range gets its minute looked
            // up and inserted afresh.
            last_minute = INT64_MIN;
            minute_lo = minute_hi = 0;
        } else if (own) {
            counted_minutes = true;
            // Neighbouring lines mostly fall into the same minute: no division for them.
            if (!(fa.key.value >= minute_lo && fa.key.value < minute_hi)) {
                // The minute key is the minute's start in seconds since the epoch. Example: key
                // 90'000'000'000 ns gives next = 60, range [60e9, 120e9). A following key of 100e9
                // then skips the division.
                const int64_t next = minute_of(fa.key.value);
                minute_lo = next * 1'000'000'000;
                // Saturates rather than overflowing when the minute lies at the top of the range.
                minute_hi = minute_lo <= INT64_MAX - kMinuteNanos ? minute_lo + kMinuteNanos : INT64_MAX;
                // The set is touched only when the minute changes. `minute_added` is true only if
                // the insertion was new.
                if (next != last_minute) {
                    minute_added = books.minutes.insert(next).second;
                    last_minute = next;
                }
            }
            minute = last_minute;
        }
        const SearchRefs* refs = fa.refs;
        if (!refs) continue;
        // Lines sharing one reference list share one `Target` vector, including each target's
        // cached minute and count pointer.
        if (refs != last_refs) {
            last_refs = refs;
            auto [tit, fresh] = target_memo.try_emplace(refs);
            targets = &tit->second;
            if (fresh) targets_for(*refs, books, true, *targets);
        }
        for (Target& t : *targets) {
            if (!t.alive) {
                // `exchange` returns the previous flag, so the warning is written once per call
                // however many lines meet a dead search.
                if (!std::exchange(told_gone, true)) LOG_WARN("Could not upgrade search reference");
                continue;
            }
            if (own) {
                // `operator[]` creates a 0 count for a minute the search lacks. The pointer is
                // cached for the following lines of the same minute.
                if (minute != t.last_minute) {
                    t.last_count = &(*t.timeline)[minute];
                    t.last_minute = minute;
                }
                ++*t.last_count;
            }
            t.results->push_back(LogDataPtr(fa.line));
        }
    }
    // Only when asked and when there was a line. `targets` is passed only if the last line passed
    // and had references, since otherwise it points at an earlier line's targets.
    if (last && n > 0) {
        const Facts fa = facts_at(n - 1);
        remember(*last, fa, *m, passed_last && fa.refs ? targets : nullptr, minute_added, minute, books.facets);
    }
    return counted_minutes;
}

void Ledger::book(std::span<const Facts> arrival, std::vector<uint8_t>& passed, SearchSvc& svc, FacetData& facets) {
    // One zero per arrival. `run` sets the entries of passing lines to 1.
    passed.assign(arrival.size(), 0);
    // Cleared, so an empty arrival leaves no record that `unbook` could wrongly match.
    last_ = {};
    constexpr size_t kAhead = 8;  // result lists take references: the headers are in other caches
    auto at = [&](size_t i) -> const Facts& {
        // Prefetched for writing, eight lines ahead, only for lines with references: only they are
        // pushed into result lists.
        if (i + kAhead < arrival.size() && arrival[i + kAhead].refs) __builtin_prefetch(arrival[i + kAhead].line, 1);
        return arrival[i];
    };
    const bool minutes = run(
        arrival.size(), at, Books{svc.results, svc.timeline_counts, svc.minutes, facets}, Scope::Everything,
        [&](size_t i, const Facts&) { passed[i] = 1; }, &last_);
    // Once per hold, not once per line.
    if (minutes) svc.mark_timeline_changed();
}

void Ledger::remember(LastBooked& last, const Facts& fa, const FieldRule& rule, const std::vector<Target>* targets,
                      bool minute_added, int64_t minute, FacetData& facets) const {
    last.line = fa.line;
    last.minute_added = minute_added;
    // An entry this line alone was counted in since it was made in this booking.
    last.facets.assign(columns_.size(), 0);
    // A value counts as this line's own only if this booking created it and its count is exactly
    // 1. Example: two new lines with pod=a in one call leave a count of 2, so nothing is recorded
    // and undoing the last line leaves pod=a at 1.
    for (size_t j = 0; j < columns_.size(); ++j) {
        if (!(rule.created[j] & 1) || *rule.counters[j] != 1) continue;
        last.facets[j] = 1;
        // The column too is taken back only if this booking created it and it holds just this one
        // value.
        if (rule.created[j] & 2) {
            auto col = facets.facets.find(columns_[j]);
            if (col != facets.facets.end() && col->second.size() == 1) last.facets[j] |= 2;
        }
    }
    last.searches.clear();
    if (!targets) return;
    for (const Target& t : *targets) {
        // The list was created in this call and holds exactly one line, this one.
        const bool list = t.alive && t.results_created && t.results->size() == 1;
        bool per_minute = false;
        if (t.alive && t.timeline_created && fa.own) {
            auto c = t.timeline->find(minute);
            // The per-minute map was created in this call and holds only this minute, with count
            // 1.
            per_minute = t.timeline->size() == 1 && c != t.timeline->end() && c->second == 1;
        }
        last.searches.emplace_back(list, per_minute);
    }
}

// ------------------------------------------------------------------------------ passes over the store

void Ledger::tally(const LineList& lines, size_t b, size_t e, Scope scope, Tally& out) const {
    // Lines [b, e) of the store. The caller keeps e within the store.
    const std::span<LogData* const> chunk = lines.all().subspan(b, e - b);
    // Passing lines are collected only for `Everything`.
    if (scope == Scope::Everything) out.passed.reserve(chunk.size());
    constexpr size_t kAhead = 8;  // the headers are far apart in a large store
    auto at = [&](size_t i) {
        if (i + kAhead < chunk.size()) __builtin_prefetch(chunk[i + kAhead]);
        return Facts::of(*chunk[i]);
    };
    (void)run(
        chunk.size(), at, out.books(), scope, [&](size_t, const Facts& fa) { out.passed.push_back(fa.line); },
        nullptr);
}

void Ledger::settle_facets(std::vector<Tally>& chunks, FacetData& facets) {
    for (Tally& chunk : chunks) {
        for (auto& [column, values] : chunk.facets.facets) {
            // `operator[]` adds a missing column or value, so counts from several chunks are
            // summed.
            auto& to = facets.facets[column];
            for (auto& [value, count] : values) to[value] += count;
        }
        // The chunk's counts are emptied once they have been added.
        chunk.facets.clear();
    }
}

void Ledger::settle_bookings(std::vector<Tally>& chunks, SearchSvc& svc) {
    bool minutes = false;
    for (Tally& chunk : chunks) {
        // Noted across all chunks, so the timeline is marked changed once at the end.
        minutes = minutes || !chunk.minutes.empty();
        svc.minutes.insert(chunk.minutes.begin(), chunk.minutes.end());
        for (auto& [id, counts] : chunk.timeline) {
            auto& to = svc.timeline_counts[id];
            for (const auto& [m, c] : counts) to[m] += c;
        }
        for (auto& [id, list] : chunk.results) {
            ResultList& to = svc.results[id];
            // The first list for a search is swapped in without copying. Later chunks append,
            // which keeps store order because the chunks are in store order.
            if (to.empty()) {
                to.swap(list);
            } else {
                to.insert(to.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
            }
        }
        chunk.minutes.clear();
        chunk.timeline.clear();
        chunk.results.clear();
    }
    if (minutes) svc.mark_timeline_changed();
}

// ------------------------------------------------------------------------------ undoing

void Ledger::unbook(const LogData& line, bool counted, SearchSvc& svc, FacetData& facets, LineList* filtered) {
    // Only the line whose creations `last_` recorded may remove entries. Any other line just
    // lowers counts.
    const bool exact = last_.line == &line;
    std::string scratch;
    FieldRule rule;
    // `create` false: finding counters must not create values or columns.
    rule_for(line.task_fields(), line.content(), facets, false, rule, scratch);
    if (counted) {
        for (size_t j = 0; j < columns_.size(); ++j) {
            uint32_t* c = rule.counters[j];
            // The view's clear may have emptied the counts while the line stayed.
            if (!c || *c == 0) continue;
            // A value is erased only when its count reaches 0 and the last booking recorded it as
            // this line's own (bit 1).
            if (--*c != 0 || !exact || !(last_.facets[j] & 1)) continue;
            auto col = facets.facets.find(columns_[j]);
            // The value's text is extracted again to find its key. A non-null counter means
            // `field_text` returned a value for this column.
            std::string value(*line.task_fields().field_text(columns_[j], line.content(), scratch));
            col->second.erase(value);
            // The column goes too when booking created it (bit 2) and it is now empty.
            if ((last_.facets[j] & 2) && col->second.empty()) facets.facets.erase(col);
        }
    }
    // Only a line that passes the filters was put into the filtered store, the minute set and the
    // result lists: the filters in force decided for every stored line.
    if (!rule.pass) {
        // Reset, so a later call cannot take this record for its own line.
        last_ = {};
        return;
    }
    if (filtered) {
        // Searched from the back. If the line is absent, nothing is erased.
        if (const auto at = filtered->find_from_back(&line)) filtered->erase(*at);
    }
    const std::optional<int64_t> minute = line.minute();
    // The minute leaves the set only if this line's booking added it. Otherwise other lines may
    // still share it.
    if (minute && exact && last_.minute_added) {
        svc.minutes.erase(*minute);
        svc.mark_timeline_changed();
    }
    if (const SearchRefs* refs = line.task_matching()) {
        std::vector<Target> targets;
        Books books{svc.results, svc.timeline_counts, svc.minutes, facets};
        // Lookup only: a search without a list gets a null pointer and is skipped.
        targets_for(*refs, books, false, targets);
        for (size_t k = 0; k < targets.size(); ++k) {
            const Target& t = targets[k];
            if (!t.alive || !t.results) continue;
            ResultList& list = *t.results;
            // Searched from the back. `next(it).base()` turns the reverse iterator into the
            // forward iterator of the same element.
            const auto it =
                std::find_if(list.rbegin(), list.rend(), [&](const LogDataPtr& l) { return l.get() == &line; });
            if (it == list.rend()) continue;  // cleared
            list.erase(std::next(it).base());
            svc.mark_results_reset(t.id);
            // The targets align with `last_.searches` by reference index, because `targets_for`
            // keeps dead searches in place.
            const bool made = exact && k < last_.searches.size();
            if (made && last_.searches[k].first && list.empty()) svc.results.erase(t.id);
            if (!minute || !t.timeline) continue;
            // The minute's count is lowered and dropped at 0 or below. The map itself goes only if
            // this line's booking created it.
            if (auto c = t.timeline->find(*minute); c != t.timeline->end() && --c->second <= 0) t.timeline->erase(c);
            if (made && last_.searches[k].second && t.timeline->empty()) svc.timeline_counts.erase(t.id);
            svc.mark_timeline_changed();
        }
    }
    // Cleared after every undoing, so a record is never applied twice.
    last_ = {};
}

}  // namespace corvane::log_processor
