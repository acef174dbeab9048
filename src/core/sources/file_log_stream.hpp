#pragma once
// A tab's pipeline fed from a log file: a saved file with its header (columns, bookmarks,
// separator, searches) or plain lines, followed while it grows until the tab closes.
//
// Reading rules (the reading task, one thread per file):
//   - The file is read in blocks of `read_block_bytes`; lines end at "\n" (a "\r" before it goes
//     too) and reach the queue in batches.
//   - Bytes that are not UTF-8 become U+FFFD; the line is kept.
//   - A line longer than `max_line_bytes` is cut, at a character boundary, into pieces of at most
//     that many bytes, each a line of its own. That limit is the received line's: a saved file's
//     data line, which holds such a line and its column values, may be longer by as much as its
//     columns can add (three times the limit per saved column, plus one; never more than 64 times
//     the limit), so every line a tab saved comes back whole. Only the first piece of a data line
//     beyond that is split into columns; the others arrive as text with the first piece's
//     timestamp, so they stay right behind it.
//   - A last line without "\n" is held back while the file may still be written: it is shown
//     once the file has not grown for `tail_settle` (at the first end of the file already, when
//     the file was last modified at least that long ago), and stays the start of the line being
//     read: once more of it arrives, however much later, the longer line takes its place in the
//     tab (WorkerMsg::ReplaceLast), so the tab shows each line once and whole. When the content
//     starts over, the last line of the old content stays as it is. A held-back line is dropped
//     when the tab closes.
//   - At the end of the file the task looks again every `poll_interval`. A file that shrank below
//     the read position was truncated: it is read again from its start. When the path names
//     another file than the one being read (rotated, or replaced) and the old one is read to its
//     end, the task follows the new file from its start. In both cases the saved columns stay;
//     a header at the start of the new content is skipped.
//   - A saved file's data lines are split at its separator into the saved columns; the values of
//     a file marked escaped are unescaped (saved_data_line.hpp), those of an older file are taken
//     as they are.
//   - A file that cannot be opened (or is a directory) logs one error line; the tab stays empty.
//     Read errors log one line per run of failures, not one per attempt.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/sources/kube_svc_impl.hpp"
#include "core/pipeline/log_stream.hpp"
#include "core/runtime/runtime.hpp"
#include "core/text/timestamp.hpp"

namespace corvane {

struct FileStreamOptions {
    std::chrono::milliseconds header_wait{100};
    std::chrono::milliseconds poll_interval{500};
    std::chrono::milliseconds tail_settle{1000};
    size_t max_line_bytes = size_t(1) << 20;
    size_t read_block_bytes = size_t(1) << 20;
};

// Sets up the pipeline on `runtime`, starts the file's reading task and waits at most 100 ms on
// the calling thread for the saved-file header. Must not be called on a thread of `runtime`.
// Always returns the handle: failures of the file show as log lines and an empty tab.
//
// A saved file's searches replace the starting ones before its first data line is queued, so no
// line is ever matched against searches the tab is about to drop. The handle gets the saved
// columns and bookmarks when the header arrived within the wait.
Result<LogStreamData> get_file_log_stream_impl(Runtime& runtime, std::vector<SavedSearch> searches,
                                               RepaintCallback repaint, std::string path,
                                               ColumnSeparatorConfig separator);
Result<LogStreamData> get_file_log_stream_impl(Runtime& runtime, std::vector<SavedSearch> searches,
                                               RepaintCallback repaint, std::string path,
                                               ColumnSeparatorConfig separator, const FileStreamOptions& options);

namespace file_log_stream {

// A timestamp column's value: RFC 3339, or the form saved files are written with: the date, "T",
// "t" or a blank, the time with an optional fraction, optional blanks, then "UTC" (any case), "Z"
// or a numeric offset (+HH:MM or +HHMM), and nothing after it but blanks.
std::optional<Timestamp> parse_saved_timestamp(std::string_view text);

}  // namespace file_log_stream

}  // namespace corvane
