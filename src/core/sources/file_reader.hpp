#pragma once
// The reading task of a file tab (the rules it keeps are listed in file_log_stream.hpp): takes hold
// of each file the path names (held_files.hpp), reads every held file whenever it grows, each
// with a line buffer of its own, and lets an older one go once it is gone and read to its end or
// long quiet; wakes on what file_watch.hpp tells of; hands the bytes to line_buffer.hpp and the
// lines to file_lines.hpp. Runs on a thread of its own until the tab's stop
// signal or the runtime's stop; of the pipeline's locks it takes only what file_lines.hpp says (the
// search service's, for a moment, when a saved file brings its searches).
#include <memory>
#include <stop_token>
#include <string>

#include "core/model/separator.hpp"
#include "core/pipeline/log_stream.hpp"
#include "core/runtime/sync/promise.hpp"
#include "core/sources/file_lines.hpp"
#include "core/sources/file_log_stream.hpp"

namespace corvane {

class FileReader {
public:
    FileReader(std::string path, const ColumnSeparatorConfig& separator, const FileStreamOptions& options,
               Sender<WorkerMsg> lines, WatchReceiver<bool> stop_signal, std::shared_ptr<SharedSearchSvc> search_svc,
               std::shared_ptr<StreamStatus> status, PromiseSender<FileHeader> header);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Follows the file until the tab's stop signal, or `runtime_stop`, is requested.
    void run(const std::stop_token& runtime_stop);

private:
    class Task;
    std::unique_ptr<Task> task_;
};

}  // namespace corvane
