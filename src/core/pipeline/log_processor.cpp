#include "core/pipeline/log_processor.hpp"

#include <malloc.h>
#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <tuple>
#include <unordered_map>

#include "core/model/line_store.hpp"
#include "core/base/logging.hpp"
#include "core/text/regex_local.hpp"
#include "core/runtime/runtime.hpp"
#include "core/pipeline/search_svc.hpp"
#include "core/model/util.hpp"
#include "core/text/utf8.hpp"
#include "core/runtime/worker_pool.hpp"

namespace corvane::log_processor {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether a JSON document could start here; most log lines are not JSON and are turned away
// without a parse (a failed parse costs an exception).
bool may_be_json(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    if (i == text.size()) return false;
    const char c = text[i];
    return c == '{' || c == '[' || c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' || c == 'n';
}

bool matches_value(const Json& v, const re2::RE2& re, int depth) {
    switch (v.type()) {
        case Json::value_t::string: return regex_local::is_match(re, v.get_ref<const std::string&>());
        case Json::value_t::array:
        case Json::value_t::object:
            if (depth >= kMaxJsonDepth) return false;
            for (const auto& item : v) {
                if (matches_value(item, re, depth + 1)) return true;
            }
            return false;
        default: return regex_local::is_match(re, json_value_text(v));
    }
}

}  // namespace

const Json* walk_json_path(const Json& root, std::string_view path) {
    const Json* cur = &root;
    for (;;) {
        const size_t dot = path.find('.');
        const std::string_view seg = path.substr(0, dot);
        const size_t bracket = seg.find('[');
        const std::string_view key = seg.substr(0, bracket);
        if (bracket == std::string_view::npos || !key.empty()) {
            if (!cur->is_object()) return nullptr;
            auto it = cur->find(key);
            if (it == cur->end()) return nullptr;
            cur = &*it;
        }
        if (bracket != std::string_view::npos) {
            if (bracket + 1 >= seg.size()) return nullptr;  // "[" is the last character
            // Between "[" and the last character, which is dropped unread (meant to be "]").
            const std::string_view digits = seg.substr(bracket + 1, seg.size() - bracket - 2);
            size_t index = 0;
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
            if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return nullptr;
            if (!cur->is_array() || index >= cur->size()) return nullptr;
            cur = &(*cur)[index];
        }
        if (dot == std::string_view::npos) return cur;
        path.remove_prefix(dot + 1);
    }
}

std::vector<std::pair<std::string, Json>> extract_fields(const ExtractionConfig& config, std::string_view content) {
    std::vector<std::pair<std::string, Json>> out;
    if (const auto* rule = std::get_if<ExtractionConfig::Regex>(&config.rule)) {
        if (!rule->regex.valid()) return out;
        const auto& names = rule->regex.group_names();
        bool named = false;
        for (const auto& n : names) named = named || !n.empty();
        if (!named) return out;
        const re2::RE2& re = regex_local::clone(rule->regex);
        std::vector<re2::StringPiece> groups(names.size() + 1);
        if (!re.Match(re2::StringPiece(content.data(), content.size()), 0, content.size(), RE2::UNANCHORED,
                      groups.data(), int(groups.size()))) {
            return out;
        }
        for (size_t i = 0; i < names.size(); ++i) {
            const auto& g = groups[i + 1];
            if (names[i].empty() || g.data() == nullptr) continue;
            out.emplace_back(names[i], Json(std::string(g.data(), g.size())));
        }
    } else if (const auto* rule = std::get_if<ExtractionConfig::Json>(&config.rule)) {
        if (rule->paths.empty() || !may_be_json(content)) return out;
        auto doc = parse_json(content);
        if (!doc) return out;
        for (const auto& path : rule->paths) {
            if (const Json* v = walk_json_path(*doc, path)) out.emplace_back(path, *v);
        }
    }
    return out;
}

void extract_custom_column_data_regex(LogData& line, const Regex& regex) {
    line.set_custom_fields(extract_fields(ExtractionConfig::regex(regex), line.content()));
}

void extract_custom_column_data_json(LogData& line, const std::vector<std::string>& paths) {
    auto fields = extract_fields(ExtractionConfig::json(paths), line.content());
    line.set_custom_fields(std::move(fields));
}

bool any_value_matches(const Json& value, const Search& search) {
    return matches_value(value, regex_local::clone(search.regex()), 0);
}

// ------------------------------------------------------------------------------ timestamp prefix

