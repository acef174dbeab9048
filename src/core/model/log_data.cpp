#include "core/model/log_data.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <new>
#include <span>
#include <thread>

#include "core/runtime/cpu_relax.hpp"
#include "core/text/regex_local.hpp"

namespace corvane {

namespace {

// A reader-writer spin lock in one word. Held only for a pointer swap or a reference taken, never
// while anything else is waited for, so spinning is cheaper than sleeping.
class SpinRwLock {
public:
    void lock_shared() {
        for (int spins = 0;; ++spins) {
            uint32_t v = s_.load(std::memory_order_relaxed);
            if (!(v & kWriter) && s_.compare_exchange_weak(v, v + 1, std::memory_order_acquire)) return;
            backoff(spins);
        }
    }
    void unlock_shared() { s_.fetch_sub(1, std::memory_order_release); }
    void lock() {
        for (int spins = 0;; ++spins) {
            uint32_t v = 0;
            if (s_.compare_exchange_weak(v, kWriter, std::memory_order_acquire)) return;
            backoff(spins);
        }
    }
    void unlock() { s_.store(0, std::memory_order_release); }

private:
    static constexpr uint32_t kWriter = uint32_t(1) << 31;
    static void backoff(int spins) {
        if (spins < 64) {
            cpu_relax();
        } else {
            std::this_thread::yield();
        }
    }
    std::atomic<uint32_t> s_{0};
};

struct alignas(64) Stripe {
    SpinRwLock lock;
};

constexpr size_t kStripeBits = 10;

// Lines share 1,024 locks by address instead of carrying one each.
SpinRwLock& stripe(const void* p) {
    static Stripe* table = new Stripe[size_t(1) << kStripeBits];  // never destroyed
    auto a = reinterpret_cast<uintptr_t>(p) >> 4;
    return table[(a * 0x9E3779B97F4A7C15ull) >> (64 - kStripeBits)].lock;
}

struct SharedHold {
    explicit SharedHold(const void* p) : l(stripe(p)) { l.lock_shared(); }
    ~SharedHold() { l.unlock_shared(); }
    SpinRwLock& l;
};

struct ExclusiveHold {
    explicit ExclusiveHold(const void* p) : l(stripe(p)) { l.lock(); }
    ~ExclusiveHold() { l.unlock(); }
    SpinRwLock& l;
};

template <class T>
void add_ref_if(const T* p) {
    if (p) intrusive_add_ref(p);
}

template <class T>
void release_if(const T* p) {
    if (p) intrusive_release(p);
}

const std::vector<SearchMatch>& empty_matches() {
    static const auto* v = new std::vector<SearchMatch>();
    return *v;
}

// Raw matches of one column text beyond this many are not collected: a pathological line (an
// empty pattern on a huge line) must not exhaust memory. The view cannot show more anyway.
constexpr size_t kMaxMatchesPerColumn = 65536;

// The live search behind each entry of a list (none where it was dropped), held while in use.
struct Resolved {
    std::vector<SearchPtr> hold;
    std::vector<const Search*> live;
    explicit Resolved(const SearchRefs& refs) {
        hold.reserve(refs.list.size());
        for (const auto& w : refs.list) hold.push_back(w.lock());
        for (const auto& s : hold) live.push_back(s.get());
    }
};

std::vector<SearchMatch> compute_matches(std::string_view text, const SearchRefs& refs,
                                         std::span<const Search* const> live) {
    thread_local std::vector<log_data_detail::RawMatch> raw;
    raw.clear();
    for (size_t i = 0; i < refs.list.size() && raw.size() < kMaxMatchesPerColumn; ++i) {
        const Search* s = i < live.size() ? live[i] : nullptr;
        if (!s) continue;
        const re2::RE2& re = regex_local::clone(s->regex());
        size_t pos = 0;
        while (pos <= text.size() && raw.size() < kMaxMatchesPerColumn) {
            auto m = regex_local::find(re, text, pos);
            if (!m) break;
            raw.push_back({uint32_t(i), uint32_t(m->start), uint32_t(m->end)});
            pos = m->end > m->start ? m->end : Regex::next_char_boundary(text, m->end);
        }
    }
    std::vector<SearchMatch> out;
    if (raw.empty()) return out;
    // Matches that follow each other without overlapping (one search, or searches that hit
    // different places in order) come out of painting as they are.
    bool apart = true;
    for (size_t k = 1; apart && k < raw.size(); ++k) apart = raw[k].start >= raw[k - 1].end;
    if (apart) {
        out.reserve(raw.size());
        for (const auto& p : raw) out.push_back(SearchMatch{refs.list[p.search], p.start, p.end});
        return out;
    }
    auto painted = log_data_detail::paint_matches(raw);
    out.reserve(painted.size());
    for (const auto& p : painted) out.push_back(SearchMatch{refs.list[p.search], p.start, p.end});
    return out;
}

size_t cut_at_char_boundary(std::string_view s, size_t n) {
    if (n >= s.size()) return s.size();
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

}  // namespace

// ---------------------------------------------------------------------------------- shared parts

std::string json_value_text(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return v.get<bool>() ? "true" : "false";
        case Json::value_t::string: return v.get_ref<const std::string&>();
        default: return to_json_text(v);
    }
}

FieldsRef FieldSet::make(Json value) { return FieldsRef(new FieldSet(std::move(value))); }

const FieldsRef& FieldSet::empty() {
    static const auto* e = new FieldsRef(make(Json::object()));
    return *e;
}

std::optional<std::string> FieldSet::field_as_string(std::string_view name) const {
    if (!value_.is_object()) return std::nullopt;
    auto it = value_.find(name);
    if (it == value_.end()) return std::nullopt;
    return json_value_text(*it);
}

std::optional<std::string_view> FieldSet::field_text(std::string_view name, std::string& scratch) const {
    if (!value_.is_object()) return std::nullopt;
    auto it = value_.find(name);
    if (it == value_.end()) return std::nullopt;
    if (it->is_string()) return std::string_view(it->get_ref<const std::string&>());
    scratch = json_value_text(*it);
    return std::string_view(scratch);
}

const SearchRefsPtr& SearchRefs::empty() {
    static const auto* e = new SearchRefsPtr(new SearchRefs());
    return *e;
}

const std::vector<SearchMatch>* MatchCache::find(std::string_view key) const {
    if (key == kDefaultContentCol) return has_content ? &content : nullptr;
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const auto& e, std::string_view k) { return e.first < k; });
    if (it == entries.end() || it->first != key) return nullptr;
    return &it->second;
}

