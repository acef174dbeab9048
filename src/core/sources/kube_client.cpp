#include "core/sources/kube_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

#include "core/sources/curl_support.hpp"
#include "core/sources/proxy_choice.hpp"
#include "core/text/json.hpp"
#include "core/text/regex.hpp"
#include "core/text/text_case.hpp"
#include "core/base/logging.hpp"
#include "core/base/secrets.hpp"
#include "core/text/utf8.hpp"

namespace corvane {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kMaxCredentialFileBytes = 1u << 20;
constexpr size_t kMaxTokenFileBytes = 64u << 10;
// A list with every pod of a large cluster stays well below this.
constexpr size_t kMaxResponseBytes = 256u << 20;
constexpr size_t kMaxErrorBodyBytes = 64u << 10;
// The server's message in an error text: enough for an RBAC refusal or a webhook's reason.
constexpr size_t kMaxErrorMessageBytes = 400;

std::string trim(std::string s) {
    auto ws = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    while (!s.empty() && ws(s.back())) s.pop_back();
    size_t i = 0;
    while (i < s.size() && ws(s[i])) ++i;
    return s.substr(i);
}

// Validates a proxy address without ever quoting it: it may hold a password.
Result<std::string> checked_proxy(const std::string& text, std::string_view source) {
    if (auto ok = curl::check_proxy_url(text, source, {"http"}); !ok) return fail(ok.error());
    return text;
}

// `server` is the cluster's address as checked by client_config_for_context.
Result<std::string> effective_proxy(const KubeCluster& cluster, const std::string& server,
                                    const std::optional<ProxyConfig>& user) {
    if (!proxy_setting_in_use(user) && !cluster.proxy_url.empty()) {
        return checked_proxy(cluster.proxy_url, "cluster's proxy-url");
    }
    // NO_PROXY and the loopback rule concern only the proxies of the environment, as for the
    // command-line client.
    return setting_or_environment_proxy(server, user, {"http"});
}

// ---------------------------------------------------------------- transfer

struct Transfer {
    const std::function<bool(std::string_view)>* sink = nullptr;
    const std::function<void()>* on_start = nullptr;
    CURL* handle = nullptr;
    size_t body_cap = kMaxResponseBytes;
    std::string body;
    long status = 0;
    bool started = false;
    bool too_large = false;
    bool sink_refused = false;
    bool stopped = false;
    bool stalled = false;
    std::stop_token stop;
    std::optional<Millis> stall_limit;
    Clock::time_point last_activity = Clock::now();
    std::optional<Millis> retry_after;
    // Told once when no answer has come for `waits->after` since the request went out.
    const RequestWaits* waits = nullptr;
    Clock::time_point sent_at = Clock::now();
    bool answered = false;  // a header line arrived
    bool wait_told = false;
};

// Retry-After's value: delay seconds, or an HTTP date. A wait of more than an hour is taken for
// an hour: a server's slip must not silence a stream for good.
std::optional<Millis> retry_after_value(std::string_view v) {
    constexpr Millis kLongest = std::chrono::hours(1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n')) v.remove_suffix(1);
    if (v.empty()) return std::nullopt;
    if (std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        if (v.size() > 6) return kLongest;
        return std::min<Millis>(std::chrono::seconds(std::stoll(std::string(v))), kLongest);
    }
    const std::string text(v);
    const time_t at = curl_getdate(text.c_str(), nullptr);
    if (at < 0) return std::nullopt;
    const auto left = std::chrono::system_clock::from_time_t(at) - std::chrono::system_clock::now();
    return std::clamp<Millis>(std::chrono::duration_cast<Millis>(left), Millis(0), kLongest);
}

size_t on_body(char* ptr, size_t size, size_t n, void* ud) {
    auto* t = static_cast<Transfer*>(ud);
    size_t len = size * n;
    t->last_activity = Clock::now();
    if (t->status == 0) curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &t->status);
    if (t->sink && is_success(t->status)) {
        if (!t->started) {
            t->started = true;
            if (t->on_start && *t->on_start) (*t->on_start)();
        }
        if (!(*t->sink)(std::string_view(ptr, len))) {
            t->sink_refused = true;
            return 0;
        }
        return len;
    }
    size_t cap = is_success(t->status) ? t->body_cap : kMaxErrorBodyBytes;
    if (t->body.size() + len > cap) {
        if (is_success(t->status)) {
            t->too_large = true;
            return 0;
        }
        t->body.append(ptr, cap - t->body.size());  // enough of an error answer to quote it
        return len;
    }
    t->body.append(ptr, len);
    return len;
}

size_t on_header(char* ptr, size_t size, size_t n, void* ud) {
    auto* t = static_cast<Transfer*>(ud);
    size_t len = size * n;
    t->last_activity = Clock::now();
    t->answered = true;
    constexpr std::string_view kRetryAfter = "retry-after:";
    if (const std::string_view line(ptr, len); text_case::ascii_lower(line.substr(0, kRetryAfter.size())) == kRetryAfter) {
        t->retry_after = retry_after_value(line.substr(kRetryAfter.size()));
    }
    bool end_of_headers = (len == 2 && ptr[0] == '\r' && ptr[1] == '\n') || (len == 1 && ptr[0] == '\n');
    if (end_of_headers && t->sink && !t->started) {
        long code = 0;
        curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &code);
        if (is_success(code)) {
            t->status = code;
            t->started = true;
            if (t->on_start && *t->on_start) (*t->on_start)();
        }
    }
    return len;
}

