#include "core/sources/kube_svc.hpp"

#include <chrono>
#include <span>

#include "core/sources/file_log_stream.hpp"
#include "core/sources/kube_client.hpp"
#include "core/sources/kube_lists.hpp"
#include "core/pipeline/line_packer.hpp"
#include "core/base/logging.hpp"

namespace corvane {

namespace {

// Lines of one chunk go to the queue together, in runs of at most this many.
constexpr size_t kMaxLineBatch = 512;
constexpr std::chrono::milliseconds kQueueFullPause{200};

// Gathers the lines that arrive together and queues them with one send. The lines of a container
// share one set of extra fields, and their texts lie in the container's blocks of text.
class LineBatch {
public:
    LineBatch(Sender<WorkerMsg>& lines, FieldsRef fields, std::stop_token stop)
        : lines_(lines), fields_(std::move(fields)), stop_(std::move(stop)) {
        pending_.reserve(kMaxLineBatch);
    }

    // False when the line cannot reach the tab for another reason than the tab closing: a closed
    // tab's processing task may end before this reader sees the stop, and that is no failure.
    bool add(std::string line) {
        if (lines_.is_closed()) return stop_.stop_requested();
        pending_.push_back(texts_.line(line, fields_));
        if (pending_.size() >= kMaxLineBatch) flush();
        return true;
    }

    // Waits while the queue is full; stops waiting (dropping the rest) when the tab closes.
    void flush() {
        if (pending_.empty()) return;
        auto sent = lines_.send_batch(std::span<WorkerMsg>(pending_), stop_);
        pending_.clear();
        if (!sent) {
            if (stop_.stop_requested()) {
                LOG_DEBUG("Could not send data: {}", sent.error().message);
            } else {
                LOG_ERROR("Could not send data: {}", sent.error().message);
            }
            return;
        }
        // Room for the view's messages and for the processing task to catch up.
        if (lines_.len() > kQueuePauseAbove) {
            LOG_TRACE("Queue is running full, waiting..");
            sleep_for(kQueueFullPause, stop_);
        }
    }

private:
    Sender<WorkerMsg>& lines_;
    FieldsRef fields_;
    std::stop_token stop_;
    LinePacker texts_;
    std::vector<WorkerMsg> pending_;
};

// Follows one container until the tab closes, the runtime shuts down, or (previous mode) its
// previous log has been read.
struct ContainerReader {
    KubeClientPtr client;
    ContainerLogTarget target;
    ContainerLogOptions options;
    WatchReceiver<bool> stop_signal;
    Sender<WorkerMsg> lines;
    std::shared_ptr<StoppedFlag> tab_stopped;
    std::shared_ptr<StreamStatus> status;

    void operator()(std::stop_token runtime_stop) {
        LinkedStop stop(runtime_stop, stop_signal.stop_token());
        // A flag of its own: in previous mode a container that has read its log closes alone, and
        // one that still retries a failed request goes on until it has read its own.
        LogStreamControl control;
        control.stop = stop.token();
        control.status = std::move(status);
        LineBatch batch(lines, FieldSet::make(Json{{"Pod", target.pod}, {"Container", target.container}}),
                        control.stop);
        stream_container_log(
            *client, target, options, [&](std::string line) { return batch.add(std::move(line)); }, control,
            [&] { batch.flush(); });
        batch.flush();
        if (stop.stop_requested()) tab_stopped->set(true);
    }
};

// Builds the tab's one client and starts a reader per container.
struct PodStreamStart {
    // Weak: a start task left running after the service went must not keep its runtime alive or
    // reach a runtime that is gone.
    std::weak_ptr<Runtime> runtime;
    std::string context;
    std::vector<PodData> pods;
    std::optional<ProxyConfig> proxy;
    WatchReceiver<bool> stop_signal;
    Sender<WorkerMsg> lines;
    std::shared_ptr<StoppedFlag> stopped;
    std::shared_ptr<StreamStatus> status;
    ContainerLogOptions options;
    PipelineHold hold;

