/*
 * Builds and reads a tab's line records: one allocation per line holding its raw text, its
 * ANSI-stripped content and a wide timestamp after the fixed part, in the arena or on the heap.
 * Each line's mutable state (its fields and the searches it matches) sits behind one word of
 * pointer plus flag bits, swapped and referenced under striped spin locks. Field records of
 * extracted values (FieldSet) pack slots pointing into the line's content or into texts of their
 * own, with shapes shared through ShapeMemo and ShapeCache. Search matches are worked out on each
 * call, and overlapping ones are painted so that a later search covers an earlier one.
 */
#include "core/model/log_data.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <new>
#include <span>
#include <thread>

#include "core/runtime/sync/cpu_relax.hpp"
#include "core/text/regex_local.hpp"

namespace corvane {

namespace {

// A reader-writer spin lock in one word. Held only for a pointer swap or a reference taken, never
// while anything else is waited for, so spinning is cheaper than sleeping.
class SpinRwLock {
public:
    // A reader adds one to the count only while the writer bit is clear; a failed compare-and-swap
    // retries after a backoff.
    void lock_shared() {
        for (int spins = 0;; ++spins) {
            uint32_t v = s_.load(std::memory_order_relaxed);
            if (!(v & kWriter) && s_.compare_exchange_weak(v, v + 1, std::memory_order_acquire)) return;
            backoff(spins);
        }
    }
    void unlock_shared() { s_.fetch_sub(1, std::memory_order_release); }
    // A writer swaps 0 for the writer bit only, so it gets in once no reader and no writer holds
    // the word.
    void lock() {
        for (int spins = 0;; ++spins) {
            uint32_t v = 0;
            if (s_.compare_exchange_weak(v, kWriter, std::memory_order_acquire)) return;
            backoff(spins);
        }
    }
    // Storing 0 is enough: while the writer bit is set, readers never add to the count.
    void unlock() { s_.store(0, std::memory_order_release); }

private:
    static constexpr uint32_t kWriter = uint32_t(1) << 31;
    // The first 64 spins use a CPU pause; after that the thread yields its time slice.
    static void backoff(int spins) {
        if (spins < 64) {
            cpu_relax();
        } else {
            std::this_thread::yield();
        }
    }
    std::atomic<uint32_t> s_{0};
};

// Each lock fills a cache line of its own, so threads spinning on different stripes do not share a
// line.
struct alignas(64) Stripe {
    SpinRwLock lock;
};

constexpr size_t kStripeBits = 10;

// Lines share 1,024 locks instead of carrying one each, by the page they lie in: a thread that
// goes through neighbouring lines (a new search over a stretch of the store) keeps taking the same
// few locks, which stay in its cache.
SpinRwLock& stripe(const void* p) {
    static Stripe* table = new Stripe[size_t(1) << kStripeBits];  // never destroyed
    // Dropping the low 12 bits puts every address of one 4096-byte page on the same lock; the
    // multiply spreads pages, and the top kStripeBits bits pick one of 1,024 stripes.
    auto a = reinterpret_cast<uintptr_t>(p) >> 12;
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

// Raw matches of one column text beyond this many are not collected: a pathological line (an
// empty pattern on a huge line) must not exhaust memory. The view cannot show more anyway.
constexpr size_t kMaxMatchesPerColumn = 65536;

// The live search behind each entry of a list (none where it was dropped), held while in use.
struct Resolved {
    // Locks every weak entry once: hold keeps the searches alive while live is read, and a dropped
    // search gives a null there.
    std::vector<SearchPtr> hold;
    std::vector<const Search*> live;
    explicit Resolved(const SearchRefs& refs) {
        hold.reserve(refs.list.size());
        for (const auto& w : refs.list) hold.push_back(w.lock());
        for (const auto& s : hold) live.push_back(s.get());
    }
};

// Runs every live search over the text and records (search index, start, end); the thread_local
// buffer keeps its capacity from call to call. The output names each match's search by its entry
// in refs.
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
            // After an empty match the search moves on to the next character boundary, so an empty
            // pattern still advances; pos may equal text.size() so an empty match at the end is
            // found.
            pos = m->end > m->start ? m->end : Regex::next_char_boundary(text, m->end);
        }
    }
    std::vector<SearchMatch> out;
    if (raw.empty()) return out;
    // Matches that follow each other without overlapping (one search, or searches that hit
    // different places in order) come out of painting as they are.
    bool apart = true;
    // True when each raw match starts at or after the previous one's end, so none overlaps and the
    // order by start already holds.
    for (size_t k = 1; apart && k < raw.size(); ++k) apart = raw[k].start >= raw[k - 1].end;
    if (apart) {
        out.reserve(raw.size());
        for (const auto& p : raw) out.push_back(SearchMatch{refs.list[p.search], p.start, p.end});
        return out;
    }
    // Otherwise later raw matches cover earlier ones where they overlap.
    auto painted = log_data_detail::paint_matches(raw);
    out.reserve(painted.size());
    for (const auto& p : painted) out.push_back(SearchMatch{refs.list[p.search], p.start, p.end});
    return out;
}