bool timed_out(const Transfer& t) {
    return t.stall_limit && Clock::now() - t.last_activity > *t.stall_limit;
}

// "10 s", or "250 ms" for what is not whole seconds.
std::string wait_text(Millis d) {
    return d.count() % 1000 == 0 ? fmt::format("{} s", d.count() / 1000) : fmt::format("{} ms", d.count());
}

// A request that went out and has had no answer for a while is told once.
void tell_unanswered(Transfer& t) {
    if (t.wait_told || t.answered || !t.waits || !t.waits->tell || Clock::now() - t.sent_at < t.waits->after) return;
    t.wait_told = true;
    t.waits->tell(fmt::format("no answer from the server for {}; still waiting", wait_text(t.waits->after)));
}

int on_progress(void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(ud);
    if (t->stop.stop_requested()) {
        t->stopped = true;
        return 1;
    }
    if (timed_out(*t)) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

int on_socket(void*, curl_socket_t fd, curlsocktype purpose) {
    if (purpose == CURLSOCKTYPE_IPCXN) {
        // Keep-alive probes notice a peer that vanished; three unanswered ones end it.
        int count = 3;
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    }
    return CURL_SOCKOPT_OK;
}

// Runs the transfer on a multi handle so that a stop request wakes the wait at once.
CURLcode perform(CURL* h, Transfer& t, std::string& detail) {
    CURLM* m = curl_multi_init();
    if (!m) {
        detail = "cannot create a transfer";
        return CURLE_FAILED_INIT;
    }
    curl_multi_add_handle(m, h);
    CURLcode result = CURLE_OK;
    {
        std::stop_callback wake(t.stop, [m] { curl_multi_wakeup(m); });
        while (true) {
            int running = 0;
            CURLMcode mc = curl_multi_perform(m, &running);
            if (mc != CURLM_OK) {
                detail = curl_multi_strerror(mc);
                result = CURLE_FAILED_INIT;
                break;
            }
            if (running == 0) {
                int left = 0;
                while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
                    if (msg->msg == CURLMSG_DONE) result = msg->data.result;
                }
                break;
            }
            if (t.stop.stop_requested()) {
                t.stopped = true;
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            if (timed_out(t)) {
                t.stalled = true;
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            tell_unanswered(t);
            curl_multi_poll(m, nullptr, 0, t.waits && !t.wait_told ? 100 : 500, nullptr);
        }
    }
    curl_multi_remove_handle(m, h);
    curl_multi_cleanup(m);
    return result;
}

// curl's text without the counts that differ from one attempt to the next ("after 3 ms", "with
// 10 out of 20 bytes received"), so that the same failure reads the same every time it recurs.
std::string steady_transport_text(const std::string& text) {
    static const Regex counts = [] {
        auto r = Regex::compile(R"( after \d+ (?:ms|milliseconds)| with \d+ (?:out of \d+ )?bytes received)");
        if (!r) std::abort();  // a fixed pattern
        return std::move(*r);
    }();
    std::string out;
    size_t from = 0;
    for (const MatchRange& m : counts.find_all(text)) {
        out.append(text, from, m.start - from);
        from = m.end;
    }
    return out.append(text, from);
}

// What may stand in a header value: no control characters but the tab.
bool header_value_ok(std::string_view v) {
    for (unsigned char ch : v) {
        if ((ch < 0x20 && ch != '\t') || ch == 0x7f) return false;
    }
    return true;
}

// A header name as the command-line client writes it (Go's canonical form): upper case at the
// start and after each dash, lower case elsewhere.
std::string canonical_header_name(std::string name) {
    bool upper = true;
    for (char& ch : name) {
        if (upper && ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
        else if (!upper && ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
        upper = ch == '-';
    }
    return name;
}

// An extra key in a header name: bytes that may not stand in a name, and '%', as %XX; the
// API server lowers the case and unescapes it again.
std::string escape_extra_key(std::string_view key) {
    // Token characters beyond the unreserved ones; '%' is not among them.
    return percent_encode(key, "!#$&'*+^`|");
}

Result<std::vector<std::string>> impersonation_headers(const KubeUser& u) {
    std::vector<std::string> out;
    if (u.as.empty()) {
        if (!u.as_uid.empty() || !u.as_groups.empty() || !u.as_user_extra.empty()) {
            return fail(fmt::format("user '{}': as-uid, as-groups or as-user-extra is given without as", u.name));
        }
        return out;
    }
    auto add = [&](std::string name, const std::string& value, std::string_view field) -> Result<void> {
        if (!header_value_ok(value)) {
            return fail(fmt::format("user '{}': a value of {} holds control characters", u.name, field));
        }
        out.push_back(canonical_header_name(std::move(name)) + ": " + value);
        return {};
    };
    Result<void> ok = add("Impersonate-User", u.as, "as");
    if (ok && !u.as_uid.empty()) ok = add("Impersonate-Uid", u.as_uid, "as-uid");
    for (const auto& g : u.as_groups) {
        if (ok) ok = add("Impersonate-Group", g, "as-groups");
    }
    for (const auto& [key, values] : u.as_user_extra) {
        for (const auto& v : values) {
            if (ok) ok = add("Impersonate-Extra-" + escape_extra_key(key), v, "as-user-extra");
        }
    }
    if (!ok) return fail(ok.error());
    return out;
}

}  // namespace

// ---------------------------------------------------------------- configuration

Result<ClientConfig> client_config_for_context(const Kubeconfig& kc, std::string_view context,
                                               const std::optional<ProxyConfig>& proxy,
                                               std::optional<Millis> timeout) {
    const KubeContext* ctx = kc.find_context(context);
    if (!ctx) return fail(fmt::format("context '{}' not found in the kubeconfig", context));
    const KubeCluster* cluster = kc.find_cluster(ctx->cluster);
    if (!cluster) return fail(fmt::format("cluster '{}' of context '{}' not found", ctx->cluster, context));
    // As the command-line client: no user means no credentials, and a user the kubeconfig lacks
    // is refused, not sent as an anonymous caller whose 401 would hide the cause.
    static const KubeUser kNoUser;
    const KubeUser* user = &kNoUser;
    if (!ctx->user.empty()) {
        user = kc.find_user(ctx->user);
        if (!user) return fail(fmt::format("cannot locate user {}", ctx->user));
    }

    ClientConfig c;
    c.context = std::string(context);
    c.user = ctx->user;
    c.default_namespace = ctx->namespace_.empty() ? "default" : ctx->namespace_;
    c.timeout = timeout;

    // Server address, without user info: credentials come from the user entry only.
    if (cluster->server.empty()) return fail(fmt::format("cluster '{}' has no server address", cluster->name));
    {
        curl::Url url;
        if (CURLUcode rc = url.set(CURLUPART_URL, cluster->server.c_str(), 0); rc != CURLUE_OK) {
            return fail(fmt::format("server address of cluster '{}' is not a valid URL: {}", cluster->name,
                                    curl_url_strerror(rc)));
        }
        std::string scheme = url.part(CURLUPART_SCHEME);
        if (scheme != "https" && scheme != "http") {
            return fail(fmt::format("server address of cluster '{}' uses the scheme '{}'", cluster->name, scheme));
        }
        url.set(CURLUPART_USER, nullptr, 0);
        url.set(CURLUPART_PASSWORD, nullptr, 0);
        url.set(CURLUPART_QUERY, nullptr, 0);
        url.set(CURLUPART_FRAGMENT, nullptr, 0);
        c.server = url.part(CURLUPART_URL);
        while (!c.server.empty() && c.server.back() == '/') c.server.pop_back();
    }

    // TLS
    if (cluster->certificate_authority_data) {
        c.ca_pem = *cluster->certificate_authority_data;
    } else if (!cluster->certificate_authority.empty()) {
        auto ca = read_credential_file(cluster->certificate_authority, kMaxCredentialFileBytes, "certificate-authority");
        if (!ca) return fail(ca.error());
        c.ca_pem = std::move(*ca);
    }
    c.insecure_skip_tls_verify = cluster->insecure_skip_tls_verify;
    if (c.insecure_skip_tls_verify && !c.ca_pem.empty()) {
        return fail(fmt::format("cluster '{}': a certificate authority together with insecure-skip-tls-verify "
                                "is not allowed",
                                cluster->name));
    }
    c.tls_server_name = cluster->tls_server_name;

    auto p = effective_proxy(*cluster, c.server, proxy);
    if (!p) return fail(p.error());
    c.proxy_url = std::move(*p);
    for (const auto& s : curl::proxy_secrets(c.proxy_url)) secrets::remember(s);

    // Credentials
    if (user->auth_provider) {
        if (user->auth_provider->name != "oidc") {
            return fail(fmt::format("user '{}': the auth-provider '{}' is not supported; use an exec credential "
                                    "plugin in its place",
                                    user->name, user->auth_provider->name));
        }
        if (user->exec) {
            return fail(fmt::format("user '{}': exec and auth-provider cannot be used together", user->name));
        }
        auto oidc = oidc_config_for(*user);
        if (!oidc) return fail(oidc.error());
        c.oidc = std::move(*oidc);
    }
    auto impersonation = impersonation_headers(*user);
    if (!impersonation) return fail(impersonation.error());
    c.impersonation_headers = std::move(*impersonation);
    if (user->client_certificate_data) {
        c.client_cert_pem = *user->client_certificate_data;
    } else if (!user->client_certificate.empty()) {
        auto v = read_credential_file(user->client_certificate, kMaxCredentialFileBytes, "client-certificate");
        if (!v) return fail(v.error());
        c.client_cert_pem = std::move(*v);
    }
    if (user->client_key_data) {
        c.client_key_pem = *user->client_key_data;
    } else if (!user->client_key.empty()) {
        auto v = read_credential_file(user->client_key, kMaxCredentialFileBytes, "client-key");
        if (!v) return fail(v.error());
        c.client_key_pem = std::move(*v);
    }
    secrets::remember_pem(c.client_key_pem);
    if (c.client_cert_pem.empty() != c.client_key_pem.empty()) {
        return fail(fmt::format("user '{}': a client certificate needs its key and a key its certificate", user->name));
    }
    c.token = user->token;
    c.token_file = user->token_file;
    c.username = user->username;
    c.password = user->password;
    secrets::remember(c.token);
    // Also as the basic authorization header carries it, should a server or proxy echo it.
    for (const auto& s : curl::credential_forms(c.username, c.password)) secrets::remember(s);
    bool has_basic = !c.username.empty() || !c.password.empty();
    if (has_basic && (!c.token.empty() || !c.token_file.empty())) {
        return fail(fmt::format("user '{}': more than one authentication method (token and basic auth)", user->name));
    }
    c.exec = user->exec;
    if (c.exec) {
        if (c.exec->command.empty()) return fail(fmt::format("user '{}': exec plugin without a command", user->name));
        c.exec_cluster.server = c.server;
        c.exec_cluster.tls_server_name = c.tls_server_name;
        c.exec_cluster.insecure_skip_tls_verify = c.insecure_skip_tls_verify;
        c.exec_cluster.certificate_authority_data = c.ca_pem;
        c.exec_cluster.proxy_url = cluster->proxy_url;
    }
    return c;
}

// ---------------------------------------------------------------- client

KubeClient::KubeClient(ClientConfig config) : config_(std::move(config)) { curl::init_once(); }

std::string KubeClient::redact(std::string text) const {
    std::vector<std::string> own{config_.token, config_.password};
    if (config_.oidc) {
        for (auto& s : oidc_secrets(*config_.oidc)) own.push_back(std::move(s));
    }
    for (auto& s : curl::proxy_secrets(config_.proxy_url)) own.push_back(std::move(s));
    return secrets::redact(curl::redact(std::move(text), own));
}

namespace {

struct RequestAuth {
    std::string bearer;
    std::string cert_pem;
    std::string key_pem;
    bool from_exec = false;
    uint64_t exec_run = 0;  // the plugin's run that made the credential sent
};

Result<RequestAuth> request_auth(const ClientConfig& c, std::stop_token stop, const CredentialWait* wait) {
    RequestAuth a;
    a.cert_pem = c.client_cert_pem;
    a.key_pem = c.client_key_pem;
    if (!c.token_file.empty()) {
        // Read at every request: the file is rotated under a running client.
        auto t = read_credential_file(c.token_file, kMaxTokenFileBytes, "tokenFile");
        if (t) {
            a.bearer = trim(std::move(*t));
            secrets::remember(a.bearer);
        } else if (c.token.empty()) {
            return fail(t.error());
        }
    }
    if (a.bearer.empty()) a.bearer = c.token;
    // A token or basic credentials of the user go before the auth-provider, as in the
    // command-line client.
    if (c.oidc && a.bearer.empty() && c.username.empty() && c.password.empty()) {
        auto id_token = oidc_id_token(*c.oidc, stop);
        if (!id_token) return fail(id_token.error().context("getting credentials"));
        a.bearer = std::move(*id_token);
    }
    if (c.exec && (a.bearer.empty() || a.cert_pem.empty())) {
        auto cred = cached_exec_credential(*c.exec, &c.exec_cluster, kExecPluginTimeout, stop, wait);
        // The refusal told for fresh credentials reads the same as when a request met it.
        if (!cred) return fail(is_credential_refusal(cred.error()) ? cred.error() : cred.error().context("getting credentials"));
        a.exec_run = cred->run;
        if (a.bearer.empty() && c.username.empty()) {
            a.bearer = cred->token;
            a.from_exec = !cred->token.empty();
        }
        if (a.cert_pem.empty() && cred->client_certificate_data) {
            a.cert_pem = *cred->client_certificate_data;
            a.key_pem = cred->client_key_data.value_or("");
            a.from_exec = true;
        }
    }
    return a;
}

std::string build_url(const ClientConfig& c, std::string_view path, const QueryParams& query) {
    std::string url = c.server;
    url.append(path);
    char sep = '?';
    for (const auto& [k, v] : query) {
        url.push_back(sep);
        sep = '&';
        url.append(percent_encode(k)).push_back('=');
        url.append(percent_encode(v));
    }
    return url;
}

curl_blob blob_of(const std::string& s) {
    return curl_blob{const_cast<char*>(s.data()), s.size(), CURL_BLOB_COPY};
}

// Sets up everything but the callbacks. `auth` must outlive the transfer (blobs are not copied).
Result<void> configure(curl::Easy& e, const ClientConfig& c, const std::string& url, const RequestAuth& auth,
                       char* error_buffer) {
    CURL* h = e.h;
    if (!h) return fail("cannot create a transfer");
    curl::set_common_options(h, url, error_buffer);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, 30L);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, 10L);
    curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, on_socket);
    if (c.timeout) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(c.timeout->count()));

    // Proxy: exactly the one configured; an empty text keeps curl off the environment.
    curl_easy_setopt(h, CURLOPT_PROXY, c.proxy_url.c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    // The header callback then sees the server's answer only, not the tunnel's.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    // TLS: peer checks are on unless the kubeconfig says insecure-skip-tls-verify.
    if (c.insecure_skip_tls_verify) {
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    } else {
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!c.ca_pem.empty()) {
            // Only the cluster's authority, not the system store besides it.
            curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
            curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
            curl_blob ca = blob_of(c.ca_pem);
            curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &ca);
        }
    }
    if (!auth.cert_pem.empty()) {
        curl_blob cert = blob_of(auth.cert_pem), key = blob_of(auth.key_pem);
        curl_easy_setopt(h, CURLOPT_SSLCERTTYPE, "PEM");
        curl_easy_setopt(h, CURLOPT_SSLCERT_BLOB, &cert);
        curl_easy_setopt(h, CURLOPT_SSLKEYTYPE, "PEM");
        curl_easy_setopt(h, CURLOPT_SSLKEY_BLOB, &key);
    }

    e.headers = curl_slist_append(e.headers, "Accept: application/json, */*");
    for (const auto& h : c.impersonation_headers) e.headers = curl_slist_append(e.headers, h.c_str());
    if (!c.tls_server_name.empty()) {
        // Connect to the server's address but verify (and send SNI for) the given name.
        curl::Url u;
        u.set(CURLUPART_URL, url.c_str(), 0);
        std::string host = u.part(CURLUPART_HOST);
        std::string port = u.part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
        std::string connect_to = fmt::format("{}:{}:{}:{}", c.tls_server_name, port, host, port);
        u.set(CURLUPART_HOST, c.tls_server_name.c_str(), 0);
        std::string rewritten = u.part(CURLUPART_URL);
        curl_easy_setopt(h, CURLOPT_URL, rewritten.c_str());  // curl copies the text
        e.headers = curl_slist_append(e.headers, fmt::format("Host: {}:{}", host, port).c_str());
        e.connect_to = curl_slist_append(e.connect_to, connect_to.c_str());
        curl_easy_setopt(h, CURLOPT_CONNECT_TO, e.connect_to);
    }
    if (!auth.bearer.empty()) {
        e.headers = curl_slist_append(e.headers, ("Authorization: Bearer " + auth.bearer).c_str());
    } else if (!c.username.empty() || !c.password.empty()) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(h, CURLOPT_USERNAME, c.username.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, c.password.c_str());
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, e.headers);
    return {};
}

}  // namespace