namespace {

bool digits_at(std::string_view s, size_t pos, size_t n, int64_t& out) {
    int64_t v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int64_t days_in_month(int64_t y, int64_t m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0))) return 29;
    return kDays[m - 1];
}

// Bytes of the Unicode white-space character at `pos`, or 0.
size_t prefix_blank_at(std::string_view s, size_t pos) {
    const char c = s[pos];
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    if (static_cast<unsigned char>(c) < 0x80) return 0;
    char32_t cp = 0;
    const size_t n = utf8::char_at(s, pos, cp);
    return n > 0 && utf8::is_white_space(cp) ? n : 0;
}

}  // namespace

std::optional<TimestampPrefix> split_timestamp_prefix(std::string_view s) {
    // 2024-01-02T03:04:05.123456789Z + blank = 31 bytes
    if (s.size() < 31) return std::nullopt;
    if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != '.' || s[29] != 'Z')
        return std::nullopt;
    const size_t blank = prefix_blank_at(s, 30);
    if (blank == 0) return std::nullopt;
    int64_t y, mo, d, h, mi, se, frac;
    if (!digits_at(s, 0, 4, y) || !digits_at(s, 5, 2, mo) || !digits_at(s, 8, 2, d) || !digits_at(s, 11, 2, h) ||
        !digits_at(s, 14, 2, mi) || !digits_at(s, 17, 2, se) || !digits_at(s, 20, 9, frac)) {
        return std::nullopt;
    }
    if (mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo) || h > 23 || mi > 59 || se > 60) return std::nullopt;
    const int64_t secs = days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + se;  // 60: a leap second
    TimestampPrefix p;
    p.time = WideTime{secs, uint32_t(frac)};
    const __int128 ns = __int128(secs) * 1'000'000'000 + frac;
    if (ns > INT64_MAX || ns < INT64_MIN) {
        p.fits = false;
        p.nanos = 0;
    } else {
        p.nanos = int64_t(ns);
    }
    p.data_begin = 30 + blank;
    const size_t nl = s.find('\n', p.data_begin);
    p.data_end = nl == std::string_view::npos ? s.size() : nl;
    return p;
}

int64_t minute_of(int64_t nanos) {
    return to_nanos(util::timestamp_without_seconds(from_nanos(nanos))) / 1'000'000'000;
}

// ------------------------------------------------------------------------------ single-line forms

void process_log_data(const LogDataPtr& line, RwLocked<SearchSvc>& service) {
    SearchRefsPtr refs = line->matching_searches();
    const std::optional<int64_t> own_minute = line->minute();
    const bool own = own_minute.has_value();
    auto svc = service.write();
    int64_t minute = 0;
    if (own) {
        minute = *own_minute;
        svc->minutes.insert(minute);
        svc->mark_timeline_changed();
    }
    for (const auto& w : refs->list) {
        SearchPtr s = w.lock();
        if (!s) {
            if (own) LOG_WARN("Could not upgrade search reference");
            LOG_WARN("Cloud not upgrade search reference");
            continue;
        }
        if (own) ++svc->timeline_counts[s->id()][minute];
        svc->results[s->id()].push_back(line);
    }
}

void extract_facet_data(const LogData& line, RwLocked<SearchSvc>& service, const std::set<std::string>& columns) {
    FieldsRef fields = line.custom_fields();
    auto svc = service.read();
    auto facets = svc->facet_data.write();
    for (const auto& column : columns) {
        if (auto v = fields->field_as_string(column)) {
            facets->inc_facet(column, *v);
        } else {
            LOG_TRACE("Facet '{}' not found in custom_fields for log line", column);
        }
    }
}

// ------------------------------------------------------------------------------ the task

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Messages taken from the queue at once: a load's runs are large enough that handing them to the
// pool and joining it costs little beside the work. A batch's list grows to what arrives, so a
// quiet tab keeps a short one.
constexpr size_t kMaxBatch = 16384;

constexpr auto kIdleWait = 200ms;
// A pause shorter than this between messages is no idle time (a reader between two reads).
constexpr auto kIdleSettle = 20ms;
// Lines that belong before the end of the store wait at most this long to be merged in one pass.
constexpr auto kPendingMaxAge = 50ms;
constexpr size_t kPendingMaxLines = 4'000'000;
// How many stored lines a batch may move when it is placed at once.
constexpr size_t kNearEnd = 65536;
// A batch held back for merging keeps its lines in arrival order when they form at most this many
// runs in order; a batch of more is sorted into one.
constexpr size_t kMaxBatchRuns = 64;
// Interned extra fields kept at most; beyond, the table starts over.
constexpr size_t kMaxInterned = 4096;
// Lines taken in since the allocator last gave memory back, before it does so when idle.
constexpr size_t kTrimAfterLines = size_t(1) << 18;