const std::vector<SearchMatch>* MatchCache::put(std::string_view key, std::vector<SearchMatch> list) {
    if (key == kDefaultContentCol) {
        has_content = true;
        content = std::move(list);
        return &content;
    }
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const auto& e, std::string_view k) { return e.first < k; });
    if (it != entries.end() && it->first == key) {
        it->second = std::move(list);
    } else {
        it = entries.emplace(it, std::string(key), std::move(list));
    }
    return &it->second;
}

MatchList::MatchList() : list_(&empty_matches()) {}

// --------------------------------------------------------------------------------------- the line

struct alignas(16) LogData::Aux {
    std::atomic<const FieldSet*> fields{nullptr};      // one reference
    std::atomic<const SearchRefs*> matching{nullptr};  // one reference, or none
    std::atomic<const MatchCache*> matches{nullptr};   // one reference, or absent
    std::array<std::atomic<const AnsiList*>, 2> ansi{nullptr, nullptr};

    ~Aux() {
        release_if(fields.load(std::memory_order_relaxed));
        release_if(matching.load(std::memory_order_relaxed));
        release_if(matches.load(std::memory_order_relaxed));
        for (auto& a : ansi) release_if(a.load(std::memory_order_relaxed));
    }
};

LogDataPtr LogData::create(const Init& init) {
    const size_t raw_n = cut_at_char_boundary(init.raw, kMaxLineBytes);
    std::optional<std::string_view> stripped = init.stripped;
    if (stripped && *stripped == init.raw.substr(0, raw_n)) stripped.reset();
    const size_t content_n = stripped ? cut_at_char_boundary(*stripped, kMaxLineBytes) : 0;

    const bool long_raw = raw_n >= kLongText;
    const bool wide = init.own_timestamp && init.wide_timestamp;
    constexpr size_t kWideBytes = sizeof(int64_t) + sizeof(uint32_t);
    size_t bytes = sizeof(LogData) + (long_raw ? sizeof(uint32_t) : 0) + raw_n +
                   (stripped ? sizeof(uint32_t) + content_n : 0) + (wide ? kWideBytes : 0);
    void* mem = ::operator new(bytes);
    auto* d = new (mem) LogData();
    d->id_len_ = (init.id & kIdMask) | (wide ? kWideTime : 0) | (uint64_t(long_raw ? kLongText : uint32_t(raw_n)) << 48);
    uintptr_t flags = 0;
    if (init.sort_timestamp) {
        flags |= kHasKey;
        d->key_ = *init.sort_timestamp;
        if (init.own_timestamp) flags |= kHasTimestamp;
    }
    if (stripped) flags |= kHasAnsi;
    char* t = d->area();
    if (long_raw) {
        const auto rn = uint32_t(raw_n);
        std::memcpy(t, &rn, sizeof rn);
        t += sizeof rn;
    }
    std::memcpy(t, init.raw.data(), raw_n);
    if (stripped) {
        const auto cn = uint32_t(content_n);
        std::memcpy(t + raw_n, &cn, sizeof cn);
        std::memcpy(t + raw_n + sizeof cn, stripped->data(), content_n);
    }
    if (wide) {
        char* w = t + raw_n + (stripped ? sizeof(uint32_t) + content_n : 0);
        std::memcpy(w, &init.wide_timestamp->seconds, sizeof(int64_t));
        std::memcpy(w + sizeof(int64_t), &init.wide_timestamp->nanos, sizeof(uint32_t));
    }
    const FieldSet* f = init.adopt_fields;
    if (!f) f = (init.fields ? init.fields : FieldSet::empty()).detach_copy();
    d->word_.store(reinterpret_cast<uintptr_t>(f) | flags, std::memory_order_relaxed);
    return LogDataPtr(d);
}

