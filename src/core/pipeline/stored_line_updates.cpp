// Changes of stored lines that the processing task makes for its other messages: a search added
// or removed, a column set applied, facet filters applied, the facet columns of a saved file. Each
// walks every stored line in chunks over the worker pool and brings the lines, the search service,
// the facet counts and the filtered store up to date before the next message is handled. What a
// line counts for is the ledger's to say (line_booking.hpp): these passes ask it, chunk by chunk.
//
// Threads: the task, and the pool's threads on chunks of the store while the task waits for them.
// Locks: the all-lines store for reading while the pool walks it, the search service and its
// facet data for writing, the filtered store for writing, in the pipeline's order.
#include <algorithm>
#include <unordered_map>

#include "core/pipeline/processor.hpp"
#include "core/text/regex_local.hpp"

namespace corvane::log_processor {

// ---- facet counting over stored lines

std::vector<Tally> Processor::tally_stored(const LineList& lines, Ledger::Scope scope,
                                           const ExtractionConfig* extraction) {
    const size_t n = lines.size();
    const size_t grain = pool_.grain_for(n, 4096);
    std::vector<Tally> chunks((n + grain - 1) / grain);
    pool_.parallel_for(n, grain, [&](size_t b, size_t e) {
        // A closed tab's lines are seen by no one: the chunks not begun yet are skipped.
        if (abandoned()) return;
        if (extraction) {
            if (auto hook = testing::set_chunk_hook.load(std::memory_order_acquire)) hook();
            std::vector<ExtractedValue> values;
            std::string texts;
            ShapeMemo shapes(shapes_.get());
            // The states the lines had, let go of once per state when the chunk is done: most lines
            // of a container shared one, and a count taken down per line would be fought over by
            // every thread of the pool.
            std::vector<std::pair<StateWord, uint32_t>> old_states;
            for (size_t i = b; i < e; ++i) {
                LogData& l = lines.line(i);
                const std::string_view content = l.content();
                if (!extract_values(*extraction, content, values, texts)) continue;
                const StateWord old = l.task_state();
                FieldsRef next = FieldSet::make_extracted(old.fields(), extraction->names, values, content, texts,
                                                          &shapes, &values_arena_);
                if (!next) continue;
                l.exchange_state(StateWord::make(std::move(next), SearchRefsPtr(old.searches())));
                // Containers' lines interleave: the few states seen last are looked through.
                auto seen = std::find_if(old_states.rbegin(), old_states.rbegin() + std::min<size_t>(old_states.size(), 8),
                                         [&](const auto& s) { return s.first == old; });
                if (seen != old_states.rbegin() + std::min<size_t>(old_states.size(), 8)) {
                    ++seen->second;
                } else {
                    old_states.emplace_back(old, 1);
                }
            }
            for (const auto& [state, count] : old_states) state.release_refs(count);
        }
        ledger_.tally(lines, b, e, scope, chunks[b / grain]);
    });
    return chunks;
}

void Processor::recount_facets(const ExtractionConfig* extraction) {
    auto all = all_->read();
    std::vector<Tally> chunks = tally_stored(*all, Ledger::Scope::Facets, extraction);
    auto svc = svc_->read();
    Ledger::settle_facets(chunks, *svc->facet_data.write());
}

// ---- the other messages

// Moves lines of one chunk of a store to new states made from their current ones. Lines that
// shared a state share its successor; the references are settled once per state when the chunk is
// done, not with one contended count per line. The task holds the store, so no line goes meanwhile.
class Restater {
public:
    Restater() = default;
    Restater(const Restater&) = delete;
    Restater& operator=(const Restater&) = delete;
    ~Restater() {
        for (auto& [old_bits, move] : moves_) {
            if (!move.next) continue;
            move.next.add_refs(move.lines);
            move.next.release_refs(1);  // this table's own
            StateWord::from_bits(old_bits).release_refs(move.lines);
        }
    }