using FacetCounts = std::map<std::string, uint32_t, std::less<>>;

// The lines' values of the facet columns, counted per chunk and merged afterwards.
struct ChunkFacets {
    std::vector<FacetCounts> per_column;
    std::unordered_map<const FieldSet*, std::vector<uint32_t*>> memo;
};

// What inserting and booking need of a line, gathered where it was built: the line's own header
// then stays in the cache of the thread that built it.
struct Facts {
    LogData* line;  // one reference
    const FieldSet* fields;
    const SearchRefs* refs;  // none: no matching search
    SortKey key;
    bool own;   // the line has a timestamp of its own
    bool wide;  // ... outside the range of its key, which is 0
};

// A line with its key and its position in the arrival order of its commit.
struct Keyed {
    SortKey key;
    uint32_t arrival;
    LogData* line;
};

class Processor {
public:
    Processor(std::function<void()> repaint, SharedLineStore all, SharedLineStore filtered,
              std::shared_ptr<SharedSearchSvc> svc, TabReceiver rx, bool parse_timestamps)
        : repaint_(std::move(repaint)),
          all_(std::move(all)),
          filtered_(std::move(filtered)),
          svc_(std::move(svc)),
          rx_(std::move(rx)),
          parse_timestamps_(parse_timestamps),
          pool_(WorkerPool::instance()) {
        if (parse_timestamps_) facet_columns_ = std::set<std::string>{"Pod", "Container"};
        intern(FieldSet::empty());
    }

    ~Processor() {
        for (const Facts& f : pending_) intrusive_release(f.line);
    }

    void run(const std::stop_token& stop);

private:
    struct ExtrasInfo {
        FieldsRef keep;
        uint64_t version = UINT64_MAX;
        std::vector<uint64_t> bits;  // per search of the snapshot: any_value_matches
        uint32_t uses = 0;           // lines of the current run that adopted a reference
    };

    struct MaskRefs {
        SearchRefsPtr refs;
        std::vector<const Search*> live;  // alive through snap_
        // The state of the lines with these searches, per interned set of extras (its key).
        std::unordered_map<const FieldSet*, IntrusivePtr<const MatchedFields>> by_fields;
    };

    // What the pool needs of a message to build its line.
    struct Slot {
        std::string_view text;
        const FieldSet* extras = nullptr;  // the message's; none: the empty object
        ExtrasInfo* info = nullptr;        // interned extras, or none
        int64_t msg_key = 0;               // the message's timestamp, when has_msg_key
        bool has_msg_key = false;
    };

    // A run of consecutive lines of a batch on its way into the stores: set up on the task, built
    // and matched on the pool, then inserted on the task while the pool builds the next run.
    // Its vectors only grow (nothing to fill before each run): the run is the first n entries.
    struct Stage {
        size_t n = 0;
        std::vector<Slot> slots;
        std::vector<Facts> facts;  // per slot, filled by the pool (the key: the line's own)
        // The first position the lines take when they go to the end of the store in arrival
        // order; their indexes are set to it on the pool already.
        size_t expected_index = SIZE_MAX;
        std::vector<uint64_t> masks;
        size_t words = 0;
        uint64_t first_id = 0;
        // Not 0: the run's first line takes the place of the last line before it, with this id.
        uint64_t replaced_id = 0;
        // Blocks of file lines whose references the run's messages gave up, with their counts:
        // let go of once the lines are built.
        std::vector<std::pair<const TextBlock*, uint32_t>> blocks;
    };

    // Per hold of the service while booking: what a shared set of fields and a shared list of
    // matching searches come to.
    struct FieldMemo {
        bool pass = true;
        std::vector<uint32_t*> counters;  // per facet column; none: not counted
    };
    struct Target {
        bool alive = false;
        ResultList* results = nullptr;
        std::map<int64_t, int32_t>* timeline = nullptr;
        int64_t last_minute = INT64_MIN;
        int32_t* last_count = nullptr;
    };

