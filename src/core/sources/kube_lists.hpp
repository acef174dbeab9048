#pragma once
// Cluster contexts, namespaces and pods, read synchronously on the calling thread.
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/text/json.hpp"
#include "core/sources/kube_client.hpp"
#include "core/sources/proxy_config.hpp"
#include "core/text/timestamp.hpp"

namespace corvane {

enum class PodState { Undefined, Pending, Running, Terminated, Succeeded };

std::string_view to_string(PodState s);

// Exact, case-sensitive phase text; an absent phase counts as "Unknown".
PodState pod_state_from_phase(const std::optional<std::string>& phase);

// Why a namespace list holds only the one namespace that stands in for a list the server refused.
struct NamespaceListRefusal {
    std::string reason;  // the server's refusal, redacted
    // The context names that namespace; else it is "default", the one the command-line client uses.
    bool context_namespace = false;

    bool operator==(const NamespaceListRefusal&) const = default;
};

struct NamespaceData {
    std::string name;
    std::string namespace_;  // empty for the "All" entry
    bool selected = false;
    bool is_all = false;
    // Set on the one entry that stands in for a namespace list the server refused, for the user
    // to see why the list is so short.
    std::optional<NamespaceListRefusal> list_refused{};

    bool operator==(const NamespaceData&) const = default;
};

struct PodData {
    std::optional<Timestamp> created_at;
    std::string name;
    std::string namespace_;
    bool selected = false;
    std::vector<std::string> containers;  // init containers first, both in spec order
    PodState state = PodState::Undefined;

    bool operator==(const PodData&) const = default;
};

// "PodData { created_at: Some(...), name: \"...\", ... }", for the diagnostic log.
std::string to_debug_text(const PodData& pod);

// One pod object of the API.
PodData pod_from_json(const Json& pod);

inline constexpr Millis kListTimeout{10000};

// Context names in kubeconfig order (after merging); "Error: ..." when no kubeconfig can be read.
Result<std::vector<std::string>> get_cluster_context_list();

// "All" first, then every namespace in answer order. A 403 falls back to the one namespace the
// command-line client would use, the context's own or else "default", so that the pods the user may
// list can still be listed; that entry carries the refusal (list_refused).
Result<std::vector<NamespaceData>> load_namespaces(std::string_view context, const std::optional<ProxyConfig>& proxy,
                                                   std::optional<Millis> timeout = kListTimeout,
                                                   std::stop_token stop = {});

// The pods of each entry in turn, one request at a time; the "All" entry lists every namespace.
Result<std::vector<PodData>> load_pods(const std::vector<NamespaceData>& namespaces, std::string_view context,
                                       const std::optional<ProxyConfig>& proxy,
                                       std::optional<Millis> timeout = kListTimeout, std::stop_token stop = {});

// Lists of an already built client.
Result<std::vector<NamespaceData>> list_namespaces(const KubeClient& client, std::stop_token stop = {});
Result<std::vector<PodData>> list_pods(const KubeClient& client, std::string_view namespace_,
                                       std::stop_token stop = {});
Result<PodData> read_pod(const KubeClient& client, std::string_view namespace_, std::string_view name,
                         std::stop_token stop = {});

}  // namespace corvane