// Steps back over UTF-8 continuation bytes (10xxxxxx) so a cut never splits a character. Example:
// "é" is C3 A9; a cut at 1 lands on A9 and moves back to 0.
size_t cut_at_char_boundary(std::string_view s, size_t n) {
    if (n >= s.size()) return s.size();
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

}  // namespace

// ---------------------------------------------------------------------------------- shared parts

std::string json_value_text(const Json& v) {
    // Strings come out without quotes, null and booleans as their words, and anything else as its
    // JSON text.
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return v.get<bool>() ? "true" : "false";
        case Json::value_t::string: return v.get_ref<const std::string&>();
        default: return to_json_text(v);
    }
}

// A linear search; the first equal name wins.
std::optional<uint32_t> ColumnNames::find(std::string_view name) const {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == name) return uint32_t(i);
    }
    return std::nullopt;
}

// One entry per text, in order: a text found in content becomes a slice of it; otherwise it is
// appended to own and referenced there; one that fits neither 32-bit range stays Absent. Example:
// content "user=bob", texts {"bob", "x"} give Slice(5, 3), Text(0, 1), own "x".
void find_values(std::string_view content, std::span<const std::string> texts, std::vector<ExtractedValue>& out,
                 std::string& own) {
    out.clear();
    for (const std::string& t : texts) {
        const size_t at = content.find(t);
        if (at != std::string_view::npos && at <= UINT32_MAX) {
            out.push_back({ExtractedValue::Slice, uint32_t(at), uint32_t(t.size())});
        } else if (own.size() + t.size() <= UINT32_MAX) {
            out.push_back({ExtractedValue::Text, uint32_t(own.size()), uint32_t(t.size())});
            own += t;
        } else {
            out.push_back({});
        }
    }
}

FieldsRef FieldSet::make(Json value) { return FieldsRef(new FieldSet(std::move(value))); }

FieldSet::FieldSet(ExtractedTag, const FieldShape* shape, uint16_t count, uint8_t flags)
    : count_(count), kind_(kExtracted), flags_(flags), shape_(shape) {}

// A plain set owns a Json; an extracted record owns one reference on its shape instead.
FieldSet::~FieldSet() {
    if (kind_ == kPlain) {
        value_.~Json();
    } else {
        shape_->release_refs(1);
    }
}

// The record's size is read before the destructor runs, as it comes from the slots; kInArena tells
// whether the memory goes back to the arena or the heap.
void FieldSet::destroy(const FieldSet* f) {
    auto* p = const_cast<FieldSet*>(f);
    if (p->kind_ == kPlain) {
        delete p;
        return;
    }
    const size_t bytes = p->record_bytes();
    const bool in_arena = (p->flags_ & kInArena) != 0;
    p->~FieldSet();
    if (in_arena) {
        LineArena::release(p, bytes);
    } else {
        ::operator delete(p);
    }
}

