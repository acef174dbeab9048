/*
 * An imitation of a cluster API server over TLS for tests. Every route first runs the authenticate
 * lambda, which records the request and resolves the caller from a bearer token, basic credentials
 * or a verified client certificate, answering 401 when none fits. Test-facing setters change pods,
 * logs, faults and stalls under mutex_ and notify changed_, which wakes stalled namespace lists,
 * silent faults and followed log streams. The log route takes one queued fault per request and
 * hands the body to a chunked provider that re-reads the shared log, so lines appended later reach
 * a following client. Stall and end generation counters let waiters tell a release from a spurious
 * wake-up.
 */
#include "fake_kube_server.hpp"

#include <httplib.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "core/text/base64.hpp"
#include "core/text/json.hpp"
#include "core/text/rfc3339.hpp"

namespace corvane::testing {

namespace {

using namespace std::chrono;

constexpr char kJson[] = "application/json";

// Builds the Status body the API uses for failures; the code, reason and message are echoed as
// given.
Json status_object(int code, const std::string& reason, const std::string& message) {
    return {{"kind", "Status"},    {"apiVersion", "v1"},   {"metadata", Json::object()}, {"status", "Failure"},
            {"message", message},  {"reason", reason},     {"code", code}};
}

void send_status(httplib::Response& res, int code, const std::string& reason, const std::string& message) {
    res.status = code;
    res.set_content(to_json_text(status_object(code, reason, message)), kJson);
}

void send_json(httplib::Response& res, const Json& j) {
    res.status = 200;
    res.set_content(to_json_text(j), kJson);
}

// Returns the subject common name only when the peer sent a certificate that passed verification
// against the configured CA. Otherwise it returns empty, which authenticate treats as no
// certificate. The name is cut to fit the 256-byte buffer.
std::string common_name(const SSL* ssl) {
    if (!ssl) return {};
    // The get1 call takes a reference, which X509_free releases once the name and the verdict have
    // been read.
    X509* cert = SSL_get1_peer_certificate(ssl);
    if (!cert) return {};
    std::string cn;
    char buf[256];
    if (X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, buf, sizeof buf) > 0) cn = buf;
    bool verified = SSL_get_verify_result(ssl) == X509_V_OK;
    X509_free(cert);
    return verified ? cn : std::string();
}

// The uid is derived from namespace and name, so namespace "a" and pod "p" give "uid-a-p".
// Optional parts appear only when set: creationTimestamp when given, initContainers when
// non-empty, and status when a phase is given.
Json pod_json(const FakePod& p) {
    Json meta = {{"name", p.name}, {"namespace", p.namespace_}, {"uid", "uid-" + p.namespace_ + "-" + p.name},
                 {"resourceVersion", "1"}};
    if (p.created) meta["creationTimestamp"] = *p.created;
    auto containers = [](const std::vector<std::string>& names) {
        Json list = Json::array();
        for (const auto& n : names) list.push_back({{"name", n}, {"image", "busybox"}});
        return list;
    };
    Json spec = {{"containers", containers(p.containers)}};
    if (!p.init_containers.empty()) spec["initContainers"] = containers(p.init_containers);
    Json pod = {{"apiVersion", "v1"}, {"kind", "Pod"}, {"metadata", meta}, {"spec", spec}};
    if (p.phase) {
        Json statuses = Json::array();
        // Only regular containers get a status entry, each one ready exactly when the phase is
        // "Running".
        for (const auto& n : p.containers) {
            statuses.push_back({{"name", n}, {"ready", *p.phase == "Running"}, {"restartCount", 0},
                                {"image", "busybox"}, {"imageID", ""}, {"state", Json::object()}});
        }
        pod["status"] = {{"phase", *p.phase}, {"containerStatuses", statuses}};
    }
    return pod;
}

Json list_json(const char* kind, Json items) {
    return {{"apiVersion", "v1"}, {"kind", kind}, {"metadata", {{"resourceVersion", "1"}}}, {"items", std::move(items)}};
}

// As the API server reads an extra key: lower case, then %XX unescaped.
std::string unescape_extra_key(std::string key) {
    // Lowering happens before decoding, so "Scopes%2Fa" becomes "scopes%2fa" and then "scopes/a".
    // A "%" not followed by two hex digits is kept as written.
    for (auto& c : key) c = char(std::tolower((unsigned char)c));
    std::string out;
    for (size_t i = 0; i < key.size(); ++i) {
        if (key[i] == '%' && i + 2 < key.size() && std::isxdigit((unsigned char)key[i + 1]) &&
            std::isxdigit((unsigned char)key[i + 2])) {
            out.push_back(char(std::stoi(key.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(key[i]);
        }
    }
    return out;
}

// Summarises the impersonation headers, matched by lower-cased name, as "user=u; uid=;
// groups=g1,g2; extra.k=v1,v2". Extra keys appear in sorted order, and repeated group or extra
// headers are joined with commas. The result is empty when no such header is present.
std::string impersonation_of(const httplib::Headers& headers) {
    std::string user, uid;
    std::vector<std::string> groups;
    std::map<std::string, std::vector<std::string>> extra;
    constexpr std::string_view kExtra = "impersonate-extra-";
    for (const auto& [name, value] : headers) {
        std::string lower = name;
        for (auto& c : lower) c = char(std::tolower((unsigned char)c));
        if (lower == "impersonate-user") user = value;
        else if (lower == "impersonate-uid") uid = value;
        else if (lower == "impersonate-group") groups.push_back(value);
        else if (lower.starts_with(kExtra)) extra[unescape_extra_key(name.substr(kExtra.size()))].push_back(value);
    }
    if (user.empty() && uid.empty() && groups.empty() && extra.empty()) return {};
    auto join = [](const std::vector<std::string>& v) {
        std::string out;
        for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
        return out;
    };
    std::string out = "user=" + user + "; uid=" + uid + "; groups=" + join(groups);
    for (const auto& [k, v] : extra) out += "; extra." + k + "=" + join(v);
    return out;
}

// An absent parameter reads as empty, which the log route treats as not given.
std::string param(const httplib::Request& req, const char* name) {
    return req.has_param(name) ? req.get_param_value(name) : std::string();
}

}  // namespace

// Gives a fixed base time plus the offset plus one nanosecond, as RFC 3339 text, so equal offsets
// always give equal stamps.
std::string fake_timestamp(nanoseconds offset) {
    auto base = sys_days(year(2024) / 5 / 1) + hours(10);
    return rfc3339::format_nanos(Timestamp(duration_cast<nanoseconds>(base.time_since_epoch()) + offset +
                                           nanoseconds(1)));
}

// Line i is stamped start + i·step and reads prefix + i, so three lines with prefix "l" read "l0",
// "l1" and "l2".
std::vector<FakeLogLine> fake_lines(size_t n, nanoseconds start, nanoseconds step, const std::string& prefix) {
    std::vector<FakeLogLine> out;
    for (size_t i = 0; i < n; ++i) out.push_back({fake_timestamp(start + step * int64_t(i)), prefix + std::to_string(i)});
    return out;
}

// This is the key of logs_; "ns/pod/container" identifies one container's log.
std::string FakeKubeServer::key(const std::string& ns, const std::string& pod, const std::string& container) {
    return ns + "/" + pod + "/" + container;
}

FakeKubeServer::FakeKubeServer(const TestPki& pki) {
    // A client that goes away mid-stream must not end the test process.
    ::signal(SIGPIPE, SIG_IGN);
    // now_ is a fixed clock that sinceSeconds counts back from, and set_now() can change it.
    now_ = system_clock::time_point(duration_cast<system_clock::duration>(
        (sys_days(year(2024) / 5 / 1) + hours(12)).time_since_epoch()));
    std::string cert = pki.server_cert.string(), key_file = pki.server_key.string(), ca = pki.ca_cert.string();
    // The context callback loads the server chain and key, then the CA used to verify client
    // certificates. Any failing step returns false, which the is_valid() check below turns into an
    // exception.
    server_ = std::make_unique<httplib::SSLServer>([cert, key_file, ca](SSL_CTX& ctx) {
        if (SSL_CTX_use_certificate_chain_file(&ctx, cert.c_str()) != 1) return false;
        if (SSL_CTX_use_PrivateKey_file(&ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1) return false;
        if (SSL_CTX_load_verify_locations(&ctx, ca.c_str(), nullptr) != 1) return false;
        SSL_CTX_set_client_CA_list(&ctx, SSL_load_client_CA_file(ca.c_str()));
        // Ask for a client certificate; callers with tokens have none.
        SSL_CTX_set_verify(&ctx, SSL_VERIFY_PEER, nullptr);
        return true;
    });
    if (!server_->is_valid()) throw std::runtime_error("fake kube server: TLS set-up failed");
    // Every followed container holds a connection: a tab may follow a hundred at once.
    server_->new_task_queue = [] { return new httplib::ThreadPool(160); };
    install_routes();
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake kube server: cannot bind");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() does nothing to a server that is not listening yet, and the thread would then wait
    // in accept() for good: a test that never calls the server would hang at its end.
    for (int i = 0; i < 10000 && !server_->is_running(); ++i) std::this_thread::sleep_for(milliseconds(1));
}

// shutting_down_ wakes every waiter: stalled namespace lists, silent faults, and stalled or
// following streams. This lets their handlers return before stop() and the join.
FakeKubeServer::~FakeKubeServer() {
    {
        std::lock_guard g(mutex_);
        shutting_down_ = true;
    }
    changed_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeKubeServer::url() const { return "https://127.0.0.1:" + std::to_string(port_); }

void FakeKubeServer::add_token(const std::string& token, const std::string& user) {
    std::lock_guard g(mutex_);
    tokens_[token] = user;
}

void FakeKubeServer::revoke_token(const std::string& token) {
    std::lock_guard g(mutex_);
    tokens_.erase(token);
}

void FakeKubeServer::set_fault_retry_after(std::string value) {
    std::lock_guard g(mutex_);
    fault_retry_after_ = std::move(value);
}

// Each stream remembers the generation it started in. Bumping the generation ends every stream
// open now at its next check, while streams opened afterwards follow normally.
void FakeKubeServer::end_open_streams() {
    {
        std::lock_guard g(mutex_);
        ++end_generation_;
    }
    changed_.notify_all();
}

void FakeKubeServer::add_basic(const std::string& username, const std::string& password) {
    std::lock_guard g(mutex_);
    basic_[username] = password;
}

void FakeKubeServer::allow_anonymous(bool on) {
    std::lock_guard g(mutex_);
    anonymous_ = on;
}

void FakeKubeServer::restrict_user(const std::string& user) {
    std::lock_guard g(mutex_);
    // Restricted users are refused cluster-wide namespace and pod lists and every log, but may
    // still list the pods of one namespace.
    restricted_.insert(user);
}

void FakeKubeServer::echo_authorization(bool on) {
    std::lock_guard g(mutex_);
    echo_authorization_ = on;
}

void FakeKubeServer::add_namespace(const std::string& name) {
    std::lock_guard g(mutex_);
    namespaces_.push_back(name);
}

void FakeKubeServer::add_pod(const FakePod& pod) {
    std::lock_guard g(mutex_);
    pods_.push_back(pod);
}

void FakeKubeServer::set_pod_phase(const std::string& ns, const std::string& pod, std::optional<std::string> phase) {
    std::lock_guard g(mutex_);
    for (auto& p : pods_) {
        if (p.namespace_ == ns && p.name == pod) p.phase = phase;
    }
}

void FakeKubeServer::set_log(const std::string& ns, const std::string& pod, const std::string& container,
                             std::vector<FakeLogLine> lines) {
    std::lock_guard g(mutex_);
    logs_[key(ns, pod, container)].current = std::move(lines);
}

void FakeKubeServer::set_previous_log(const std::string& ns, const std::string& pod, const std::string& container,
                                      std::vector<FakeLogLine> lines) {
    std::lock_guard g(mutex_);
    logs_[key(ns, pod, container)].previous = std::move(lines);
}

void FakeKubeServer::append_log(const std::string& ns, const std::string& pod, const std::string& container,
                                FakeLogLine line) {
    {
        std::lock_guard g(mutex_);
        logs_[key(ns, pod, container)].current.push_back(std::move(line));
    }
    changed_.notify_all();
}

void FakeKubeServer::end_follow(const std::string& ns, const std::string& pod, const std::string& container) {
    {
        std::lock_guard g(mutex_);
        logs_[key(ns, pod, container)].ended = true;
    }
    changed_.notify_all();
}

void FakeKubeServer::push_fault(const std::string& ns, const std::string& pod, const std::string& container,
                                LogFault fault) {
    std::lock_guard g(mutex_);
    // A silent answer waits for the first release after this push, whenever the request comes.
    if (fault.kind == LogFault::Kind::Silent) fault.lines = stall_generation_;
    // A Silent fault keeps the generation in its lines field, so only a release_stalls() made
    // after this push frees it.
    logs_[key(ns, pod, container)].faults.push_back(std::move(fault));
}

void FakeKubeServer::stall_namespace_list(bool on) {
    {
        std::lock_guard g(mutex_);
        stall_namespaces_ = on;
    }
    // The notify matters when switching the stall off, so waiting namespace lists recheck their
    // condition.
    changed_.notify_all();
}

void FakeKubeServer::release_stalls() {
    {
        std::lock_guard g(mutex_);
        stall_namespaces_ = false;
        // Bumping the generation frees silent faults and stalled streams that captured an older
        // value.
        ++stall_generation_;
    }
    changed_.notify_all();
}

void FakeKubeServer::set_now(system_clock::time_point now) {
    std::lock_guard g(mutex_);
    now_ = now;
}

std::vector<RecordedRequest> FakeKubeServer::requests() const {
    std::lock_guard g(mutex_);
    return requests_;
}

// Matches the container parameter exactly, so a log request that omitted it and let the server
// pick the only container is not counted.
std::vector<RecordedRequest> FakeKubeServer::log_requests(const std::string& container) const {
    std::vector<RecordedRequest> out;
    for (auto& r : requests()) {
        if (r.path.ends_with("/log")) {
            auto it = r.params.find("container");
            if (it != r.params.end() && it->second == container) out.push_back(r);
        }
    }
    return out;
}

// Polls every 10 ms, copying the whole request list each time, and returns true as soon as n or
// more requests are seen.
bool FakeKubeServer::wait_for_log_requests(const std::string& container, size_t n, milliseconds timeout) const {
    auto deadline = steady_clock::now() + timeout;
    while (steady_clock::now() < deadline) {
        if (log_requests(container).size() >= n) return true;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
}

size_t FakeKubeServer::open_streams() const {
    std::lock_guard g(mutex_);
    return open_streams_;
}

void FakeKubeServer::install_routes() {
    auto& s = *server_;

    // A refusal; with echo_authorization it quotes the caller's credentials. Call with the mutex held.
    auto refuse = [this](const httplib::Request& req, httplib::Response& res, int code, const std::string& message) {
        std::string text = message;
        // echo_authorization_ is read here, hence the rule that mutex_ be held.
        if (echo_authorization_) text += " (Authorization: " + req.get_header_value("Authorization") + ")";
        send_status(res, code, code == 401 ? "Unauthorized" : "Forbidden", text);
    };

    // Records the request and finds the caller; answers 401 and returns empty when unknown.
    auto authenticate = [this, refuse](const httplib::Request& req, httplib::Response& res) -> std::string {
        // The request is recorded even when it is refused, so tests can inspect failed attempts.
        RecordedRequest rec;
        rec.path = req.path;
        rec.target = req.target;
        for (const auto& [k, v] : req.params) rec.params.emplace(k, v);
        rec.authorization = req.get_header_value("Authorization");
        rec.impersonation = impersonation_of(req.headers);
        for (const auto& [k, v] : req.headers) rec.headers.emplace(k, v);
        std::string user;
        {
            std::lock_guard g(mutex_);
            const std::string& auth = rec.authorization;
            // Only an empty Authorization header consults the client certificate. A header of any
            // other scheme, or an unknown token, leaves user empty.
            if (auth.starts_with("Bearer ")) {
                auto it = tokens_.find(auth.substr(7));
                if (it != tokens_.end()) user = it->second;
            } else if (auth.starts_with("Basic ")) {
                auto decoded = base64::decode(auth.substr(6));
                if (decoded) {
                    auto colon = decoded->find(':');
                    // The split is at the first colon; with no colon the whole text is the name
                    // and the password is empty.
                    std::string name = decoded->substr(0, colon);
                    std::string pass = colon == std::string::npos ? "" : decoded->substr(colon + 1);
                    auto it = basic_.find(name);
                    if (it != basic_.end() && it->second == pass) user = name;
                }
            } else if (auth.empty()) {
                user = common_name(req.ssl);
                if (user.empty() && anonymous_) user = "system:anonymous";
            }
            rec.user = user;
            requests_.push_back(rec);
            if (user.empty()) refuse(req, res, 401, "Unauthorized");
        }
        return user;
    };

    s.Get("/version", [=](const httplib::Request& req, httplib::Response& res) {
        if (authenticate(req, res).empty()) return;
        send_json(res, {{"major", "1"}, {"minor", "32"}, {"gitVersion", "v1.32.0"}, {"platform", "linux/amd64"}});
    });
    // The /api answer advertises this server's own port as its address.
    s.Get("/api", [=, this](const httplib::Request& req, httplib::Response& res) {
        if (authenticate(req, res).empty()) return;
        send_json(res, {{"kind", "APIVersions"},
                        {"versions", {"v1"}},
                        {"serverAddressByClientCIDRs",
                         {{{"clientCIDR", "0.0.0.0/0"}, {"serverAddress", "127.0.0.1:" + std::to_string(port_)}}}}});
    });
    s.Get("/apis", [=](const httplib::Request& req, httplib::Response& res) {
        if (authenticate(req, res).empty()) return;
        send_json(res, {{"kind", "APIGroupList"}, {"apiVersion", "v1"}, {"groups", Json::array()}});
    });
    s.Get("/api/v1", [=](const httplib::Request& req, httplib::Response& res) {
        if (authenticate(req, res).empty()) return;
        Json resources = {
            {{"name", "namespaces"}, {"singularName", "namespace"}, {"namespaced", false}, {"kind", "Namespace"},
             {"verbs", {"get", "list"}}, {"shortNames", {"ns"}}},
            {{"name", "pods"}, {"singularName", "pod"}, {"namespaced", true}, {"kind", "Pod"},
             {"verbs", {"get", "list"}}, {"shortNames", {"po"}}, {"categories", {"all"}}},
            {{"name", "pods/log"}, {"singularName", ""}, {"namespaced", true}, {"kind", "Pod"}, {"verbs", {"get"}}},
        };
        send_json(res, {{"kind", "APIResourceList"}, {"groupVersion", "v1"}, {"resources", resources}});
    });

    s.Get("/api/v1/namespaces", [=, this](const httplib::Request& req, httplib::Response& res) {
        std::string user = authenticate(req, res);
        if (user.empty()) return;
        std::unique_lock lock(mutex_);
        uint64_t gen = stall_generation_;
        // Waits while the list is stalled, unless the server shuts down or release_stalls() bumps
        // the generation. The restriction check comes only after this wait.
        changed_.wait(lock, [&] { return !stall_namespaces_ || shutting_down_ || gen != stall_generation_; });
        if (restricted_.contains(user)) {
            refuse(req, res, 403,
                   "namespaces is forbidden: User \"" + user +
                       "\" cannot list resource \"namespaces\" in API group \"\" at the cluster scope");
            return;
        }
        Json items = Json::array();
        for (const auto& n : namespaces_) {
            items.push_back({{"apiVersion", "v1"},
                             {"kind", "Namespace"},
                             {"metadata", {{"name", n}, {"uid", "uid-" + n}, {"creationTimestamp", "2024-01-01T00:00:00Z"}}},
                             {"status", {{"phase", "Active"}}}});
        }
        send_json(res, list_json("NamespaceList", std::move(items)));
    });

    auto pod_list = [=, this](const httplib::Request& req, httplib::Response& res, const std::string* ns) {
        std::string user = authenticate(req, res);
        if (user.empty()) return;
        std::lock_guard g(mutex_);
        // Only the cluster-wide list, where ns is null, is refused to restricted users.
        if (!ns && restricted_.contains(user)) {
            refuse(req, res, 403, "pods is forbidden: User \"" + user + "\" cannot list resource \"pods\"");
            return;
        }
        Json items = Json::array();
        for (const auto& p : pods_) {
            if (!ns || p.namespace_ == *ns) items.push_back(pod_json(p));
        }
        send_json(res, list_json("PodList", std::move(items)));
    };
    s.Get("/api/v1/pods", [=](const httplib::Request& req, httplib::Response& res) { pod_list(req, res, nullptr); });
    s.Get(R"(/api/v1/namespaces/([^/]+)/pods)", [=](const httplib::Request& req, httplib::Response& res) {
        std::string ns = req.matches[1];
        pod_list(req, res, &ns);
    });
    // Fetching one pod has no restriction check; the first pod with that name in the namespace is
    // returned.
    s.Get(R"(/api/v1/namespaces/([^/]+)/pods/([^/]+))", [=, this](const httplib::Request& req, httplib::Response& res) {
        if (authenticate(req, res).empty()) return;
        std::string ns = req.matches[1], name = req.matches[2];
        std::lock_guard g(mutex_);
        for (const auto& p : pods_) {
            if (p.namespace_ == ns && p.name == name) return send_json(res, pod_json(p));
        }
        send_status(res, 404, "NotFound", "pods \"" + name + "\" not found");
    });
    s.Get(R"(/api/v1/namespaces/([^/]+))", [=, this](const httplib::Request& req, httplib::Response& res) {
        if (authenticate(req, res).empty()) return;
        std::string ns = req.matches[1];
        std::lock_guard g(mutex_);
        if (std::find(namespaces_.begin(), namespaces_.end(), ns) == namespaces_.end()) {
            return send_status(res, 404, "NotFound", "namespaces \"" + ns + "\" not found");
        }
        send_json(res, {{"apiVersion", "v1"}, {"kind", "Namespace"}, {"metadata", {{"name", ns}}}});
    });

    s.Get(R"(/api/v1/namespaces/([^/]+)/pods/([^/]+)/log)", [=, this](const httplib::Request& req,
                                                                      httplib::Response& res) {
        std::string user = authenticate(req, res);
        if (user.empty()) return;
        std::string ns = req.matches[1], name = req.matches[2];
        std::string container = param(req, "container");
        bool follow = param(req, "follow") == "true";
        bool previous = param(req, "previous") == "true";
        bool timestamps = param(req, "timestamps") == "true";

        std::unique_lock lock(mutex_);
        if (restricted_.contains(user)) {
            return refuse(req, res, 403,
                          "pods \"" + name + "\" is forbidden: User \"" + user +
                              "\" cannot get resource \"pods/log\" in the namespace \"" + ns + "\"");
        }
        const FakePod* pod = nullptr;
        for (const auto& p : pods_) {
            // The loop does not stop at a match, so with duplicate pods the last one wins.
            if (p.namespace_ == ns && p.name == name) pod = &p;
        }
        if (!pod) return send_status(res, 404, "NotFound", "pods \"" + name + "\" not found");
        // Without a container parameter, a pod with exactly one container uses it, and any other
        // count gives a 400. Init containers are valid names but never the default.
        if (container.empty()) {
            if (pod->containers.size() != 1) {
                return send_status(res, 400, "BadRequest",
                                   "a container name must be specified for pod " + name);
            }
            container = pod->containers[0];
        }
        bool known = std::find(pod->containers.begin(), pod->containers.end(), container) != pod->containers.end() ||
                     std::find(pod->init_containers.begin(), pod->init_containers.end(), container) !=
                         pod->init_containers.end();
        if (!known) {
            return send_status(res, 400, "BadRequest",
                               "container " + container + " is not valid for pod " + name);
        }
        // operator[] creates an empty entry for a container whose log was never set, and that
        // entry streams no lines.
        ContainerLog& log = logs_[key(ns, name, container)];
        std::optional<LogFault> fault;
        // Each request consumes at most one fault, and does so before the previous-log check, so a
        // request refused there still uses one up.
        if (!log.faults.empty()) {
            fault = log.faults.front();
            log.faults.pop_front();
        }
        if (fault && fault->kind == LogFault::Kind::Status) {
            if (!fault_retry_after_.empty()) res.set_header("Retry-After", fault_retry_after_);
            // Status codes of 500 and above get the reason InternalError, and all others get
            // BadRequest.
            return send_status(res, fault->status, fault->status >= 500 ? "InternalError" : "BadRequest",
                               fault->message);
        }
        if (fault && fault->kind == LogFault::Kind::Silent) {
            // Holds the request until the generation differs from the one stored at push_fault()
            // or the server shuts down, then fails with 500.
            changed_.wait(lock, [&] { return shutting_down_ || stall_generation_ != fault->lines; });
            return send_status(res, 500, "InternalError", fault->message);
        }
        if (fault && fault->kind == LogFault::Kind::Waiting) {
            return send_status(res, 400, "BadRequest",
                               "container \"" + container + "\" in pod \"" + name +
                                   "\" is waiting to start: ContainerCreating");
        }
        // A previous log exists only after set_previous_log(); asking for it otherwise gives a
        // 400.
        if (previous && !log.previous) {
            return send_status(res, 400, "BadRequest",
                               "previous terminated container \"" + container + "\" in pod \"" + name +
                                   "\" not found");
        }

        // The kubelet's order: the tail first, then the time limit.
        std::vector<FakeLogLine> source = previous ? *log.previous : log.current;
        size_t start = 0;
        // tailLines counts from the end, before the time filter. With 10 lines, tailLines=3 gives
        // start 7 and tailLines=20 gives 0.
        if (std::string tail = param(req, "tailLines"); !tail.empty()) {
            size_t n = std::stoul(tail);
            start = source.size() > n ? source.size() - n : 0;
        }
        std::optional<Timestamp> since;
        if (std::string ss = param(req, "sinceSeconds"); !ss.empty()) {
            // sinceSeconds counts back from the fake now_, not from the real clock.
            since = time_point_cast<nanoseconds>(now_) - seconds(std::stoll(ss));
        } else if (std::string st = param(req, "sinceTime"); !st.empty()) {
            auto t = rfc3339::parse(st);
            if (!t) return send_status(res, 400, "BadRequest", "invalid sinceTime");
            since = floor<seconds>(*t);  // the API server hands the kubelet whole seconds
        }
        // A line whose stamp does not parse always passes the filter.
        auto passes = [since](const FakeLogLine& l) {
            if (!since) return true;
            auto t = rfc3339::parse(l.timestamp);
            return !t || *t >= *since;
        };
        std::string key_text = key(ns, name, container);
        // The provider runs later and takes mutex_ itself, so the handler's lock is dropped first.
        lock.unlock();

        res.status = 200;
        res.set_chunked_content_provider(
            "text/plain", [=, this](size_t, httplib::DataSink& sink) {
                std::unique_lock l(mutex_);
                // end_gen is captured when the stream starts, so only end_open_streams() calls
                // made after that moment end it.
                const uint64_t end_gen = end_generation_;
                ++open_streams_;
                // Closer decrements the count on every return path, including the aborting ones.
                struct Closer {
                    std::atomic<size_t>& n;
                    ~Closer() { --n; }
                } closer{open_streams_};
                size_t sent = 0;
                size_t index = start;
                auto format = [&](const FakeLogLine& line) {
                    return timestamps ? line.timestamp + " " + line.text + "\n" : line.text + "\n";
                };
                while (true) {
                    // The log is looked up again on each pass because lines appended while the
                    // lock was released may have moved the vector. For the same reason the line is
                    // copied before unlocking.
                    const auto& lines = previous ? *logs_[key_text].previous : logs_[key_text].current;
                    if (index < lines.size()) {
                        FakeLogLine line = lines[index++];
                        // Lines earlier than since are skipped and do not count toward a fault's
                        // limit.
                        if (!passes(line)) continue;
                        std::string text = format(line);
                        // After fault->lines lines, half of the next line is written and false
                        // aborts the connection. With lines=2 and a next line "abcd\n", only "ab"
                        // goes out.
                        if (fault && fault->kind == LogFault::Kind::DropAfter && sent == fault->lines) {
                            std::string half = text.substr(0, text.size() / 2);
                            l.unlock();
                            sink.write(half.data(), half.size());
                            return false;
                        }
                        // StallAfter leaves the loop for the stall wait below once the limit is
                        // reached.
                        if (fault && fault->kind == LogFault::Kind::StallAfter && sent == fault->lines) break;
                        // EndAfter finishes the body cleanly after the limit. If fewer lines
                        // exist, the normal end checks below apply.
                        if (fault && fault->kind == LogFault::Kind::EndAfter && sent == fault->lines) {
                            l.unlock();
                            sink.done();
                            return true;
                        }
                        // Writing without the lock keeps a slow client from blocking the setters
                        // and other handlers.
                        l.unlock();
                        bool ok = sink.write(text.data(), text.size());
                        l.lock();
                        if (!ok) return false;
                        ++sent;
                        continue;
                    }
                    // Everything sent so far.
                    if (fault && fault->kind == LogFault::Kind::DropAfter) {
                        // When the log runs out before the DropAfter limit, a 12-byte fragment is
                        // written and the connection is dropped.
                        l.unlock();
                        sink.write("2024-05-01T1", 12);
                        return false;
                    }
                    if (fault && fault->kind == LogFault::Kind::StallAfter) break;
                    // A stream ends when the client is not following, when it reads a previous
                    // log, after end_follow(), on shutdown, or after an end_open_streams() call.
                    if (!follow || previous || logs_[key_text].ended || shutting_down_ || end_gen != end_generation_) {
                        l.unlock();
                        sink.done();
                        return true;
                    }
                    // The 50 ms bound rechecks the client even when nothing changes, so a client
                    // that went away ends the stream.
                    changed_.wait_for(l, milliseconds(50));
                    if (!sink.is_writable()) return false;
                }
                // Stalled: the connection stays open and silent.
                uint64_t gen = stall_generation_;
                // Waits for release_stalls() or shutdown, then finishes the body.
                changed_.wait(l, [&] { return shutting_down_ || gen != stall_generation_; });
                l.unlock();
                sink.done();
                return true;
            });
    });
}

}  // namespace corvane::testing
