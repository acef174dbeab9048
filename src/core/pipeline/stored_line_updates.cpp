// Changes of stored lines that the processing task makes for its other messages: a search added
// or removed, a column set applied, facet filters applied, the facet columns of a saved file. Each
// walks every stored line in chunks over the worker pool and brings the lines, the search service,
// the facet counts and the filtered store up to date before the next message is handled.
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

void Processor::count_facets(const LineList& lines, size_t b, size_t e, const std::vector<std::string>& columns,
                             const std::vector<FacetFilters>* without, ChunkFacets& out) const {
    out.per_column.resize(columns.size());
    std::string scratch;
    std::vector<uint32_t*> temp;
    auto compute = [&](const FieldSet& f, std::vector<uint32_t*>& counters) {
        counters.assign(columns.size(), nullptr);
        for (size_t j = 0; j < columns.size(); ++j) {
            if (without && !(*without)[j].matches_fields(f)) continue;
            auto v = f.field_text(columns[j], scratch);
            if (!v) continue;
            auto it = out.per_column[j].find(*v);
            if (it == out.per_column[j].end()) it = out.per_column[j].emplace(std::string(*v), 0u).first;
            counters[j] = &it->second;
        }
    };
    for (size_t i = b; i < e; ++i) {
        const FieldSet& f = lines[i].task_fields();
        std::vector<uint32_t*>* counters = &temp;
        if (f.use_count() > 1) {
            auto [it, fresh] = out.memo.try_emplace(&f);
            counters = &it->second;
            if (fresh) compute(f, *counters);
        } else {
            compute(f, temp);
        }
        for (size_t j = 0; j < columns.size(); ++j) {
            if ((*counters)[j]) {
                ++*(*counters)[j];
            } else if (!without) {
                LOG_TRACE("Facet '{}' not found in custom_fields for log line", columns[j]);
            }
        }
    }
    out.memo.clear();
}