// An extracted record searches the plain set it came with, held by its shape.
const FieldSet& FieldSet::searched() const { return kind_ == kPlain ? *this : *shape_->came_with; }

bool FieldSet::same_as(const FieldSet& o) const {
    if (this == &o) return true;
    // Extracted records are equal only when they are the same object.
    if (kind_ != kPlain || o.kind_ != kPlain) return false;
    return value_ == o.value_;
}

const FieldsRef& FieldSet::empty() {
    // Created once and never destroyed, so the reference stays valid to the end of the program.
    static const auto* e = new FieldsRef(make(Json::object()));
    return *e;
}

// Wide slots are two 32-bit words, narrow ones two 16-bit words; the top bit of start marks a text
// of the record's own, and an all-ones length marks an absent value. Example: narrow start 0x8005,
// length 3 is an own text at 5 of length 3.
FieldSet::Slot FieldSet::slot(uint32_t i) const {
    Slot out;
    if (flags_ & kWide) {
        uint32_t start, len;
        std::memcpy(&start, slots() + size_t(i) * 8, 4);
        std::memcpy(&len, slots() + size_t(i) * 8 + 4, 4);
        if (len == UINT32_MAX) return out;
        out = {true, (start & 0x80000000u) != 0, start & 0x7FFFFFFFu, len};
    } else {
        uint16_t start, len;
        std::memcpy(&start, slots() + size_t(i) * 4, 2);
        std::memcpy(&len, slots() + size_t(i) * 4 + 2, 2);
        if (len == UINT16_MAX) return out;
        out = {true, (start & 0x8000u) != 0, uint32_t(start & 0x7FFFu), len};
    }
    return out;
}

// Recomputes what make_extracted allocated: header, slots and own texts rounded up to 16 bytes.
// Own texts are packed from 0, so the furthest end is their total; with 3 narrow slots and 5 text
// bytes that is header + 12 + 5, rounded up.
size_t FieldSet::record_bytes() const {
    if (kind_ == kPlain) return 0;
    const size_t slot_bytes = (flags_ & kWide) ? 8 : 4;
    // The texts of the record's own end where the last of them ends.
    size_t texts = 0;
    for (uint32_t i = 0; i < count_; ++i) {
        const Slot s = slot(i);
        if (s.present && s.own) texts = std::max(texts, size_t(s.start) + s.length);
    }
    return (kRecordHeader + count_ * slot_bytes + texts + 15) & ~size_t(15);
}

// A slice past the end of the content gives an empty text, not none, so the field still counts as
// present.
std::optional<std::string_view> FieldSet::slot_text(uint32_t i, std::string_view content) const {
    const Slot s = slot(i);
    if (!s.present) return std::nullopt;
    if (s.own) return std::string_view(tail() + s.start, s.length);
    // A record read with another line's content must not read past it.
    if (size_t(s.start) + s.length > content.size()) return std::string_view();
    return content.substr(s.start, s.length);
}

// An extracted record answers from its slots first and else from value().
bool FieldSet::has_field(std::string_view name) const {
    if (kind_ == kExtracted) {
        if (auto i = shape_->names->find(name); i && slot(*i).present) return true;
    }
    const Json& v = value();
    return v.is_object() && v.contains(name);
}

std::optional<std::string> FieldSet::field_as_string(std::string_view name, std::string_view content) const {
    std::string scratch;
    auto t = field_text(name, content, scratch);
    if (!t) return std::nullopt;
    return std::string(*t);
}

// Extracted slots win; else an object member: a string is returned as a view of the Json, and any
// other value is written into scratch, which the caller must keep while the view is used.
std::optional<std::string_view> FieldSet::field_text(std::string_view name, std::string_view content,
                                                     std::string& scratch) const {
    if (kind_ == kExtracted) {
        if (auto i = shape_->names->find(name)) {
            if (auto t = slot_text(*i, content)) return t;
        }
    }
    const Json& value = this->value();
    if (!value.is_object()) return std::nullopt;
    auto it = value.find(name);
    if (it == value.end()) return std::nullopt;
    if (it->is_string()) return std::string_view(it->get_ref<const std::string&>());
    scratch = json_value_text(*it);
    return std::string_view(scratch);
}