    void operator()(std::stop_token stop) {
        // No time-out: a followed log may stay silent for any length of time. A failure was
        // logged by get_kube_client; the tab stays empty, and tells why for every container.
        auto client = get_kube_client(context, proxy, std::nullopt);
        if (!client) {
            for (const auto& pod : pods) {
                for (const auto& container : pod.containers) {
                    // Nothing asks again: the failure lasts at once.
                    status->failing(pod.name + "/" + container, client.error().message, true);
                }
            }
            return;
        }
        for (const auto& pod : pods) {
            for (const auto& container : pod.containers) {
                if (stop.stop_requested()) return;
                auto rt = runtime.lock();
                if (!rt) return;
                rt->spawn(holding_pipeline(
                    hold, ContainerReader{*client, ContainerLogTarget{pod.namespace_, pod.name, container}, options,
                                          stop_signal, lines, stopped, status}));
            }
        }
    }
};

}  // namespace

KubeSvc::KubeSvc() : KubeSvc(RetryPacing{}) {}

KubeSvc::KubeSvc(RetryPacing pacing) : runtime_(std::make_shared<Runtime>()), pacing_(pacing) {}

KubeSvc::~KubeSvc() {
    // Here, not when the last share goes: a start task may hold one for a moment.
    runtime_->shutdown();
}

LogStreamParts KubeSvc::create_log_stream(const std::vector<SavedSearch>& searches, RepaintCallback repaint,
                                          bool parse_timestamps) const {
    return corvane::create_log_stream(*runtime_, std::span<const SavedSearch>(searches), std::move(repaint),
                                      parse_timestamps);
}

Result<std::vector<std::string>> KubeSvc::get_cluster_context_list() const {
    return corvane::get_cluster_context_list();
}

Promise<Result<std::vector<std::string>>> KubeSvc::load_cluster_context_list() const {
    return spawn_async([] { return corvane::get_cluster_context_list(); });
}

ListPromise<NamespaceData> KubeSvc::get_namespaces(std::string context, std::optional<ProxyConfig> proxy) const {
    LOG_INFO("Loading namespaces in context '{}'", context);
    return spawn_async([context = std::move(context), proxy = std::move(proxy)](std::stop_token stop) {
        return load_namespaces(context, proxy, kListTimeout, std::move(stop));
    });
}

ListPromise<PodData> KubeSvc::get_pods(std::vector<NamespaceData> namespaces, std::string context,
                                       std::optional<ProxyConfig> proxy) const {
    std::string joined;
    for (size_t i = 0; i < namespaces.size(); ++i) {
        if (i > 0) joined += ", ";
        joined += namespaces[i].namespace_;
    }
    LOG_INFO("Loading pods for namespaces '{}' in context '{}'", joined, context);
    return spawn_async([namespaces = std::move(namespaces), context = std::move(context),
                        proxy = std::move(proxy)](std::stop_token stop) {
        return load_pods(namespaces, context, proxy, kListTimeout, std::move(stop));
    });
}

Result<LogStreamData> KubeSvc::get_k8s_log_stream(std::string context, std::vector<PodData> pods,
                                                  int64_t since_seconds, std::vector<SavedSearch> searches,
                                                  bool load_previous_logs, RepaintCallback repaint,
                                                  std::optional<ProxyConfig> proxy) const {
    LOG_INFO("Starting log stream");
    LogStreamParts parts = create_log_stream(searches, std::move(repaint), true);
    ContainerLogOptions options;
    options.since_seconds = since_seconds;
    options.previous = load_previous_logs;
    options.pacing = pacing_;
    runtime_->spawn(PodStreamStart{runtime_, std::move(context), std::move(pods), std::move(proxy),
                                   std::move(parts.stop_receiver), std::move(parts.lines), parts.handle.stopped,
                                   parts.handle.stream_status, options, std::move(parts.hold)});
    return std::move(parts.handle);
}

Result<LogStreamData> KubeSvc::get_file_log_stream(std::vector<SavedSearch> searches, RepaintCallback repaint,
                                                   std::string path, ColumnSeparatorConfig separator) const {
    return get_file_log_stream_impl(*runtime_, std::move(searches), std::move(repaint), std::move(path),
                                    std::move(separator));
}

Promise<Result<UpdateCheckResponse>> KubeSvc::get_version(CompletionCallback done, std::optional<Uuid> device_id,
                                                          std::optional<ProxyConfig> proxy) const {
    // An empty callback stays empty: wrapped, it would be called and throw.
    UpdateCheckDone on_done;
    if (done) on_done = std::move(done);
    return get_version_impl(*runtime_, std::move(on_done), device_id, std::move(proxy));
}

}  // namespace corvane
