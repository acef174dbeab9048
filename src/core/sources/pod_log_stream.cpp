#include "core/sources/pod_log_stream.hpp"

#include <fmt/format.h>

#include "core/runtime/system/runtime.hpp"
#include "core/sources/kube_lists.hpp"
#include "core/base/logging.hpp"
#include "core/text/rfc3339.hpp"
#include "core/text/utf8.hpp"

namespace corvane {

// ---------------------------------------------------------------- line splitting

void LogLineSplitter::feed(std::string_view bytes, const std::function<void(std::string)>& emit) {
    while (!bytes.empty()) {
        size_t nl = bytes.find('\n');
        std::string_view segment = bytes.substr(0, nl);
        size_t room = max_ - std::min(max_, partial_.size());
        if (segment.size() > room) {
            // A line without end in sight: hand over what fits, cut at a character boundary.
            // One byte more than fits shows whether the cut would split a character.
            std::string joined = partial_;
            joined.append(segment.substr(0, room + 1));
            size_t cut = utf8::boundary_at_or_before(joined, max_);
            emit(utf8::repair(std::string_view(joined).substr(0, cut)));
            partial_ = joined.substr(cut, max_ - cut);
            bytes.remove_prefix(room);
            continue;
        }
        partial_.append(segment);
        if (nl == std::string_view::npos) return;
        if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
        emit(utf8::repair(partial_));
        partial_.clear();
        bytes.remove_prefix(nl + 1);
    }
}

std::optional<std::string> LogLineSplitter::finish() {
    if (partial_.empty()) return std::nullopt;
    std::string last = utf8::repair(partial_);
    partial_.clear();
    return last;
}

// ---------------------------------------------------------------- resuming

std::optional<Timestamp> log_line_timestamp(std::string_view line) {
    size_t blank = line.find(' ');
    return rfc3339::parse(line.substr(0, blank));
}

void ResumePoint::delivered(std::string_view line) {
    any_ = true;
    auto ts = log_line_timestamp(line);
    if (!ts) return;
    if (last_ && *ts == *last_) {
        ++same_count_;
    } else {
        last_ = ts;
        same_count_ = 1;
    }
}

bool ResumePoint::Filter::accept(std::string_view line) {
    if (!skipping_) return true;
    auto ts = log_line_timestamp(line);
    // A line that cannot be placed after the resume point was delivered before.
    if (!ts || *ts < *last_) return false;
    if (*ts == *last_ && equal_skipped_ < equal_to_skip_) {
        ++equal_skipped_;
        return false;
    }
    skipping_ = false;
    return true;
}

// ---------------------------------------------------------------- the reading task

namespace {

QueryParams log_query(const ContainerLogTarget& t, const ContainerLogOptions& o, const ResumePoint& resume) {
    QueryParams q{{"container", t.container}, {"follow", "true"}};
    if (o.previous) {
        // The previous instance's log does not change: the same request, already seen lines skipped.
        q.emplace_back("previous", "true");
        q.emplace_back("tailLines", std::to_string(kPreviousTailLines));
    } else if (resume.last()) {
        q.emplace_back("sinceTime", rfc3339::format_seconds(*resume.last()));
    } else {
        q.emplace_back("sinceSeconds", std::to_string(o.since_seconds));
    }
    q.emplace_back("timestamps", "true");
    return q;
}

}  // namespace

void stream_container_log(const KubeClient& client, const ContainerLogTarget& target,
                          const ContainerLogOptions& options, const LogLineSink& sink,
                          const LogStreamControl& control, const LogChunkDone& chunk_done) {
    const RetryPacing& pacing = options.pacing;
    const std::stop_token& stop = control.stop;
    const std::string path = fmt::format("/api/v1/namespaces/{}/pods/{}/log", percent_encode(target.namespace_),
                                         percent_encode(target.pod));
    auto wait = [&](Millis d) {
        if (pacing.wait) {
            pacing.wait(d, stop);
        } else {
            sleep_for(d, stop);
        }
    };
    Millis backoff = pacing.backoff_start;
    auto wait_backoff = [&] {
        wait(backoff);
        backoff = std::min(backoff + pacing.backoff_step, pacing.backoff_max);
    };
    // "Starting stream" is news the first time and after a failure; a reattach to a container
    // that keeps ending is not.
    bool announce_start = true;
    // A failure is news when its reason differs from the last one in a row.
    std::string last_failure;
    const std::string source = target.pod + "/" + target.container;
    ResumePoint resume;
    LogLineSplitter splitter(options.max_line_bytes);

    while (true) {
        ResumePoint::Filter filter(resume);
        splitter.reset();
        auto deliver = [&](std::string line) {
            if (!filter.accept(line)) return;
            backoff = pacing.backoff_start;
            resume.delivered(line);
            if (!sink(std::move(line))) LOG_ERROR("Could not send data: {}", "the receiver is closed");
        };
        auto on_data = [&](std::string_view bytes) {
            splitter.feed(bytes, deliver);
            if (chunk_done) chunk_done();
            return true;
        };
        auto on_start = [&] {
            if (announce_start) {
                LOG_INFO("Starting stream for pod/container: {}/{}", target.pod, target.container);
            } else {
                LOG_DEBUG("Starting stream for pod/container: {}/{}", target.pod, target.container);
            }
            announce_start = false;
            last_failure.clear();
            if (control.status) control.status->running(source);
        };
        RequestWaits waits{pacing.tell_wait_after, [&](std::string_view what) {
                               LOG_WARN("Stream {} waits: {}", source, what);
                               // No retry comes to confirm a wait: it has lasted already.
                               if (control.status) control.status->failing(source, what, true);
                           }};
        StreamResult r = client.stream(path, log_query(target, options, resume), on_data, stop, on_start, waits);

        if (stop.stop_requested()) {
            control.stopped->store(true);
        } else if (!r.started) {
            std::string why = r.error ? r.error->message : client.redact(api_error_text(r.status, r.body));
            if (why != last_failure) {
                LOG_ERROR("Failed to load stream {}: {}", source, why);
            } else {
                LOG_DEBUG("Failed to load stream {}: {}", source, why);
            }
            // No previous instance (or no such pod or container): asking again brings none.
            const bool no_retry = options.previous && (r.status == 400 || r.status == 404);
            // Told by its kind: one cause on many pods is one failure.
            if (control.status) {
                control.status->failing(
                    source, failure_kind(why, target.namespace_, target.pod, target.container), no_retry);
            }
            last_failure = std::move(why);
            announce_start = true;
            if (no_retry) {
                control.stopped->store(true);
            } else {
                // A server that says when to come back (429, 503) is not asked sooner.
                wait(std::max(pacing.failed_request_wait, r.retry_after.value_or(Millis(0))));
            }
        } else if (r.error) {
            // The partial line is dropped: the resumed request brings it whole.
            LOG_ERROR("Failed to read log data: {}", r.error->message);
            announce_start = true;
            wait_backoff();
        } else {
            if (auto last = splitter.finish()) {
                deliver(std::move(*last));
                if (chunk_done) chunk_done();
            }
            if (options.previous) {
                control.stopped->store(true);
            } else {
                wait_backoff();
            }
        }

        if (stop.stop_requested()) control.stopped->store(true);
        if (control.stopped->load()) {
            LOG_INFO("Closing stream for pod/container: {}/{}", target.pod, target.container);
            return;
        }
        // A pod that cannot be read is taken for not pending: the log request says what is wrong.
        auto pod = read_pod(client, target.namespace_, target.pod, stop);
        if (!pod && !stop.stop_requested()) LOG_DEBUG("Failed to read pod {}: {}", target.pod, pod.error().message);
        if (pod && pod->state == PodState::Pending) {
            LOG_DEBUG("Pod is in a pending state, waiting before trying to reattach..");
            wait(pacing.pending_wait);
        }
    }
}

}  // namespace corvane
