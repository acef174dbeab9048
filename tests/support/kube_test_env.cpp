/*
 * Sets up the fake cluster that the client tests run against. The constructor makes the test
 * certificates inside the temporary directory and hands them to the fake server, which it fills
 * with the good token's user, three namespaces and six pods. The kubeconfig helpers then render
 * and install YAML that points at that server. Members are built in declaration order (dir, then
 * pki, then server), so pki can use dir's path and server can use pki.
 */
#include "kube_test_env.hpp"

#include <fmt/format.h>

#include <cstdlib>

namespace corvane::testing {

KubeTestEnv::KubeTestEnv() : pki(make_test_pki(dir.path())), server(pki) {
    server.add_token(kGoodToken, kTokenUser);
    for (const char* ns : {"kube-system", "default", "team-a"}) server.add_namespace(ns);
    // The pods cover each phase the server might report, and also a pod with no phase and no start
    // time, one pending with no start time, and one with an init container and two containers, so
    // listing code meets each shape.
    server.add_pod({"kube-system", "coredns-1", "Running", "2024-04-01T08:00:00Z", {}, {"coredns"}});
    server.add_pod({"default", "web-1", "Running", "2024-04-30T09:15:00Z", {"init-db"}, {"app", "sidecar"}});
    server.add_pod({"default", "job-1", "Succeeded", "2024-04-30T09:20:00Z", {}, {"job"}});
    server.add_pod({"team-a", "api-1", "Pending", std::nullopt, {}, {"api"}});
    server.add_pod({"team-a", "broken-1", "Failed", "2024-04-29T00:00:00Z", {}, {"main"}});
    server.add_pod({"team-a", "mystery-1", std::nullopt, std::nullopt, {}, {"main"}});
}

KubeTestEnv::~KubeTestEnv() = default;

std::string KubeTestEnv::kubeconfig(const std::string& user_extra, const std::string& cluster_extra,
                                    const std::string& ns, const std::string& server_url) const {
    // A non-empty cluster_extra replaces the CA-file line entirely, so a caller who wants both
    // must write both.
    std::string cluster = cluster_extra.empty() ? fmt::format("      certificate-authority: {}\n", pki.ca_cert.string())
                                                : cluster_extra;
    // An empty ns leaves the context with no namespace key at all.
    std::string ns_line = ns.empty() ? "" : fmt::format("      namespace: {}\n", ns);
    // user_extra is pasted verbatim under the user mapping, so an empty one gives user "u" no
    // credentials.
    return fmt::format(
        "apiVersion: v1\n"
        "kind: Config\n"
        "current-context: test\n"
        "clusters:\n"
        "  - name: fake\n"
        "    cluster:\n"
        "      server: {}\n"
        "{}"
        "users:\n"
        "  - name: u\n"
        "    user:\n"
        "{}"
        "contexts:\n"
        "  - name: test\n"
        "    context:\n"
        "      cluster: fake\n"
        "      user: u\n"
        "{}",
        server_url.empty() ? server.url() : server_url, cluster, user_extra, ns_line);
}

// write_file truncates any earlier file of that name, and KUBECONFIG stays pointed at it after the
// call, since nothing here restores it.
std::filesystem::path KubeTestEnv::use_kubeconfig(const std::string& text, const std::string& name) {
    auto p = dir / name;
    write_file(p, text);
    ::setenv("KUBECONFIG", p.c_str(), 1);
    return p;
}

// Passing this to kubeconfig() authenticates as the user registered with the token in the
// constructor.
std::string KubeTestEnv::token_user() const { return fmt::format("      token: {}\n", kGoodToken); }

}  // namespace corvane::testing