LogDataPtr LogData::from_text(uint64_t id, std::string_view raw, FieldsRef fields, std::optional<Timestamp> timestamp) {
    std::optional<std::string> stripped;
    if (raw.find("\x1b[") != std::string_view::npos) stripped = ansi_parser::strip_ansi(raw);
    Init init;
    init.id = id;
    init.raw = raw;
    if (stripped) init.stripped = std::string_view(*stripped);
    if (timestamp) {
        init.sort_timestamp = to_nanos(*timestamp);
        init.own_timestamp = true;
    }
    init.fields = std::move(fields);
    return create(init);
}

LogData::~LogData() {
    uintptr_t w = word_.load(std::memory_order_relaxed);
    if (Aux* a = aux_or_null(w)) {
        delete a;
    } else {
        release_if(fields_of(w));
    }
}

void LogData::destroy(LogData* p) {
    p->~LogData();
    ::operator delete(p);
}

std::string_view LogData::raw_content() const {
    if (!long_text()) return {area(), size_t(id_len_ >> 48)};
    uint32_t rn = 0;
    std::memcpy(&rn, area(), sizeof rn);
    return {area() + sizeof rn, rn};
}

std::string_view LogData::content() const {
    if (!has_ansi()) return raw_content();
    const std::string_view raw = raw_content();
    const char* after = raw.data() + raw.size();
    uint32_t cn = 0;
    std::memcpy(&cn, after, sizeof cn);
    return {after + sizeof cn, cn};
}

const char* LogData::texts_end() const {
    const std::string_view c = content();
    return c.data() + c.size();
}

std::optional<WideTime> LogData::own_time() const {
    if (!(flags() & kHasTimestamp)) return std::nullopt;
    if (!wide()) return WideTime::of(from_nanos(key_));
    WideTime t;
    const char* w = texts_end();
    std::memcpy(&t.seconds, w, sizeof(int64_t));
    std::memcpy(&t.nanos, w + sizeof(int64_t), sizeof(uint32_t));
    return t;
}

