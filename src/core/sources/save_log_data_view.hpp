#pragma once
// Saving a log tab's lines to a file that the file reader opens again as a tab.
//
// The file: "# CORVANE_METADATA_V1", the base64 of the MessagePack metadata (columns, bookmarks,
// separator, searches), "# END_METADATA", then one data line per line of the all-lines store, its
// column values joined by the separator text. Every line ends in "\n". Every line's text is saved
// (the Content column), whichever column set the tab shows. Values that would not read back whole
// as they are make the whole file escaped, which its first line says (saved_data_line.hpp). The
// columns whose values a column set extracted are marked, so that the reopened tab shows them
// without searching them, as this one did.
//
// The user-interface thread asks for the path, prepares the file and gathers the metadata; a
// thread of its own writes the lines, holding the all-lines store's read lock while it does.
//
// The file is written beside the chosen one under a hidden temporary name and renamed over it
// only when every byte is on disk, so a save that fails or is cut short never leaves a partial
// file under the chosen name (an existing file stays as it was). A save killed part way leaves its
// hidden file behind; the next save of the same file removes such leftovers (a save under way holds
// its own locked, so only those of saves that died go). Failures are logged.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/column_model.hpp"
#include "core/base/error.hpp"
#include "core/model/log_data.hpp"
#include "core/pipeline/log_stream.hpp"
#include "core/pipeline/search_svc.hpp"
#include "core/model/separator.hpp"

namespace corvane {

// Asks where to save: the path, none when the user cancelled, or why no dialog can be shown. The
// log view passes the native save dialog; tests pass their own.
using SaveFileDialog = std::function<Result<std::optional<std::string>>()>;

// What became of a save whose thread was started.
struct SaveOutcome {
    // The file written (a symbolic link chosen in the dialog is written through).
    std::string path;
    // Data lines written.
    size_t lines = 0;
    // Bookmarks recorded in the header.
    size_t bookmarks = 0;
    // None: the file is in place. Otherwise why nothing was put under the chosen name.
    std::optional<std::string> error;
};

class SaveLogDataView {
public:
    SaveFileDialog ask_path;

    // Saves the tab: asks for the path, then writes on a thread of its own and returns at once.
    //   stream:    the tab's pipeline; only its all-lines store is used. Without one, the chosen
    //              file is made empty.
    //   columns:   the table's columns; Timestamp, Content and Custom ones are saved.
    //   bookmarks: the bookmarked lines. Their positions are taken on the save thread, under the
    //              same hold of the store as the data lines, so they name the lines written; a
    //              bookmarked line that is not among them (cleared since) is left out.
    //   separator: joins the values of a line; one of no characters, which would run the values
    //              together, is replaced by the default.
    //   search_svc: its live searches are saved (fresh ids, not default); let go before return.
    // Returns the outcome of the started thread; none when nothing was started (cancelled, the
    // file could not be prepared, or no pipeline).
    // A dialog that cannot be shown is logged.
    std::optional<std::shared_future<SaveOutcome>> save(const std::optional<LogStreamData>& stream,
                                                        const std::vector<ColumnDef>& columns,
                                                        std::vector<LogDataPtr> bookmarks,
                                                        const ColumnSeparatorConfig& separator,
                                                        std::shared_ptr<SharedSearchSvc> search_svc) const;
    // The same in two steps, for a caller that tells the user why no dialog could be shown: asks
    // for the path (ask_path; none without one), then saves to the path chosen.
    Result<std::optional<std::string>> choose_path() const;
    std::optional<std::shared_future<SaveOutcome>> save_to(const std::string& chosen,
                                                           const std::optional<LogStreamData>& stream,
                                                           const std::vector<ColumnDef>& columns,
                                                           std::vector<LogDataPtr> bookmarks,
                                                           const ColumnSeparatorConfig& separator,
                                                           std::shared_ptr<SharedSearchSvc> search_svc) const;
};

namespace save_log_data_view {

// The saved form of the table's columns: every Timestamp, Content and Custom column, hidden ones
// included, in table order. A table without a Content column gets a hidden one at the end: every
// line keeps its text as received, also where a custom column takes the content's place.
std::vector<SavedColumnMetadata> saved_columns(const std::vector<ColumnDef>& columns);

// Marks the Custom columns that hold extracted values (FieldSet): some line has a value for the
// column and no line came with one. The reader keeps such values out of what searches read, so
// that every search counts after reopening what it counted here.
void mark_extracted(std::vector<SavedColumnMetadata>& columns, std::span<LogData* const> lines);

// Whether a line's values must be escaped to come back whole (see saved_data_line.hpp).
bool line_needs_escaping(const LogData& line, const std::vector<SavedColumnMetadata>& columns,
                         std::string_view separator);

// The three header lines, each ended by "\n"; without the middle one when the metadata cannot be
// encoded. `escaped`: the first line marks escaped data lines.
std::string header_text(const LogFileMetadata& metadata, bool escaped);

// Appends one data line (with its "\n"): the values of `columns` joined by `separator`, escaped
// or as they are. Timestamp: the line's own, else empty; Content: the text as received; Custom:
// the line's value, else empty.
void append_data_line(std::string& out, const LogData& line, const std::vector<SavedColumnMetadata>& columns,
                      std::string_view separator, bool escaped);

// Writes every byte (partial writes and interruptions are retried). On an error logs "Failed to
// write data: {}" and returns it.
Result<void> write_data(int fd, std::string_view bytes);

// Waits until every save thread has ended. The process waits the same way before it exits.
void wait_for_saves();

}  // namespace save_log_data_view

}  // namespace corvane
