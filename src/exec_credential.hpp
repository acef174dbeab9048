#pragma once
// Credentials from a client-go exec plugin (client.authentication.k8s.io/v1 and v1beta1).
// The plugin is started directly with its arguments and environment, never through a shell;
// its credential is kept for the whole process until its expiry.
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

#include "error.hpp"
#include "kubeconfig.hpp"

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

// Runs the plugin once. The error text names the command, never its output.
Result<ExecCredential> run_exec_plugin(const ExecConfig& exec, const ExecClusterInfo* cluster,
                                       std::chrono::milliseconds timeout = kExecPluginTimeout,
                                       std::stop_token stop = {});

// The cached credential of this plugin set-up while it has not expired, else a fresh one.
// Concurrent callers of one set-up wait for a single run.
Result<ExecCredential> cached_exec_credential(const ExecConfig& exec, const ExecClusterInfo* cluster,
                                              std::chrono::milliseconds timeout = kExecPluginTimeout,
                                              std::stop_token stop = {});

// Drops the cached credential, after the server refused it.
void forget_exec_credential(const ExecConfig& exec, const ExecClusterInfo* cluster);

}  // namespace corvane
