#pragma once
// The cluster service of a real cluster: contexts from the kubeconfig, namespace and pod lists,
// pod log streams and file streams into tab pipelines, and the update check. Everything that
// waits (requests, reading, processing) runs on the service's own runtime; dropping the service
// shuts that runtime down and with it every task still running on it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/sources/kube_svc_impl.hpp"
#include "core/pipeline/log_stream.hpp"
#include "core/sources/pod_log_stream.hpp"
#include "core/runtime/system/runtime.hpp"

namespace corvane {

class KubeSvc final : public KubeSvcImpl {
public:
    KubeSvc();
    // `pacing`: the waits between a container's attempts (tests shorten them).
    explicit KubeSvc(RetryPacing pacing);
    // Shuts the runtime down: tasks are asked to stop, work not yet started is dropped (its
    // promises report Abandoned), and the tasks are joined.
    ~KubeSvc() override;
    KubeSvc(const KubeSvc&) = delete;
    KubeSvc& operator=(const KubeSvc&) = delete;

    // Runs `work` (callable with the runtime's std::stop_token or with nothing) on the runtime and
    // returns at once with the promise of its result. The task is detached: dropping the promise
    // only sends the result nowhere.
    template <class F>
    auto spawn_async(F&& work) const {
        return runtime_->spawn_async(std::forward<F>(work));
    }

    // For a service that builds pipelines of its own on this runtime.
    Runtime& runtime() const { return *runtime_; }

    // A tab's pipeline on this runtime (see corvane::create_log_stream); the caller starts the
    // reading tasks.
    LogStreamParts create_log_stream(const std::vector<SavedSearch>& searches, RepaintCallback repaint,
                                     bool parse_timestamps) const;

    Result<std::vector<std::string>> get_cluster_context_list() const override;
    // Reads the kubeconfig on the runtime: a file on a slow mount keeps no frame waiting.
    Promise<Result<std::vector<std::string>>> load_cluster_context_list() const override;
    ListPromise<NamespaceData> get_namespaces(std::string context, std::optional<ProxyConfig> proxy) const override;
    ListPromise<PodData> get_pods(std::vector<NamespaceData> namespaces, std::string context,
                                  std::optional<ProxyConfig> proxy) const override;
    // Sets up the pipeline, then a start task builds one client for the context and starts one
    // reading task per container of every pod. Never the error branch: a client that cannot be
    // built and failed requests show as diagnostic log lines and in the handle's stream_status,
    // which the tab tells the user.
    Result<LogStreamData> get_k8s_log_stream(std::string context, std::vector<PodData> pods, int64_t since_seconds,
                                             std::vector<SavedSearch> searches, bool load_previous_logs,
                                             RepaintCallback repaint, std::optional<ProxyConfig> proxy) const override;
    Result<LogStreamData> get_file_log_stream(std::vector<SavedSearch> searches, RepaintCallback repaint,
                                              std::string path, ColumnSeparatorConfig separator) const override;
    Promise<Result<UpdateCheckResponse>> get_version(CompletionCallback done, std::optional<Uuid> device_id,
                                                     std::optional<ProxyConfig> proxy) const override;

private:
    // Shared only so that a start task can reach it without outliving it (see kube_svc.cpp).
    std::shared_ptr<Runtime> runtime_;
    RetryPacing pacing_;
};

}  // namespace corvane
