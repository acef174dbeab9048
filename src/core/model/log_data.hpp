#pragma once
// One processed log line of a tab (`LogData`) and the shared records it points to.
//
// A tab holds millions of lines, so a line is a 32-byte header followed by its text, taken from
// the tab's large blocks (line_arena.hpp) or, outside a tab, from the heap. `raw_content` and
// `content` are views into that text; `content` is stored a second time only when ANSI codes were
// stripped from it. What changes after construction is one tagged word, the line's state:
//   - for a line that no search matches it points straight at the line's custom fields, an
//     immutable `FieldSet` that all lines of one container share (copy-on-write when a field is
//     set); once a column set extracted values from the line, at a small record of its own that
//     holds their positions in the line's content (FieldSet, extracted kind);
//   - once searches match the line it points at a `MatchedFields`: those fields with the list of
//     matching searches, shared by every line with the same pair (all lines of a container that
//     one search matches share one).
// So a match costs the line nothing of its own. Match ranges and colour runs are not kept in the
// line: they are worked out for the lines being drawn, and the views keep them only while those
// lines stay on screen (drawn_lines.hpp).
//
// Every shared record is immutable and reference-counted, and is replaced whole. A striped table
// of 4-byte locks guards only the swap of the state and the taking of a reference, so no lock is
// ever held while a regular expression runs, text is parsed or a caller reads; two stripe locks
// are never held at once, so they cannot deadlock. What is handed to callers (fields, matching
// searches, a state) keeps its snapshot alive: a concurrent change never takes it away.
//
// The processing task of the tab is the only writer of the state (custom fields and matching
// searches) and of the index.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/model/line_arena.hpp"
#include "core/text/ansi_parser.hpp"
#include "core/runtime/sync/intrusive_ptr.hpp"
#include "core/text/json.hpp"
#include "core/model/search.hpp"
#include "core/text/timestamp.hpp"

namespace corvane {

// ---------------------------------------------------------------------------------- shared parts

// The names of the values a column set extracts, held once per set (and once per mix of an
// earlier set's names with a later one's), never per line.
struct ColumnNames : RefCounted<ColumnNames> {
    std::vector<std::string> list;

    ColumnNames() = default;
    explicit ColumnNames(std::vector<std::string> l) : list(std::move(l)) {}
    // The position of `name` in the list, or none.
    std::optional<uint32_t> find(std::string_view name) const;
};
using ColumnNamesRef = IntrusivePtr<const ColumnNames>;

class FieldSet;
using FieldsRef = IntrusivePtr<const FieldSet>;

// One value an extraction found in a line, before it is stored: none, a slice of the line's
// content, or a text of its own (a JSON value whose text is not in the line) at `start` in the
// caller's buffer of such texts.
struct ExtractedValue {
    enum Kind : uint8_t { Absent, Slice, Text };
    Kind kind = Absent;
    uint32_t start = 0;
    uint32_t length = 0;
};

struct FieldShape;
class ShapeMemo;

// The custom fields of a line. Two kinds, both immutable once shared and reference-counted:
//   - plain: a JSON value, normally an object: the fields that came with the line. The reading
//     task of a container makes one and every line of that container points at it;
//   - extracted: the values a column set took from the line, one record per line, beside the
//     plain fields the line came with. A value is a position in the line's own content (or, for a
//     value whose text is not in the line, such as a decoded JSON string with escapes or a saved
//     file's value, a text kept once at the end of the record); the column names and the fields
//     the line came with are shared by every line of the set (FieldShape). A 12-column set costs
//     a line 16 bytes and 4 per column while the line is shorter than 32 KiB.
// Texts are made from the positions only where a value is shown, counted, filtered or saved, so
// reading an extracted value needs the content of the line that holds the record.
//
// Searches read only the fields that came with the line (a pod's "Pod" and "Container", a saved
// file's values of such fields); the values a column set extracts from the line's text are shown,
// counted and saved, but a search finds the line by its text, whenever the set was applied.
class alignas(16) FieldSet {
public:
    explicit FieldSet(Json value) : kind_(kPlain), value_(std::move(value)) {}
    FieldSet(const FieldSet&) = delete;
    FieldSet& operator=(const FieldSet&) = delete;

