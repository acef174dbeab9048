#pragma once
// One processed log line of a tab (`LogData`) and the shared records it points to.
//
// A tab holds millions of lines, so a line is one allocation: a 32-byte header followed by its text.
// `raw_content` and `content` are views into that text; `content` is stored a second time only when
// ANSI codes were stripped from it. Everything that changes after construction hangs off one tagged
// word:
//   - for most lines it points straight at the line's custom fields, an immutable `FieldSet` that
//     all lines of one container share (copy-on-write when a field is set);
//   - once a line has matching searches or a cached colour run, it points at a small `LineAux`
//     holding the fields, the matching searches, the match cache and the colour caches.
// A line without matching searches has no match cache at all: its match lists are empty by
// definition. A line without ANSI codes caches no colour runs.
//
// Every mutable part is an immutable, reference-counted snapshot that is replaced whole. A striped
// table of 4-byte locks guards only the swap of a pointer and the taking of a reference, so no
// lock is ever held while a regular expression runs, text is parsed or a caller reads; two stripe
// locks are never held at once, so they cannot deadlock. Read access handed to callers (match
// lists, colour runs, matching searches) keeps its snapshot alive: a concurrent reset never takes
// it away.
//
// The processing task of the tab is the only writer of custom fields, matching searches and index,
// and the only thread that resets the match cache. Any thread may fill the caches.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/ansi_parser.hpp"
#include "core/runtime/intrusive_ptr.hpp"
#include "core/text/json.hpp"
#include "core/model/search.hpp"
#include "core/text/timestamp.hpp"

namespace corvane {

// ---------------------------------------------------------------------------------- shared parts

// The custom fields of a line: a JSON value, normally an object. Immutable once shared; the
// reading task of a container makes one and every line of that container points at it.
class alignas(16) FieldSet : public RefCounted<FieldSet> {
public:
    explicit FieldSet(Json value) : value_(std::move(value)) {}
    static IntrusivePtr<const FieldSet> make(Json value);
    // The shared empty object.
    static const IntrusivePtr<const FieldSet>& empty();

    const Json& value() const { return value_; }
    bool is_object() const { return value_.is_object(); }
    // The field's value in the text form of `LogData::custom_field_as_string`.
    std::optional<std::string> field_as_string(std::string_view name) const;
    // The same without a copy where the value is a string: `scratch` holds converted texts.
    std::optional<std::string_view> field_text(std::string_view name, std::string& scratch) const;

private:
    Json value_;
};
using FieldsRef = IntrusivePtr<const FieldSet>;

// The text form of a field value: null "null", booleans "true"/"false", numbers and containers
// as compact JSON, strings as they are.
std::string json_value_text(const Json& v);

// The searches a line matches, in the order found. Shared between lines with the same list.
struct SearchRefs : RefCounted<SearchRefs> {
    std::vector<WeakSearch> list;

    SearchRefs() = default;
    explicit SearchRefs(std::vector<WeakSearch> l) : list(std::move(l)) {}
    // The shared empty list.
    static const IntrusivePtr<const SearchRefs>& empty();
};
using SearchRefsPtr = IntrusivePtr<const SearchRefs>;

// Match ranges of one line per column, computed for one pair of fields and matching searches.
struct MatchCache : RefCounted<MatchCache> {
    const FieldSet* fields_id = nullptr;
    const SearchRefs* refs_id = nullptr;
    // Holds every column of the line: a key that is missing has no matches.
    bool complete = false;
    // The content's list (key kDefaultContentCol), kept apart: nearly every cache has one, and
    // most have nothing else.
    bool has_content = false;
    std::vector<SearchMatch> content;
    // The other columns, sorted by key.
    std::vector<std::pair<std::string, std::vector<SearchMatch>>> entries;

    const std::vector<SearchMatch>* find(std::string_view key) const;
    // Stores a list under a key, replacing one stored before; where it is kept.
    const std::vector<SearchMatch>* put(std::string_view key, std::vector<SearchMatch> list);
};

struct AnsiList : RefCounted<AnsiList> {
    std::vector<AnsiSegment> segments;
    explicit AnsiList(std::vector<AnsiSegment> s) : segments(std::move(s)) {}
};

// Read access to one column's match ranges; keeps them alive while held.
class MatchList {
public:
    MatchList();
    MatchList(IntrusivePtr<const MatchCache> owner, const std::vector<SearchMatch>* list)
        : owner_(std::move(owner)), list_(list) {}
    const std::vector<SearchMatch>& operator*() const { return *list_; }
    const std::vector<SearchMatch>* operator->() const { return list_; }
    auto begin() const { return list_->begin(); }
    auto end() const { return list_->end(); }
    size_t size() const { return list_->size(); }
    bool empty() const { return list_->empty(); }
    const SearchMatch& operator[](size_t i) const { return (*list_)[i]; }

private:
    IntrusivePtr<const MatchCache> owner_;
    const std::vector<SearchMatch>* list_;
};

// Read access to a line's colour runs for one theme.
class AnsiSegments {
public:
    explicit AnsiSegments(IntrusivePtr<const AnsiList> list) : list_(std::move(list)) {}
    const std::vector<AnsiSegment>& operator*() const { return list_->segments; }
    const std::vector<AnsiSegment>* operator->() const { return &list_->segments; }
    auto begin() const { return list_->segments.begin(); }
    auto end() const { return list_->segments.end(); }
    size_t size() const { return list_->segments.size(); }
    const AnsiSegment& operator[](size_t i) const { return list_->segments[i]; }

private:
    IntrusivePtr<const AnsiList> list_;
};

// The key of the content column in the match cache.
inline constexpr std::string_view kDefaultContentCol = "__DEFAULT_CONTENT_COL__";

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
        // Instead of `fields`: fields whose reference for this line the caller has already taken
        // (the processing task adds the references of a whole batch at once).
        const FieldSet* adopt_fields = nullptr;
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