namespace {

struct Outcome {
    CURLcode code = CURLE_OK;
    std::string error;  // empty on success
};

// One request: credentials, set-up, transfer. The error text is redacted.
Outcome run_request(const KubeClient& client, std::string_view path, const QueryParams& query, Transfer& t) {
    const ClientConfig& c = client.config();
    std::string url = build_url(c, path, query);
    // The reason alone (curl names the host where it matters): it follows "Failed to load ...".
    auto fail_with = [&](const std::string& why, const RequestAuth* auth) {
        std::string text = client.redact(why);
        if (auth && !auth->bearer.empty()) text = curl::redact(std::move(text), {auth->bearer});
        return Outcome{CURLE_FAILED_INIT, std::move(text)};
    };

    std::optional<CredentialWait> credential_wait;
    if (t.waits && t.waits->tell) {
        credential_wait = CredentialWait{t.waits->after, [&c, &t] {
            t.waits->tell(fmt::format("waiting for the credentials of user {}: the credential plugin has given none for {}",
                                      c.user, wait_text(t.waits->after)));
        }};
    }
    auto auth = request_auth(c, t.stop, credential_wait ? &*credential_wait : nullptr);
    if (!auth) return fail_with(auth.error().message, nullptr);
    curl::Easy e;
    char error_buffer[CURL_ERROR_SIZE] = {0};
    if (auto ok = configure(e, c, url, *auth, error_buffer); !ok) return fail_with(ok.error().message, &*auth);
    // Lists may come compressed; a stream must not, since a compressor holds lines back.
    if (!t.sink) curl_easy_setopt(e.h, CURLOPT_ACCEPT_ENCODING, "");
    t.handle = e.h;
    t.stall_limit = c.timeout;
    t.last_activity = Clock::now();
    t.sent_at = t.last_activity;
    curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e.h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e.h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e.h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e.h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e.h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(e.h, CURLOPT_XFERINFODATA, &t);

    std::string detail;
    CURLcode rc = perform(e.h, t, detail);
    if (t.status == 0) curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &t.status);
    std::optional<std::string> refusal;
    if (c.exec && auth->from_exec && t.status == 401) {
        // Drops the credential this request was sent with, not a fresher one made meanwhile.
        refusal = exec_credential_refused(*c.exec, &c.exec_cluster, auth->exec_run, c.user,
                                          client.redact(api_error_text(t.status, t.body)));
    } else if (c.exec && auth->from_exec && t.status != 0) {
        exec_credential_accepted(*c.exec, &c.exec_cluster, auth->exec_run);
    }
    if (refusal) return fail_with(*refusal, &*auth);
    if (rc == CURLE_OK && !t.too_large) return {};
    if (t.stopped) return fail_with("interrupted", &*auth);
    if (t.stalled) {
        return fail_with(fmt::format("timed out: no data received for {} ms", c.timeout ? c.timeout->count() : 0),
                         &*auth);
    }
    if (t.too_large) return fail_with("the response is too large", &*auth);
    if (t.sink_refused) return fail_with("the receiver stopped the transfer", &*auth);
    if (detail.empty()) detail = error_buffer[0] ? error_buffer : curl_easy_strerror(rc);
    return fail_with(steady_transport_text(detail), &*auth);
}

}  // namespace

