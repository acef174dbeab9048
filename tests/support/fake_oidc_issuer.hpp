#pragma once
// An OpenID Connect issuer on loopback over TLS (the test PKI's server certificate), for OIDC
// users of a kubeconfig: its discovery document and a token endpoint that takes the refresh
// grant. It records every request; its answers can be broken on purpose.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_pki.hpp"

namespace httplib {
class SSLServer;
}

namespace corvane::testing {

// An unsigned JWT whose claims are {"iss": ..., "sub": subject, "exp": exp} (no "exp" when
// `exp` is the epoch).
std::string fake_jwt(const std::string& subject, std::chrono::system_clock::time_point exp);
inline std::chrono::system_clock::time_point in_an_hour() {
    return std::chrono::system_clock::now() + std::chrono::hours(1);
}
inline std::chrono::system_clock::time_point an_hour_ago() {
    return std::chrono::system_clock::now() - std::chrono::hours(1);
}

struct FakeIssuerRequest {
    std::string method;
    std::string path;
    std::string authorization;                // as sent
    std::map<std::string, std::string> form;  // the decoded form of a POST
};

class FakeOidcIssuer {
public:
    // Client credentials, as the token endpoint checks them.
    enum class ClientAuth { HeaderOrForm, FormOnly };

    explicit FakeOidcIssuer(const TestPki& pki);
    ~FakeOidcIssuer();
    FakeOidcIssuer(const FakeOidcIssuer&) = delete;
    FakeOidcIssuer& operator=(const FakeOidcIssuer&) = delete;

    // "https://127.0.0.1:<port>/realms/test"; its token endpoint is "<url>/protocol/openid-connect/token".
    std::string url() const;
    int port() const { return port_; }

    void set_client(std::string id, std::string secret, ClientAuth auth = ClientAuth::HeaderOrForm);
    // The refresh grant with `refresh_token` answers with these tokens (no refresh_token member
    // when `next_refresh_token` is empty). The old refresh-token stays usable.
    void grant(const std::string& refresh_token, std::string id_token, std::string next_refresh_token);
    // Every token request is answered so from now on.
    void token_answer(int status, std::string body, std::string content_type = "application/json");
    // Every token request is answered with `status` and, as plain text, the request's
    // Authorization header and body, as a broken proxy or issuer might echo them.
    void token_echo(int status);
    // The discovery document is answered so from now on.
    void discovery_answer(int status, std::string body);

    std::vector<FakeIssuerRequest> requests() const;
    size_t token_requests() const;

private:
    struct Grant {
        std::string id_token;
        std::string next_refresh_token;
    };

    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::string client_id_ = "corvane";
    std::string client_secret_;
    ClientAuth client_auth_ = ClientAuth::HeaderOrForm;
    std::map<std::string, Grant> grants_;
    int token_status_ = 0;  // 0: grants decide
    std::string token_body_;
    std::string token_type_;
    bool token_echo_ = false;
    int discovery_status_ = 0;  // 0: the real document
    std::string discovery_body_;
    std::vector<FakeIssuerRequest> requests_;
};

}  // namespace corvane::testing
