#pragma once
// A Kubernetes API client for one kubeconfig context, over libcurl with OpenSSL.
// Every list call and every log tab builds its own client; nothing is shared between
// calls except the process-wide caches of exec-plugin credentials and OIDC tokens, and the
// process-wide list of secrets (secrets.hpp), into which every credential a client uses is
// registered.
// Error texts are short reasons, free of secrets: "403 Forbidden: <the server's message>", or the
// TLS or network error.
//
// An exec plugin's credential that the server refuses (401) is dropped only when it is the one
// the request was sent with, and the plugin then runs once for every request that waits for it
// (exec_credential.hpp); when fresh credentials keep being refused, the request's error is the
// one refusal told for them all: "The cluster refuses the credentials of user U: 401 ...; the
// credential plugin ran N times".
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/sources/exec_credential.hpp"
#include "core/sources/http_client.hpp"
#include "core/sources/kubeconfig.hpp"
#include "core/sources/oidc_auth.hpp"
#include "core/sources/proxy_config.hpp"

namespace corvane {

using Millis = std::chrono::milliseconds;

// Everything a client needs, resolved from the kubeconfig: file contents are read in,
// relative paths were resolved by the loader.
struct ClientConfig {
    std::string context;
    std::string user;  // the name of the context's user entry; empty when it names none
    std::string server;  // base URL without trailing slash, without user info
    std::string default_namespace;

    std::string ca_pem;  // empty: the system's trust store
    bool insecure_skip_tls_verify = false;
    std::string tls_server_name;
    std::string proxy_url;  // effective proxy ("http://[user:pass@]host:port"), empty for none

    std::string client_cert_pem;
    std::string client_key_pem;
    std::string token;
    std::string token_file;
    std::string username;
    std::string password;
    std::optional<ExecConfig> exec;
    ExecClusterInfo exec_cluster;
    std::optional<OidcConfig> oidc;  // auth-provider "oidc"
    // "Impersonate-User: admin" and the like, sent with every request.
    std::vector<std::string> impersonation_headers;

    // Connect timeout and stall limit of every request; absent means no limit.
    std::optional<Millis> timeout;
};

// Builds the configuration of `context`. A context without a user sends no credentials; one
// naming a user the kubeconfig does not hold is refused ("cannot locate user NAME"). The user's proxy, when on and not empty, replaces
// the cluster's proxy-url, which replaces the proxy of the environment (environment_proxy_for:
// the variables by the server's scheme, loopback direct, NO_PROXY). Registers every credential
// it reads with secrets::remember.
Result<ClientConfig> client_config_for_context(const Kubeconfig& kubeconfig, std::string_view context,
                                               const std::optional<ProxyConfig>& proxy,
                                               std::optional<Millis> timeout);

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// Outcome of a streamed request.
struct StreamResult {
    long status = 0;
    bool started = false;        // a 2xx answer arrived and its body went to the sink
    std::optional<Error> error;  // transport failure, stall, interruption; none when the body ended cleanly
    std::string body;            // the (bounded) body of an answer that was not 2xx
    // The wait the server asked for before the next request (Retry-After, in seconds or as a
    // date), when it asked for one.
    std::optional<Millis> retry_after;
};

// Told once per request, from the requesting thread, when it has waited `after`: for a
// credential (the exec plugin's run), or for the server's answer once the request went out.
// `what` says which, the same text for every request of a client.
struct RequestWaits {
    Millis after{10000};
    std::function<void(std::string_view what)> tell;
};

class KubeClient {
public:
    explicit KubeClient(ClientConfig config);

    const ClientConfig& config() const { return config_; }

    // GET of an API path (segments already percent-encoded; see percent_encode). Answers of
    // any status are values; transport failures, stalls and `stop` are errors.
    Result<HttpResponse> get(std::string_view path, const QueryParams& query = {}, std::stop_token stop = {}) const;

    // GET whose 2xx body goes to `on_data` chunk by chunk as it arrives; `on_data` returning
    // false ends the transfer with an error. `on_start`, when given, is called once as soon as
    // the headers of a 2xx answer have arrived; `waits`, when the request waits long before that.
    StreamResult stream(std::string_view path, const QueryParams& query,
                        const std::function<bool(std::string_view)>& on_data, std::stop_token stop = {},
                        const std::function<void()>& on_start = {}, const RequestWaits& waits = {}) const;

    // Replaces every secret this client knows (tokens, passwords, proxy credentials, the OIDC
    // tokens and client secret) in `text`, and every other credential registered with
    // secrets::remember.
    std::string redact(std::string text) const;

private:
    ClientConfig config_;
};

using KubeClientPtr = std::shared_ptr<const KubeClient>;

// Loads the kubeconfig anew and builds the client of `context`. A failure is logged once as
// an error and returned.
Result<KubeClientPtr> get_kube_client(std::string_view context, const std::optional<ProxyConfig>& proxy,
                                      std::optional<Millis> timeout);

// "403 Forbidden: <the server's message>" for an answer that was not 2xx: the status, its phrase,
// and the message of the API's Status object (else the first line of the body), short and
// redacted.
std::string api_error_text(long status, std::string_view body);

}  // namespace corvane
