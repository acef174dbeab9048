#pragma once
// Credentials from a client-go exec plugin (client.authentication.k8s.io/v1 and v1beta1).
// The plugin is started directly with its arguments and environment, never through a shell;
// its credential is kept for the whole process until its expiry, and a failure is kept too, so
// that a plugin that keeps failing (an expired cloud login) is not started for every request.
// Every credential a plugin gives is registered with secrets::remember.
//
// A credential the server refuses is dropped only when it is the one the refused request was
// sent with: requests that left with an older one and come back refused after a fresh run must
// not throw the fresh one away, or a hundred streams refused together would run the plugin a
// hundred times. When the fresh credentials keep being refused too, the plugin is held back like
// a failing one and every request is told the same refusal, so that it is told once.
//
// Any thread. Per plugin set-up one lock, held only for a moment (never during a run), guards
// the cached credential, its counts and the flag that lets one run at a time.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "core/base/error.hpp"
#include "core/sources/kubeconfig.hpp"
#include "core/sources/retry_gate.hpp"

namespace corvane {

struct ExecCredential {
    std::string token;
    std::optional<std::string> client_certificate_data;  // PEM
    std::optional<std::string> client_key_data;          // PEM
    std::optional<std::chrono::system_clock::time_point> expiry;
    // Which run of the plugin made it: 1 for the first of its set-up in this process. Names the
    // credential a request was sent with when the answer comes back.
    uint64_t run = 0;
};

// Told, once, by a request that has waited `after` for a credential (the plugin's run, its own
// or another request's).
struct CredentialWait {
    std::chrono::milliseconds after{10000};
    std::function<void()> tell;
};

// What a plugin with provideClusterInfo is told about the cluster.
struct ExecClusterInfo {
    std::string server;
    std::string tls_server_name;
    bool insecure_skip_tls_verify = false;
    std::string certificate_authority_data;  // PEM, empty when none
    std::string proxy_url;
};

inline constexpr std::chrono::seconds kExecPluginTimeout{60};

// Runs the plugin once. The error text names the command and quotes the first lines of what the
// plugin wrote on standard error, redacted; never its standard output.
Result<ExecCredential> run_exec_plugin(const ExecConfig& exec, const ExecClusterInfo* cluster,
                                       std::chrono::milliseconds timeout = kExecPluginTimeout,
                                       std::stop_token stop = {});

// The cached credential of this plugin set-up while it has not expired, else a fresh one. One run
// at a time per set-up: concurrent callers wait for it and share its outcome. A failed run is
// remembered, and its error returned without a run, until its RetryGate lets it run again.
// A run that `stop` interrupted is not remembered; `stop` also ends the wait for another
// caller's run.
Result<ExecCredential> cached_exec_credential(const ExecConfig& exec, const ExecClusterInfo* cluster,
                                              std::chrono::milliseconds timeout = kExecPluginTimeout,
                                              std::stop_token stop = {}, const CredentialWait* wait = nullptr);

// The server refused (401) the credential of run `run`, saying `why`. Drops it when it is still
// the cached one. Once a credential made after a refusal is refused too, returns the refusal to
// tell, the same text until a credential is accepted: "The cluster refuses the credentials of
// user U: <why>; the credential plugin ran N times"; until then none. `user` names the
// kubeconfig's user entry.
std::optional<std::string> exec_credential_refused(const ExecConfig& exec, const ExecClusterInfo* cluster,
                                                   uint64_t run, std::string_view user, std::string_view why);

// The server took the credential of run `run` (it answered other than 401).
void exec_credential_accepted(const ExecConfig& exec, const ExecClusterInfo* cluster, uint64_t run);

// Whether `e` is the refusal that exec_credential_refused told, returned by cached_exec_credential
// while the plugin is held back: it is told as it stands.
bool is_credential_refusal(const Error& e);

// How often the plugin of this set-up has run in this process.
uint64_t exec_plugin_runs(const ExecConfig& exec, const ExecClusterInfo* cluster);

}  // namespace corvane
