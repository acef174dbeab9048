#pragma once
// Small pieces of libcurl use shared by the Kubernetes client and the general HTTP client.
#include <curl/curl.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"

namespace corvane::curl {

// curl_global_init, once per process, before the first transfer.
void init_once();

// A parsed URL (CURLU) that frees itself.
class Url {
public:
    Url() : u_(curl_url()) {}
    ~Url() { curl_url_cleanup(u_); }
    Url(const Url&) = delete;
    Url& operator=(const Url&) = delete;

    CURLUcode set(CURLUPart part, const char* value, unsigned flags = 0) { return curl_url_set(u_, part, value, flags); }
    // The part's text; empty when absent.
    std::string part(CURLUPart part, unsigned flags = 0) const;
    CURLU* get() const { return u_; }

private:
    CURLU* u_;
};

// An easy handle and the header lists that must live as long as it.
struct Easy {
    CURL* h = curl_easy_init();
    curl_slist* headers = nullptr;
    curl_slist* connect_to = nullptr;
    Easy() = default;
    Easy(const Easy&) = delete;
    Easy& operator=(const Easy&) = delete;
    ~Easy() {
        curl_slist_free_all(headers);
        curl_slist_free_all(connect_to);
        if (h) curl_easy_cleanup(h);
    }
};

// What every transfer of ours sets: its URL and error buffer, http(s) only, no redirects, no
// signals (transfers run on worker threads), our user agent. `url` and `error_buffer` must
// outlive the transfer.
void set_common_options(CURL* h, const std::string& url, char* error_buffer);

// Checks a proxy address against the schemes allowed (lower case) without ever quoting it: it
// may hold a password. `source` names where it came from, for the error text.
Result<void> check_proxy_url(const std::string& text, std::string_view source,
                             std::initializer_list<std::string_view> schemes);

// Every form in which a user name and password pair travels and could be echoed back: the
// password as it is and percent-encoded (as in a URL), "user:password" likewise, and the base64 of
// "user:password" that basic authorization sends. None when the password is empty.
std::vector<std::string> credential_forms(std::string_view user, std::string_view password);

// The texts of a proxy address that must never be shown: the credential forms of its user and
// password (decoded, as they are sent), and the password and "user:password" as written in it.
std::vector<std::string> proxy_secrets(const std::string& proxy);

// Every occurrence of every (non-empty) secret replaced by "[redacted]".
std::string redact(std::string text, const std::vector<std::string>& secrets);

}  // namespace corvane::curl