// Gives none when no value is present, base is no object, the names together exceed the 16-bit
// count, or the own texts pass 2 GiB. A base that is itself extracted supplies, through earlier,
// the values this extraction does not give.
FieldsRef FieldSet::make_extracted(const FieldSet& base, const ColumnNamesRef& names,
                                   std::span<const ExtractedValue> values, std::string_view content,
                                   std::string_view texts, ShapeMemo* shapes, LineArena* arena) {
    const bool any = std::any_of(values.begin(), values.end(),
                                 [](const ExtractedValue& v) { return v.kind != ExtractedValue::Absent; });
    if (!any || !base.is_object()) return FieldsRef();
    const ColumnNames* earlier = base.kind_ == kExtracted ? base.shape_->names.get() : nullptr;
    if (names->list.size() + (earlier ? earlier->list.size() : 0) > UINT16_MAX) return FieldsRef();
    const FieldSet& came_with = base.searched();
    ShapeMemo none(nullptr);
    // Without a memo, a ShapeMemo with no cache builds the shape through a ShapeCache of its own
    // for this call only.
    FieldShapeRef shape = (shapes != nullptr ? *shapes : none).get(came_with, names, earlier);
    const std::vector<std::string>& all = shape->names->list;

    // Where each value comes from: this extraction (content or `texts`) or the earlier record.
    struct Source {
        enum { None, Content, Texts, Earlier } from = None;
        uint32_t start = 0;
        uint32_t length = 0;
    };
    thread_local std::vector<Source> sources;
    sources.assign(all.size(), Source{});
    size_t own_bytes = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        Source& src = sources[i];
        // values match the first names of the merged list, which starts with names' own list;
        // later names come only from earlier.
        const ExtractedValue* v = i < values.size() ? &values[i] : nullptr;
        // A slice that does not fit in this content is not taken, and the earlier value is used
        // where there is one.
        if (v && v->kind == ExtractedValue::Slice && size_t(v->start) + v->length <= content.size()) {
            src = {Source::Content, v->start, v->length};
        } else if (v && v->kind == ExtractedValue::Text) {
            src = {Source::Texts, v->start, v->length};
            own_bytes += v->length;
        } else if (earlier) {
            if (auto j = earlier->find(all[i])) {
                // The earlier record's value: a text of its own is copied, a slice stays one.
                const Slot e = base.slot(*j);
                if (e.present && e.own) {
                    src = {Source::Earlier, e.start, e.length};
                    own_bytes += e.length;
                } else if (e.present) {
                    src = {Source::Content, e.start, e.length};
                }
            }
        }
    }
    // Slots of 4 bytes while every position and length fits 15 and 16 bits.
    bool wide = own_bytes > 0x7FFF;
    for (const Source& src : sources) {
        if (src.from == Source::Content && (size_t(src.start) > 0x7FFF || src.length >= 0xFFFF)) wide = true;
        if (src.length >= 0xFFFF) wide = true;
    }
    // A record holds at most 2 GiB of texts of its own: beyond, values are dropped.
    if (own_bytes > 0x7FFFFFFFu) return FieldsRef();
    const size_t slot = wide ? 8 : 4;
    const size_t bytes = (kRecordHeader + all.size() * slot + own_bytes + 15) & ~size_t(15);
    void* mem = nullptr;
    uint8_t flags = wide ? kWide : 0;
    // The arena may return none (too large, no memory), and the heap serves then; kInArena records
    // where the memory came from for destroy.
    if (arena != nullptr) {
        mem = arena->allocate(bytes);
        // The arena of a tab's records hands out multiples of 16 bytes only, so each is aligned
        // for the line's state word; anything else goes back and comes from the heap.
        if (mem != nullptr && (reinterpret_cast<uintptr_t>(mem) & 15) != 0) {
            LineArena::release(mem, bytes);
            mem = nullptr;
        }
        if (mem != nullptr) flags |= kInArena;
    }
    if (mem == nullptr) mem = ::operator new(bytes);
    // The record takes over the shape's reference, which its destructor releases.
    auto* f = new (mem) FieldSet(ExtractedTag{}, shape.detach(), uint16_t(all.size()), flags);
    char* out = f->slots();
    char* text_out = out + all.size() * slot;
    uint32_t text_at = 0;
    const char* earlier_tail = earlier ? base.tail() : nullptr;
    for (size_t i = 0; i < all.size(); ++i) {
        const Source& src = sources[i];
        // All-ones stays for an absent value in wide slots; narrow ones write UINT16_MAX below.
        uint32_t start = UINT32_MAX, len = UINT32_MAX;
        switch (src.from) {
            case Source::None: break;
            case Source::Content:
                start = src.start;
                len = src.length;
                break;
            case Source::Texts:
            case Source::Earlier: {
                const char* from = src.from == Source::Texts ? texts.data() + src.start : earlier_tail + src.start;
                std::memcpy(text_out + text_at, from, src.length);
                // The own bit is set in start, in the top bit of whichever width is used.
                start = text_at | (wide ? 0x80000000u : 0x8000u);
                len = src.length;
                text_at += src.length;
                break;
            }
        }
        if (wide) {
            std::memcpy(out + i * 8, &start, 4);
            std::memcpy(out + i * 8 + 4, &len, 4);
        } else {
            const auto s16 = uint16_t(src.from == Source::None ? UINT16_MAX : start);
            const auto l16 = uint16_t(src.from == Source::None ? UINT16_MAX : len);
            std::memcpy(out + i * 4, &s16, 2);
            std::memcpy(out + i * 4 + 2, &l16, 2);
        }
    }
    // Padding up to the record's size is defined, so copies of the record compare equal.
    std::memset(text_out + text_at, 0, bytes - (kRecordHeader + all.size() * slot + text_at));
    return FieldsRef(f);
}