    static FieldsRef make(Json value);
    // The shared empty object.
    static const FieldsRef& empty();
    // A record of extracted values over `base` (the line's fields now, of either kind):
    // `values[i]` is the value of `names->list[i]` in `content` (or in `texts`). A value that is
    // absent keeps what `base` extracted under that name, and names `base` extracted that `names`
    // lacks keep their values too, so an earlier set's values stay where a later one finds none.
    // None when nothing would change. `shapes` shares the shapes between lines (none: a shape of
    // its own); with `arena`, the record comes from it.
    static FieldsRef make_extracted(const FieldSet& base, const ColumnNamesRef& names,
                                    std::span<const ExtractedValue> values, std::string_view content,
                                    std::string_view texts, ShapeMemo* shapes = nullptr,
                                    LineArena* arena = nullptr);

    // The JSON fields the line came with: for a record of extracted values, those of its plain part.
    const Json& value() const { return searched().value_; }
    bool is_object() const { return searched().value_.is_object(); }
    // The fields searches read: the plain fields the line came with.
    const FieldSet& searched() const;
    bool has_extracted() const { return kind_ == kExtracted; }
    // The same fields, and the same ones searched (extracted records: the same record).
    bool same_as(const FieldSet& o) const;
    // Whether a field of that name exists, extracted or not.
    bool has_field(std::string_view name) const;
    // The field's value in the text form of `LogData::custom_field_as_string`; `content` is the
    // content of the line the fields belong to.
    std::optional<std::string> field_as_string(std::string_view name, std::string_view content) const;
    // The same without a copy where the value is a string or a slice: `scratch` holds converted texts.
    std::optional<std::string_view> field_text(std::string_view name, std::string_view content,
                                               std::string& scratch) const;
    // Bytes of an extracted record (0 for plain fields).
    size_t record_bytes() const;

    uint32_t use_count() const { return refs_.load(std::memory_order_relaxed); }
    void add_refs(uint32_t n) const { refs_.fetch_add(n, std::memory_order_relaxed); }
    void release_refs(uint32_t n) const {
        if (n != 0 && refs_.fetch_sub(n, std::memory_order_acq_rel) == n) destroy(this);
    }
    friend void intrusive_add_ref(const FieldSet* p) noexcept { p->add_refs(1); }
    friend void intrusive_release(const FieldSet* p) noexcept { p->release_refs(1); }

private:
    static constexpr uint8_t kPlain = 0;
    static constexpr uint8_t kExtracted = 1;
    static constexpr uint8_t kInArena = 1;  // flags_
    static constexpr uint8_t kWide = 2;     // flags_: 8-byte slots
    // The header before the slots of an extracted record.
    static constexpr size_t kRecordHeader = 16;

    struct ExtractedTag {};
    FieldSet(ExtractedTag, const FieldShape* shape, uint16_t count, uint8_t flags);
    ~FieldSet();
    static void destroy(const FieldSet* f);

    // Slot i of an extracted record: present, kept in the record (else in the content), where.
    struct Slot {
        bool present = false;
        bool own = false;
        uint32_t start = 0;
        uint32_t length = 0;
    };
    Slot slot(uint32_t i) const;
    // An extracted record's value of slot i, or none.
    std::optional<std::string_view> slot_text(uint32_t i, std::string_view content) const;
    const char* slots() const { return reinterpret_cast<const char*>(this) + kRecordHeader; }
    char* slots() { return reinterpret_cast<char*>(this) + kRecordHeader; }
    const char* tail() const { return slots() + size_t(count_) * ((flags_ & kWide) ? 8 : 4); }

