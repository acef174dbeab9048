/*
 * Makes one HTTP(S) request per call through a fresh curl easy handle. http_request checks the
 * address and its scheme, then picks the proxy: either the caller's choose_proxy, or proxy_for
 * over the settings from the environment. It gathers every proxy credential so that any error text
 * can be redacted, sets TLS, time and size limits, and runs the transfer once. The on_body and
 * on_progress callbacks share one Transfer with it, and their flags choose which error is
 * reported. http_post wraps http_request, and percent_encode stands on its own.
 */
#include "core/sources/http_client.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <vector>

#include "core/sources/curl_support.hpp"
#include "core/base/secrets.hpp"

namespace corvane {

namespace {

// An unset variable gives the empty text, which HttpProxySettings reads as no proxy.
std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// State the callbacks share with http_request through WRITEDATA and XFERINFODATA; it lives on
// http_request's stack for the whole perform call.
struct Transfer {
    size_t cap = 0;
    std::string body;
    bool too_large = false;
    bool stopped = false;
    std::stop_token stop;
};

// Returning fewer bytes than given makes curl abort the transfer; too_large lets the caller report
// the size instead of a write error. Example: cap 1048576, body 1048000, chunk 1000 gives 1049000,
// which is over the cap and refused.
size_t on_body(char* ptr, size_t size, size_t n, void* ud) {
    auto* t = static_cast<Transfer*>(ud);
    size_t len = size * n;
    if (t->body.size() + len > t->cap) {
        t->too_large = true;
        return 0;
    }
    t->body.append(ptr, len);
    return len;
}

// Called at least once a second, also while nothing moves: a stop request ends the wait.
int on_progress(void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(ud);
    if (t->stop.stop_requested()) {
        t->stopped = true;
        return 1;
    }
    return 0;
}

// The proxy for `scheme` ("http" or "https"), with "http://" put in front of a bare host:port;
// empty for none.
Result<std::string> proxy_for(const HttpProxySettings& p, const std::string& scheme) {
    const std::string* chosen = nullptr;
    std::string_view source;
    if (scheme == "https" && !p.https.empty()) {
        chosen = &p.https;
        source = "HTTPS_PROXY variable";
    } else if (scheme == "http" && !p.http.empty()) {
        chosen = &p.http;
        source = "HTTP_PROXY variable";
    } else if (!p.all.empty()) {
        chosen = &p.all;
        source = "ALL_PROXY variable";
    }
    if (!chosen) return std::string();
    // Any text already holding "://" is kept as is; check_proxy_url then limits it to the listed
    // schemes.
    std::string text = chosen->find("://") == std::string::npos ? "http://" + *chosen : *chosen;
    auto ok = curl::check_proxy_url(text, source, {"http", "https", "socks4", "socks4a", "socks5", "socks5h"});
    if (!ok) return fail(ok.error());
    return text;
}

}  // namespace

HttpProxySettings proxy_settings_from_environment() {
    return HttpProxySettings{
        .http = env_text("HTTP_PROXY"),
        .https = env_text("HTTPS_PROXY"),
        .all = env_text("ALL_PROXY"),
        .no_proxy = env_text("NO_PROXY"),
    };
}

// Timeouts, the size cap and ca_pem keep their defaults.
HttpClientOptions HttpClientOptions::from_environment() {
    HttpClientOptions o;
    o.proxy = proxy_settings_from_environment();
    o.ca_file = env_text("SSL_CERT_FILE");
    o.ca_dir = env_text("SSL_CERT_DIR");
    return o;
}

Result<HttpResponse> http_request(const HttpRequest& request, const HttpClientOptions& options,
                                  std::stop_token stop) {
    curl::init_once();
    const std::string& url = request.url;
    const bool post = request.method == "POST";
    // Secrets of all three proxies are gathered, not only the chosen one, so every error text
    // below is redacted of each.
    std::vector<std::string> secrets = curl::proxy_secrets(options.proxy.http);
    for (const auto* p : {&options.proxy.https, &options.proxy.all}) {
        for (auto& s : curl::proxy_secrets(*p)) secrets.push_back(std::move(s));
    }
    auto failure = [&](std::string_view why) {
        return fail(curl::redact(fmt::format("{} {}: {}", post ? "POST" : "GET", url, why), secrets));
    };

    curl::Url parsed;
    if (CURLUcode rc = parsed.set(CURLUPART_URL, url.c_str()); rc != CURLUE_OK) {
        return failure(fmt::format("not a valid address: {}", curl_url_strerror(rc)));
    }
    std::string scheme = parsed.part(CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https") return failure(fmt::format("the scheme '{}' is not supported", scheme));
    // choose_proxy replaces the selection by scheme; the secrets of the proxy it returns are added
    // just below.
    auto proxy = options.choose_proxy ? options.choose_proxy(url) : proxy_for(options.proxy, scheme);
    if (!proxy) return failure(proxy.error().message);
    if (options.choose_proxy) {
        for (auto& s : curl::proxy_secrets(*proxy)) secrets.push_back(std::move(s));
    }
    for (const auto& s : secrets) corvane::secrets::remember(s);
    // A stop already requested ends the call before any handle is made.
    if (stop.stop_requested()) return failure("interrupted");

    curl::Easy e;
    if (!e.h) return failure("cannot create a transfer");
    CURL* h = e.h;
    char error_buffer[CURL_ERROR_SIZE] = {0};
    Transfer t;
    t.cap = options.max_response_bytes;
    t.stop = std::move(stop);
    for (const auto& header : request.headers) e.headers = curl_slist_append(e.headers, header.c_str());
    // An empty Expect header keeps curl from sending "Expect: 100-continue" with a POST body and
    // waiting for that answer.
    e.headers = curl_slist_append(e.headers, "Expect:");

    curl::set_common_options(h, url, error_buffer);
    if (post) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());  // lives until perform returns
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, e.headers);