// A repeat of the last (came_with, names, earlier) returns the remembered shape without the
// cache's lock. names_ and earlier_ keep those objects alive, and last_ holds came_with through
// its shape, so the remembered addresses cannot come to stand for other objects.
FieldShapeRef ShapeMemo::get(const FieldSet& came_with, const ColumnNamesRef& names, const ColumnNames* earlier) {
    const std::tuple key{&came_with, names.get(), earlier};
    if (last_ && key == key_) return last_;
    if (cache_ != nullptr) {
        last_ = cache_->get(came_with, names, earlier);
    } else {
        ShapeCache own;
        last_ = own.get(came_with, names, earlier);
    }
    key_ = key;
    names_ = names;
    earlier_ = ColumnNamesRef(earlier);
    return last_;
}

// Shapes are keyed by the three addresses; past kMaxShapes a new shape is built in a scratch entry
// and not kept. The union of names and earlier is cached per pair, and is names itself when
// earlier adds no name.
FieldShapeRef ShapeCache::get(const FieldSet& came_with, const ColumnNamesRef& names, const ColumnNames* earlier) {
    std::lock_guard l(mu_);
    const std::tuple key{&came_with, names.get(), earlier};
    auto found = shapes_.find(key);
    if (found != shapes_.end()) return found->second.shape;
    Entry scratch;
    Entry& entry = shapes_.size() < kMaxShapes ? shapes_[key] : scratch;
    ColumnNamesRef all = names;
    if (earlier != nullptr && earlier != names.get()) {
        auto& m = merged_[{names.get(), earlier}];
        if (!m) {
            std::vector<std::string> list = names->list;
            for (const auto& n : earlier->list) {
                if (!names->find(n)) list.push_back(n);
            }
            m = list.size() == names->list.size() ? names : ColumnNamesRef(new ColumnNames(std::move(list)));
        }
        all = m;
        entry.earlier = ColumnNamesRef(earlier);
    }
    entry.names = names;
    // The shape holds a reference to the plain set, which keeps the cache key's address valid.
    entry.shape = FieldShapeRef(new FieldShape(FieldsRef(&came_with), std::move(all)));
    return entry.shape;
}

