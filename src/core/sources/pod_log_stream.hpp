#pragma once
// Follows the log of one container: requests it with timestamps, splits it into lines,
// hands them to a sink and reattaches after failures until told to stop.
//
// A reattach neither loses nor repeats a line: until a line has arrived the first request is
// repeated; afterwards the request resumes at the last delivered line's timestamp and the
// lines already delivered are skipped. Only a line that is kept counts as progress: a container
// that has ended, whose every reattach brings its last line again, is asked less and less often.
//
// A request that fails to start the stream is logged as an error once per reason in a row (its
// retries, every 2 seconds, at debug level) and reported to the tab's StreamStatus by its kind
// (failure_kind: without the pod's, the container's and the namespace's names). The next attempt
// waits as long as the server asked (Retry-After) when that is longer. A request that waits long
// for a credential or for the server's answer is reported too, as a lasting failure that the
// stream's start or failure replaces.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/pipeline/stream_status.hpp"
#include "core/sources/kube_client.hpp"
#include "core/text/timestamp.hpp"

namespace corvane {

// Waits `d` unless `stop` is requested first; false when stopped.
using RetryWait = std::function<bool(Millis d, const std::stop_token& stop)>;

// Waits between attempts; tests shorten them, or count them through `wait`.
struct RetryPacing {
    Millis failed_request_wait{2000};
    // After an ended or broken stream: `backoff_start`, growing by `backoff_step` with every
    // attempt in a row that kept no new line, up to `backoff_max`.
    Millis backoff_start{100};
    Millis backoff_step{100};
    Millis backoff_max{2000};
    Millis pending_wait{2000};
    RetryWait wait;  // empty: a real wait
    // A request that has waited this long for a credential or for the server's answer is told in
    // the tab's status.
    Millis tell_wait_after{10000};
};

struct ContainerLogTarget {
    std::string namespace_;
    std::string pod;
    std::string container;
};

inline constexpr int64_t kPreviousTailLines = 50000;
// Longer lines are cut into parts of at most this many bytes.
inline constexpr size_t kMaxLogLineBytes = 1u << 20;

struct ContainerLogOptions {
    int64_t since_seconds = 1800;  // window of the first request (follow mode)
    bool previous = false;         // read the previous instance's log to its end instead
    RetryPacing pacing;
    size_t max_line_bytes = kMaxLogLineBytes;
};

// Gets every line: valid UTF-8, without its line end, with the server's timestamp prefix.
// Returns false when it cannot take the line; the line is then dropped and reading goes on.
using LogLineSink = std::function<bool(std::string line)>;
// Called after the lines of one received chunk went to the sink, so that a sink may gather
// the lines that arrive together and pass them on at once.
using LogChunkDone = std::function<void()>;

// How a container is told to stop.
struct LogStreamControl {
    std::stop_token stop;  // the tab is closed: requests and waits end at once
    // Set on stop; in previous mode also when the container's log was read to its end or the
    // server says there is no previous instance. A container that finds it set closes instead of
    // reattaching. Give each container its own: shared, one container's end would close the
    // others, and one still retrying a failed request would lose its log.
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
    // Told of every request that fails to start the stream (with its reason) and of every stream
    // that starts, under the source "pod/container"; none: told nothing.
    std::shared_ptr<StreamStatus> status;
};

// Runs until the container closes (see LogStreamControl). Blocks the calling thread.
void stream_container_log(const KubeClient& client, const ContainerLogTarget& target,
                          const ContainerLogOptions& options, const LogLineSink& sink,
                          const LogStreamControl& control, const LogChunkDone& chunk_done = {});

// ---------------------------------------------------------------- parts, exposed for tests

// Splits a byte stream at "\n", drops a "\r" before it, repairs invalid UTF-8 and cuts
// over-long lines.
class LogLineSplitter {
public:
    explicit LogLineSplitter(size_t max_line_bytes = kMaxLogLineBytes) : max_(max_line_bytes) {}

    void feed(std::string_view bytes, const std::function<void(std::string)>& emit);
    // The text after the last "\n" when the body ended cleanly, if any.
    std::optional<std::string> finish();
    // Forgets a partial line after a broken transfer.
    void reset() { partial_.clear(); }

private:
    size_t max_;
    std::string partial_;
};

// The line's leading RFC 3339 timestamp, if it has one.
std::optional<Timestamp> log_line_timestamp(std::string_view line);

// Where a reattach resumes: the last delivered timestamp and how many delivered lines carried
// exactly that timestamp.
class ResumePoint {
public:
    void delivered(std::string_view line);
    const std::optional<Timestamp>& last() const { return last_; }
    bool any() const { return any_; }

    // Filters the lines of one resumed attempt: drops what was delivered already.
    class Filter {
    public:
        Filter() = default;
        explicit Filter(const ResumePoint& p) : last_(p.last_), equal_to_skip_(p.same_count_), skipping_(p.last_.has_value()) {}
        bool accept(std::string_view line);

    private:
        std::optional<Timestamp> last_;
        size_t equal_to_skip_ = 0;
        size_t equal_skipped_ = 0;
        bool skipping_ = false;
    };

private:
    std::optional<Timestamp> last_;
    size_t same_count_ = 0;
    bool any_ = false;
};

}  // namespace corvane
