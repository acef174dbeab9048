#pragma once
// The check for a newer version: one POST to the vendor's update service, answered through a
// promise. The caller compares versions and decides what to show.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/sources/http_client.hpp"
#include "core/sources/proxy_config.hpp"
#include "core/runtime/sync/promise.hpp"
#include "core/runtime/system/runtime.hpp"
#include "core/text/uuid.hpp"

namespace corvane {

// The request body.
struct UpdateCheckRequest {
    std::string device_id;  // hyphenated lower-case UUID; the nil UUID when there is none
    std::string version;    // the system's own version
    std::string platform;   // the distribution's name

    // One compact JSON object with the members in the order above.
    std::string to_json() const;
};

// The service's answer.
struct UpdateCheckResponse {
    std::string current;             // the latest version
    std::optional<std::string> msg;  // a note for the user

    bool operator==(const UpdateCheckResponse&) const = default;
};

// Reads a reply: an object with a string "current" and a "msg" that is a string, null or absent
// (other members are ignored, none may occur twice), or an array [current, msg]. Nothing but
// whitespace may follow the value.
Result<UpdateCheckResponse> decode_update_check_response(std::string_view body);

// Base address of the update service, without a trailing "/": the build setting
// CORVANE_UPDATE_URL, unless the environment variable of that name gives another http(s) address.
std::string_view update_service_url();
// `base` without its trailing "/", then "/", then `path`.
std::string ws_url(std::string_view base, std::string_view path);
// ws_url(update_service_url(), path)
std::string ws_url(std::string_view path);

inline constexpr char kOsReleasePath[] = "/etc/os-release";
inline constexpr char kUnknownPlatform[] = "Unknown Linux";

// The distribution's name from the text of an os-release file: the PRETTY_NAME value, else the
// last NAME value, double quotes stripped from both ends. None when there is neither, or when a
// line reads just "PRETTY_NAME" or "NAME".
std::optional<std::string> platform_from_os_release(std::string_view text);
// platform_from_os_release of the file (its first 64 KiB, invalid UTF-8 repaired), or
// kUnknownPlatform when the file cannot be read or names nothing.
std::string read_platform(const std::filesystem::path& os_release = kOsReleasePath);

struct UpdateCheckSettings {
    std::string base_url;
    std::filesystem::path os_release;
    HttpClientOptions http;

    // The built-in address, /etc/os-release, the certificate settings of the environment (read
    // when called), and the proxy by the cluster's rule: the user's proxy setting when switched on,
    // else the environment's by the address (lower-case variables too, NO_PROXY, never for
    // loopback; setting_or_environment_proxy).
    static UpdateCheckSettings defaults(std::optional<ProxyConfig> proxy = std::nullopt);
};

// One-shot; may run on any thread.
using UpdateCheckDone = std::move_only_function<void()>;
using UpdateCheckPromise = Promise<Result<UpdateCheckResponse>>;

// Starts a check on `runtime` and returns at once. When the check succeeds the promise is
// fulfilled first and `done` called after, so `done` can read the result; a failed check
// fulfils the promise with the error and drops `done` uncalled. A runtime that shuts down stops
// the request (the promise then holds an error), or drops a check not yet started (abandoned).
UpdateCheckPromise get_version_impl(Runtime& runtime, UpdateCheckDone done, std::optional<Uuid> device_id,
                                    std::optional<ProxyConfig> proxy);
UpdateCheckPromise get_version_impl(Runtime& runtime, UpdateCheckDone done, std::optional<Uuid> device_id,
                                    UpdateCheckSettings settings);

}  // namespace corvane