    // True when the task ends: the close message was handled, or `stop` was requested.
    bool handle_batch(std::vector<WorkerMsg>& batch, const std::stop_token& stop);
    void intake(std::vector<WorkerMsg>& batch, size_t begin, size_t end);
    void set_up(Stage& st, std::vector<WorkerMsg>& batch, size_t begin, size_t end);
    void build(Stage& st, size_t b, size_t e);
    // Inserts the built run, if any: its lines become visible.
    void finish_built();
    void finish(Stage& st);
    const MaskRefs& refs_for_mask_locked(const uint64_t* words, size_t n);
    // The shared state of lines with interned extras `fields` that the searches of `m` match.
    const MatchedFields* matched_fields_locked(const MaskRefs& m, const FieldsRef& fields);
    void release_spent() {
        if (spent_) {
            spent_->clear();
            spent_ = nullptr;
        }
    }
    void refresh_snapshot();
    ExtrasInfo* intern(const FieldsRef& f);
    ExtrasInfo* find_interned(const FieldsRef& f);
    const MaskRefs& refs_for_mask(const uint64_t* words, size_t n);
    void place(std::span<const Facts> lines, size_t expected_index = SIZE_MAX);
    bool append_in_order(std::span<const Facts> lines, size_t expected_index);
    void commit(std::span<const Facts> arrival, const std::vector<Keyed>& sorted, size_t expected_index = SIZE_MAX);
    void expected_index_base(Stage& st);
    void book(std::span<const Facts> arrival, std::vector<uint8_t>& passed);
    // Takes the replaced line out of the stores and its bookings, under the caller's hold of the
    // all-lines store, right before its replacement goes in.
    void retract_replaced(LineList& all);
    // Points the replaced line at its replacement's position, once that is final.
    void settle_replaced();
    void on_replace_last(uint64_t line);
    void flush_pending();
    void maybe_flush(bool idle);
    // Lets go of the large buffers of merges, once no backlog is being merged.
    void release_scratch();
    void rebuild_filters_without();
    // After a large burst, hands the memory of its consumed messages back to the system: the
    // allocator would otherwise keep it for messages that may never come.
    void give_back_memory() {
        if (lines_since_trim_ < kTrimAfterLines) return;
        lines_since_trim_ = 0;
#ifdef __GLIBC__
        malloc_trim(0);
#endif
    }

    void on_add_search(const SearchPtr& search);
    void on_remove_search(const SearchPtr& search);
    void on_update_column_config(const WorkerMsg::UpdateColumnConfig& msg);
    void on_apply_facet_filters(FacetFilters filters);
    void on_initialize_facets(const std::set<std::string>& columns);

    // Counts the facet values of lines [b, e) of `lines` into `out` (`filtered`: under the filters
    // without each column, else every value, logging missing ones).
    void count_facets(const LineList& lines, size_t b, size_t e, const std::vector<std::string>& columns,
                      const std::vector<FacetFilters>* without, ChunkFacets& out) const;
    void merge_facets(const std::vector<std::string>& columns, std::vector<ChunkFacets>& chunks);

    std::function<void()> repaint_;
    // The tab's line records; its blocks outlive it as long as their lines do.
    LineArena arena_;
    SharedLineStore all_;
    SharedLineStore filtered_;
    std::shared_ptr<SharedSearchSvc> svc_;
    TabReceiver rx_;
    bool parse_timestamps_;
    WorkerPool& pool_;

    std::optional<int64_t> last_timestamp_;
    std::optional<std::set<std::string>> facet_columns_;
    std::optional<ExtractionConfig> extraction_;
    std::optional<FacetFilters> facet_filters_;
    std::vector<FacetFilters> filters_without_;  // per facet column, while both are set
    uint64_t message_count_ = 0;
    // Line messages taken in: a replacement names the line it replaces by its place among them.
    uint64_t lines_taken_ = 0;
    size_t lines_since_trim_ = 0;
    // Lines were taken in since the task last reported that it fell idle.
    bool unreported_lines_ = false;
    // The last line taken in, in arrival order.
    LogDataPtr last_line_;
    // The line that the next line takes the place of: its id goes to the next run set up, and it
    // leaves the stores when that run goes in (`replaced_id_` is 0 once given).
    LogDataPtr replaced_;
    uint64_t replaced_id_ = 0;
    // Its replacement, once built; and the line taken out, until it points at it.
    LogDataPtr replacement_;
    LogDataPtr retracted_;

    std::vector<SearchPtr> snap_;
    std::vector<const Regex*> snap_regexes_;
    uint64_t snap_key_ = 0;  // names snap_regexes_ for the pool threads' matchers
    uint64_t snap_version_ = 0;
    std::unordered_map<const FieldSet*, std::unique_ptr<ExtrasInfo>> interned_;
    std::array<FieldsRef, 4> recent_;  // extras seen once, candidates for interning
    size_t recent_next_ = 0;
    std::unordered_map<std::string, MaskRefs> refs_by_mask_;
    std::mutex refs_mu_;  // refs_by_mask_ while a run is built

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
    Clock::time_point pending_since_;