const SearchRefsPtr& SearchRefs::empty() {
    static const auto* e = new SearchRefsPtr(new SearchRefs());
    return *e;
}

// The word points either to a MatchedFields or directly to a FieldSet; reference counts go to
// whichever it is.
uint32_t StateWord::use_count() const {
    if (const MatchedFields* m = matched_fields()) return m->use_count();
    return reinterpret_cast<const FieldSet*>(w_)->use_count();
}

void StateWord::add_refs(uint32_t n) const {
    if (const MatchedFields* m = matched_fields()) {
        m->add_refs(n);
    } else {
        reinterpret_cast<const FieldSet*>(w_)->add_refs(n);
    }
}

void StateWord::release_refs(uint32_t n) const {
    if (const MatchedFields* m = matched_fields()) {
        m->release_refs(n);
    } else {
        reinterpret_cast<const FieldSet*>(w_)->release_refs(n);
    }
}

// No fields means the shared empty set. Without searches the word is the FieldSet itself, taking
// over fields' reference; with them a MatchedFields is made holding one reference.
StateWord StateWord::make(FieldsRef fields, SearchRefsPtr searches) {
    if (!fields) fields = FieldSet::empty();
    if (!searches || searches->list.empty()) return of(fields.detach());
    auto* m = new MatchedFields(std::move(fields), std::move(searches));
    m->add_refs(1);
    return of(m);
}

// --------------------------------------------------------------------------------------- the line

LogDataPtr LogData::create(const Init& init) {
    // Both texts are cut to kMaxLineBytes at a character boundary; a stripped text equal to the
    // raw one is dropped, so content reads the raw text and no copy is stored.
    const size_t raw_n = cut_at_char_boundary(init.raw, kMaxLineBytes);
    std::optional<std::string_view> stripped = init.stripped;
    if (stripped && *stripped == init.raw.substr(0, raw_n)) stripped.reset();
    const size_t content_n = stripped ? cut_at_char_boundary(*stripped, kMaxLineBytes) : 0;

    // Layout after the fixed part: a 32-bit raw length when long, the raw text, then with ANSI a
    // 32-bit content length and the content, then with a wide time its seconds and nanoseconds. A
    // short raw length sits in the top 16 bits of id_len_. Example: 100 bytes, no ANSI, no wide
    // time: sizeof(LogData) + 100.
    const bool long_raw = raw_n >= kLongText;
    const bool wide = init.own_timestamp && init.wide_timestamp;
    constexpr size_t kWideBytes = sizeof(int64_t) + sizeof(uint32_t);
    size_t bytes = sizeof(LogData) + (long_raw ? sizeof(uint32_t) : 0) + raw_n +
                   (stripped ? sizeof(uint32_t) + content_n : 0) + (wide ? kWideBytes : 0);
    // With no arena, or none given back, the record comes from the heap; kInBlock records which
    // for destroy.
    void* mem = init.arena != nullptr ? init.arena->allocate(bytes) : nullptr;
    const bool in_block = mem != nullptr;
    if (!in_block) mem = ::operator new(bytes);
    auto* d = new (mem) LogData();
    d->id_len_ = (init.id & kIdMask) | (in_block ? kInBlock : 0) | (wide ? kWideTime : 0) |
                 (uint64_t(long_raw ? kLongText : uint32_t(raw_n)) << 48);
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
    // An adopted state is used as given; the flag bits are put in the low bits of the state word
    // beside the pointer.
    const StateWord state = init.adopt_state ? init.adopt_state : StateWord::make(init.fields, nullptr);
    d->word_.store(state.bits() | flags, std::memory_order_relaxed);
    return LogDataPtr(d);
}