void Processor::merge_facets(const std::vector<std::string>& columns, std::vector<ChunkFacets>& chunks) {
    auto svc = svc_->read();
    auto facets = svc->facet_data.write();
    for (auto& chunk : chunks) {
        for (size_t j = 0; j < chunk.per_column.size(); ++j) {
            if (chunk.per_column[j].empty()) continue;
            auto col = facets->facets.find(columns[j]);
            if (col == facets->facets.end()) col = facets->facets.emplace(columns[j], FacetCounts{}).first;
            for (auto& [value, count] : chunk.per_column[j]) col->second[value] += count;
        }
    }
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
    const FacetFilters* filters = ledger_.facet_filters() ? &*ledger_.facet_filters() : nullptr;
    const Search& s = *search;
    // One pass per chunk: test, move the line to its state with the search appended, book it.
    pool_.parallel_for(n, grain, [&](size_t b, size_t e) {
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
            if (filters && !filters->matches_fields(l.task_fields())) continue;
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
    const std::vector<std::string> columns(msg.facet_columns.begin(), msg.facet_columns.end());
    {
        auto all = all_->read();
        const LineList& lines = *all;
        const size_t n = lines.size();
        const size_t grain = pool_.grain_for(n, 4096);
        std::vector<ChunkFacets> chunks((n + grain - 1) / grain);
        pool_.parallel_for(n, grain, [&](size_t b, size_t e) {
            for (size_t i = b; i < e; ++i) {
                LogData& l = lines.line(i);
                auto pairs = extract_fields(msg.extraction, l.content());
                if (!pairs.empty()) l.set_custom_fields(std::move(pairs));
            }
            count_facets(lines, b, e, columns, nullptr, chunks[b / grain]);
        });
        merge_facets(columns, chunks);
    }
    ledger_.set_facet_columns(msg.facet_columns);
    extraction_ = msg.extraction;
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
    const FacetFilters& f = *ledger_.facet_filters();

    // Waits for the store as long as it takes: filters in force over an empty table would hide
    // every line. The lock order (the store, then the service) makes the wait safe.
    auto all = all_->read();
    const LineList& lines = *all;
    const size_t n = lines.size();
    const size_t grain = pool_.grain_for(n, 4096);
    struct Booked {
        std::vector<LogData*> passed;
        std::vector<int64_t> minutes;
        std::unordered_map<Uuid, std::pair<std::vector<LogData*>, std::map<int64_t, int32_t>>> per_search;
    };
    std::vector<Booked> outs((n + grain - 1) / grain);
    pool_.parallel_for(n, grain, [&](size_t b, size_t e) {
        Booked& out = outs[b / grain];
        std::unordered_map<const FieldSet*, bool> pass_memo;
        std::unordered_map<const SearchRefs*, std::vector<std::optional<Uuid>>> alive;
        int64_t last_minute = INT64_MIN;
        for (size_t i = b; i < e; ++i) {
            LogData& l = lines.line(i);
            const FieldSet& fs = l.task_fields();
            bool pass;
            if (fs.use_count() > 1) {
                auto [it, fresh] = pass_memo.try_emplace(&fs, false);
                if (fresh) it->second = f.matches_fields(fs);
                pass = it->second;
            } else {
                pass = f.matches_fields(fs);
            }
            if (!pass) continue;
            out.passed.push_back(&l);
            const std::optional<int64_t> own_minute = l.minute();
            const bool own = own_minute.has_value();
            const int64_t minute = own_minute.value_or(0);
            if (own && minute != last_minute) {
                out.minutes.push_back(minute);
                last_minute = minute;
            }
            const SearchRefs* refs = l.task_matching();
            if (!refs) continue;
            auto [ait, fresh] = alive.try_emplace(refs);
            if (fresh) {
                for (const auto& w : refs->list) {
                    SearchPtr s = w.lock();
                    ait->second.push_back(s ? std::optional<Uuid>(s->id()) : std::nullopt);
                }
            }
            for (const auto& id : ait->second) {
                if (!id) {
                    if (own) LOG_WARN("Could not upgrade search reference");
                    LOG_WARN("Cloud not upgrade search reference");
                    continue;
                }
                auto& [list, counts] = out.per_search[*id];
                if (own) ++counts[minute];
                list.push_back(&l);
            }
        }
    });
    {
        auto svc = svc_->write();
        svc->mark_timeline_changed();
        for (auto& o : outs) {
            svc->minutes.insert(o.minutes.begin(), o.minutes.end());
            for (auto& [id, booked] : o.per_search) {
                auto& results = svc->results[id];
                for (LogData* l : booked.first) results.emplace_back(l);
                auto& tl = svc->timeline_counts[id];
                for (auto& [m, c] : booked.second) tl[m] += c;
            }
        }
    }
    {
        auto filtered = filtered_->write();
        for (auto& o : outs) filtered->merge_sorted(o.passed);  // store order: always at the end
    }
    if (const auto& facet_columns = ledger_.facet_columns()) {
        {
            auto svc = svc_->read();
            auto facets = svc->facet_data.write();
            for (auto& [col, values] : facets->facets) {
                for (auto& [v, c] : values) c = 0;
            }
        }
        const std::vector<std::string> columns(facet_columns->begin(), facet_columns->end());
        std::vector<ChunkFacets> chunks(outs.size());
        const std::vector<FacetFilters>* without = f.total_count != 0 ? &ledger_.filters_without() : nullptr;
        pool_.parallel_for(n, grain,
                           [&](size_t b, size_t e) { count_facets(lines, b, e, columns, without, chunks[b / grain]); });
        merge_facets(columns, chunks);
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
    const std::vector<std::string> cols(columns.begin(), columns.end());
    {
        auto all = all_->read();
        const LineList& lines = *all;
        const size_t n = lines.size();
        const size_t grain = pool_.grain_for(n, 4096);
        std::vector<ChunkFacets> chunks((n + grain - 1) / grain);
        pool_.parallel_for(n, grain,
                           [&](size_t b, size_t e) { count_facets(lines, b, e, cols, nullptr, chunks[b / grain]); });
        merge_facets(cols, chunks);
    }
    ledger_.set_facet_columns(columns);
    bool has_data;
    {
        auto svc = svc_->read();
        has_data = !svc->facet_data.read()->facets.empty();
    }
    LOG_INFO("Facets initialized for {} existing log lines. has_data={}", count, has_data);
}

}  // namespace corvane::log_processor
