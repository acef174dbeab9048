#pragma once
// What the pieces of a followed file become in its tab. The phases of the content: the first line
// decides between a saved file's header and plain lines; a header is collected and decoded (its
// searches take the place of the tab's starting ones); content that starts over may bring a header
// again, which is skipped. A saved file's data lines split into its saved columns. The messages go
// to the tab's queue in batches; a line shown before its end had arrived is replaced by its whole,
// behind a WorkerMsg::ReplaceLast that names it by its place among the lines queued, so the tab
// shows each line once.
//
// Used by the file's reading task alone, on its thread. Queueing waits for room in the tab's queue
// (woken by the stop); restoring a saved file's searches takes the search service's write lock for
// a moment and queues its changes after releasing it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/pipeline/log_stream.hpp"
#include "core/runtime/sync/promise.hpp"
#include "core/sources/file_log_stream.hpp"
#include "core/sources/line_buffer.hpp"

namespace corvane {

// What a saved file's header gives the tab's handle.
struct FileHeader {
    std::optional<std::vector<SavedColumnMetadata>> columns;
    std::optional<std::vector<uint64_t>> bookmarks;
};

class FileLines {
public:
    FileLines(const ColumnSeparatorConfig& separator, const FileStreamOptions& options, Sender<WorkerMsg> tx,
              std::shared_ptr<SharedSearchSvc> svc, PromiseSender<FileHeader> header_tx);
    ~FileLines();
    FileLines(const FileLines&) = delete;
    FileLines& operator=(const FileLines&) = delete;

    // The task's stop: queueing gives up once it is requested.
    void set_stop(std::stop_token stop) { stop_ = std::move(stop); }

    // The pieces handled from now on come from `buf` (the buffer of one of the files read), and
    // `provisional` is that file's own: the place of its line shown before its end, if any. Both
    // outlive their use here, or are let go with forget().
    void use(LineBuffer& buf, std::optional<uint64_t>& provisional);
    void forget(LineBuffer& buf);
    // The line length limit of the buffers (raised for a saved file's data lines).
    size_t max_line() const { return max_line_; }

    // A piece into its phase. `provisional`: the line has no end yet, and a later piece may
    // replace it; one that does is queued behind WorkerMsg::ReplaceLast while that line is still
    // the last one queued (else it is queued whole, as a line of its own).
    void handle(const Piece& p, bool provisional);
    // Whether an unterminated last line would be a data line (a header's lines are not shown
    // before they are whole).
    bool tail_is_data(std::string_view tail) const;
    // Ends the phases that the end of the file ends (an empty file, a header without its end).
    void settle_phase();
    // New content from its start. `joined`: an unterminated line of the old content waits for its
    // rest there, so the new content's first line is not looked at for a header.
    void started_over(bool joined);
    // The end of the file was reached from now on: empty lines there are dropped.
    void at_end_of_file() { eof_seen_ = true; }

    // Hands the batch to the queue, waiting for room. False once the task is to end: the tab was
    // closed, or the processing task is gone.
    bool flush();
    bool ended() const { return ended_; }
    // Line messages queued so far (LogLine and FileLine).
    uint64_t lines_queued() const { return lines_queued_; }
    // Time spent waiting for room in the queue.
    std::chrono::steady_clock::duration waited() const { return waited_; }
    // Collecting a saved file's header.
    bool in_header() const { return phase_ == Phase::Header; }

    // No header will come (the file cannot be read now): the caller stops waiting.
    void no_header() { send_header({}); }

private:
    enum class Phase {
        First,       // the first line decides: header or plain
        Header,      // collecting the metadata lines
        Data,        // data lines
        Restart,     // the first line of rewritten content: a header there is skipped
        SkipHeader,  // dropping a header of rewritten content
    };

    void handle_piece(const Piece& p);
    void collect_header(const Piece& p);
    void finish_header();
    void restore_searches(const std::vector<SavedSearch>& saved);
    void data_line(const Piece& p);
    void queue_bytes(std::string_view bytes, FieldsRef extras, std::optional<Timestamp> ts);
    void map_columns(std::string_view line, bool in_block);
    const FieldSet& came_with_set(Json value);
    void warn_timestamp(std::string_view part);
    void queue(WorkerMsg m);
    void send_header(FileHeader h);

    std::string sep_;
    FileStreamOptions opt_;
    Sender<WorkerMsg> tx_;
    std::shared_ptr<SharedSearchSvc> svc_;
    PromiseSender<FileHeader> header_tx_;
    LineBuffer* buf_ = nullptr;
    size_t max_line_;
    std::stop_token stop_;

    Phase phase_ = Phase::First;
    bool eof_seen_ = false;
    bool drop_rest_ = false;  // the pieces that continue the current line are dropped
    // The line of the file being read that was queued provisionally (its place among the lines
    // queued); the piece being handled replaces it when `replacing_`.
    std::optional<uint64_t> own_provisional_;
    std::optional<uint64_t>* provisional_line_ = &own_provisional_;
    bool replacing_ = false;
    bool ended_ = false;
    uint64_t lines_queued_ = 0;
    std::chrono::steady_clock::duration waited_{};

    std::string header_text_;
    size_t header_lines_ = 0;
    bool header_overflow_ = false;

    std::optional<std::vector<SavedColumnMetadata>> columns_;
    bool only_content_ = false;
    // Some saved columns hold extracted values: searches do not read them.
    bool has_extracted_ = false;
    FieldsRef last_came_with_;
    // With extracted values: per saved column, its value's place among the names (UINT32_MAX: not
    // extracted), the names, the shapes the lines' records share, and one line's values at hand.
    std::vector<uint32_t> extracted_slot_;
    ColumnNamesRef extracted_names_;
    std::unique_ptr<ShapeCache> shapes_;
    std::vector<ExtractedValue> values_;
    std::string texts_;
    // The data lines are escaped (the header's first line says so).
    bool escaped_ = false;
    std::optional<Timestamp> last_line_ts_;
    int timestamp_warnings_ = 0;

    std::vector<WorkerMsg> batch_;
};

}  // namespace corvane
