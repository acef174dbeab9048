#pragma once
// A cluster service for view tests that answers at once and fails every request: lists and the
// update check come back abandoned, streams as errors. It counts the stream requests.
#include <atomic>

#include "core/sources/kube_svc_impl.hpp"
#include "core/pipeline/log_stream.hpp"

namespace corvane::testing {

class FailingKubeSvc final : public KubeSvcImpl {
public:
    mutable std::atomic<int> stream_requests{0};

    Result<std::vector<std::string>> get_cluster_context_list() const override { return fail("no cluster"); }
    ListPromise<NamespaceData> get_namespaces(std::string, std::optional<ProxyConfig>) const override {
        return make_promise<Result<std::vector<NamespaceData>>>().second;
    }
    ListPromise<PodData> get_pods(std::vector<NamespaceData>, std::string, std::optional<ProxyConfig>) const override {
        return make_promise<Result<std::vector<PodData>>>().second;
    }
    Result<LogStreamData> get_k8s_log_stream(std::string, std::vector<PodData>, int64_t, std::vector<SavedSearch>, bool,
                                             RepaintCallback, std::optional<ProxyConfig>) const override {
        ++stream_requests;
        return fail("no cluster");
    }
    Result<LogStreamData> get_file_log_stream(std::vector<SavedSearch>, RepaintCallback, std::string,
                                              ColumnSeparatorConfig) const override {
        ++stream_requests;
        return fail("no such file");
    }
    Promise<Result<UpdateCheckResponse>> get_version(CompletionCallback, std::optional<Uuid>,
                                                     std::optional<ProxyConfig>) const override {
        return make_promise<Result<UpdateCheckResponse>>().second;
    }
};

}  // namespace corvane::testing
