#pragma once
// The kubeconfig as the Kubernetes command-line client reads it: every file named in
// KUBECONFIG merged (the first file that names a cluster, user or context wins), else
// ~/.kube/config. Paths inside a file are resolved against that file's directory.
// The file is read anew at every call; nothing is cached.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"

namespace corvane {

struct KubeCluster {
    std::string name;
    std::string server;
    std::string certificate_authority;                      // path, absolute once loaded
    std::optional<std::string> certificate_authority_data;  // decoded PEM
    bool insecure_skip_tls_verify = false;
    std::string tls_server_name;
    std::string proxy_url;
};

struct ExecEnvVar {
    std::string name;
    std::string value;
};

// A client-go credential plugin (client.authentication.k8s.io).
struct ExecConfig {
    std::string api_version;
    std::string command;  // bare name (looked up in PATH) or path, absolute when it named a relative path
    std::vector<std::string> args;
    std::vector<ExecEnvVar> env;
    std::string interactive_mode;  // "Never", "IfAvailable", "Always" or empty
    bool provide_cluster_info = false;
};

// A legacy auth-provider entry: its name and its config, a map of texts kept in file order.
struct AuthProviderConfig {
    std::string name;
    std::vector<std::pair<std::string, std::string>> config;

    // The value of `key`, empty when absent.
    std::string value(std::string_view key) const;
};

struct KubeUser {
    std::string name;
    std::filesystem::path file;  // the file that defines the entry, absolute; empty when parsed from text
    std::string client_certificate;  // path
    std::optional<std::string> client_certificate_data;
    std::string client_key;  // path
    std::optional<std::string> client_key_data;
    std::string token;
    std::string token_file;  // path
    std::string username;
    std::string password;
    std::optional<ExecConfig> exec;
    std::optional<AuthProviderConfig> auth_provider;
    // Impersonation: "as", "as-uid", "as-groups", "as-user-extra".
    std::string as;
    std::string as_uid;
    std::vector<std::string> as_groups;
    std::vector<std::pair<std::string, std::vector<std::string>>> as_user_extra;  // in file order
};

struct KubeContext {
    std::string name;
    std::string cluster;
    std::string user;
    std::string namespace_;
};

struct Kubeconfig {
    // In file order, later files after earlier ones; duplicates inside one file are kept.
    std::vector<KubeCluster> clusters;
    std::vector<KubeUser> users;
    std::vector<KubeContext> contexts;
    std::string current_context;

    // The first entry of that name, or null.
    const KubeContext* find_context(std::string_view name) const;
    const KubeCluster* find_cluster(std::string_view name) const;
    const KubeUser* find_user(std::string_view name) const;
};

// The text of a kubeconfig file, refused when it is larger than any kubeconfig should be.
Result<std::string> read_kubeconfig_text(const std::filesystem::path& file);
// A file that a kubeconfig names (a certificate, a key, a token), refused beyond `limit` bytes;
// errors name it as `what`.
Result<std::string> read_credential_file(const std::string& path, size_t limit, std::string_view what);
// The bytes of a "*-data" field: base64, line breaks and blanks allowed anywhere.
Result<std::string> decode_data_text(std::string_view text);
// Refuses a YAML text whose aliases, each counted as a copy of its anchor's node, add more
// nodes than any kubeconfig's do ("... (the document contains excessive aliasing)"), or that
// does not parse. Costs
// one pass over the text, whatever the aliases stand for.
Result<void> check_yaml_expansion(std::string_view text);
// One file's text; relative paths are resolved against base_dir. Refused as check_yaml_expansion
// refuses it.
Result<Kubeconfig> parse_kubeconfig(std::string_view text, const std::filesystem::path& base_dir);

// Adds the entries of `later` whose names `into` does not hold yet.
void merge_kubeconfig(Kubeconfig& into, const Kubeconfig& later);

// The files the client would read: KUBECONFIG's entries (when set and not empty), else
// ~/.kube/config. Missing files are not filtered here.
std::vector<std::filesystem::path> kubeconfig_paths();

// Why no kubeconfig could be had, to tell the user: the file that cannot be read or parsed
// (empty when none of the files exists) and the reason, without the file's name.
struct KubeconfigFailure {
    std::filesystem::path file;
    std::string reason;
};

// Reads and merges the existing files among `paths`; fails when none exists or one cannot
// be read or parsed (the error names the file). `failure`, when given, is told which and why.
Result<Kubeconfig> load_kubeconfig_files(const std::vector<std::filesystem::path>& paths,
                                         KubeconfigFailure* failure = nullptr);

Result<Kubeconfig> load_kubeconfig(KubeconfigFailure* failure = nullptr);

}  // namespace corvane
