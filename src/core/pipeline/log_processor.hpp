#pragma once
// The processing side of a log tab: the message type of its queue, custom-column extraction, and
// (further down) the processing task that turns queued lines into the tab's ordered line stores.
// The line record itself is in log_data.hpp. The task's parts live in units of their own: the loop
// (log_processor.cpp), building new lines (line_intake.cpp), placing them (line_placing.hpp),
// booking them (line_booking.hpp), changing stored lines (stored_line_updates.cpp) and the
// per-line extraction (line_extraction.cpp).
#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "core/model/facet_filters.hpp"
#include "core/text/json.hpp"
#include "core/model/log_data.hpp"
#include "core/text/regex.hpp"
#include "core/model/search.hpp"
#include "core/text/timestamp.hpp"

namespace corvane {

class LineList;
class SearchSvc;
class TabReceiver;
template <class T>
class RwLocked;

// How the applied column set extracts its custom columns from a line's content. The values are
// shown, counted as facets and saved; searches do not read them (FieldSet::searched). `names` are
// the set's column names, once for every line; the factories fill them.
struct ExtractionConfig {
    // One regular expression; each named group is a column.
    struct Regex {
        corvane::Regex regex;
    };
    // Field paths into a JSON line ("a.b", "items[2].name"); each path names its column.
    struct Json {
        std::vector<std::string> paths;
    };
    std::variant<Regex, Json> rule;
    // The named groups in pattern order, or the paths without repeats.
    ColumnNamesRef names;

    static ExtractionConfig regex(corvane::Regex r);
    static ExtractionConfig json(std::vector<std::string> paths);
};

// Bytes read from a file, or line texts a reader packed together (LinePacker), shared by the
// queued messages of the lines in them (WorkerMsg::FileLine): the reading task hands lines over
// where they lie, and the text is copied once, into the line record. One allocation: the count and
// the size, then the bytes.
class TextBlock {
public:
    // A block of `capacity` bytes holding one reference.
    static TextBlock* make(size_t capacity) {
        void* mem = ::operator new(sizeof(TextBlock) + capacity);
        return new (mem) TextBlock(capacity);
    }
    char* data() { return reinterpret_cast<char*>(this + 1); }
    const char* data() const { return reinterpret_cast<const char*>(this + 1); }
    size_t capacity() const { return cap_; }
    uint32_t use_count() const { return refs_.load(std::memory_order_acquire); }

    // Several references at once: the reading task adds those of a whole read in one step, the
    // processing task lets go of those of a batch in one step.
    void add_refs(uint32_t n) const { refs_.fetch_add(n, std::memory_order_relaxed); }
    void release_refs(uint32_t n) const {
        if (refs_.fetch_sub(n, std::memory_order_acq_rel) == n) ::operator delete(const_cast<TextBlock*>(this));
    }
    friend void intrusive_add_ref(const TextBlock* p) noexcept { p->add_refs(1); }
    friend void intrusive_release(const TextBlock* p) noexcept { p->release_refs(1); }

private:
    explicit TextBlock(size_t cap) : cap_(cap) {}
    mutable std::atomic<uint32_t> refs_{1};
    size_t cap_;
};
using TextBlockRef = IntrusivePtr<const TextBlock>;

// A message of a tab's queue.
struct WorkerMsg {
    struct AddSearch {
        SearchPtr search;
    };
    struct RemoveSearch {
        SearchPtr search;
    };
    // A received line. `extras` are the extra fields that come with it (pod streams: "Pod" and
    // "Container"); a reading task makes them once per container and shares them with every line.
    struct LogLine {
        std::string text;
        FieldsRef extras;  // none: an empty object
        std::optional<Timestamp> timestamp;
    };
    struct UpdateColumnConfig {
        ExtractionConfig extraction;
        std::set<std::string> facet_columns;
    };
    struct ApplyFacetFilters {
        FacetFilters filters;
    };
    struct InitializeFacets {
        std::set<std::string> columns;
    };
    struct Close {};
    // A received line as LogLine, its text (valid UTF-8) left in the block it was read or packed
    // into: `length` bytes at `offset`.
    struct FileLine {
        TextBlockRef block;
        size_t offset = 0;
        size_t length = 0;
        FieldsRef extras;  // none: an empty object
        std::optional<Timestamp> timestamp;
        std::string_view text() const { return {block->data() + offset, length}; }
    };

    // The line after this message takes the place of the last line taken in: that one was handed
    // over before its line end had arrived (a file's last line, while the file was quiet), and this
    // one is the whole of it. The tab shows the line once, with the id it had, and counts it once.
    // `line` names the line replaced: its place (from 0) among the line messages (LogLine,
    // FileLine) of the queue. When the last line taken in is another, nothing is replaced: the
    // task logs why and takes the next line as a new one.
    struct ReplaceLast {
        uint64_t line = 0;
    };

    // The two large payloads are boxed, so that a queue slot stays the size of a line message.
    std::variant<AddSearch, RemoveSearch, LogLine, std::unique_ptr<UpdateColumnConfig>,
                 std::unique_ptr<ApplyFacetFilters>, InitializeFacets, Close, FileLine, ReplaceLast>
        payload;