    std::array<Stage, 2> stages_;
    Stage* built_ = nullptr;  // built, not yet inserted
    std::vector<ExtrasInfo*> used_;
    // A handled batch whose messages are freed while the pool builds the next run.
    std::vector<WorkerMsg>* spent_ = nullptr;

    // Where the time of the intake went since the task was last idle, for the debug log.
    struct {
        Clock::duration set_up{}, insert{}, free{}, build_wait{}, busy{};
        size_t lines = 0, runs = 0;
    } time_;
    Clock::time_point busy_since_{};
    void log_times() {
        if (time_.lines < 100'000) return;
        auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
        LOG_DEBUG("{} lines in {} runs over {} ms: set-up {} ms, inserting {} ms, freeing {} ms, waiting for the "
                  "build {} ms",
                  time_.lines, time_.runs, ms(time_.busy), ms(time_.set_up), ms(time_.insert), ms(time_.free),
                  ms(time_.build_wait));
        time_ = {};
    }
};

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
        snap_key_ = regex_local::new_list_key();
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
    maybe_flush(false);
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
    if (pending_.empty()) expected_index_base(st);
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
        nsearch ? &regex_local::matcher(snap_key_, std::span<const Regex* const>(snap_regexes_)) : nullptr;
    std::string stripped;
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
        if (extraction_ && base.is_object()) {
            auto pairs = extract_fields(*extraction_, content);
            if (!pairs.empty()) {
                Json copy = base.value();
                for (auto& [k, v] : pairs) copy[k] = std::move(v);
                own = FieldSet::make_extracted(std::move(copy), base);
            }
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
        if (st.replaced_id != 0) replacement_ = LogDataPtr(lines[0].line);
    }
    st.replaced_id = 0;
    st.n = 0;
    if (!(in_order && pending_.empty() && append_in_order(lines, st.expected_index))) {
        place(lines, st.expected_index);
    }
}

// The common case: the lines are in order and go after every stored line. Books them and appends
// them under one hold of the all-lines store, taking over their references; false (and nothing
// done) when they do not all go at the end.
bool Processor::append_in_order(std::span<const Facts> lines, size_t expected_index) {
    if (lines.empty()) return true;
    auto all = all_->write();
    if (replaced_) {
        // Where the replaced line stood decides whether its replacement goes at the end.
        const size_t n = all->size();
        const bool last = n > 0 && &all->line(n - 1) == replaced_.get();
        const size_t before = last ? n - 1 : n;
        if (before > 0 && lines.front().key < (*all)[before - 1].sort_key()) return false;
        retract_replaced(*all);
    }
    const size_t old = all->size();
    if (old > 0 && lines.front().key < (*all)[old - 1].sort_key()) return false;
    std::vector<uint8_t> passed;
    book(lines, passed);
    if (facet_filters_) {
        std::vector<LogData*> pass_run;
        std::vector<SortKey> pass_keys;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (!passed[i]) continue;
            pass_run.push_back(lines[i].line);
            pass_keys.push_back(lines[i].key);
        }
        filtered_->write()->merge_sorted(pass_run, pass_keys);
    }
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

// ---- placing lines into the stores

