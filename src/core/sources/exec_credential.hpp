#pragma once
// Credentials from a client-go exec plugin (client.authentication.k8s.io/v1 and v1beta1).
// The plugin is started directly with its arguments and environment, never through a shell;
// its credential is kept for the whole process until its expiry, and a failure is kept too, so
// that a plugin that keeps failing (an expired cloud login) is not started for every request.
// Every credential a plugin gives is registered with secrets::remember.
#include <chrono>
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
// A run that `stop` interrupted is not remembered.
Result<ExecCredential> cached_exec_credential(const ExecConfig& exec, const ExecClusterInfo* cluster,
                                              std::chrono::milliseconds timeout = kExecPluginTimeout,
                                              std::stop_token stop = {});

// Drops the cached credential, after the server refused it.
void forget_exec_credential(const ExecConfig& exec, const ExecClusterInfo* cluster);

}  // namespace corvane
