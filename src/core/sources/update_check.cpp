/*
 * Asks the update service for the current version. `get_version_impl` posts a job to the runtime
 * that builds a request from the device id, the build version and a platform name read from an
 * os-release file. The job sends the request as JSON to the service's `api/update` path and
 * decodes the reply into `UpdateCheckResponse`. The result is delivered through a promise, and the
 * `done` callback runs afterwards only when the check succeeded. The service address comes from
 * the build, optionally overridden once by the environment, and the reply size is capped at 64
 * KiB.
 */
#include "core/sources/update_check.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <utility>

#include "core/base/secrets.hpp"
#include "core/sources/proxy_choice.hpp"
#include "core/text/json.hpp"
#include "core/text/utf8.hpp"

#ifndef CORVANE_UPDATE_URL
#error "CORVANE_UPDATE_URL must name the update service (set by the build)"
#endif

namespace corvane {

namespace {

constexpr size_t kMaxOsReleaseBytes = 64u << 10;
// A version and a short note; anything much larger is not a reply of the service.
constexpr size_t kMaxReplyBytes = 64u << 10;
constexpr char kShape[] = "struct UpdateCheckResponse";

// Describes a JSON value for error messages: booleans and numbers include their value, strings and
// containers only their kind.
std::string type_name(const Json& j) {
    switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", j.get<bool>());
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return fmt::format("number {}", j.dump());
    }
}

Result<std::string> current_from(const Json& j) {
    if (!j.is_string()) return fail(fmt::format("invalid type: {} for `current`, expected a string", type_name(j)));
    return j.get<std::string>();
}

Result<std::optional<std::string>> msg_from(const Json& j) {
    if (j.is_null()) return std::optional<std::string>();
    if (!j.is_string()) return fail(fmt::format("invalid type: {} for `msg`, expected a string or null", type_name(j)));
    return std::optional<std::string>(j.get<std::string>());
}

// Two reply shapes are accepted: an object with a required `current` and an optional `msg`, with
// other keys ignored, or an array of exactly two elements in that order.
Result<UpdateCheckResponse> decode(std::string_view body) {
    auto j = parse_json_unique_keys(body);
    // The reader's message quotes what it read last, which may be anyone's answer.
    if (!j) return fail(secrets::redact_outside(j.error().message));
    UpdateCheckResponse r;
    if (j->is_object()) {
        auto c = j->find("current");
        if (c == j->end()) return fail("missing field `current`");
        auto current = current_from(*c);
        if (!current) return fail(current.error());
        r.current = std::move(*current);
        // A missing `msg` and an explicit null both leave `r.msg` empty.
        if (auto m = j->find("msg"); m != j->end()) {
            auto msg = msg_from(*m);
            if (!msg) return fail(msg.error());
            r.msg = std::move(*msg);
        }
        return r;
    }
    if (j->is_array()) {
        // In array form, ["x"] fails with length 1, while ["x", null] gives current "x" and no
        // message.
        if (j->size() != 2) return fail(fmt::format("invalid length {}, expected {} with 2 elements", j->size(), kShape));
        auto current = current_from((*j)[0]);
        if (!current) return fail(current.error());
        auto msg = msg_from((*j)[1]);
        if (!msg) return fail(msg.error());
        r.current = std::move(*current);
        r.msg = std::move(*msg);
        return r;
    }
    return fail(fmt::format("invalid type: {}, expected {}", type_name(*j), kShape));
}

// Removes every leading and trailing double quote, not just one matched pair: `""a""` becomes `a`.
std::string strip_quotes(std::string_view v) {
    while (!v.empty() && v.front() == '"') v.remove_prefix(1);
    while (!v.empty() && v.back() == '"') v.remove_suffix(1);
    return std::string(v);
}

Result<UpdateCheckResponse> run_check(const UpdateCheckSettings& settings, const std::optional<Uuid>& device_id,
                                      std::stop_token stop) {
    // The path is joined to `settings.base_url`, which `defaults` fills from
    // `update_service_url()`.
    std::string url = ws_url(settings.base_url, "api/update");
    UpdateCheckRequest request{
        .device_id = device_id.value_or(Uuid{}).to_string(),
        .version = CORVANE_VERSION,
        .platform = read_platform(settings.os_release),
    };
    HttpClientOptions http = settings.http;
    // The caller's limit can only lower the reply cap, never raise it above `kMaxReplyBytes`.
    http.max_response_bytes = std::min(http.max_response_bytes, kMaxReplyBytes);
    auto response = http_post(url, "application/json", request.to_json(), http, std::move(stop));
    if (!response) return fail(response.error().context("Update check"));
    // The status is not looked at: whatever answer decodes is the reply.
    return decode_update_check_response(response->body);
}

}  // namespace