    // `make(old)` gives the line's new state holding one reference, or none to leave it as it is.
    template <class Make>
    void apply(LogData& line, Make&& make) {
        const StateWord old = line.task_state();
        if (old.use_count() == 1) {
            // The line's own record: nothing to share.
            const StateWord next = make(old);
            if (!next) return;
            line.exchange_state(next);
            old.release_refs(1);
            return;
        }
        Move* m = old.bits() == last_bits_ ? last_ : nullptr;
        if (m == nullptr) {
            auto [it, fresh] = moves_.try_emplace(old.bits());
            if (fresh) it->second.next = make(old);
            m = &it->second;
            last_bits_ = old.bits();
            last_ = m;
        }
        if (!m->next) return;
        line.exchange_state(m->next);
        ++m->lines;
    }

private:
    struct Move {
        StateWord next;  // holding a reference of this table's
        uint32_t lines = 0;
    };
    std::unordered_map<uintptr_t, Move> moves_;
    uintptr_t last_bits_ = 0;
    Move* last_ = nullptr;
};

void Processor::on_add_search(const SearchPtr& search) {
    flush_pending();
    ledger_.forget_last();
    // What a chunk of the store books: its lines for the result list as bits (no list per chunk
    // to fill and copy again), each such line holding a reference already.
    struct Out {
        std::vector<uint64_t> booked;
        size_t count = 0;
        std::map<int64_t, int32_t> minutes;
    };
    auto all = all_->read();
    const LineList& lines = *all;
    const size_t n = lines.size();
    const size_t grain = pool_.grain_for(n, 4096);
    std::vector<Out> outs((n + grain - 1) / grain);
    const Search& s = *search;
    // One pass per chunk: test, move the line to its state with the search appended, book it.
    pool_.parallel_for(n, grain, [&](size_t b, size_t e) {
        if (abandoned()) return;  // a closed tab's: no one sees them
        Out& out = outs[b / grain];
        out.booked.assign((e - b + 63) / 64, 0);
        std::unordered_map<const FieldSet*, bool> memo;
        std::unordered_map<const SearchRefs*, SearchRefsPtr> extended;
        Restater restate;
        const re2::RE2& re = regex_local::clone(s.regex());
        int64_t last_minute = INT64_MIN;
        int32_t* last_count = nullptr;
        for (size_t i = b; i < e; ++i) {
            LogData& l = lines.line(i);
            bool hit = regex_local::is_match(re, l.content());
            if (!hit) {
                const FieldSet& f = l.task_fields().searched();
                if (f.use_count() > 1) {
                    auto [it, fresh] = memo.try_emplace(&f, false);
                    if (fresh) it->second = any_value_matches(f.value(), s);
                    hit = it->second;
                } else {
                    hit = any_value_matches(f.value(), s);
                }
            }
            if (!hit) continue;
            restate.apply(l, [&](StateWord old) {
                auto [it, fresh] = extended.try_emplace(old.searches());
                if (fresh) {
                    std::vector<WeakSearch> list = old.searches() ? old.searches()->list : std::vector<WeakSearch>{};
                    list.emplace_back(search);
                    it->second = SearchRefsPtr(new SearchRefs(std::move(list)));
                }
                return StateWord::make(FieldsRef(&old.fields()), it->second);
            });
            if (!ledger_.passes(l.task_fields(), l.content())) continue;
            intrusive_add_ref(&l);  // the result list's, while the line is at hand
            out.booked[(i - b) / 64] |= uint64_t(1) << ((i - b) % 64);
            ++out.count;
            if (const auto m = l.minute()) {
                if (*m != last_minute) {
                    last_minute = *m;
                    last_count = &out.minutes[*m];
                }
                ++*last_count;
            }
        }
    });
    size_t total = 0;
    std::vector<size_t> offsets;
    offsets.reserve(outs.size());
    for (const Out& o : outs) {
        offsets.push_back(total);
        total += o.count;
    }
    // The chunks' lines laid one after another, in parallel.
    ResultList results(total);
    pool_.parallel_for(outs.size(), 1, [&](size_t b, size_t e) {
        for (size_t c = b; c < e; ++c) {
            LogDataPtr* to = results.data() + offsets[c];
            const size_t first = c * grain;
            for (size_t w = 0; w < outs[c].booked.size(); ++w) {
                for (uint64_t bits = outs[c].booked[w]; bits != 0; bits &= bits - 1)
                    *to++ = LogDataPtr::adopt(&lines.line(first + w * 64 + size_t(__builtin_ctzll(bits))));
            }
        }
    });
    std::map<int64_t, int32_t> minutes;
    for (Out& o : outs) {
        for (auto& [m, c] : o.minutes) minutes[m] += c;
    }
    outs.clear();
    {
        auto svc = svc_->write();
        svc->timeline_counts[s.id()] = std::move(minutes);
        svc->mark_timeline_changed();
        svc->searches.push_back(search);
        svc->results[s.id()] = std::move(results);
        svc->mark_results_reset(s.id());
    }
}

void Processor::on_remove_search(const SearchPtr& search) {
    flush_pending();
    ledger_.forget_last();
    const Uuid id = search->id();
    auto all = all_->read();  // the store before the service
    auto svc = svc_->write();
    svc->results.erase(id);
    svc->mark_results_reset(id);
    if (auto it =
            std::find_if(svc->searches.begin(), svc->searches.end(), [&](const SearchPtr& s) { return s->id() == id; });
        it != svc->searches.end()) {
        svc->searches.erase(it);
    }
    svc->timeline_counts.erase(id);
    svc->mark_timeline_changed();

    const LineList& lines = *all;
    const size_t n = lines.size();
    pool_.parallel_for(n, pool_.grain_for(n, 16384), [&](size_t b, size_t e) {
        // Lists that keep only live searches with another id; unchanged lists leave their lines alone.
        std::unordered_map<const SearchRefs*, std::optional<SearchRefsPtr>> pruned;
        Restater restate;
        for (size_t i = b; i < e; ++i) {
            LogData& l = lines.line(i);
            if (!l.task_matching()) continue;
            restate.apply(l, [&](StateWord old) {
                const SearchRefs* refs = old.searches();
                auto [it, fresh] = pruned.try_emplace(refs);
                if (fresh) {
                    std::vector<WeakSearch> keep;
                    for (const auto& w : refs->list) {
                        SearchPtr live = w.lock();
                        if (live && live->id() != id) keep.push_back(w);
                    }
                    if (keep.size() != refs->list.size()) it->second = SearchRefsPtr(new SearchRefs(std::move(keep)));
                }
                if (!it->second) return StateWord();
                return StateWord::make(FieldsRef(&old.fields()), *it->second);
            });
        }
    });
    refs_by_mask_.clear();
}

void Processor::on_update_column_config(const WorkerMsg::UpdateColumnConfig& msg) {
    flush_pending();
    ledger_.forget_last();
    {
        auto svc = svc_->read();
        svc->facet_data.write()->clear();
    }
    // Counted from now on as new lines are: under the filters in force, which unbooking relies on.
    ledger_.set_facet_columns(msg.facet_columns);
    extraction_ = msg.extraction;
    if (!extraction_->names) {
        extraction_ = std::holds_alternative<ExtractionConfig::Regex>(msg.extraction.rule)
                          ? ExtractionConfig::regex(std::get<ExtractionConfig::Regex>(msg.extraction.rule).regex)
                          : ExtractionConfig::json(std::get<ExtractionConfig::Json>(msg.extraction.rule).paths);
    }
    shapes_ = std::make_unique<ShapeCache>();
    recount_facets(&*extraction_);
}

void Processor::on_apply_facet_filters(FacetFilters filters) {
    flush_pending();
    ledger_.forget_last();
    filters.remove_neutral();
    {
        auto svc = svc_->write();
        svc->filters_active = filters.total_count != 0;
        svc->timeline_counts.clear();
        svc->minutes.clear();
        svc->mark_timeline_changed();
        for (auto& [id, lines] : svc->results) lines.clear();
        svc->mark_all_results_reset();
    }
    filtered_->write()->clear();
    ledger_.set_facet_filters(std::move(filters));

    // Waits for the store as long as it takes: filters in force over an empty table would hide
    // every line. The lock order (the store, then the service) makes the wait safe.
    auto all = all_->read();
    std::vector<Tally> chunks = tally_stored(*all, Ledger::Scope::Everything, nullptr);
    {
        auto filtered = filtered_->write();
        for (const Tally& c : chunks) filtered->merge_sorted(c.passed);  // store order: always at the end
    }
    auto svc = svc_->write();
    Ledger::settle_bookings(chunks, *svc);
    if (ledger_.facet_columns()) {
        // Values that no line passing the other filters shows any more stay listed, with 0.
        auto facets = svc->facet_data.write();
        for (auto& [col, values] : facets->facets) {
            for (auto& [v, c] : values) c = 0;
        }
        Ledger::settle_facets(chunks, *facets);
    }
}

void Processor::on_initialize_facets(const std::set<std::string>& columns) {
    std::string listing = "{";
    for (const auto& c : columns) {
        if (listing.size() > 1) listing += ", ";
        listing += '"';
        for (char ch : c) {
            if (ch == '"' || ch == '\\') listing += '\\';
            listing += ch;
        }
        listing += '"';
    }
    listing += "}";
    LOG_INFO("InitializeFacets received with tags: {}", listing);
    flush_pending();
    ledger_.forget_last();
    {
        auto svc = svc_->read();
        svc->facet_data.write()->clear();
    }
    const size_t count = all_->read()->size();
    ledger_.set_facet_columns(columns);
    recount_facets(nullptr);
    bool has_data;
    {
        auto svc = svc_->read();
        has_data = !svc->facet_data.read()->facets.empty();
    }
    LOG_INFO("Facets initialized for {} existing log lines. has_data={}", count, has_data);
}

}  // namespace corvane::log_processor