size_t LogData::allocation_bytes() const {
    size_t n = sizeof(LogData) + raw_content().size() + (long_text() ? sizeof(uint32_t) : 0);
    if (has_ansi()) n += sizeof(uint32_t) + content().size();
    if (wide()) n += sizeof(int64_t) + sizeof(uint32_t);
    return n;
}

LogData::Aux* LogData::ensure_aux_locked(Aux*& spare) const {
    uintptr_t w = word_.load(std::memory_order_relaxed);
    if (Aux* a = aux_or_null(w)) return a;
    Aux* a = std::exchange(spare, nullptr);
    a->fields.store(fields_of(w), std::memory_order_relaxed);  // the reference moves
    word_.store(reinterpret_cast<uintptr_t>(a) | kTagAux | (w & kFlagBits), std::memory_order_release);
    return a;
}

LogData::Aux* LogData::ensure_aux() const {
    if (Aux* a = aux_or_null(word_.load(std::memory_order_acquire))) return a;
    Aux* spare = new Aux();  // made before the lock: nothing allocates under a stripe lock
    Aux* a;
    {
        ExclusiveHold h(this);
        a = ensure_aux_locked(spare);
    }
    delete spare;
    return a;
}

// ---- custom fields

const FieldSet& LogData::task_fields() const {
    uintptr_t w = word_.load(std::memory_order_acquire);
    if (Aux* a = aux_or_null(w)) return *a->fields.load(std::memory_order_acquire);
    return *fields_of(w);
}

FieldsRef LogData::custom_fields() const {
    const FieldSet* f;
    {
        SharedHold h(this);
        uintptr_t w = word_.load(std::memory_order_acquire);
        Aux* a = aux_or_null(w);
        f = a ? a->fields.load(std::memory_order_acquire) : fields_of(w);
        intrusive_add_ref(f);
    }
    return FieldsRef::adopt(f);
}

void LogData::set_custom_field(std::string name, Json value) {
    std::vector<std::pair<std::string, Json>> one;
    one.emplace_back(std::move(name), std::move(value));
    set_custom_fields(std::move(one));
}

void LogData::set_custom_fields(std::vector<std::pair<std::string, Json>> fields) {
    const FieldSet& cur = task_fields();
    if (!cur.is_object() || fields.empty()) return;
    Json copy = cur.value();
    for (auto& [k, v] : fields) copy[k] = std::move(v);
    const FieldSet* nf = FieldSet::make(std::move(copy)).detach();
    const FieldSet* old;
    {
        ExclusiveHold h(this);
        uintptr_t w = word_.load(std::memory_order_relaxed);
        if (Aux* a = aux_or_null(w)) {
            old = a->fields.exchange(nf, std::memory_order_acq_rel);
        } else {
            old = fields_of(w);
            word_.store(reinterpret_cast<uintptr_t>(nf) | (w & kFlagBits), std::memory_order_release);
        }
    }
    intrusive_release(old);
}

std::optional<std::string> LogData::custom_field_as_string(std::string_view name) const {
    return custom_fields()->field_as_string(name);
}

// ---- matching searches

const SearchRefs* LogData::task_matching() const {
    Aux* a = aux_or_null(word_.load(std::memory_order_acquire));
    return a ? a->matching.load(std::memory_order_acquire) : nullptr;
}

SearchRefsPtr LogData::matching_searches() const {
    const SearchRefs* r = nullptr;
    {
        SharedHold h(this);
        if (Aux* a = aux_or_null(word_.load(std::memory_order_acquire))) {
            r = a->matching.load(std::memory_order_acquire);
            add_ref_if(r);
        }
    }
    return r ? SearchRefsPtr::adopt(r) : SearchRefs::empty();
}

