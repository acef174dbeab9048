#pragma once
// A log file's stream opened before the tab that shows it exists: the file named on the command
// line starts loading while the window opens, and its tab takes the stream at the first frame.
//
// start() is called on the thread that starts the program; the opening itself (the service's
// get_file_log_stream, which waits up to 100 ms for a saved file's header inside the service's
// runtime) runs on a thread of its own, which this object owns and joins, at the latest when it is
// destroyed (also when the window never opened); a failure or an exception of the opening is handed
// over by take() as an error value. take() and repaint_through() are called on the
// user-interface thread; take() waits for the opening to end. The stream's repaint requests go
// nowhere until repaint_through() names where (the window does not exist yet): the first frame
// shows what came before it. Its only lock is the one guarding that target.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/model/search.hpp"
#include "core/model/separator.hpp"
#include "core/pipeline/log_stream.hpp"
#include "core/runtime/system/background.hpp"
#include "core/runtime/sync/promise.hpp"
#include "core/sources/kube_svc_impl.hpp"

namespace corvane {

class EarlyFileStream {
public:
    // Starts opening `path` through `service`, which must outlive this object, with the saved
    // searches for every tab and the configured separator.
    static EarlyFileStream start(KubeSvcImpl& service, std::string path, std::vector<SavedSearch> searches,
                                 ColumnSeparatorConfig separator);

    EarlyFileStream(EarlyFileStream&&) noexcept = default;
    // Waits for the opening this object held to end first.
    EarlyFileStream& operator=(EarlyFileStream&& other) noexcept;
    // Waits for the opening to end (the owned thread's join); a stream not taken is released (its
    // pipeline stops).
    ~EarlyFileStream();

    const std::string& path() const { return path_; }
    // From now on the stream's repaint requests call `target`.
    void repaint_through(RepaintCallback target);
    // The stream, or why the service could not open it: once, after the opening ended.
    Result<LogStreamData> take();

private:
    struct Relay;
    EarlyFileStream(std::string path, std::shared_ptr<Relay> relay) : path_(std::move(path)), relay_(std::move(relay)) {}

    std::string path_;
    std::shared_ptr<Relay> relay_;
    Promise<Result<LogStreamData>> stream_;
    // Why no opening could be started.
    std::optional<Error> not_started_;
    // Declared last: destroyed (joined) first, before the promise it delivers to goes.
    Background opener_;
};

}  // namespace corvane