    // An explicit proxy (or "", none) and no-proxy list keep curl away from the lower-case
    // variables it would otherwise read on its own.
    curl_easy_setopt(h, CURLOPT_PROXY, proxy->c_str());
    // With choose_proxy, the chooser has already decided for this address, so no host bypasses it.
    curl_easy_setopt(h, CURLOPT_NOPROXY, options.choose_proxy ? "" : options.proxy.no_proxy.c_str());

    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    // Declared outside the branch so its address is still valid at setopt; CURL_BLOB_COPY has curl
    // copy the PEM then.
    curl_blob ca_blob{const_cast<char*>(options.ca_pem.data()), options.ca_pem.size(), CURL_BLOB_COPY};
    // Clearing CAPATH and CAINFO leaves the in-memory PEM as the only trusted authorities.
    if (!options.ca_pem.empty()) {
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &ca_blob);
    } else {
        if (!options.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str());
        if (!options.ca_dir.empty()) curl_easy_setopt(h, CURLOPT_CAPATH, options.ca_dir.c_str());
    }

    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(options.connect_timeout.count() * 1000));
    // Fewer than 1 byte/s for stall_limit seconds ends the transfer with CURLE_OPERATION_TIMEDOUT,
    // which the check further down reports.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(options.stall_limit.count()));
    // Refuses at once a body whose announced length is too big; on_body covers bodies of unknown
    // length.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(options.max_response_bytes));

    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    // Without this, curl never calls on_progress and a stop request would go unseen.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);

    CURLcode rc = curl_easy_perform(h);
    // Checked first: a stop makes curl return CURLE_ABORTED_BY_CALLBACK, which would otherwise
    // read as a transport error.
    if (t.stopped) return failure("interrupted");
    if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
        return failure(fmt::format("the response is larger than {} bytes", options.max_response_bytes));
    }
    // When curl filled the error buffer, its own text is more precise and is used below instead.
    if (rc == CURLE_OPERATION_TIMEDOUT && error_buffer[0] == 0) {
        return failure(fmt::format("no data moved for {} s", options.stall_limit.count()));
    }
    if (rc != CURLE_OK) return failure(error_buffer[0] ? error_buffer : curl_easy_strerror(rc));
    HttpResponse r;
    // Any status is returned as a value; callers test it with is_success.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
    if (char* type = nullptr; curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) {
        r.content_type = type;
    }
    r.body = std::move(t.body);
    return r;
}

Result<HttpResponse> http_post(std::string_view url, std::string_view content_type, std::string_view body,
                               const HttpClientOptions& options, std::stop_token stop) {
    HttpRequest request{"POST", std::string(url), {fmt::format("Content-Type: {}", content_type)}, std::string(body)};
    return http_request(request, options, std::move(stop));
}

std::string percent_encode(std::string_view text, std::string_view also_keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char ch : text) {
        const bool unreserved = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                                ch == '-' || ch == '.' || ch == '_' || ch == '~';
        // also_keep only applies to ASCII bytes; every byte from 0x80 up is always encoded.
        // Example: "a é" gives "a%20%C3%A9".
        if (unreserved || (ch < 0x80 && also_keep.find(char(ch)) != std::string_view::npos)) {
            out.push_back(char(ch));
        } else {
            out.push_back('%');
            // High nibble first, then the low one, so 0x20 becomes "%20".
            out.push_back(kHex[ch >> 4]);
            out.push_back(kHex[ch & 15]);
        }
    }
    return out;
}

}  // namespace corvane