    mutable std::atomic<uint32_t> refs_{0};
    uint16_t count_ = 0;  // extracted: slots
    uint8_t kind_;
    uint8_t flags_ = 0;
    union {
        Json value_;               // plain
        const FieldShape* shape_;  // extracted (holds a reference); the slots, then the texts, follow
    };
};

// What the records of extracted values of many lines share: the names of their values and the
// plain fields the lines came with.
struct FieldShape : RefCounted<FieldShape> {
    FieldsRef came_with;
    ColumnNamesRef names;
    FieldShape(FieldsRef c, ColumnNamesRef n) : came_with(std::move(c)), names(std::move(n)) {}
};
using FieldShapeRef = IntrusivePtr<const FieldShape>;

// Shapes for the records one column set makes, shared between the threads that make them: one
// per set of plain fields and earlier names, however many lines there are.
class ShapeCache {
public:
    // The shape of a record with `names` (and, when `earlier` is not none, those of its names
    // that `names` lacks) over the plain fields `came_with`. Past kMaxShapes (lines that came
    // with fields of their own each), further shapes are made but not kept.
    FieldShapeRef get(const FieldSet& came_with, const ColumnNamesRef& names, const ColumnNames* earlier);
    static constexpr size_t kMaxShapes = 4096;

private:
    struct Entry {
        FieldShapeRef shape;
        // Kept, so that their addresses name no other lists while the entry is there.
        ColumnNamesRef names;
        ColumnNamesRef earlier;
    };
    std::mutex mu_;
    std::map<std::tuple<const FieldSet*, const ColumnNames*, const ColumnNames*>, Entry> shapes_;
    std::map<std::pair<const ColumnNames*, const ColumnNames*>, ColumnNamesRef> merged_;
};

// One thread's way into a cache (none: a shape of each record's own): neighbouring lines mostly
// have the same shape, which is then found without the cache's lock.
class ShapeMemo {
public:
    explicit ShapeMemo(ShapeCache* cache) : cache_(cache) {}
    FieldShapeRef get(const FieldSet& came_with, const ColumnNamesRef& names, const ColumnNames* earlier);

private:
    ShapeCache* cache_;
    std::tuple<const FieldSet*, const ColumnNames*, const ColumnNames*> key_{};
    // The key's parts held, so that their addresses name nothing else while it is kept.
    FieldShapeRef last_;
    ColumnNamesRef names_;
    ColumnNamesRef earlier_;
};

// The text form of a field value: null "null", booleans "true"/"false", numbers and containers
// as compact JSON, strings as they are.
std::string json_value_text(const Json& v);

// Per text, where it stands in `content` (its first place), or, where it is not there, a text of
// its own appended to `own`: the values make_extracted takes.
void find_values(std::string_view content, std::span<const std::string> texts, std::vector<ExtractedValue>& out,
                 std::string& own);

// The searches a line matches, in the order found. Shared between lines with the same list.
struct SearchRefs : RefCounted<SearchRefs> {
    std::vector<WeakSearch> list;

    SearchRefs() = default;
    explicit SearchRefs(std::vector<WeakSearch> l) : list(std::move(l)) {}
    // The shared empty list.
    static const IntrusivePtr<const SearchRefs>& empty();
};
using SearchRefsPtr = IntrusivePtr<const SearchRefs>;

// The fields of a line together with the searches it matches (never none): the state of a line
// that searches match. Shared by every line with the same pair.
struct alignas(16) MatchedFields : RefCounted<MatchedFields> {
    FieldsRef fields;
    SearchRefsPtr searches;
    MatchedFields(FieldsRef f, SearchRefsPtr s) : fields(std::move(f)), searches(std::move(s)) {}
};

// A line's state as a plain tagged pointer: its fields alone, or its fields with its matching
// searches. Holds no reference itself; `LineState` below is the owning form.
class StateWord {
public:
    StateWord() = default;
    static StateWord of(const FieldSet* f) { return StateWord(reinterpret_cast<uintptr_t>(f)); }
    static StateWord of(const MatchedFields* m) { return StateWord(reinterpret_cast<uintptr_t>(m) | kMatched); }
    static StateWord from_bits(uintptr_t bits) { return StateWord(bits); }

