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
//     the file was last modified at least that long ago), whole characters only, and stays the
//     start of the line being read: once more of it arrives, however much later, the longer line
//     takes its place in the tab (WorkerMsg::ReplaceLast, naming the line it replaces), so the tab
//     shows each line once and whole. A held-back line is dropped when the tab closes.
//   - The task wakes when the file or its name changes (file_watch.hpp: the process's one inotify
//     instance, watches on the file and on the folder of its path, or the nearest folder that
//     exists); where that cannot be watched, it looks every `poll_interval`, and says so (in the
//     log, and in the tab when inotify cannot be had). Only regular files and pipes are followed:
//     a directory, a device or a socket under the path is refused, and the tab says why.
//   - Each file the path names is taken hold of as soon as it names it (held_files.hpp), so a
//     rotation, however fast, skips no file: the folder's events follow a file through its
//     renames to where it is, also when the process did not run while they happened, and a file
//     gone before it could be opened (or events lost) is told in the tab and the log ("lines are
//     missing: ..."). Every held file is read whenever it grows, each with its own unfinished last
//     line, so the newest file's lines show while an older one is still written; an older file's
//     unfinished last line waits for its end. An older file is let go once it is gone from disk
//     and read to its end (and quiet for `tail_settle`), or once quiet for `let_go` (an empty one
//     sooner); its unfinished last line then stands as it is. No count of files gives one up; a
//     file that cannot be opened for want of descriptors is told in the tab.
//   - Once per wake (and every few dozen milliseconds while the file stays ahead) the task checks
//     that the file being read still holds what was read (its first bytes and those before the
//     read position, never its size alone): if not, the content started over (truncated, copied
//     and truncated, rewritten) and is read again from its start. An unterminated data line of the
//     old content stays provisional and the first piece of the new content completes it, as a
//     copy-and-truncate rotation cuts a line the writer then finishes; a run of NULs before the new
//     content (a writer that does not append) is dropped with a warning; the saved columns stay; a
//     header at the start of the new content is skipped.
//   - A saved file's data lines are split at its separator into the saved columns; the values of
//     a file marked escaped are unescaped (saved_data_line.hpp), those of an older file are taken
//     as they are.
//   - A file that cannot be opened (or cannot be followed) logs one error line per reason, and the
//     tab says why; the task keeps watching the path and reads the file once it can (the tab is
//     told it can be read again). Read errors log one line per run of failures, not one per attempt.
//
// The units: line_buffer (bytes into lines), file_lines (lines into the tab's messages, the
// phases of the content), held_files (the files taken hold of, content marks), file_watch
// (wake-ups), file_reader (the reading task, which follows the path), and the set-up here.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/sources/kube_svc_impl.hpp"
#include "core/pipeline/log_stream.hpp"
#include "core/runtime/system/runtime.hpp"
#include "core/text/timestamp.hpp"

namespace corvane {

struct FileStreamOptions {
    std::chrono::milliseconds header_wait{100};
    // How often a file is looked at where changes are not notified, and while a failure lasts.
    std::chrono::milliseconds poll_interval{500};
    // With notifications, the path is still looked at this often: a change that no event told of
    // (a symlinked folder in the path switched) is seen within it.
    std::chrono::milliseconds recheck{5000};
    std::chrono::milliseconds tail_settle{1000};
    // A file the path named before the one it names now is let go once it has been quiet this
    // long (an empty one sooner: ten times `tail_settle`), or once it is gone from disk and read
    // to its end.
    std::chrono::milliseconds let_go{std::chrono::minutes(3)};
    size_t max_line_bytes = size_t(1) << 20;
    size_t read_block_bytes = size_t(1) << 20;
    // Called by the reading task each time before it reads (tests hold the task there).
    std::function<void()> before_read;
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
