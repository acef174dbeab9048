#pragma once
// The cluster service: the views' one way to Kubernetes, to log files and to the update service.
// A real implementation talks to the cluster of a kubeconfig context, a demo one serves synthetic
// data. Every operation is called on the user-interface thread and returns at once: list calls
// and the update check answer through a promise that the caller polls each frame; the stream calls
// set up a tab's pipeline and return its handle while its reading tasks run on.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/sources/kube_lists.hpp"
#include "core/runtime/sync/promise.hpp"
#include "core/sources/proxy_config.hpp"
#include "core/model/search.hpp"
#include "core/model/separator.hpp"
#include "core/sources/update_check.hpp"
#include "core/text/uuid.hpp"

namespace corvane {

// The handle of one tab's pipeline; dropping it stops the pipeline.
class LogStreamData;

// Asks the window for a new frame; callable from any thread, returns at once.
using RepaintCallback = std::function<void()>;
// Called once, from any thread, when an update check has its answer (never on failure).
using CompletionCallback = std::function<void()>;

template <class T>
using ListPromise = Promise<Result<std::vector<T>>>;

class KubeSvcImpl {
public:
    virtual ~KubeSvcImpl() = default;

    // Context names in kubeconfig order; reads the kubeconfig on the calling thread.
    virtual Result<std::vector<std::string>> get_cluster_context_list() const = 0;

    // The same list through a promise, for the window's thread, which may not wait for a file.
    // By default read at once: for services whose list costs nothing.
    virtual Promise<Result<std::vector<std::string>>> load_cluster_context_list() const {
        auto [sender, promise] = make_promise<Result<std::vector<std::string>>>();
        sender.deliver(get_cluster_context_list());
        return std::move(promise);
    }

    // The namespaces of a context; returns before any network work starts.
    virtual ListPromise<NamespaceData> get_namespaces(std::string context,
                                                      std::optional<ProxyConfig> proxy) const = 0;

    // The pods of the selected namespace entries; returns before any network work starts.
    virtual ListPromise<PodData> get_pods(std::vector<NamespaceData> namespaces, std::string context,
                                          std::optional<ProxyConfig> proxy) const = 0;

    // Streams the logs of every container of `pods` into a new pipeline that starts with the given
    // searches. Returns once the pipeline is set up; later failures show as an empty tab and log lines.
    virtual Result<LogStreamData> get_k8s_log_stream(std::string context, std::vector<PodData> pods,
                                                     int64_t since_seconds, std::vector<SavedSearch> searches,
                                                     bool load_previous_logs, RepaintCallback repaint,
                                                     std::optional<ProxyConfig> proxy) const = 0;

    // Reads a log file (a saved one with its header, or plain lines) into a new pipeline. Waits at
    // most 100 ms for the file's header.
    virtual Result<LogStreamData> get_file_log_stream(std::vector<SavedSearch> searches, RepaintCallback repaint,
                                                      std::string path, ColumnSeparatorConfig separator) const = 0;

    // Asks the update service for the latest version; returns before any network work starts.
    // `proxy` is the user's proxy setting, chosen by the rule of the cluster's requests.
    virtual Promise<Result<UpdateCheckResponse>> get_version(CompletionCallback done, std::optional<Uuid> device_id,
                                                             std::optional<ProxyConfig> proxy) const = 0;
};

}  // namespace corvane