    bool matched() const { return (w_ & kMatched) != 0; }
    const MatchedFields* matched_fields() const {
        return matched() ? reinterpret_cast<const MatchedFields*>(w_ & ~kMatched) : nullptr;
    }
    const FieldSet& fields() const {
        return matched() ? *matched_fields()->fields : *reinterpret_cast<const FieldSet*>(w_);
    }
    // None when no search matches.
    const SearchRefs* searches() const { return matched() ? matched_fields()->searches.get() : nullptr; }
    uintptr_t bits() const { return w_; }
    explicit operator bool() const { return w_ != 0; }
    friend bool operator==(StateWord a, StateWord b) { return a.w_ == b.w_; }

    // References of the record pointed at, n at once.
    uint32_t use_count() const;
    void add_refs(uint32_t n) const;
    void release_refs(uint32_t n) const;
    // A state holding one reference: `fields` (none: the empty object) alone when `searches` is
    // none or empty, else a new MatchedFields of both.
    static StateWord make(FieldsRef fields, SearchRefsPtr searches);

    // The low bit tells the kind; the line's flags live in the bits above it (16-byte records).
    static constexpr uintptr_t kMatched = 1;

private:
    explicit StateWord(uintptr_t w) : w_(w) {}
    uintptr_t w_ = 0;
};

// A snapshot of a line's state that keeps it alive: the same record is never reused for another
// state while a snapshot holds it, so two snapshots are equal exactly when the state is the same.
class LineState {
public:
    LineState() = default;
    // Takes over a reference the caller holds.
    static LineState adopt(StateWord w) { return LineState(w); }
    LineState(const LineState& o) : w_(o.w_) {
        if (w_) w_.add_refs(1);
    }
    LineState(LineState&& o) noexcept : w_(std::exchange(o.w_, StateWord())) {}
    LineState& operator=(LineState o) noexcept {
        std::swap(w_, o.w_);
        return *this;
    }
    ~LineState() {
        if (w_) w_.release_refs(1);
    }
    StateWord word() const { return w_; }
    const FieldSet& fields() const { return w_.fields(); }
    const SearchRefs* searches() const { return w_.searches(); }
    explicit operator bool() const { return bool(w_); }

private:
    explicit LineState(StateWord w) : w_(w) {}
    StateWord w_;
};

// One column's match ranges, sorted by start.
class MatchList {
public:
    MatchList() = default;
    explicit MatchList(std::vector<SearchMatch> list) : list_(std::move(list)) {}
    const std::vector<SearchMatch>& operator*() const { return list_; }
    const std::vector<SearchMatch>* operator->() const { return &list_; }
    auto begin() const { return list_.begin(); }
    auto end() const { return list_.end(); }
    size_t size() const { return list_.size(); }
    bool empty() const { return list_.empty(); }
    const SearchMatch& operator[](size_t i) const { return list_[i]; }

private:
    std::vector<SearchMatch> list_;
};

// The longest text a line keeps; longer lines are cut at a character boundary.
inline constexpr size_t kMaxLineBytes = (size_t(1) << 29) - 1;

// Ordering key of a line: none sorts before every key.
struct SortKey {
    bool has = false;
    int64_t value = 0;
    friend bool operator<(SortKey a, SortKey b) { return a.has != b.has ? b.has : a.has && a.value < b.value; }
    friend bool operator<=(SortKey a, SortKey b) { return !(b < a); }
    friend bool operator==(SortKey a, SortKey b) { return a.has == b.has && (!a.has || a.value == b.value); }
};

// --------------------------------------------------------------------------------------- the line

class LogData;
using LogDataPtr = IntrusivePtr<LogData>;

class LogData {
public:
    struct Init {
        uint64_t id = 0;
        std::string_view raw;
        // The text with ANSI codes removed, when it differs from `raw`.
        std::optional<std::string_view> stripped;
        std::optional<int64_t> sort_timestamp;
        // `sort_timestamp` is the line's own timestamp.
        bool own_timestamp = false;
        // The own timestamp when it lies outside Timestamp's range: kept for display and the
        // timeline, while the line orders by `sort_timestamp` (0).
        std::optional<WideTime> wide_timestamp;
        FieldsRef fields;  // none: an empty object
        // Instead of `fields`: a state whose reference for this line the caller has already taken
        // (the processing task adds the references of a whole batch at once).
        StateWord adopt_state;
        // Where the record comes from: the tab's blocks; none, or a text too long for them: the heap.
        LineArena* arena = nullptr;
    };
    static LogDataPtr create(const Init& init);
    // For callers that have only the received text: strips the ANSI codes itself.
    static LogDataPtr from_text(uint64_t id, std::string_view raw, FieldsRef fields = {},
                                std::optional<Timestamp> timestamp = std::nullopt);

