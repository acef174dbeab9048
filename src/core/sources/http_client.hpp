#pragma once
// A general HTTP(S) client for calls to outside web services (not the cluster: see kube_client).
// Every call is one request on a fresh connection; TLS always checks the peer's certificate and
// name; the proxy comes from the standard environment variables, or from the caller's choice.
#include <chrono>
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"

namespace corvane {

struct HttpResponse {
    long status = 0;
    std::string body;  // bounded
    std::string content_type;  // as the server named it; empty when it did not
};

inline bool is_success(long status) { return status >= 200 && status < 300; }

// Proxies by target scheme; empty texts mean none.
struct HttpProxySettings {
    std::string http;   // for http:// addresses
    std::string https;  // for https:// addresses
    std::string all;    // for either, when the one of the scheme is empty
    std::string no_proxy;  // hosts reached directly: comma-separated names, domains, addresses, or "*"

    bool operator==(const HttpProxySettings&) const = default;
};

// HTTP_PROXY, HTTPS_PROXY, ALL_PROXY and NO_PROXY. The lower-case spellings are not read.
HttpProxySettings proxy_settings_from_environment();

struct HttpClientOptions {
    HttpProxySettings proxy;
    // When set, it picks the proxy of each request from its address (the empty text for none), in
    // place of `proxy`.
    std::function<Result<std::string>(std::string_view url)> choose_proxy;
    // Trusted certificate authorities: a PEM bundle and/or a hashed directory. Both empty: the
    // system's default locations.
    std::string ca_file;
    std::string ca_dir;
    // Certificate authorities in memory (PEM); when not empty, the only ones trusted.
    std::string ca_pem;
    // Limits that keep a dead or hostile server from holding a thread for ever: the time to set up
    // the connection (TLS included), the longest time without any byte moving, the body's size.
    std::chrono::seconds connect_timeout{30};
    std::chrono::seconds stall_limit{60};
    size_t max_response_bytes = 1u << 20;

    // Proxies from the environment; certificate authorities from SSL_CERT_FILE / SSL_CERT_DIR.
    static HttpClientOptions from_environment();
};

struct HttpRequest {
    std::string method = "GET";  // "GET" or "POST"
    std::string url;
    std::vector<std::string> headers;  // "Name: value"; never quoted in an error text
    std::string body;                  // sent with POST
};

// One request. An answer of any status is a value; failures to connect, TLS or proxy failures,
// a stall, an oversized body and a `stop` request are errors. Redirects are not followed. Error
// texts name the method and address but never headers or proxy credentials.
Result<HttpResponse> http_request(const HttpRequest& request, const HttpClientOptions& options,
                                  std::stop_token stop = {});

// POSTs `body` with the given Content-Type. An answer of any status is a value; failures to
// connect, TLS or proxy failures, a stall, an oversized body and a `stop` request are errors.
// Redirects are not followed. Error texts name the address but never proxy credentials.
Result<HttpResponse> http_post(std::string_view url, std::string_view content_type, std::string_view body,
                               const HttpClientOptions& options, std::stop_token stop = {});

// RFC 3986: every byte but the unreserved characters (ASCII letters, digits, "-._~") and those in
// `also_keep` as %XX (upper-case hex), for one path segment or query value.
std::string percent_encode(std::string_view text, std::string_view also_keep = {});

}  // namespace corvane