void LogData::set_matching_searches(SearchRefsPtr refs) {
    if (refs && refs->list.empty()) refs.reset();
    if (!refs && !aux_or_null(word_.load(std::memory_order_acquire))) return;
    Aux* a = ensure_aux();
    const SearchRefs* old;
    {
        ExclusiveHold h(this);
        old = a->matching.exchange(refs.detach(), std::memory_order_acq_rel);
    }
    release_if(old);
}

void LogData::init_matches(SearchRefsPtr refs, IntrusivePtr<const MatchCache> cache) {
    if (refs && refs->list.empty()) refs.reset();
    if (!refs) return;
    Aux* a = ensure_aux();
    release_if(a->matching.exchange(refs.detach(), std::memory_order_acq_rel));
    release_if(a->matches.exchange(cache.detach(), std::memory_order_acq_rel));
}

// ---- caches

void LogData::reset_search_matches() {
    Aux* a = aux_or_null(word_.load(std::memory_order_acquire));
    if (!a) return;
    const MatchCache* old;
    {
        ExclusiveHold h(this);
        old = a->matches.exchange(nullptr, std::memory_order_acq_rel);
    }
    release_if(old);
}

IntrusivePtr<const MatchCache> LogData::build_all_matches(const FieldSet& fields, const SearchRefsPtr& refs) const {
    if (!refs) return build_all_matches(fields, refs, {});
    Resolved r(*refs);
    return build_all_matches(fields, refs, r.live);
}