    LogData(const LogData&) = delete;
    LogData& operator=(const LogData&) = delete;

    // ---- texts, id, timestamps: never change
    std::optional<int64_t> sort_timestamp() const {
        return (flags() & kHasKey) ? std::optional<int64_t>(key_) : std::nullopt;
    }
    SortKey sort_key() const { return SortKey{(flags() & kHasKey) != 0, key_}; }
    // The own timestamp when it fits Timestamp's range.
    std::optional<Timestamp> timestamp() const {
        return (flags() & kHasTimestamp) && !wide() ? std::optional<Timestamp>(from_nanos(key_)) : std::nullopt;
    }
    // The line came with a timestamp of its own (what the Timestamp column shows).
    bool has_own_timestamp() const { return (flags() & kHasTimestamp) != 0; }
    // The own timestamp, also outside Timestamp's range.
    std::optional<WideTime> own_time() const;
    // The timeline minute of the own timestamp, in seconds since the epoch.
    std::optional<int64_t> minute() const {
        auto t = own_time();
        return t ? std::optional<int64_t>(t->minute()) : std::nullopt;
    }
    uint64_t id() const { return id_len_ & kIdMask; }
    std::string_view raw_content() const;
    std::string_view content() const;
    // ANSI codes were removed from `raw_content`: only then are there colours to draw. Views can
    // draw `content` plainly when this is false and skip get_ansi_segments.
    bool has_ansi() const { return (flags() & kHasAnsi) != 0; }

    // ---- position in the all-lines store
    uint32_t index() const { return index_.load(std::memory_order_relaxed); }
    void set_index(uint32_t i) { index_.store(i, std::memory_order_relaxed); }

    // ---- state: custom fields and matching searches
    // A snapshot of both.
    LineState state() const;
    // Whether the state is (still) the one of a snapshot: a cheap check, no reference taken.
    bool state_is(const LineState& s) const { return word_.load(std::memory_order_acquire) == with_flags(s.word()); }
    // Sets one extracted field (shown, not searched) when the fields are an object; otherwise the
    // value is dropped.
    void set_custom_field(std::string name, Json value);
    // Several fields with one copy of the object.
    void set_custom_fields(std::vector<std::pair<std::string, Json>> fields);
    std::optional<std::string> custom_field_as_string(std::string_view name) const;
    // A snapshot of the fields.
    FieldsRef custom_fields() const;
    // A snapshot of the list (never null; empty when none).
    SearchRefsPtr matching_searches() const;
    void set_matching_searches(SearchRefsPtr refs);

    // ---- worked out on each call, kept by no one: views keep them for what they draw
    std::vector<AnsiSegment> get_ansi_segments(bool is_dark) const;
    // The match ranges of one column: the content when `column` is none, else the named custom
    // field; a missing field falls back to the content when asked to, else gives none. For the
    // matching searches of `state` (a snapshot of this line's), or the current ones.
    std::optional<MatchList> extract_search_matches(std::optional<std::string_view> column,
                                                    bool fall_back_to_content) const;
    std::optional<MatchList> extract_search_matches(const LineState& state, std::optional<std::string_view> column,
                                                    bool fall_back_to_content) const;