// The lines with their keys, sorted by key; equal keys keep arrival order, which is id order.
std::vector<Keyed> sorted_by_key(std::span<const Facts> arrival, uint32_t first_arrival = 0) {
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

void Processor::place(std::span<const Facts> lines, size_t expected_index) {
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

void Processor::flush_pending() {
    finish_built();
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

void Processor::release_scratch() {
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

void Processor::maybe_flush(bool idle) {
    if (pending_.empty()) return;
    if (idle || pending_.size() >= kPendingMaxLines || Clock::now() - pending_since_ >= kPendingMaxAge) flush_pending();
}

// Books the lines in arrival order and inserts them into both stores in timestamp order, under one
// hold of the all-lines store. The all-lines store takes over the reference each line holds.
void Processor::commit(std::span<const Facts> arrival, const std::vector<Keyed>& sorted, size_t expected_index) {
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
        if (replaced_) retract_replaced(*all);
        std::vector<uint8_t>& passed = passed_;
        book(arrival, passed);
        if (facet_filters_) {
            std::vector<LogData*> pass_run;
            std::vector<SortKey> pass_keys;
            for (const Keyed& k : sorted) {
                if (!passed[k.arrival]) continue;
                pass_run.push_back(k.line);
                pass_keys.push_back(k.key);
            }
            filtered_->write()->merge_sorted(pass_run, pass_keys);
        }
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

void Processor::book(std::span<const Facts> arrival, std::vector<uint8_t>& passed) {
    passed.assign(arrival.size(), 0);
    auto svc = svc_->write();
    auto facets = svc->facet_data.write();
    std::vector<std::string> columns;
    if (facet_columns_) columns.assign(facet_columns_->begin(), facet_columns_->end());
    const FacetFilters* filters = facet_filters_ ? &*facet_filters_ : nullptr;

    std::unordered_map<const FieldSet*, FieldMemo> field_memo;
    std::unordered_map<const SearchRefs*, std::vector<Target>> target_memo;
    std::string scratch;
    FieldMemo temp;
    auto compute = [&](const FieldSet& f, FieldMemo& m) {
        m.pass = !filters || filters->matches_fields(f);
        m.counters.assign(columns.size(), nullptr);
        for (size_t j = 0; j < columns.size(); ++j) {
            auto v = f.field_text(columns[j], scratch);
            if (!v) continue;
            if (filters && !filters_without_[j].matches_fields(f)) continue;
            auto col = facets->facets.find(columns[j]);
            if (col == facets->facets.end()) col = facets->facets.emplace(columns[j], FacetCounts{}).first;
            auto it = col->second.find(*v);
            if (it == col->second.end()) it = col->second.emplace(std::string(*v), 0u).first;
            m.counters[j] = &it->second;
        }
    };
    int64_t last_minute = INT64_MIN;
    bool counted_minutes = false;
    constexpr int64_t kMinuteNanos = int64_t(60) * 1'000'000'000;
    int64_t minute_lo = 0, minute_hi = 0;  // the nanoseconds of last_minute
    // Neighbouring lines mostly share their fields and their list of searches.
    const FieldSet* last_fields = nullptr;
    FieldMemo* m = nullptr;
    const SearchRefs* last_refs = nullptr;
    std::vector<Target>* targets = nullptr;
    constexpr size_t kAhead = 8;  // result lists take references: the headers are in other caches
    for (size_t i = 0; i < arrival.size(); ++i) {
        if (i + kAhead < arrival.size() && arrival[i + kAhead].refs) __builtin_prefetch(arrival[i + kAhead].line, 1);
        const Facts& fa = arrival[i];
        LogData* line = fa.line;
        const FieldSet& f = *fa.fields;
        if (&f != last_fields) {
            last_fields = &f;
            if (f.use_count() > 1) {
                auto [it, fresh] = field_memo.try_emplace(&f);
                m = &it->second;
                if (fresh) compute(f, *m);
            } else {
                m = &temp;
                compute(f, temp);
            }
        }
        for (size_t j = 0; j < columns.size(); ++j) {
            if (m->counters[j]) {
                ++*m->counters[j];
            } else if (!filters) {
                LOG_TRACE("Facet '{}' not found in custom_fields for log line", columns[j]);
            }
        }
        if (!m->pass) continue;
        passed[i] = 1;
        // process_log_data
        const bool own = fa.own;
        int64_t minute = 0;
        if (own && fa.wide) {
            counted_minutes = true;
            // Its key (0) is not its time.
            minute = *fa.line->minute();
            svc->minutes.insert(minute);
        } else if (own) {
            counted_minutes = true;
            // Neighbouring lines mostly fall into the same minute: no division for them.
            if (fa.key.value >= minute_lo && fa.key.value < minute_hi) {
                minute = last_minute;
            } else {
                minute = minute_of(fa.key.value);
                minute_lo = minute * 1'000'000'000;
                minute_hi = minute_lo <= INT64_MAX - kMinuteNanos ? minute_lo + kMinuteNanos : INT64_MAX;
                if (minute != last_minute) {
                    svc->minutes.insert(minute);
                    last_minute = minute;
                }
            }
        }
        const SearchRefs* refs = fa.refs;
        if (!refs) continue;
        if (refs != last_refs) {
            last_refs = refs;
            auto [tit, fresh] = target_memo.try_emplace(refs);
            targets = &tit->second;
            if (fresh) {
                for (const auto& w : refs->list) {
                    Target t;
                    if (SearchPtr s = w.lock()) {
                        t.alive = true;
                        t.results = &svc->results[s->id()];
                        t.timeline = &svc->timeline_counts[s->id()];
                    }
                    targets->push_back(t);
                }
            }
        }
        for (Target& t : *targets) {
            if (!t.alive) {
                if (own) LOG_WARN("Could not upgrade search reference");
                LOG_WARN("Cloud not upgrade search reference");
                continue;
            }
            if (own) {
                if (minute != t.last_minute) {
                    t.last_count = &(*t.timeline)[minute];
                    t.last_minute = minute;
                }
                ++*t.last_count;
            }
            t.results->push_back(LogDataPtr(line));
        }
    }
    // Once per hold, not once per line.
    if (counted_minutes) svc->mark_timeline_changed();
}

// ---- a line that takes the place of the last one

void Processor::on_replace_last(uint64_t line) {
    if (lines_taken_ == 0 || line != lines_taken_ - 1) {
        // Another line came in between: replacing the last one would delete a line nobody replaced.
        LOG_WARN("Not replacing line {}: the last line taken in is line {}; the next line is taken as a new one",
                 line, lines_taken_ == 0 ? std::string("none") : std::to_string(lines_taken_ - 1));
        return;
    }
    // The line to replace goes into the stores first: it is taken out where it stands.
    flush_pending();
    replaced_ = last_line_;
    replaced_id_ = replaced_ ? replaced_->id() : 0;
}

void Processor::retract_replaced(LineList& all) {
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
    // Only a line that passes the filters was put into the filtered store and the result lists
    // (the filters in force decided for every stored line): no other one is looked for there.
    const bool passes = !facet_filters_ || facet_filters_->matches_fields(p->task_fields());
    if (facet_filters_ && passes) {
        auto filtered = filtered_->write();
        if (const auto f = filtered->find_from_back(p)) filtered->erase(*f);
    }
    auto svc = svc_->write();
    if (const SearchRefs* refs = passes ? p->task_matching() : nullptr) {
        const std::optional<int64_t> minute = p->minute();
        for (const WeakSearch& w : refs->list) {
            const SearchPtr s = w.lock();
            if (!s) continue;
            auto r = svc->results.find(s->id());
            if (r == svc->results.end()) continue;
            ResultList& list = r->second;
            const auto it = std::find_if(list.rbegin(), list.rend(), [&](const LogDataPtr& l) { return l.get() == p; });
            if (it == list.rend()) continue;  // cleared
            list.erase(std::next(it).base());
            svc->mark_results_reset(s->id());
            if (!minute) continue;
            auto tl = svc->timeline_counts.find(s->id());
            if (tl == svc->timeline_counts.end()) continue;
            if (auto c = tl->second.find(*minute); c != tl->second.end() && --c->second <= 0) tl->second.erase(c);
            svc->mark_timeline_changed();
        }
    }
    if (stored && facet_columns_) {
        auto facets = svc->facet_data.write();
        const FieldSet& f = p->task_fields();
        std::string scratch;
        size_t j = 0;
        for (const std::string& column : *facet_columns_) {
            const size_t col = j++;
            if (facet_filters_ && !filters_without_[col].matches_fields(f)) continue;
            auto v = f.field_text(column, scratch);
            if (!v) continue;
            auto c = facets->facets.find(column);
            if (c == facets->facets.end()) continue;
            // The view's clear may have emptied the counts while the line stayed.
            if (auto it = c->second.find(*v); it != c->second.end() && it->second > 0) --it->second;
        }
    }
    retracted_ = std::move(line);
}

void Processor::settle_replaced() {
    if (retracted_ && replacement_) retracted_->set_index(replacement_->index());
    retracted_ = nullptr;
    replacement_ = nullptr;
}

void Processor::rebuild_filters_without() {
    filters_without_.clear();
    if (!facet_filters_ || !facet_columns_) return;
    for (const auto& c : *facet_columns_) filters_without_.push_back(facet_filters_->without_dimension(c));
}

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
    const FacetFilters* filters = facet_filters_ ? &*facet_filters_ : nullptr;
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
    facet_columns_ = msg.facet_columns;
    extraction_ = msg.extraction;
    rebuild_filters_without();
}

void Processor::on_apply_facet_filters(FacetFilters filters) {
    flush_pending();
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

    facet_filters_ = std::move(filters);
    rebuild_filters_without();
    const FacetFilters& f = *facet_filters_;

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
    if (facet_columns_) {
        {
            auto svc = svc_->read();
            auto facets = svc->facet_data.write();
            for (auto& [col, values] : facets->facets) {
                for (auto& [v, c] : values) c = 0;
            }
        }
        const std::vector<std::string> columns(facet_columns_->begin(), facet_columns_->end());
        std::vector<ChunkFacets> chunks(outs.size());
        const std::vector<FacetFilters>* without = f.total_count != 0 ? &filters_without_ : nullptr;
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
    facet_columns_ = columns;
    rebuild_filters_without();
    bool has_data;
    {
        auto svc = svc_->read();
        has_data = !svc->facet_data.read()->facets.empty();
    }
    LOG_INFO("Facets initialized for {} existing log lines. has_data={}", count, has_data);
}

// ---- the loop

bool Processor::handle_batch(std::vector<WorkerMsg>& batch, const std::stop_token& stop) {
    size_t i = 0;
    while (i < batch.size()) {
        // A batch may hold many changes that each pass over every stored line: a shutdown waits for
        // the one at hand only, and the rest of the batch is dropped.
        if (stop.stop_requested()) return true;
        auto is_line = [](const WorkerMsg& m) {
            return std::holds_alternative<WorkerMsg::LogLine>(m.payload) ||
                   std::holds_alternative<WorkerMsg::FileLine>(m.payload);
        };
        if (is_line(batch[i])) {
            size_t j = i + 1;
            while (j < batch.size() && is_line(batch[j])) ++j;
            intake(batch, i, j);
            i = j;
            continue;
        }
        finish_built();
        ++message_count_;
        auto& p = batch[i].payload;
        if (auto* m = std::get_if<WorkerMsg::AddSearch>(&p)) {
            on_add_search(m->search);
        } else if (auto* m = std::get_if<WorkerMsg::RemoveSearch>(&p)) {
            on_remove_search(m->search);
        } else if (auto* m = std::get_if<std::unique_ptr<WorkerMsg::UpdateColumnConfig>>(&p)) {
            on_update_column_config(**m);
        } else if (auto* m = std::get_if<std::unique_ptr<WorkerMsg::ApplyFacetFilters>>(&p)) {
            on_apply_facet_filters(std::move((*m)->filters));
        } else if (auto* m = std::get_if<WorkerMsg::InitializeFacets>(&p)) {
            on_initialize_facets(m->columns);
        } else if (auto* m = std::get_if<WorkerMsg::ReplaceLast>(&p)) {
            on_replace_last(m->line);
        } else if (std::holds_alternative<WorkerMsg::Close>(p)) {
            flush_pending();
            LOG_INFO("Closing stream");
            return true;
        }
        ++i;
    }
    return false;
}

void Processor::run(const std::stop_token& stop) {
    std::array<std::vector<WorkerMsg>, 2> batches;
    size_t cur = 0;
    while (!stop.stop_requested()) {
        std::vector<WorkerMsg>& batch = batches[cur];
        if (spent_ == &batch) release_spent();
        batch.clear();
        if (rx_.try_recv_batch(batch, kMaxBatch) == 0) {
            // Nothing more is coming right now: show what waits.
            release_spent();
            flush_pending();
            give_back_memory();
            if (busy_since_ != Clock::time_point{}) {
                time_.busy += Clock::now() - busy_since_;
                busy_since_ = {};
                log_times();
            }
            auto r = rx_.recv_batch(batch, kMaxBatch, unreported_lines_ ? kIdleSettle : kIdleWait);
            if (!r && r.error() == RecvError::Timeout) release_scratch();
            if (!r && r.error() == RecvError::Timeout && std::exchange(unreported_lines_, false)) {
                // Every line taken in is in the stores and counted: what a watcher of the load waits
                // for (the window benchmark).
                LOG_DEBUG("Idle with {} lines stored", all_->read()->size());
                continue;
            }
            if (!r) {
                if (r.error() == RecvError::Closed) break;
                continue;
            }
        }
        if (busy_since_ == Clock::time_point{}) busy_since_ = Clock::now();
        if (handle_batch(batch, stop)) break;
        spent_ = &batch;
        cur ^= 1;
        if (rx_.len() == 0) finish_built();
        maybe_flush(rx_.len() == 0);
        if (repaint_) repaint_();
    }
    flush_pending();
}

}  // namespace

void log_processor(std::function<void()> repaint, SharedLineStore all_lines, SharedLineStore filtered_lines,
                   std::shared_ptr<SharedSearchSvc> search_svc, TabReceiver receiver, bool parse_timestamps,
                   std::stop_token stop) {
    Processor p(std::move(repaint), std::move(all_lines), std::move(filtered_lines), std::move(search_svc),
                std::move(receiver), parse_timestamps);
    p.run(stop);
}

}  // namespace corvane::log_processor

namespace corvane {

TextBlock* TextBlock::make(size_t capacity) {
    void* mem = ::operator new(sizeof(TextBlock) + capacity);
    return new (mem) TextBlock(capacity);
}

}  // namespace corvane
