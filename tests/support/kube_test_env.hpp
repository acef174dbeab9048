#pragma once
// A fake cluster for the client's tests: certificates, the fake API server with a few
// namespaces and pods, and kubeconfig files that point at it.
#include <filesystem>
#include <string>

#include "fake_kube_server.hpp"
#include "test_pki.hpp"
#include "test_support.hpp"

namespace corvane::testing {

inline constexpr char kGoodToken[] = "tok-5ecret-a1b2c3";
inline constexpr char kTokenUser[] = "alice";

class KubeTestEnv {
public:
    KubeTestEnv();
    ~KubeTestEnv();

    TempDir dir;
    TestPki pki;
    FakeKubeServer server;

    // A kubeconfig with one context "test" (namespace `ns` when not empty) of cluster "fake"
    // and user "u". `cluster_extra` and `user_extra` are YAML lines indented for their
    // mapping (6 spaces). Without a cluster_extra the cluster trusts the test CA by file.
    // `server`: the cluster's address; empty for the fake server's.
    std::string kubeconfig(const std::string& user_extra, const std::string& cluster_extra = "",
                           const std::string& ns = "", const std::string& server = "") const;
    // Writes `text` as a file in dir and points KUBECONFIG at it.
    std::filesystem::path use_kubeconfig(const std::string& text, const std::string& name = "kubeconfig");
    std::string token_user() const;  // user_extra for the good token
};

}  // namespace corvane::testing
