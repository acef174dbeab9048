/*
 * Runs an OpenID Connect issuer over TLS on loopback for tests. One GET handler serves the realm's
 * discovery document and one POST handler serves its token endpoint; both record each request
 * under `mutex_` before answering. The setters change those answers under the same mutex, so tests
 * may call them while the server thread runs. The constructor binds, starts the listen thread and
 * waits for the loop; the destructor stops and joins it.
 */
#include "fake_oidc_issuer.hpp"

#include <httplib.h>
#include <signal.h>

#include <stdexcept>

#include "core/text/base64.hpp"
#include "core/text/json.hpp"

namespace corvane::testing {

namespace {

constexpr char kRealm[] = "/realms/test";

// Turns standard base64 into the unpadded URL-safe form JWT segments use. For example, the byte
// 0xFB encodes as "+w==", and this returns "-w".
std::string base64url(const std::string& bytes) {
    std::string s = base64::encode(std::string_view(bytes));
    while (!s.empty() && s.back() == '=') s.pop_back();
    for (char& c : s) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return s;
}

void answer(httplib::Response& res, int status, const std::string& body, const std::string& type = "application/json") {
    res.status = status;
    res.set_content(body, type.c_str());
}

}  // namespace

// The third segment is only the encoded text "signature of <subject>", not a real signature, so a
// client must not verify it.
std::string fake_jwt(const std::string& subject, std::chrono::system_clock::time_point exp) {
    Json claims = {{"iss", "https://issuer.test"}, {"sub", subject}, {"aud", "corvane"}};
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(exp.time_since_epoch()).count();
    // An `exp` at the epoch counts 0 seconds, which leaves the claim out.
    if (seconds != 0) claims["exp"] = seconds;
    return base64url(R"({"alg":"RS256","typ":"JWT"})") + "." + base64url(to_json_text(claims)) + "." +
           base64url("signature of " + subject);
}

FakeOidcIssuer::FakeOidcIssuer(const TestPki& pki) {
    ::signal(SIGPIPE, SIG_IGN);
    server_ = std::make_unique<httplib::SSLServer>(pki.server_cert.c_str(), pki.server_key.c_str());
    if (!server_->is_valid()) throw std::runtime_error("fake issuer: TLS set-up failed");

    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard g(mutex_);
        // The request is recorded before the path check, so requests that get 404 still show up in
        // requests().
        requests_.push_back({"GET", req.path, req.get_header_value("Authorization"), {}});
        if (req.path != std::string(kRealm) + "/.well-known/openid-configuration") {
            return answer(res, 404, R"({"error":"not found"})");
        }
        // A forced discovery answer covers only the discovery path; other paths still get 404.
        if (discovery_status_ != 0) return answer(res, discovery_status_, discovery_body_);
        // On the host the client asked for: behind a name or a proxy, the endpoints stay there.
        const std::string base = "https://" + req.get_header_value("Host") + kRealm;
        answer(res, 200,
               to_json_text({{"issuer", base},
                             {"authorization_endpoint", base + "/protocol/openid-connect/auth"},
                             {"token_endpoint", base + "/protocol/openid-connect/token"},
                             {"jwks_uri", base + "/protocol/openid-connect/certs"}}));
    });
    server_->Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard g(mutex_);
        FakeIssuerRequest r{"POST", req.path, req.get_header_value("Authorization"), {}};
        for (const auto& [k, v] : req.params) r.form[k] = v;
        requests_.push_back(r);
        if (req.path != std::string(kRealm) + "/protocol/openid-connect/token") {
            return answer(res, 404, R"({"error":"not found"})");
        }
        // Any forced status, echoed or fixed, answers before client credentials or grants are
        // looked at.
        if (token_status_ != 0 && token_echo_) {
            return answer(res, token_status_, r.authorization + "\n" + req.body, "text/plain");
        }
        if (token_status_ != 0) return answer(res, token_status_, token_body_, token_type_);

        std::string id, secret;
        // A Basic header wins over form fields. Its parts are URL-decoded with '+' read as a
        // space. A pair without a colon becomes the id with an empty secret, and base64 that fails
        // to decode gives an empty id.
        bool in_header = r.authorization.starts_with("Basic ");
        if (in_header) {
            auto decoded = base64::decode(r.authorization.substr(6));
            std::string pair = decoded ? *decoded : "";
            auto colon = pair.find(':');
            id = httplib::detail::decode_url(pair.substr(0, colon), true);
            secret = colon == std::string::npos ? "" : httplib::detail::decode_url(pair.substr(colon + 1), true);
        } else {
            id = r.form["client_id"];
            secret = r.form["client_secret"];
        }
        // In FormOnly mode a Basic header is refused even when it carries the right id and secret.
        if ((in_header && client_auth_ == ClientAuth::FormOnly) || id != client_id_ || secret != client_secret_) {
            return answer(res, 401,
                          R"({"error":"unauthorized_client","error_description":"Invalid client credentials"})");
        }
        if (r.form["grant_type"] != "refresh_token") {
            return answer(res, 400, R"({"error":"unsupported_grant_type"})");
        }
        // The grant is looked up and never erased, so the same refresh token keeps working after
        // use.
        auto it = grants_.find(r.form["refresh_token"]);
        if (it == grants_.end()) {
            return answer(res, 400, R"({"error":"invalid_grant","error_description":"Token is not active"})");
        }
        // The access token is "access-" plus at most the first 8 characters of the id token;
        // substr copes with shorter ones.
        Json reply = {{"access_token", "access-" + it->second.id_token.substr(0, 8)},
                      {"token_type", "Bearer"},
                      {"expires_in", 300},
                      {"id_token", it->second.id_token}};
        if (!it->second.next_refresh_token.empty()) reply["refresh_token"] = it->second.next_refresh_token;
        answer(res, 200, to_json_text(reply));
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake issuer: cannot bind");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() does nothing to a server whose loop has not started yet, which would then run for ever.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeOidcIssuer::~FakeOidcIssuer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeOidcIssuer::url() const { return "https://127.0.0.1:" + std::to_string(port_) + kRealm; }

