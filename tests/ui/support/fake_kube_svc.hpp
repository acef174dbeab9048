#pragma once
// A cluster service for view tests: no network, no files. Its stream calls build real tab
// pipelines (create_log_stream) on a runtime of its own and keep their line senders, so a test
// feeds lines straight into the tab it opened and waits until they are stored.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app/bus.hpp"
#include "core/sources/kube_svc_impl.hpp"
#include "core/pipeline/log_stream.hpp"
#include "core/runtime/system/runtime.hpp"

namespace corvane::testing {

// The request to open one pod's logs, as the pod list makes it.
inline LoadPodsData pod_request(std::string name = "web-7d9f8c6b5-x2k4p", std::string ns = "shop",
                                std::vector<std::string> containers = {"app"}) {
    PodData p;
    p.name = std::move(name);
    p.namespace_ = std::move(ns);
    p.containers = std::move(containers);
    LoadPodsData d;
    d.pods = {std::move(p)};
    d.since_seconds = 1800;
    d.kube_context = "dev";
    return d;
}

class FakeKubeSvc final : public KubeSvcImpl {
public:
    struct K8sCall {
        std::string context;
        std::vector<PodData> pods;
        int64_t since_seconds = 0;
        std::vector<SavedSearch> searches;
        bool load_previous_logs = false;
        std::optional<ProxyConfig> proxy;
    };
    struct FileCall {
        std::vector<SavedSearch> searches;
        std::string path;
        ColumnSeparatorConfig separator;
    };
    // The feeding side of one opened stream.
    struct Stream {
        WatchReceiver<bool> stop;  // kept like a reading task's
        Sender<WorkerMsg> lines;
        SharedLineStore all_lines;
        SharedLineStore filtered_lines;
        std::shared_ptr<SharedSearchSvc> search_svc;
        RepaintCallback repaint;
    };

    FakeKubeSvc();
    ~FakeKubeSvc() override;

    // ---- set up by the test
    // The stream calls fail with this text.
    std::optional<std::string> fail_streams;
    // A file stream carries these as its saved header.
    std::optional<std::vector<SavedColumnMetadata>> file_columns;
    std::optional<std::vector<uint64_t>> file_bookmarks;

    // ---- what the views asked for
    mutable std::vector<K8sCall> k8s_calls;
    mutable std::vector<FileCall> file_calls;
    // Every stream opened, oldest first.
    mutable std::vector<std::shared_ptr<Stream>> streams;

    // Queues a line into the last stream.
    void send(std::string text, FieldsRef extras = {}, std::optional<Timestamp> ts = std::nullopt) const;
    // Waits until the last stream's all-lines store holds `n` lines; false after `timeout`.
    bool wait_for_lines(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Waits until `done()` holds, checking every millisecond; false after `timeout`.
    static bool wait_until(const std::function<bool()>& done,
                           std::chrono::milliseconds timeout = std::chrono::seconds(20));

    Result<std::vector<std::string>> get_cluster_context_list() const override;
    ListPromise<NamespaceData> get_namespaces(std::string context, std::optional<ProxyConfig> proxy) const override;
    ListPromise<PodData> get_pods(std::vector<NamespaceData> namespaces, std::string context,
                                  std::optional<ProxyConfig> proxy) const override;
    Result<LogStreamData> get_k8s_log_stream(std::string context, std::vector<PodData> pods, int64_t since_seconds,
                                             std::vector<SavedSearch> searches, bool load_previous_logs,
                                             RepaintCallback repaint, std::optional<ProxyConfig> proxy) const override;
    Result<LogStreamData> get_file_log_stream(std::vector<SavedSearch> searches, RepaintCallback repaint,
                                              std::string path, ColumnSeparatorConfig separator) const override;
    Promise<Result<UpdateCheckResponse>> get_version(CompletionCallback done, std::optional<Uuid> device_id,
                                                     std::optional<ProxyConfig> proxy) const override;

private:
    LogStreamData open(std::vector<SavedSearch> searches, RepaintCallback repaint, bool parse_timestamps) const;

    std::unique_ptr<Runtime> runtime_;
};

}  // namespace corvane::testing