    // ---- the processing task's side (the only writer of the state)
    // The state without a reference: valid until the task itself replaces it.
    StateWord task_state() const { return StateWord::from_bits(word_.load(std::memory_order_acquire) & ~kFlagBits); }
    const FieldSet& task_fields() const { return task_state().fields(); }
    const SearchRefs* task_matching() const { return task_state().searches(); }
    // Replaces the fields (none: leaves them), keeping the matching searches.
    void set_fields(FieldsRef next);
    // Replaces the state: the line takes over a reference the caller holds on `next`, and hands
    // the caller the reference it held on the state it had, which is returned.
    StateWord exchange_state(StateWord next);
    // Before the line is shared: a line without a timestamp of its own takes the last one seen.
    void inherit_sort_timestamp(int64_t key) {
        key_ = key;
        word_.store(word_.load(std::memory_order_relaxed) | kHasKey, std::memory_order_relaxed);
    }

    // Bytes this line takes in its allocation (header and text), for memory accounting.
    size_t allocation_bytes() const;

    friend void intrusive_add_ref(LogData* p) noexcept { p->refs_.fetch_add(1, std::memory_order_relaxed); }
    friend void intrusive_release(LogData* p) noexcept {
        if (p->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(p);
    }

private:
    // The low bits of `word_` above the state's kind bit (its records are 16-byte aligned): the
    // line's flags, which never change.
    static constexpr uintptr_t kHasKey = 2;
    static constexpr uintptr_t kHasTimestamp = 4;
    static constexpr uintptr_t kHasAnsi = 8;
    static constexpr uintptr_t kFlagBits = kHasKey | kHasTimestamp | kHasAnsi;
    // `id_len_`: the id in the low 46 bits, kInBlock in bit 46, kWideTime in bit 47, the text
    // length in the high 16; a text of 65,535 bytes or more has its length in the first 4 bytes of
    // the text area instead. With kWideTime the own timestamp (seconds, then nanoseconds) follows
    // the texts. kInBlock: the record came from a LineArena.
    static constexpr uint64_t kIdMask = (uint64_t(1) << 46) - 1;
    static constexpr uint64_t kInBlock = uint64_t(1) << 46;
    static constexpr uint64_t kWideTime = uint64_t(1) << 47;
    static constexpr uint32_t kLongText = 0xFFFF;

    LogData() = default;
    ~LogData();
    static void destroy(LogData* p);

    uintptr_t flags() const { return word_.load(std::memory_order_relaxed) & kFlagBits; }
    uintptr_t with_flags(StateWord w) const { return w.bits() | flags(); }
    const char* area() const { return reinterpret_cast<const char*>(this + 1); }
    char* area() { return reinterpret_cast<char*>(this + 1); }
    bool long_text() const { return (id_len_ >> 48) == kLongText; }
    bool wide() const { return (id_len_ & kWideTime) != 0; }
    // Where the texts end.
    const char* texts_end() const;

    // The state (kind bit and pointer, holding one reference) with the flags.
    mutable std::atomic<uintptr_t> word_{0};
    int64_t key_ = 0;
    uint64_t id_len_ = 0;
    mutable std::atomic<uint32_t> refs_{0};
    std::atomic<uint32_t> index_{0};
    // The text follows.
};

// The bytes before a line's text.
inline constexpr size_t kLogDataHeaderBytes = sizeof(LogData);
static_assert(sizeof(LogData) == 32);

namespace log_data_detail {
// One raw match before painting: the search's position in the line's list, start, end.
struct RawMatch {
    uint32_t search;
    uint32_t start;
    uint32_t end;
};
// Paints the raw matches in order onto an empty list (a later match owns the overlap) and sorts
// the result by start, keeping painted order among equal starts.
std::vector<RawMatch> paint_matches(const std::vector<RawMatch>& raw);
// The same, step by step as the definition reads; quadratic. For tests.
std::vector<RawMatch> paint_matches_naive(const std::vector<RawMatch>& raw);
}  // namespace log_data_detail

}  // namespace corvane
