/*
 * Scripted cluster service. Every namespace, pod and update call makes a promise pair, stores the
 * sending end with the call's arguments in a mutable vector, and returns the receiving end. The
 * view therefore waits until the test picks the call by its index and delivers on its answer.
 * Context reads return the settable contexts and count each read. Context loads defer to the base
 * class unless hold_contexts parks them in context_answers. The stream calls fail at once.
 * namespace_list builds answers shaped like a namespace listing with its leading "All" entry.
 */
#pragma once
// A cluster service for the navigation views' tests: a fixed context list, and list calls and
// update checks that stay pending until the test answers them, each call recorded with its
// arguments. Stream calls fail.
#include <optional>
#include <string>
#include <vector>

#include "core/sources/kube_svc_impl.hpp"
#include "core/pipeline/log_stream.hpp"

namespace corvane::testing {

class ScriptedKubeSvc final : public KubeSvcImpl {
public:
    // Inside this class, Sender means the sending end of a promise of Result<T>, not the channel
    // sender that streams use.
    template <class T>
    using Sender = PromiseSender<Result<T>>;

    struct NamespacesCall {
        std::string context;
        std::optional<ProxyConfig> proxy;
        // Delivering a Result here settles the promise the view holds; while it is not delivered,
        // the request stays pending.
        Sender<std::vector<NamespaceData>> answer;
    };
    struct PodsCall {
        std::vector<NamespaceData> namespaces;
        std::string context;
        std::optional<ProxyConfig> proxy;
        Sender<std::vector<PodData>> answer;
    };
    struct VersionCall {
        CompletionCallback done;
        std::optional<Uuid> device_id;
        Sender<UpdateCheckResponse> answer;
    };

    // Tests may replace this with a failure; each read returns a copy of whatever it holds at that
    // moment.
    Result<std::vector<std::string>> contexts = std::vector<std::string>{"dev-ctx", "prod-ctx"};

    // Counts only direct calls of get_cluster_context_list.
    mutable int context_reads = 0;
    mutable std::vector<NamespacesCall> namespace_calls;
    mutable std::vector<PodsCall> pod_calls;
    mutable std::vector<VersionCall> version_calls;

    // With `hold_contexts` the list read off the window's thread stays pending until the test
    // answers it through `context_answers`.
    bool hold_contexts = false;
    // One sender per held load, in call order; each stays pending until the test delivers on it.
    mutable std::vector<Sender<std::vector<std::string>>> context_answers;

    Result<std::vector<std::string>> get_cluster_context_list() const override {
        ++context_reads;
        return contexts;
    }
    Promise<Result<std::vector<std::string>>> load_cluster_context_list() const override {
        // Without hold_contexts, the base class's load path is used unchanged.
        if (!hold_contexts) return KubeSvcImpl::load_cluster_context_list();
        auto [tx, rx] = make_promise<Result<std::vector<std::string>>>();
        context_answers.push_back(std::move(tx));
        return std::move(rx);
    }
    ListPromise<NamespaceData> get_namespaces(std::string context, std::optional<ProxyConfig> proxy) const override {
        auto [tx, rx] = make_promise<Result<std::vector<NamespaceData>>>();
        namespace_calls.push_back({std::move(context), std::move(proxy), std::move(tx)});
        return std::move(rx);
    }
    ListPromise<PodData> get_pods(std::vector<NamespaceData> namespaces, std::string context,
                                  std::optional<ProxyConfig> proxy) const override {
        auto [tx, rx] = make_promise<Result<std::vector<PodData>>>();
        pod_calls.push_back({std::move(namespaces), std::move(context), std::move(proxy), std::move(tx)});
        return std::move(rx);
    }
    Result<LogStreamData> get_k8s_log_stream(std::string, std::vector<PodData>, int64_t, std::vector<SavedSearch>, bool,
                                             RepaintCallback, std::optional<ProxyConfig>) const override {
        return fail("no streams here");
    }
    Result<LogStreamData> get_file_log_stream(std::vector<SavedSearch>, RepaintCallback, std::string,
                                              ColumnSeparatorConfig) const override {
        return fail("no files here");
    }
    Promise<Result<UpdateCheckResponse>> get_version(CompletionCallback done, std::optional<Uuid> device_id,
                                                     std::optional<ProxyConfig>) const override {
        auto [tx, rx] = make_promise<Result<UpdateCheckResponse>>();
        // The device id is recorded and the proxy is dropped.
        version_calls.push_back({std::move(done), device_id, std::move(tx)});
        return std::move(rx);
    }
};

// "All" followed by one entry per name.
inline std::vector<NamespaceData> namespace_list(const std::vector<std::string>& names) {
    // The "All" entry has an empty namespace and is_all set; each other entry uses its name as its
    // namespace, so {"a", "b"} gives three entries.
    std::vector<NamespaceData> out{NamespaceData{.name = "All", .namespace_ = "", .selected = false, .is_all = true}};
    for (const auto& n : names) out.push_back(NamespaceData{.name = n, .namespace_ = n});
    return out;
}

}  // namespace corvane::testing
