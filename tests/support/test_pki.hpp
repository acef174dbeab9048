#pragma once
// Certificates made at test time: a cluster CA, a server certificate for 127.0.0.1, localhost,
// kube.test, corvane.localhost and 0.0.0.0 (names and an address that reach loopback without
// being loopback names), a client certificate, and an unrelated CA.
#include <filesystem>
#include <string>

namespace corvane::testing {

struct TestPki {
    std::filesystem::path ca_cert;  // files, PEM
    std::filesystem::path server_cert;
    std::filesystem::path server_key;
    std::filesystem::path client_cert;
    std::filesystem::path client_key;
    std::filesystem::path other_ca_cert;

    std::string ca_pem;  // the same, in memory
    std::string client_cert_pem;
    std::string client_key_pem;
    std::string other_ca_pem;
};

inline constexpr char kClientCertUser[] = "cert-user";

// Writes the files into `dir`. Throws on failure (test set-up only).
TestPki make_test_pki(const std::filesystem::path& dir);

}  // namespace corvane::testing