LogDataPtr LogData::from_text(uint64_t id, std::string_view raw, FieldsRef fields, std::optional<Timestamp> timestamp) {
    std::optional<std::string> stripped;
    // Only text with an escape introducer is stripped; other lines keep no second copy.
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

// Drops the line's reference on its state, flag bits taken off the word first.
LogData::~LogData() { StateWord::from_bits(word_.load(std::memory_order_relaxed) & ~kFlagBits).release_refs(1); }

// The size is recomputed before destruction and matches what create asked for, so release covers
// the same range.
void LogData::destroy(LogData* p) {
    if (p->id_len_ & kInBlock) {
        const size_t bytes = p->allocation_bytes();
        p->~LogData();
        LineArena::release(p, bytes);
        return;
    }
    p->~LogData();
    ::operator delete(p);
}

std::string_view LogData::raw_content() const {
    // Short texts keep their length in the top 16 bits of id_len_; long ones in the 32 bits before
    // the text.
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

// A narrow own time comes back from the sort key; a wide one is read from after the texts.
std::optional<WideTime> LogData::own_time() const {
    if (!(flags() & kHasTimestamp)) return std::nullopt;
    if (!wide()) return WideTime::of(from_nanos(key_));
    WideTime t;
    const char* w = texts_end();
    std::memcpy(&t.seconds, w, sizeof(int64_t));
    std::memcpy(&t.nanos, w + sizeof(int64_t), sizeof(uint32_t));
    return t;
}

// The same sum as create, rebuilt from the stored lengths and flags.
size_t LogData::allocation_bytes() const {
    size_t n = sizeof(LogData) + raw_content().size() + (long_text() ? sizeof(uint32_t) : 0);
    if (has_ansi()) n += sizeof(uint32_t) + content().size();
    if (wide()) n += sizeof(int64_t) + sizeof(uint32_t);
    return n;
}

// ---- state

LineState LogData::state() const {
    // The reference is taken while the shared hold lasts, so a concurrent exchange_state cannot
    // release the old state between the load and the add; LineState takes over that reference.
    uintptr_t w;
    {
        SharedHold h(this);
        w = word_.load(std::memory_order_acquire) & ~kFlagBits;
        StateWord::from_bits(w).add_refs(1);
    }
    return LineState::adopt(StateWord::from_bits(w));
}

// The flag bits stay; the caller gets the old state with the reference the word held, and each
// caller here releases it.
StateWord LogData::exchange_state(StateWord next) {
    uintptr_t w;
    {
        ExclusiveHold h(this);
        w = word_.load(std::memory_order_relaxed);
        word_.store(next.bits() | (w & kFlagBits), std::memory_order_release);
    }
    return StateWord::from_bits(w & ~kFlagBits);
}

FieldsRef LogData::custom_fields() const { return FieldsRef(&state().fields()); }

void LogData::set_custom_field(std::string name, Json value) {
    std::vector<std::pair<std::string, Json>> one;
    one.emplace_back(std::move(name), std::move(value));
    set_custom_fields(std::move(one));
}

// Each value is turned into text and looked up in the content; the new record keeps the earlier
// record's other values through base, and the line keeps its searches. Nothing changes when the
// fields are no object, the list is empty or make_extracted gives none.
void LogData::set_custom_fields(std::vector<std::pair<std::string, Json>> fields) {
    const StateWord cur = task_state();
    if (!cur.fields().is_object() || fields.empty()) return;
    // A name given twice keeps its last value.
    std::vector<std::string> names;
    std::vector<std::string> texts;
    for (auto& [k, v] : fields) {
        std::string t = json_value_text(v);
        // Example: [("a", 1), ("a", 2)] gives names {a} and texts {"2"}.
        auto it = std::find(names.begin(), names.end(), k);
        if (it != names.end()) {
            texts[size_t(it - names.begin())] = std::move(t);
        } else {
            names.push_back(std::move(k));
            texts.push_back(std::move(t));
        }
    }
    std::vector<ExtractedValue> values;
    std::string own;
    find_values(content(), texts, values, own);
    FieldsRef next = FieldSet::make_extracted(cur.fields(), ColumnNamesRef(new ColumnNames(std::move(names))), values,
                                              content(), own);
    if (!next) return;
    const SearchRefs* searches = cur.searches();
    // SearchRefsPtr takes a new reference for the new state; the old state's reference is released
    // after the swap.
    exchange_state(StateWord::make(std::move(next), SearchRefsPtr(searches))).release_refs(1);
}

void LogData::set_fields(FieldsRef next) {
    if (!next) return;
    const StateWord cur = task_state();
    exchange_state(StateWord::make(std::move(next), SearchRefsPtr(cur.searches()))).release_refs(1);
}

std::optional<std::string> LogData::custom_field_as_string(std::string_view name) const {
    return state().fields().field_as_string(name, content());
}

SearchRefsPtr LogData::matching_searches() const {
    const LineState s = state();
    return s.searches() ? SearchRefsPtr(s.searches()) : SearchRefs::empty();
}

void LogData::set_matching_searches(SearchRefsPtr refs) {
    const StateWord cur = task_state();
    // Clearing searches on a line that matches none changes nothing.
    if ((!refs || refs->list.empty()) && !cur.matched()) return;
    exchange_state(StateWord::make(FieldsRef(&cur.fields()), std::move(refs))).release_refs(1);
}

// ---- worked out on each call

std::optional<MatchList> LogData::extract_search_matches(std::optional<std::string_view> column,
                                                         bool fall_back_to_content) const {
    return extract_search_matches(state(), column, fall_back_to_content);
}

std::optional<MatchList> LogData::extract_search_matches(const LineState& state,
                                                         std::optional<std::string_view> column,
                                                         bool fall_back_to_content) const {
    std::string column_text;
    // With a column, its text is searched instead of the content; a missing column gives none
    // unless fall_back_to_content, which searches the content.
    std::string_view text = content();
    if (column) {
        if (auto t = state.fields().field_as_string(*column, content())) {
            column_text = std::move(*t);
            text = column_text;
        } else if (!fall_back_to_content) {
            return std::nullopt;
        }
    }
    const SearchRefs* refs = state.searches();
    if (!refs) return MatchList();  // no matching search: nothing to find
    Resolved resolved(*refs);
    return MatchList(compute_matches(text, *refs, resolved.live));
}

std::vector<AnsiSegment> LogData::get_ansi_segments(bool is_dark) const {
    return ansi_parser::parse_ansi_themed(raw_content(), is_dark);
}

// ------------------------------------------------------------------------------------ painting

namespace log_data_detail {

// Each match cuts the parts it covers out of the pieces before it, keeping what sticks out left
// and right, then goes in itself, so later matches win. Example: A[0,10) then B[3,5) give A[0,3),
// A[5,10), B[3,5), sorted by start to A[0,3), B[3,5), A[5,10); an empty match inside a piece
// splits it in two.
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
    // Up to 32 matches the quadratic version is used; beyond, ordered maps keep each step
    // logarithmic.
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
        // Starts at the piece before s when that one reaches past s, as it overlaps too.
        auto it = solid.lower_bound(s);
        if (it != solid.begin()) {
            auto prev = std::prev(it);
            if (prev->second.end > s) it = prev;
        }
        if (s < e) {
            // Removes every piece overlapping [s, e), putting back its parts outside the range.
            while (it != solid.end() && it->first < e) {
                const uint32_t ps = it->first;
                const Piece p = it->second;
                it = solid.erase(it);
                if (ps < s) add.push_back({ps, Piece{s, p.origin}});
                if (p.end > e) add.push_back({e, Piece{p.end, p.origin}});
            }
            // Drops the empty pieces strictly between s and e, as the naive version does; those at
            // s or at e stay.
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
    // Sorting by (start, origin) reproduces the stable sort by start of the naive version.
    std::sort(all.begin(), all.end());
    std::vector<RawMatch> out;
    out.reserve(all.size());
    for (const auto& [st, origin, en] : all) out.push_back({raw[origin].search, st, en});
    return out;
}

}  // namespace log_data_detail

}  // namespace corvane