    // ---- custom fields
    // Sets one field when the fields are an object; otherwise the value is dropped.
    void set_custom_field(std::string name, Json value);
    // Several fields with one copy of the object.
    void set_custom_fields(std::vector<std::pair<std::string, Json>> fields);
    std::optional<std::string> custom_field_as_string(std::string_view name) const;
    // A snapshot of the fields.
    FieldsRef custom_fields() const;

    // ---- matching searches
    // A snapshot of the list (never null; empty when none).
    SearchRefsPtr matching_searches() const;
    void set_matching_searches(SearchRefsPtr refs);

    // ---- caches
    AnsiSegments get_ansi_segments(bool is_dark) const;
    // The match ranges of one column: the content when `column` is none, else the named custom
    // field; a missing field falls back to the content when asked to, else gives none.
    std::optional<MatchList> extract_search_matches(std::optional<std::string_view> column,
                                                    bool fall_back_to_content) const;
    void extract_all_search_matches() const;
    void reset_search_matches();

    // ---- the processing task's side (the only writer of fields and matching searches)
    // The fields without a reference: valid until the task itself replaces them.
    const FieldSet& task_fields() const;
    const SearchRefs* task_matching() const;
    // Before the line is shared: a line without a timestamp of its own takes the last one seen.
    void inherit_sort_timestamp(int64_t key) {
        key_ = key;
        word_.store(word_.load(std::memory_order_relaxed) | kHasKey, std::memory_order_relaxed);
    }
    // Before the line is shared: installs matching searches and a ready match cache.
    void init_matches(SearchRefsPtr refs, IntrusivePtr<const MatchCache> cache);
    // Computes the complete match cache for the given fields and searches without storing it.
    // `live` is the live search of each entry of `refs` (none where dropped), which the caller
    // keeps alive; without it the entries are looked up here.
    IntrusivePtr<const MatchCache> build_all_matches(const FieldSet& fields, const SearchRefsPtr& refs) const;
    IntrusivePtr<const MatchCache> build_all_matches(const FieldSet& fields, const SearchRefsPtr& refs,
                                                     std::span<const Search* const> live) const;
    // Replaces the match cache with a complete one for the current fields and matching searches,
    // whose live searches the caller gives (see build_all_matches).
    void refresh_search_matches(std::span<const Search* const> live, bool resolved = true) const;

    // Bytes this line takes in its allocation (header and text), for memory accounting.
    size_t allocation_bytes() const;

    friend void intrusive_add_ref(LogData* p) noexcept { p->refs_.fetch_add(1, std::memory_order_relaxed); }
    friend void intrusive_release(LogData* p) noexcept {
        if (p->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(p);
    }

private:
    struct Aux;
    // The low bits of `word_` (its pointers are 16-byte aligned): what it points at, and the
    // line's flags, which never change.
    static constexpr uintptr_t kTagAux = 1;
    static constexpr uintptr_t kHasKey = 2;
    static constexpr uintptr_t kHasTimestamp = 4;
    static constexpr uintptr_t kHasAnsi = 8;
    static constexpr uintptr_t kFlagBits = kHasKey | kHasTimestamp | kHasAnsi;
    static constexpr uintptr_t kMetaBits = 15;
    // `id_len_`: the id in the low 47 bits, kWideTime in bit 47, the text length in the high 16; a
    // text of 65,535 bytes or more has its length in the first 4 bytes of the text area instead.
    // With kWideTime the own timestamp (seconds, then nanoseconds) follows the texts.
    static constexpr uint64_t kIdMask = (uint64_t(1) << 47) - 1;
    static constexpr uint64_t kWideTime = uint64_t(1) << 47;
    static constexpr uint32_t kLongText = 0xFFFF;

    LogData() = default;
    ~LogData();
    static void destroy(LogData* p);

    uintptr_t flags() const { return word_.load(std::memory_order_relaxed) & kFlagBits; }
    const char* area() const { return reinterpret_cast<const char*>(this + 1); }
    char* area() { return reinterpret_cast<char*>(this + 1); }
    bool long_text() const { return (id_len_ >> 48) == kLongText; }
    bool wide() const { return (id_len_ & kWideTime) != 0; }
    // Where the texts end.
    const char* texts_end() const;

    static Aux* aux_or_null(uintptr_t w) { return (w & kTagAux) ? reinterpret_cast<Aux*>(w & ~kMetaBits) : nullptr; }
    static const FieldSet* fields_of(uintptr_t w) { return reinterpret_cast<const FieldSet*>(w & ~kMetaBits); }
    // Under the stripe lock held exclusively: the line's Aux, made from `spare` when there is none.
    Aux* ensure_aux_locked(Aux*& spare) const;
    Aux* ensure_aux() const;
    void store_cache_entry(std::string key, std::vector<SearchMatch> list, const FieldsRef& fields,
                           const SearchRefsPtr& refs, IntrusivePtr<const MatchCache>& owner,
                           const std::vector<SearchMatch>*& out) const;

    // Tagged: a FieldSet* (holding one reference) or an Aux* (kTagAux set), with the flags.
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
