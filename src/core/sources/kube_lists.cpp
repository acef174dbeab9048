#include "core/sources/kube_lists.hpp"

#include <fmt/format.h>

#include "core/sources/kubeconfig.hpp"
#include "core/base/logging.hpp"
#include "core/text/rfc3339.hpp"
#include "core/text/utf8.hpp"

namespace corvane {

namespace {

// Gives null for a non-object as well as for a missing key, so callers can chain lookups on any
// JSON value without checking its type first.
const Json* member(const Json& j, const char* key) {
    if (!j.is_object()) return nullptr;
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

// An absent or non-string member gives nullopt; a string is passed through utf8::repair before any
// caller sees it.
std::optional<std::string> text_member(const Json& j, const char* key) {
    const Json* m = member(j, key);
    if (!m || !m->is_string()) return std::nullopt;
    return utf8::repair(m->get_ref<const std::string&>());
}

// An entry without a string "name" is skipped, so the output can hold fewer names than the array
// has entries.
void append_container_names(const Json& spec, const char* key, std::vector<std::string>& out) {
    const Json* list = member(spec, key);
    if (!list || !list->is_array()) return;
    for (const auto& c : *list) {
        if (auto n = text_member(c, "name")) out.push_back(std::move(*n));
    }
}

// The items of a list answer, or the error of an answer that is not one.
Result<Json> list_items(const KubeClient& client, const Result<HttpResponse>& response) {
    if (!response) return fail(response.error());
    if (!is_success(response->status)) return fail(client.redact(api_error_text(response->status, response->body)));
    auto doc = parse_json(response->body);
    if (!doc) return fail(doc.error().context("reading the list"));
    const Json* items = member(*doc, "items");
    // A null "items" counts as an empty list; only a missing member or one that is neither null
    // nor an array fails.
    if (items && items->is_null()) return Json::array();
    if (!items || !items->is_array()) return fail("reading the list: the answer has no items");
    return std::move(*items);
}

std::vector<NamespaceData> namespaces_from(const Json& items) {
    std::vector<NamespaceData> out;
    out.reserve(items.size() + 1);
    // The "All" entry comes first, with an empty namespace_ and is_all set. The reserve counts it
    // as the extra slot. list_pods maps its empty namespace to the cluster-wide path.
    out.push_back({"All", "", false, true});
    for (const auto& ns : items) {
        const Json* meta = member(ns, "metadata");
        std::string name = meta ? text_member(*meta, "name").value_or("") : "";
        out.push_back({name, name, false, false});
    }
    return out;
}

// Only the quote and the backslash are escaped. For example, a"b becomes "a\"b". Other characters,
// control characters included, pass through unchanged.
std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

}  // namespace

std::string_view to_string(PodState s) {
    switch (s) {
        case PodState::Undefined: return "Undefined";
        case PodState::Pending: return "Pending";
        case PodState::Running: return "Running";
        case PodState::Terminated: return "Terminated";
        case PodState::Succeeded: return "Succeeded";
    }
    // Reached only for a value outside the listed enumerators.
    return "Undefined";
}

PodState pod_state_from_phase(const std::optional<std::string>& phase) {
    if (!phase) return PodState::Undefined;
    if (*phase == "Pending") return PodState::Pending;
    if (*phase == "Running") return PodState::Running;
    if (*phase == "Succeeded") return PodState::Succeeded;
    // Phases are matched exactly. "Unknown", any other text and a different case all fall through
    // to Undefined.
    if (*phase == "Failed") return PodState::Terminated;
    return PodState::Undefined;
}

std::string to_debug_text(const PodData& p) {
    std::string containers;
    // For the containers {"a","b"} this yields "a", "b", each name quoted by debug_quoted.
    for (const auto& c : p.containers) containers += (containers.empty() ? "" : ", ") + debug_quoted(c);
    std::string created = p.created_at ? fmt::format("Some({})", rfc3339::format_nanos(*p.created_at)) : "None";
    return fmt::format("PodData {{ created_at: {}, name: {}, namespace: {}, selected: {}, containers: [{}], state: {} }}",
                       created, debug_quoted(p.name), debug_quoted(p.namespace_), p.selected, containers,
                       to_string(p.state));
}

PodData pod_from_json(const Json& pod) {
    PodData p;
    // A local empty object stands in for missing metadata, so every lookup below yields nullopt
    // the same way.
    const Json empty = Json::object();
    const Json* meta = member(pod, "metadata");
    if (!meta) meta = &empty;
    if (auto ts = text_member(*meta, "creationTimestamp")) p.created_at = rfc3339::parse(*ts);
    auto name = text_member(*meta, "name");
    // An empty or missing name falls back to generateName. A pod with only generateName "web-" is
    // listed as "web-".
    if (!name || name->empty()) name = text_member(*meta, "generateName");
    p.name = name.value_or("");
    p.namespace_ = text_member(*meta, "namespace").value_or("");
    if (const Json* spec = member(pod, "spec"); spec && spec->is_object()) {
        append_container_names(*spec, "initContainers", p.containers);
        append_container_names(*spec, "containers", p.containers);
    }
    std::optional<std::string> phase;
    if (const Json* status = member(pod, "status")) phase = text_member(*status, "phase");
    p.state = pod_state_from_phase(phase);
    return p;
}

Result<std::vector<std::string>> get_cluster_context_list() {
    auto kc = load_kubeconfig();
    if (!kc) return fail("Error: " + kc.error().message);
    std::vector<std::string> names;
    names.reserve(kc->contexts.size());
    for (const auto& c : kc->contexts) names.push_back(c.name);
    return names;
}

Result<std::vector<NamespaceData>> list_namespaces(const KubeClient& client, std::stop_token stop) {
    auto items = list_items(client, client.get("/api/v1/namespaces", {}, stop));
    if (!items) return fail(items.error());
    return namespaces_from(*items);
}

Result<std::vector<PodData>> list_pods(const KubeClient& client, std::string_view namespace_, std::stop_token stop) {
    // percent_encode keeps a namespace with reserved characters as one path segment.
    std::string path = namespace_.empty() ? std::string("/api/v1/pods")
                                          : fmt::format("/api/v1/namespaces/{}/pods", percent_encode(namespace_));
    auto items = list_items(client, client.get(path, {}, stop));
    if (!items) return fail(items.error());
    std::vector<PodData> out;
    out.reserve(items->size());
    for (const auto& pod : *items) out.push_back(pod_from_json(pod));
    return out;
}

Result<PodData> read_pod(const KubeClient& client, std::string_view namespace_, std::string_view name,
                         std::stop_token stop) {
    auto r = client.get(fmt::format("/api/v1/namespaces/{}/pods/{}", percent_encode(namespace_), percent_encode(name)),
                        {}, stop);
    if (!r) return fail(r.error());
    if (!is_success(r->status)) return fail(client.redact(api_error_text(r->status, r->body)));
    auto doc = parse_json(r->body);
    // A parse failure and a non-object answer both give this one message; the parser's error text
    // is not kept.
    if (!doc || !doc->is_object()) return fail("reading the pod: the answer is not a JSON object");
    return pod_from_json(*doc);
}

Result<std::vector<NamespaceData>> load_namespaces(std::string_view context, const std::optional<ProxyConfig>& proxy,
                                                   std::optional<Millis> timeout, std::stop_token stop) {
    auto client = get_kube_client(context, proxy, timeout);
    if (!client) return fail(client.error());
    auto response = (*client)->get("/api/v1/namespaces", {}, stop);
    // Only 403 gets the fallback. Transport failures and other statuses go through list_items and
    // fail.
    if (response && response->status == 403) {
        std::string why = (*client)->redact(api_error_text(403, response->body));
        LOG_INFO("Loading namespaces failed: {}", why);
        // Users allowed into some namespaces only: offer the namespace their context names, else
        // "default", as the command-line client does, with the reason why nothing else is listed.
        NamespaceListRefusal refusal{std::move(why), false};
        std::string ns = "default";
        if (auto kc = load_kubeconfig()) {
            // The context's namespace is used only when the kubeconfig loads, the context is found
            // and its namespace is non-empty; otherwise "default" stays.
            if (const KubeContext* ctx = kc->find_context(context); ctx && !ctx->namespace_.empty()) {
                ns = ctx->namespace_;
                refusal.context_namespace = true;
            }
        }
        // No "All" entry here: the list holds just this one namespace, which carries the refusal.
        return std::vector<NamespaceData>{{ns, ns, false, false, std::move(refusal)}};
    }
    auto items = list_items(**client, response);
    if (!items) {
        LOG_INFO("Loading namespaces failed: {}", items.error().message);
        return fail(items.error());
    }
    return namespaces_from(*items);
}

Result<std::vector<PodData>> load_pods(const std::vector<NamespaceData>& namespaces, std::string_view context,
                                       const std::optional<ProxyConfig>& proxy, std::optional<Millis> timeout,
                                       std::stop_token stop) {
    // The one client serves every namespace request in turn.
    auto client = get_kube_client(context, proxy, timeout);
    if (!client) return fail(client.error());
    std::vector<PodData> all;
    for (const auto& ns : namespaces) {
        auto pods = list_pods(**client, ns.namespace_, stop);
        // The first failing namespace ends the whole load, and the pods already gathered are
        // dropped.
        if (!pods) return fail(pods.error());  // the pod list shows it
        all.insert(all.end(), std::make_move_iterator(pods->begin()), std::make_move_iterator(pods->end()));
    }
    return all;
}

}  // namespace corvane