    static WorkerMsg add_search(SearchPtr s) { return {AddSearch{std::move(s)}}; }
    static WorkerMsg remove_search(SearchPtr s) { return {RemoveSearch{std::move(s)}}; }
    static WorkerMsg log_line(std::string text, FieldsRef extras = {}, std::optional<Timestamp> ts = std::nullopt) {
        return {LogLine{std::move(text), std::move(extras), ts}};
    }
    static WorkerMsg log_line(std::string text, corvane::Json extras, std::optional<Timestamp> ts = std::nullopt) {
        return log_line(std::move(text), FieldSet::make(std::move(extras)), ts);
    }
    // `block` is a reference of this message's own (see TextBlock::add_refs).
    static WorkerMsg file_line(TextBlockRef block, size_t offset, size_t length, FieldsRef extras = {},
                               std::optional<Timestamp> ts = std::nullopt) {
        return {FileLine{std::move(block), offset, length, std::move(extras), ts}};
    }
    static WorkerMsg update_column_config(ExtractionConfig e, std::set<std::string> facets) {
        return {std::make_unique<UpdateColumnConfig>(UpdateColumnConfig{std::move(e), std::move(facets)})};
    }
    static WorkerMsg apply_facet_filters(FacetFilters f) {
        return {std::make_unique<ApplyFacetFilters>(ApplyFacetFilters{std::move(f)})};
    }
    static WorkerMsg initialize_facets(std::set<std::string> columns) { return {InitializeFacets{std::move(columns)}}; }
    static WorkerMsg close() { return {Close{}}; }
    static WorkerMsg replace_last(uint64_t line) { return {ReplaceLast{line}}; }
};

namespace log_processor {

// Sets one custom field per named group of `regex` that took part in its leftmost match in the
// line's content. No match, or no named group: nothing changes.
void extract_custom_column_data_regex(LogData& line, const Regex& regex);
// Sets one custom field per path that leads to a value in the line's content read as JSON; the
// field is named by the whole path and holds the value reached. Not JSON: nothing changes.
void extract_custom_column_data_json(LogData& line, const std::vector<std::string>& paths);
// The fields either rule gives for a content, without setting them.
std::vector<std::pair<std::string, Json>> extract_fields(const ExtractionConfig& config, std::string_view content);
// The same as positions: per name of `config.names`, its value in `content`, or in `texts` where
// the value's text is not in the content (a JSON value written otherwise). Whether any was found.
// `values` and `texts` are the caller's, reused from line to line.
bool extract_values(const ExtractionConfig& config, std::string_view content, std::vector<ExtractedValue>& values,
                    std::string& texts);
// The value a field path leads to in `root`, or none.
const Json* walk_json_path(const Json& root, std::string_view path);

// Whether the search matches the value or any value nested in it (member names are not tested):
// null as "null", booleans as "true"/"false", numbers as their JSON text, strings as they are.
bool any_value_matches(const Json& value, const Search& search);

// ------------------------------------------------------------------------------ processing task

namespace testing {
// Called on a pool thread as it begins a chunk of a column set's pass over the stored lines, so a
// test can hold the pass there. None outside tests.
inline std::atomic<void (*)()> set_chunk_hook{nullptr};
}  // namespace testing

// The timestamp prefix of a pod line: "YYYY-MM-DDTHH:MM:SS.fffffffffZ" (exactly nine fraction
// digits, zone Z) at the very start of the line, one white-space character (Unicode White_Space:
// space, tab, LF, VT, FF, CR, NEL, no-break space, ...), then the message up to the first line
// feed. Only a valid date and time count.
struct TimestampPrefix {
    int64_t nanos = 0;  // 0 when the instant does not fit signed 64-bit nanoseconds
    bool fits = true;
    WideTime time;  // the instant itself, also when it does not fit
    size_t data_begin = 0;
    size_t data_end = 0;  // the message is text[data_begin, data_end)
};
std::optional<TimestampPrefix> split_timestamp_prefix(std::string_view line);

// The minute of the timeline that holds an instant: seconds since the epoch at its start.
int64_t minute_of(int64_t nanos);

// The processing task of a tab: takes the tab's messages in batches of up to 5,000 as fast as they
// come, handles them in queue order and calls `repaint` after each batch. New lines are split, stripped, extracted, matched, counted, booked and inserted in
// timestamp order; the other messages change searches, column sets and filters of the stored
// lines. Runs until it handles WorkerMsg::Close, or `stop` is requested (seen between messages:
// the messages after it are dropped).
//
// A line that takes the place of the last one (WorkerMsg::ReplaceLast) keeps that line's id (so its
// bookmark stays); the last one leaves both stores and every booking (search results, per-minute
// counts, minutes, facet counts) inside the same hold of the all-lines store in which its
// replacement goes in. What a reader sees: each store a view reads (the all-lines store, the
// filtered store, the search service with its facet counts) swaps the two under one hold of its
// own lock, so it shows either the old line or the new one, never both or neither. The stores
// change one after another; a reader that reads them under separate holds may meet the old line
// in one and the new one in the next within a frame (the log view holds its shown store for the
// whole frame, which keeps the swap out of that frame).
//
// Lines of a batch become visible together. The lines of one batch are built and matched on the
// worker pool while those of the batch before are inserted: a batch's lines show up once the next
// batch has been built, or at once when nothing more is queued. Lines that belong before the end of the store (a
// container's backlog arriving after another's) are held back while more keep coming, for at
// most 50 ms, and then merged in one pass: the store is never shifted per line.
void log_processor(std::function<void()> repaint, std::shared_ptr<RwLocked<LineList>> all_lines,
                   std::shared_ptr<RwLocked<LineList>> filtered_lines, std::shared_ptr<RwLocked<SearchSvc>> search_svc,
                   TabReceiver receiver, bool parse_timestamps, std::stop_token stop = {});

}  // namespace log_processor

}  // namespace corvane
