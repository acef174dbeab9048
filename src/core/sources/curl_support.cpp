/*
 * Wraps the libcurl pieces shared by the HTTP clients: one-time global setup, the options every
 * transfer sets, proxy address checks, and the removal of proxy credentials from text before it is
 * shown. proxy_secrets parses an address and gathers every form its user and password can take,
 * through credential_forms, and redact then replaces each of those texts wherever it occurs. Url
 * owns a CURLU handle, and part() copies one component out and frees curl's copy.
 */
#include "core/sources/curl_support.hpp"

#include <fmt/format.h>

#include <mutex>

#include "core/base/secrets.hpp"
#include "core/sources/http_client.hpp"
#include "core/text/base64.hpp"

namespace corvane::curl {

void set_common_options(CURL* h, const std::string& url, char* error_buffer) {
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "corvane/" CORVANE_VERSION);
}

namespace {
void add_secret(std::vector<std::string>& out, std::string s) {
    if (!s.empty()) out.push_back(std::move(s));
}
}  // namespace

void init_once() {
    static std::once_flag once;
    // std::call_once also makes any concurrent first callers wait until curl_global_init has
    // returned, so no transfer starts before it.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Url::part(CURLUPart p, unsigned flags) const {
    char* v = nullptr;
    // A part that is absent makes curl_url_get return an error code, so absence and an empty part
    // both come back as an empty string.
    if (curl_url_get(u_, p, &v, flags) != CURLUE_OK || !v) return {};
    std::string s(v);
    curl_free(v);
    return s;
}

Result<void> check_proxy_url(const std::string& text, std::string_view source,
                             std::initializer_list<std::string_view> schemes) {
    Url url;
    CURLUcode rc = url.set(CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc != CURLUE_OK) return fail(fmt::format("the {} is not a valid URL: {}", source, curl_url_strerror(rc)));
    std::string scheme = url.part(CURLUPART_SCHEME);
    bool allowed = false;
    // The comparison is exact: a scheme passes only when it equals one of the listed names
    // character for character.
    for (auto s : schemes) allowed = allowed || scheme == s;
    if (!allowed) {
        std::string list;
        // Builds the list for the message, e.g. {"http", "https"} gives "http, https"; the address
        // itself never enters the error text.
        for (auto s : schemes) list += (list.empty() ? "" : ", ") + std::string(s);
        return fail(fmt::format("the {} uses the scheme '{}'; only {} proxies are supported", source, scheme, list));
    }
    if (url.part(CURLUPART_HOST).empty()) return fail(fmt::format("the {} names no host", source));
    return {};
}

std::vector<std::string> credential_forms(std::string_view user, std::string_view password) {
    std::vector<std::string> out;
    // Without a password nothing is treated as secret, so no form is returned even when a user
    // name is set.
    if (password.empty()) return out;
    const std::string pair = std::string(user) + ":" + std::string(password);
    // A form may repeat another; redact then finds nothing left to replace on the second pass, so
    // repeats are harmless.
    add_secret(out, std::string(password));
    add_secret(out, percent_encode(password));
    add_secret(out, pair);
    add_secret(out, percent_encode(user) + ":" + percent_encode(password));
    add_secret(out, base64::encode(std::string_view(pair)));
    return out;
}

std::vector<std::string> proxy_secrets(const std::string& proxy) {
    if (proxy.empty()) return {};
    Url url;
    if (url.set(CURLUPART_URL, proxy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return {};
    // The password as written in the address, possibly still percent-encoded, because the address
    // itself may be echoed as it was given.
    const std::string pass = url.part(CURLUPART_PASSWORD);
    // curl decodes the user and password of the address before it sends them.
    std::vector<std::string> out =
        credential_forms(url.part(CURLUPART_USER, CURLU_URLDECODE), url.part(CURLUPART_PASSWORD, CURLU_URLDECODE));
    // The forms as written are added only when there is a password, the same rule credential_forms
    // follows for the decoded ones.
    if (!pass.empty()) {
        add_secret(out, pass);
        add_secret(out, url.part(CURLUPART_USER) + ":" + pass);
    }
    return out;
}

std::string redact(std::string text, const std::vector<std::string>& secrets) {
    for (const auto& s : secrets) {
        if (s.empty()) continue;
        size_t pos = 0;
        // The search resumes after the inserted marker, so a secret that occurs inside the marker
        // cannot be found again and loop forever; e.g. the secret "a:b" in "a:b@host" leaves the
        // marker followed by "@host".
        while ((pos = text.find(s, pos)) != std::string::npos) {
            text.replace(pos, s.size(), secrets::kRedacted);
            pos += secrets::kRedacted.size();
        }
    }
    return text;
}

}  // namespace corvane::curl