Result<HttpResponse> KubeClient::get(std::string_view path, const QueryParams& query, std::stop_token stop) const {
    Transfer t;
    t.stop = std::move(stop);
    Outcome o = run_request(*this, path, query, t);
    if (!o.error.empty()) return fail(std::move(o.error));
    return HttpResponse{t.status, std::move(t.body), {}};
}

StreamResult KubeClient::stream(std::string_view path, const QueryParams& query,
                                const std::function<bool(std::string_view)>& on_data, std::stop_token stop,
                                const std::function<void()>& on_start, const RequestWaits& waits) const {
    Transfer t;
    t.stop = std::move(stop);
    t.sink = &on_data;
    t.on_start = &on_start;
    t.waits = &waits;
    Outcome o = run_request(*this, path, query, t);
    StreamResult r;
    r.status = t.status;
    r.started = t.started;
    r.retry_after = t.retry_after;
    if (!o.error.empty()) r.error = Error(std::move(o.error));
    if (!is_success(t.status)) r.body = std::move(t.body);
    return r;
}

Result<KubeClientPtr> get_kube_client(std::string_view context, const std::optional<ProxyConfig>& proxy,
                                      std::optional<Millis> timeout) {
    auto kc = load_kubeconfig();
    if (!kc) {
        LOG_ERROR("No client for context '{}': {}", context, kc.error().message);
        return fail(kc.error());
    }
    auto cfg = client_config_for_context(*kc, context, proxy, timeout);
    if (!cfg) {
        LOG_ERROR("No client for context '{}': {}", context, cfg.error().message);
        return fail(cfg.error());
    }
    return std::make_shared<const KubeClient>(std::move(*cfg));
}