std::string UpdateCheckRequest::to_json() const {
    nlohmann::ordered_json j;
    j["device_id"] = device_id;
    j["version"] = version;
    j["platform"] = platform;
    // Compact output with the keys in insertion order; invalid UTF-8 in a field is replaced
    // instead of making `dump` throw.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<UpdateCheckResponse> decode_update_check_response(std::string_view body) {
    auto r = decode(body);
    if (!r) return fail(r.error().context("Update check: the reply does not decode"));
    return r;
}

std::string_view update_service_url() {
    static const std::string url = [] {
        // The environment may point the check elsewhere (the tests point it at a closed local
        // port, so no test run ever reaches the real service).
        std::string u = CORVANE_UPDATE_URL;
        // Computed once, on the first call. The override applies only when it starts with an http
        // or https scheme; any other value is ignored and the built-in address kept.
        if (const char* env = std::getenv("CORVANE_UPDATE_URL")) {
            std::string_view e(env);
            if (e.starts_with("https://") || e.starts_with("http://")) u = e;
        }
        while (!u.empty() && u.back() == '/') u.pop_back();
        return u;
    }();
    return url;
}

std::string ws_url(std::string_view base, std::string_view path) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    // Trailing slashes of `base` are dropped so that exactly one slash separates it from `path`:
    // base `x//` and path `p` give `x/p`.
    return fmt::format("{}/{}", base, path);
}

std::string ws_url(std::string_view path) { return ws_url(update_service_url(), path); }

// Scans line by line. The first `PRETTY_NAME=` line wins at once; otherwise the last `NAME=` value
// is returned, or nullopt when there is neither. A bare `PRETTY_NAME` or `NAME` line without `=`
// ends the scan with nullopt.
std::optional<std::string> platform_from_os_release(std::string_view text) {
    std::optional<std::string> name;
    while (true) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            if (line == "PRETTY_NAME" || line == "NAME") return std::nullopt;
        } else {
            std::string_view key = line.substr(0, eq);
            std::string_view rest = line.substr(eq + 1);
            // The value stops at any further '=' and loses its surrounding quotes: `NAME="A=B"`
            // gives `A`.
            std::string value = strip_quotes(rest.substr(0, rest.find('=')));
            if (key == "PRETTY_NAME") return value;
            if (key == "NAME") name = std::move(value);
        }
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return name;
}

std::string read_platform(const std::filesystem::path& os_release) {
    std::ifstream in(os_release, std::ios::binary);
    if (!in) return kUnknownPlatform;
    // Reads at most 64 KiB. A shorter file sets eof and fail together, which is accepted, and the
    // buffer is then cut to the bytes actually read.
    std::string bytes(kMaxOsReleaseBytes, '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    if (in.bad() || (in.fail() && !in.eof())) return kUnknownPlatform;
    bytes.resize(size_t(in.gcount()));
    // Invalid UTF-8 is repaired before parsing; an unreadable file, or one with no name, gives
    // `kUnknownPlatform`.
    return platform_from_os_release(utf8::repair(bytes)).value_or(kUnknownPlatform);
}

UpdateCheckSettings UpdateCheckSettings::defaults(std::optional<ProxyConfig> proxy) {
    UpdateCheckSettings s{
        .base_url = std::string(update_service_url()),
        .os_release = kOsReleasePath,
        .http = HttpClientOptions::from_environment(),
    };
    // For each URL the closure passes the given proxy setting and this list of schemes to
    // `setting_or_environment_proxy`.
    s.http.choose_proxy = [proxy = std::move(proxy)](std::string_view url) {
        return setting_or_environment_proxy(url, proxy, {"http", "https", "socks4", "socks4a", "socks5", "socks5h"});
    };
    return s;
}

UpdateCheckPromise get_version_impl(Runtime& runtime, UpdateCheckDone done, std::optional<Uuid> device_id,
                                    std::optional<ProxyConfig> proxy) {
    return get_version_impl(runtime, std::move(done), device_id, UpdateCheckSettings::defaults(std::move(proxy)));
}

UpdateCheckPromise get_version_impl(Runtime& runtime, UpdateCheckDone done, std::optional<Uuid> device_id,
                                    UpdateCheckSettings settings) {
    auto [tx, rx] = make_promise<Result<UpdateCheckResponse>>();
    runtime.post([tx = std::move(tx), done = std::move(done), device_id,
                  settings = std::move(settings)](std::stop_token stop) mutable {
        auto result = run_check(settings, device_id, std::move(stop));
        // `ok` is taken before `result` is moved into the promise, because it cannot be read
        // afterwards.
        bool ok = result.has_value();
        // Fulfilled before `done` runs: a repaint it asks for must find the result.
        tx.deliver(std::move(result));
        // `done` is skipped when the check failed or no callback was given; a failure still
        // reaches the promise.
        if (ok && done) done();
    });
    return std::move(rx);
}

}  // namespace corvane
