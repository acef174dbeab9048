// Intake of the processing task: a run of consecutive new lines of a batch is set up on the task
// (texts, extras, ids, the searches in force), built on the worker pool (timestamp prefix split
// off, colour codes stripped, custom columns extracted, searches matched, records made) while the
// run before goes into the stores, and then handed to placing.
//
// Threads: the task sets up and finishes a run; the pool's threads build its lines, each line on
// its own. Locks: the search service for reading (a snapshot of the searches), the all-lines store
// for reading (where a run will start); `refs_mu_` while the pool's threads share the tables of
// search lists.
#include <algorithm>
#include <cstring>
#include <tuple>

#include "core/pipeline/processor.hpp"
#include "core/runtime/system/runtime.hpp"
#include "core/text/regex_local.hpp"

namespace corvane::log_processor {

// ---- snapshot of the searches and the interned extras

void Processor::refresh_snapshot() {
    bool same;
    {
        auto svc = svc_->read();
        same = svc->searches.size() == snap_.size() &&
               std::equal(snap_.begin(), snap_.end(), svc->searches.begin(),
                          [](const SearchPtr& a, const SearchPtr& b) { return a.get() == b.get(); });
        if (!same) snap_ = svc->searches;
    }
    if (!same) {
        ++snap_version_;
        refs_by_mask_.clear();
        snap_regexes_.clear();
        for (const auto& sp : snap_) snap_regexes_.push_back(&sp->regex());
        snap_matchers_ = std::make_unique<regex_local::ThreadMatchers>(snap_regexes_);
    }
}

Processor::ExtrasInfo* Processor::intern(const FieldsRef& f) {
    auto& slot = interned_[f.get()];
    if (!slot) {
        slot = std::make_unique<ExtrasInfo>();
        slot->keep = f;
    }
    return slot.get();
}

// The interned twin of a message's extras: the same object seen before, or an equal small one.
// Readers share one object per container; equal copies are folded too, so that lines never carry
// their own copy of the same few fields.
Processor::ExtrasInfo* Processor::find_interned(const FieldsRef& f) {
    if (auto it = interned_.find(f.get()); it != interned_.end()) return it->second.get();
    if (f->has_extracted()) return nullptr;  // a line's own values
    const Json& v = f->value();
    if (!v.is_object() || v.size() > 4) return nullptr;
    for (auto& r : recent_) {
        if (r && r->same_as(*f)) return intern(r);
    }
    recent_[recent_next_++ % recent_.size()] = f;
    return nullptr;
}

const Processor::MaskRefs& Processor::refs_for_mask_locked(const uint64_t* words, size_t n) {
    std::lock_guard l(refs_mu_);
    return refs_for_mask(words, n);
}

const MatchedFields* Processor::matched_fields_locked(const MaskRefs& m, const FieldsRef& fields) {
    std::lock_guard l(refs_mu_);
    auto& slot = const_cast<MaskRefs&>(m).by_fields[fields.get()];
    if (!slot) slot = IntrusivePtr<const MatchedFields>(new MatchedFields(fields, m.refs));
    return slot.get();
}

const Processor::MaskRefs& Processor::refs_for_mask(const uint64_t* words, size_t n) {
    std::string key(reinterpret_cast<const char*>(words), n * sizeof(uint64_t));
    auto& entry = refs_by_mask_[key];
    if (!entry.refs) {
        std::vector<WeakSearch> list;
        for (size_t s = 0; s < snap_.size(); ++s) {
            if (words[s / 64] >> (s % 64) & 1) {
                list.emplace_back(snap_[s]);
                entry.live.push_back(snap_[s].get());
            }
        }
        entry.refs = SearchRefsPtr(new SearchRefs(std::move(list)));
    }
    return entry;
}

// ---- intake of a run of consecutive lines

void Processor::intake(std::vector<WorkerMsg>& batch, size_t begin, size_t end) {
    Stage& st = &stages_[0] == built_ ? stages_[1] : stages_[0];
    const auto t0 = Clock::now();
    set_up(st, batch, begin, end);
    const size_t n = st.n;
    auto work = [this, &st](size_t b, size_t e) { build(st, b, e); };
    WorkerPool::Async async;
    pool_.start(async, n, 64, work);
    // Meanwhile, on this thread: the run before goes into the stores, lines held back are merged if
    // they have waited long enough, the messages of the batch before are freed.
    const auto t1 = Clock::now();
    finish_built();
    placer_.maybe_flush(false);
    const auto t2 = Clock::now();
    release_spent();
    const auto t3 = Clock::now();
    pool_.wait(async);
    const auto t4 = Clock::now();
    time_.set_up += t1 - t0;
    time_.insert += t2 - t1;
    time_.free += t3 - t2;
    time_.build_wait += t4 - t3;
    time_.lines += n;
    ++time_.runs;
    for (auto& [block, count] : st.blocks) block->release_refs(count);
    st.blocks.clear();
    built_ = &st;
}

void Processor::set_up(Stage& st, std::vector<WorkerMsg>& batch, size_t begin, size_t end) {
    const size_t n = end - begin;
    refresh_snapshot();
    const size_t nsearch = snap_.size();
    st.words = (nsearch + 63) / 64;

    if (interned_.size() >= kMaxInterned) {
        // Only between runs: the slots of a run point into the table.
        finish_built();
        interned_.clear();
        refs_by_mask_.clear();  // and the states made for the extras it held
        intern(FieldSet::empty());
    }
    st.n = n;
    if (st.slots.size() < n) st.slots.resize(n);
    st.blocks.clear();
    ExtrasInfo* const empty_info = interned_.at(FieldSet::empty().get()).get();
    for (size_t i = 0; i < n; ++i) {
        Slot& sl = st.slots[i];
        sl.has_msg_key = false;
        const FieldsRef* extras;
        const std::optional<Timestamp>* ts;
        auto& payload = batch[begin + i].payload;
        if (auto* fl = std::get_if<WorkerMsg::FileLine>(&payload)) {
            sl.text = fl->text();
            extras = &fl->extras;
            ts = &fl->timestamp;
            // The message gives up its reference; the run lets go of them together once built.
            const TextBlock* blk = fl->block.detach();
            if (!st.blocks.empty() && st.blocks.back().first == blk) {
                ++st.blocks.back().second;
            } else {
                st.blocks.emplace_back(blk, 1);
            }
        } else {
            auto& msg = std::get<WorkerMsg::LogLine>(payload);
            sl.text = msg.text;
            extras = &msg.extras;
            ts = &msg.timestamp;
        }
        if (*ts) {
            sl.msg_key = to_nanos(**ts);
            sl.has_msg_key = true;
        }
        sl.extras = extras->get();
        sl.info = *extras ? find_interned(*extras) : empty_info;
        if (sl.info && sl.info->version != snap_version_) {
            sl.info->bits.assign(st.words, 0);
            for (size_t s = 0; s < nsearch; ++s) {
                if (any_value_matches(sl.info->keep->searched().value(), *snap_[s]))
                    sl.info->bits[s / 64] |= uint64_t(1) << (s % 64);
            }
            sl.info->version = snap_version_;
        }
    }
    st.masks.assign(n * st.words, 0);
    if (st.facts.size() < n) st.facts.resize(n);
    // Where the lines go when they simply follow the lines before them.
    st.expected_index = SIZE_MAX;
    if (!placer_.holding()) expected_index_base(st);
    st.first_id = message_count_ + 1;
    st.replaced_id = std::exchange(replaced_id_, 0);
    message_count_ += n;
    lines_taken_ += n;
    lines_since_trim_ += n;
    unreported_lines_ = true;
}

// Each line on its own, on any thread of the pool: split, strip, extract, match, build. A line
// that searches match takes the state its extras share with the other lines those searches match.
void Processor::build(Stage& st, size_t b, size_t e) {
    const size_t nsearch = snap_.size();
    const size_t words = st.words;
    const regex_local::MultiMatcher* matcher =
        nsearch ? &snap_matchers_->get() : nullptr;
    std::string stripped;
    std::vector<ExtractedValue> values;
    std::string texts;
    ShapeMemo shapes(shapes_.get());
    // The lists of matching searches this chunk used last, by mask.
    std::vector<std::pair<const uint64_t*, const MaskRefs*>> seen;
    // The shared states this chunk used last, by searches and extras: the table is looked up (under
    // its lock) once per pair, not once per line.
    std::vector<std::tuple<const MaskRefs*, const FieldSet*, const MatchedFields*>> shared_seen;
    // The shared states this chunk's lines took, with how many took each: their references are
    // added at the end in one step each (the table holds one meanwhile), not one contended add
    // per line.
    std::vector<std::pair<const MatchedFields*, uint32_t>> taken;
    struct AddTaken {
        std::vector<std::pair<const MatchedFields*, uint32_t>>& t;
        ~AddTaken() {
            for (auto& [state, n] : t) state->add_refs(n);
        }
    } add_taken{taken};
    for (size_t i = b; i < e; ++i) {
        const Slot& sl = st.slots[i];
        Facts& fa = st.facts[i];
        fa = Facts{};
        const std::string_view text = sl.text;
        std::string_view data = text;
        LogData::Init init;
        init.id = i == 0 && st.replaced_id != 0 ? st.replaced_id : st.first_id + i;
        if (sl.has_msg_key) {
            fa.key = SortKey{true, sl.msg_key};
            init.own_timestamp = true;
        } else if (parse_timestamps_) {
            if (auto p = split_timestamp_prefix(text)) {
                fa.key = SortKey{true, p->nanos};
                init.own_timestamp = true;
                if (!p->fits) init.wide_timestamp = p->time;
                data = text.substr(p->data_begin, p->data_end - p->data_begin);
            }
        }
        if (fa.key.has) init.sort_timestamp = fa.key.value;
        fa.own = init.own_timestamp;
        fa.wide = init.wide_timestamp.has_value();
        init.raw = data;
        std::string_view content = data;
        if (std::memchr(data.data(), '\x1b', data.size()) && data.find("\x1b[") != std::string_view::npos) {
            stripped = ansi_parser::strip_ansi(data);
            init.stripped = stripped;
            content = stripped;
        }
        const FieldSet& base = sl.info ? *sl.info->keep : sl.extras ? *sl.extras : *FieldSet::empty();
        FieldsRef own;
        if (extraction_ && base.is_object() && extract_values(*extraction_, content, values, texts)) {
            // Positions in `content`, which the record keeps as it is (stripped, cut alike).
            own = FieldSet::make_extracted(base, extraction_->names, values, content, texts, &shapes, &values_arena_);
        }

        // The same texts that a search added later is tested on (the content, without timestamp
        // prefix and colour codes, and the fields that came with the line, not the values a
        // column set extracted), so that a search finds the same lines whenever it was added.
        const MaskRefs* m = nullptr;
        if (matcher) {
            uint64_t* mask = st.masks.data() + i * words;
            matcher->match(content, mask);
            // The fields still to test, unless the run's searches over them were worked out
            // already (`sl.info`).
            const Json* fields = sl.info ? nullptr : &base.searched().value();
            bool any = false;
            for (size_t w = 0; w < words; ++w) {
                if (sl.info) mask[w] |= sl.info->bits[w];
                if (fields) {
                    for (size_t s = w * 64; s < std::min(nsearch, w * 64 + 64); ++s) {
                        if (!(mask[w] >> (s % 64) & 1) && any_value_matches(*fields, *snap_[s]))
                            mask[w] |= uint64_t(1) << (s % 64);
                    }
                }
                any = any || mask[w] != 0;
            }
            if (any) {
                for (const auto& [k, r] : seen) {
                    if (std::equal(k, k + words, mask)) m = r;
                }
                if (!m) {
                    m = &refs_for_mask_locked(mask, words);
                    if (seen.size() >= 8) seen.erase(seen.begin());
                    seen.emplace_back(mask, m);
                }
            }
        }
        if (m && !own && sl.info) {
            const MatchedFields* shared = nullptr;
            for (const auto& [refs, fields, state] : shared_seen) {
                if (refs == m && fields == &base) {
                    shared = state;
                    break;
                }
            }
            if (shared == nullptr) {
                shared = matched_fields_locked(*m, sl.info->keep);
                if (shared_seen.size() >= 8) shared_seen.erase(shared_seen.begin());
                shared_seen.emplace_back(m, &base, shared);
            }
            init.adopt_state = StateWord::of(shared);
            if (taken.empty() || taken.back().first != shared) {
                auto it = std::find_if(taken.begin(), taken.end(), [&](const auto& t) { return t.first == shared; });
                if (it == taken.end()) {
                    taken.emplace_back(shared, 0);
                    it = taken.end() - 1;
                }
                ++it->second;
            } else {
                ++taken.back().second;
            }
        } else if (m) {
            // Fields of its own, or extras seen once: a state of its own.
            init.adopt_state = StateWord::make(own ? std::move(own) : FieldsRef(&base), m->refs);
        } else if (own) {
            init.fields = std::move(own);
        } else if (sl.info) {
            init.adopt_state = StateWord::of(&base);  // counted once per run when it is inserted
        } else {
            init.fields = FieldsRef(&base);
        }
        init.arena = &arena_;
        LogData* line = LogData::create(init).detach();
        fa.line = line;
        fa.fields = &line->task_fields();
        fa.refs = m ? m->refs.get() : nullptr;
        if (st.expected_index != SIZE_MAX) line->set_index(uint32_t(st.expected_index + i));
    }
}

void Processor::expected_index_base(Stage& st) {
    size_t base = all_->read()->size();
    if (built_) base += built_->n;
    st.expected_index = base;
}

void Processor::finish_built() {
    if (!built_) return;
    Stage& st = *built_;
    built_ = nullptr;
    finish(st);  // the batch's repaint shows it
}

// In arrival order: keys of lines without a timestamp, references of shared extras; then into the
// stores.
void Processor::finish(Stage& st) {
    const size_t n = st.n;
    used_.clear();
    const std::span<Facts> lines(st.facts.data(), n);
    bool in_order = true;
    for (size_t i = 0; i < n; ++i) {
        const Slot& sl = st.slots[i];
        Facts& f = lines[i];
        if (f.key.has) {
            last_timestamp_ = f.key.value;
        } else if (last_timestamp_) {
            f.line->inherit_sort_timestamp(*last_timestamp_);
            f.key = SortKey{true, *last_timestamp_};
        }
        if (i > 0 && f.key < lines[i - 1].key) in_order = false;
        // Lines that point straight at interned extras (no search matches them).
        if (sl.info && !f.refs && f.fields == sl.info->keep.get()) {
            if (sl.info->uses++ == 0) used_.push_back(sl.info);
        }
    }
    for (ExtrasInfo* info : used_) {
        info->keep->add_refs(info->uses);
        info->uses = 0;
    }
    if (n > 0) {
        last_line_ = LogDataPtr(lines[n - 1].line);
        if (st.replaced_id != 0) placer_.set_replacement(LogDataPtr(lines[0].line));
    }
    st.replaced_id = 0;
    st.n = 0;
    placer_.put(lines, in_order, st.expected_index);
}

}  // namespace corvane::log_processor