void FakeOidcIssuer::set_client(std::string id, std::string secret, ClientAuth auth) {
    std::lock_guard g(mutex_);
    client_id_ = std::move(id);
    client_secret_ = std::move(secret);
    client_auth_ = auth;
}

void FakeOidcIssuer::grant(const std::string& refresh_token, std::string id_token, std::string next_refresh_token) {
    std::lock_guard g(mutex_);
    grants_[refresh_token] = {std::move(id_token), std::move(next_refresh_token)};
}

// Whichever of token_echo and token_answer was called last decides; any earlier `token_body_`
// stays stored but unused.
void FakeOidcIssuer::token_echo(int status) {
    std::lock_guard g(mutex_);
    token_status_ = status;
    token_echo_ = true;
}

void FakeOidcIssuer::token_answer(int status, std::string body, std::string content_type) {
    std::lock_guard g(mutex_);
    token_status_ = status;
    token_echo_ = false;
    token_body_ = std::move(body);
    token_type_ = std::move(content_type);
}

// A status of 0 brings back the generated discovery document.
void FakeOidcIssuer::discovery_answer(int status, std::string body) {
    std::lock_guard g(mutex_);
    discovery_status_ = status;
    discovery_body_ = std::move(body);
}

std::vector<FakeIssuerRequest> FakeOidcIssuer::requests() const {
    std::lock_guard g(mutex_);
    return requests_;
}

// Counts every POST, including ones to a wrong path that got 404.
size_t FakeOidcIssuer::token_requests() const {
    size_t n = 0;
    for (const auto& r : requests()) n += r.method == "POST";
    return n;
}

}  // namespace corvane::testing