namespace {

std::string_view status_phrase(long status) {
    switch (status) {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 413: return "Payload Too Large";
        case 415: return "Unsupported Media Type";
        case 422: return "Unprocessable Entity";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return {};
    }
}

}  // namespace

std::string api_error_text(long status, std::string_view body) {
    std::string message;
    std::string reason;
    if (auto j = parse_json(body); j && j->is_object()) {
        if (auto it = j->find("message"); it != j->end() && it->is_string()) message = it->get<std::string>();
        if (auto it = j->find("reason"); it != j->end() && it->is_string()) reason = it->get<std::string>();
    } else {
        // Not a Status object (a proxy's or load balancer's page): its first line that says something.
        std::string_view rest = body.substr(0, kMaxErrorBodyBytes);
        while (message.empty() && !rest.empty()) {
            size_t nl = rest.find('\n');
            std::string_view line = rest.substr(0, nl);
            rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
            message = std::string(text_case::trim_space(line).substr(0, 4 * kMaxErrorMessageBytes));
        }
    }
    std::string phrase(status_phrase(status));
    if (phrase.empty()) phrase = reason;
    std::string head = phrase.empty() ? std::to_string(status) : fmt::format("{} {}", status, phrase);
    // Redacted before it is cut, so that no cut leaves part of a secret behind.
    message = utf8::clip(secrets::redact_outside(utf8::repair(message)), kMaxErrorMessageBytes);
    if (message.empty() || message == phrase || message == reason) return head;
    return head + ": " + message;
}

}  // namespace corvane
