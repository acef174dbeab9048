#pragma once
// A tab's pipeline fed from a log file: a saved file with its header (columns, bookmarks,
// separator, searches) or plain lines, followed while it grows until the tab closes.
#include <string>
#include <vector>

#include "error.hpp"
#include "kube_svc_impl.hpp"
#include "log_stream.hpp"
#include "runtime.hpp"

namespace corvane {

// Sets up the pipeline on `runtime`, starts the file's reading task and waits at most 100 ms on
// the calling thread for the saved-file header. Must not be called on a thread of `runtime`.
Result<LogStreamData> get_file_log_stream_impl(Runtime& runtime, std::vector<SavedSearch> searches,
                                               RepaintCallback repaint, std::string path,
                                               ColumnSeparatorConfig separator);

}  // namespace corvane