IntrusivePtr<const MatchCache> LogData::build_all_matches(const FieldSet& fields, const SearchRefsPtr& refs,
                                                          std::span<const Search* const> live) const {
    auto* c = new MatchCache();
    c->fields_id = &fields;
    c->refs_id = refs.get();
    c->complete = true;
    if (refs && !refs->list.empty()) {
        auto content_list = compute_matches(content(), *refs, live);
        if (!content_list.empty()) {
            c->has_content = true;
            c->content = std::move(content_list);
        }
        if (fields.is_object()) {
            for (const auto& [k, v] : fields.value().items()) {
                if (k == kDefaultContentCol) continue;  // the content's key wins
                auto list = compute_matches(json_value_text(v), *refs, live);
                if (!list.empty()) c->entries.emplace_back(k, std::move(list));
            }
        }
        std::sort(c->entries.begin(), c->entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    return IntrusivePtr<const MatchCache>(c);
}

void LogData::store_cache_entry(std::string key, std::vector<SearchMatch> list, const FieldsRef& fields,
                                const SearchRefsPtr& refs, IntrusivePtr<const MatchCache>& owner,
                                const std::vector<SearchMatch>*& out) const {
    Aux* a = aux_or_null(word_.load(std::memory_order_acquire));
    for (int attempt = 0; a && attempt < 4; ++attempt) {
        const MatchCache* cur = nullptr;
        bool same_state;
        {
            SharedHold h(this);
            same_state = a->fields.load(std::memory_order_acquire) == fields.get() &&
                         a->matching.load(std::memory_order_acquire) == refs.get();
            cur = a->matches.load(std::memory_order_acquire);
            add_ref_if(cur);
        }
        IntrusivePtr<const MatchCache> cur_ref = cur ? IntrusivePtr<const MatchCache>::adopt(cur) : nullptr;
        if (!same_state) break;  // the task changed the line meanwhile: hand the list out uncached

        auto* c = new MatchCache();
        c->fields_id = fields.get();
        c->refs_id = refs.get();
        if (cur && cur->fields_id == fields.get() && cur->refs_id == refs.get()) {
            c->has_content = cur->has_content;
            c->content = cur->content;
            c->entries = cur->entries;
            c->complete = cur->complete;
        }
        const std::vector<SearchMatch>* stored = c->put(key, list);
        IntrusivePtr<const MatchCache> fresh(c);
        bool installed = false;
        {
            ExclusiveHold h(this);
            if (a->matches.load(std::memory_order_relaxed) == cur &&
                a->fields.load(std::memory_order_relaxed) == fields.get() &&
                a->matching.load(std::memory_order_relaxed) == refs.get()) {
                intrusive_add_ref(c);  // the line's own reference
                a->matches.store(c, std::memory_order_release);
                installed = true;
            }
        }
        if (installed) {
            release_if(cur);  // the reference the line held
            owner = std::move(fresh);
            out = stored;
            return;
        }
    }
    auto* c = new MatchCache();
    out = c->put(key, std::move(list));
    owner = IntrusivePtr<const MatchCache>(c);
}

std::optional<MatchList> LogData::extract_search_matches(std::optional<std::string_view> column,
                                                         bool fall_back_to_content) const {
    const FieldSet* f;
    const SearchRefs* r = nullptr;
    const MatchCache* c = nullptr;
    {
        SharedHold h(this);
        uintptr_t w = word_.load(std::memory_order_acquire);
        Aux* a = aux_or_null(w);
        f = a ? a->fields.load(std::memory_order_acquire) : fields_of(w);
        intrusive_add_ref(f);
        if (a) {
            r = a->matching.load(std::memory_order_acquire);
            add_ref_if(r);
            c = a->matches.load(std::memory_order_acquire);
            add_ref_if(c);
        }
    }
    FieldsRef fields = FieldsRef::adopt(f);
    SearchRefsPtr refs = r ? SearchRefsPtr::adopt(r) : nullptr;
    IntrusivePtr<const MatchCache> cache = c ? IntrusivePtr<const MatchCache>::adopt(c) : nullptr;

    std::string column_text;
    std::string_view text = content();
    std::string key(kDefaultContentCol);
    if (column) {
        auto t = fields->field_as_string(*column);
        if (t) {
            column_text = std::move(*t);
            text = column_text;
            key = std::string(*column);
        } else if (!fall_back_to_content) {
            return std::nullopt;
        }
    }
    if (!refs) return MatchList();  // no matching search: nothing to find, nothing to keep
    if (cache && cache->fields_id == f && cache->refs_id == r) {
        if (const auto* l = cache->find(key)) return MatchList(cache, l);
        if (cache->complete) return MatchList();
    }
    Resolved resolved(*refs);
    auto list = compute_matches(text, *refs, resolved.live);
    IntrusivePtr<const MatchCache> owner;
    const std::vector<SearchMatch>* out = nullptr;
    store_cache_entry(std::move(key), std::move(list), fields, refs, owner, out);
    return MatchList(std::move(owner), out);
}

void LogData::extract_all_search_matches() const { refresh_search_matches({}, false); }

void LogData::refresh_search_matches(std::span<const Search* const> live, bool resolved) const {
    Aux* a = aux_or_null(word_.load(std::memory_order_acquire));
    if (!a) return;
    const FieldSet* f;
    const SearchRefs* r;
    {
        SharedHold h(this);
        f = a->fields.load(std::memory_order_acquire);
        intrusive_add_ref(f);
        r = a->matching.load(std::memory_order_acquire);
        add_ref_if(r);
    }
    FieldsRef fields = FieldsRef::adopt(f);
    SearchRefsPtr refs = r ? SearchRefsPtr::adopt(r) : nullptr;
    if (!refs) return;
    const MatchCache* built =
        (resolved ? build_all_matches(*fields, refs, live) : build_all_matches(*fields, refs)).detach();
    const MatchCache* old = built;
    {
        ExclusiveHold h(this);
        if (a->fields.load(std::memory_order_relaxed) == f && a->matching.load(std::memory_order_relaxed) == r) {
            old = a->matches.exchange(built, std::memory_order_acq_rel);
        }
    }
    release_if(old);
}

AnsiSegments LogData::get_ansi_segments(bool is_dark) const {
    if (!has_ansi()) {
        // Plain text is one plain run; nothing worth keeping per line.
        return AnsiSegments(
            IntrusivePtr<const AnsiList>(new AnsiList(ansi_parser::parse_ansi_themed(raw_content(), is_dark))));
    }
    const size_t slot = is_dark ? 1 : 0;
    const AnsiList* c = nullptr;
    {
        SharedHold h(this);
        if (Aux* a = aux_or_null(word_.load(std::memory_order_acquire))) {
            c = a->ansi[slot].load(std::memory_order_acquire);
            add_ref_if(c);
        }
    }
    if (c) return AnsiSegments(IntrusivePtr<const AnsiList>::adopt(c));
    // Parsed while no lock is held.
    IntrusivePtr<const AnsiList> list(new AnsiList(ansi_parser::parse_ansi_themed(raw_content(), is_dark)));
    Aux* a = ensure_aux();
    intrusive_add_ref(list.get());  // the line's own reference
    const AnsiList* old;
    {
        ExclusiveHold h(this);
        old = a->ansi[slot].exchange(list.get(), std::memory_order_acq_rel);
    }
    release_if(old);
    return AnsiSegments(std::move(list));
}

// ------------------------------------------------------------------------------------ painting

namespace log_data_detail {

std::vector<RawMatch> paint_matches_naive(const std::vector<RawMatch>& raw) {
    std::vector<RawMatch> cur;
    for (const RawMatch& m : raw) {
        std::vector<RawMatch> next;
        next.reserve(cur.size() + 2);
        for (const RawMatch& p : cur) {
            if (p.end <= m.start || p.start >= m.end) {
                next.push_back(p);
                continue;
            }
            if (p.start < m.start) next.push_back({p.search, p.start, m.start});
            if (p.end > m.end) next.push_back({p.search, m.end, p.end});
        }
        next.push_back(m);
        cur = std::move(next);
    }
    if (cur.size() >= 2) {
        std::stable_sort(cur.begin(), cur.end(),
                         [](const RawMatch& a, const RawMatch& b) { return a.start < b.start; });
    }
    return cur;
}

std::vector<RawMatch> paint_matches(const std::vector<RawMatch>& raw) {
    if (raw.size() <= 32) return paint_matches_naive(raw);
    // The painted list is always ordered by the raw match each piece came from, and the pieces of
    // one raw match by start; so sorting by (start, origin) gives the stable sort by start. Non-empty
    // pieces never overlap; they are kept by start, empty ones by (position, origin).
    struct Piece {
        uint32_t end;
        uint32_t origin;
    };
    std::map<uint32_t, Piece> solid;
    std::map<std::pair<uint32_t, uint32_t>, bool> empty;
    std::vector<std::pair<uint32_t, Piece>> add;
    for (uint32_t k = 0; k < raw.size(); ++k) {
        const uint32_t s = raw[k].start;
        const uint32_t e = raw[k].end;
        add.clear();
        auto it = solid.lower_bound(s);
        if (it != solid.begin()) {
            auto prev = std::prev(it);
            if (prev->second.end > s) it = prev;
        }
        if (s < e) {
            while (it != solid.end() && it->first < e) {
                const uint32_t ps = it->first;
                const Piece p = it->second;
                it = solid.erase(it);
                if (ps < s) add.push_back({ps, Piece{s, p.origin}});
                if (p.end > e) add.push_back({e, Piece{p.end, p.origin}});
            }
            empty.erase(empty.upper_bound({s, UINT32_MAX}), empty.lower_bound({e, 0}));
            for (const auto& [st, p] : add) solid.emplace(st, p);
            solid.emplace(s, Piece{e, k});
        } else {
            if (it != solid.end() && it->first < s && it->second.end > s) {
                const uint32_t ps = it->first;
                const Piece p = it->second;
                solid.erase(it);
                solid.emplace(ps, Piece{s, p.origin});
                solid.emplace(s, Piece{p.end, p.origin});
            }
            empty.emplace(std::pair{s, k}, true);
        }
    }
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> all;  // start, origin, end
    all.reserve(solid.size() + empty.size());
    for (const auto& [st, p] : solid) all.emplace_back(st, p.origin, p.end);
    for (const auto& [key, unused] : empty) all.emplace_back(key.first, key.second, key.first);
    std::sort(all.begin(), all.end());
    std::vector<RawMatch> out;
    out.reserve(all.size());
    for (const auto& [st, origin, en] : all) out.push_back({raw[origin].search, st, en});
    return out;
}

}  // namespace log_data_detail

}  // namespace corvane
