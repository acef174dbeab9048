#pragma once
// The processing task of a tab, as one object: its state and the parts of its work, each part in a
// unit of its own: the loop over the queue and the replacing of the last line
// (log_processor.cpp), the building of new lines on the worker pool (line_intake.cpp), the changes
// of stored lines that searches, column sets and filters bring (stored_line_updates.cpp). Booking
// and placing are objects of their own (line_booking.hpp, line_placing.hpp).
//
// Thread: the task's own, and the worker pool's threads while the task waits for them. Locks: the
// line stores and the search service in the pipeline's order (search_svc.hpp); `refs_mu_` guards
// the tables of search lists that the pool's threads share while a run is built.
#include <malloc.h>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/logging.hpp"
#include "core/model/line_store.hpp"
#include "core/pipeline/line_booking.hpp"
#include "core/pipeline/line_placing.hpp"
#include "core/pipeline/log_processor.hpp"
#include "core/pipeline/search_svc.hpp"
#include "core/runtime/system/worker_pool.hpp"
#include "core/text/regex_local.hpp"

namespace corvane::log_processor {

// Messages taken from the queue at once: a load's runs are large enough that handing them to the
// pool and joining it costs little beside the work. A batch's list grows to what arrives, so a
// quiet tab keeps a short one.
constexpr size_t kMaxBatch = 16384;
constexpr auto kIdleWait = std::chrono::milliseconds(200);
// A pause shorter than this between messages is no idle time (a reader between two reads).
constexpr auto kIdleSettle = std::chrono::milliseconds(20);
// Interned extra fields kept at most; beyond, the table starts over.
constexpr size_t kMaxInterned = 4096;
// Lines taken in since the allocator last gave memory back, before it does so when idle.
constexpr size_t kTrimAfterLines = size_t(1) << 18;

using Clock = std::chrono::steady_clock;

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
          pool_(WorkerPool::instance()),
          placer_(all_, filtered_, svc_, ledger_) {
        if (parse_timestamps_) ledger_.set_facet_columns({"Pod", "Container"});
        intern(FieldSet::empty());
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
    void expected_index_base(Stage& st);
    // The next line taken in takes the place of the last one.
    void on_replace_last(uint64_t line);
    // Every line taken in goes into the stores: the built run and the lines held back.
    void flush_pending() {
        finish_built();
        placer_.flush();
    }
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

    // What every stored line counts for by the ledger's rules, chunk by chunk over the pool (the
    // caller holds the all-lines store); with `extraction`, the lines' custom columns are extracted
    // anew first.
    // Gives up early, leaving the rest of the lines as they were, once the tab is gone (abandoned()).
    std::vector<Tally> tally_stored(const LineList& lines, Ledger::Scope scope, const ExtractionConfig* extraction);
    // The tab is gone (TabSender::abandon): passes over its stored lines stop.
    bool abandoned() const { return rx_.abandoned(); }
    // Counts the facet values of every stored line anew, into the facet data (emptied by the
    // caller); with `extraction`, extracts the lines' custom columns first.
    void recount_facets(const ExtractionConfig* extraction);

    std::function<void()> repaint_;
    // The tab's line records; its blocks outlive it as long as their lines do.
    LineArena arena_;
    // The records of the values a column set extracts, apart from the lines: a set applied anew
    // frees the blocks of the one before, which lines would otherwise keep. Records of multiples of
    // 16 bytes only (FieldSet::make_extracted), so each is aligned for a line's state word.
    LineArena values_arena_;
    // The shapes that the records of the set in force share; new with each set.
    std::unique_ptr<ShapeCache> shapes_ = std::make_unique<ShapeCache>();
    SharedLineStore all_;
    SharedLineStore filtered_;
    std::shared_ptr<SharedSearchSvc> svc_;
    TabReceiver rx_;
    bool parse_timestamps_;
    WorkerPool& pool_;
    // The facet columns and filters in force, and booking by them.
    Ledger ledger_;
    Placer placer_;

    std::optional<int64_t> last_timestamp_;
    std::optional<ExtractionConfig> extraction_;
    uint64_t message_count_ = 0;
    // Line messages taken in: a replacement names the line it replaces by its place among them.
    uint64_t lines_taken_ = 0;
    size_t lines_since_trim_ = 0;
    // Lines were taken in since the task last reported that it fell idle.
    bool unreported_lines_ = false;
    // The last line taken in, in arrival order.
    LogDataPtr last_line_;
    // The id of the line that the next line takes the place of: it goes to the next run set up
    // (0 once given); the placer takes the line itself out when that run goes in.
    uint64_t replaced_id_ = 0;

    std::vector<SearchPtr> snap_;
    std::vector<const Regex*> snap_regexes_;
    // The pool threads' matchers for snap_regexes_: they go with the snapshot, and with the task.
    std::unique_ptr<regex_local::ThreadMatchers> snap_matchers_;
    uint64_t snap_version_ = 0;
    std::unordered_map<const FieldSet*, std::unique_ptr<ExtrasInfo>> interned_;
    std::array<FieldsRef, 4> recent_;  // extras seen once, candidates for interning
    size_t recent_next_ = 0;
    std::unordered_map<std::string, MaskRefs> refs_by_mask_;
    std::mutex refs_mu_;  // refs_by_mask_ while a run is built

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

}  // namespace corvane::log_processor
