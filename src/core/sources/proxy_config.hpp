#pragma once
// The user's proxy setting for the Kubernetes client.
#include <string>

namespace corvane {

struct ProxyConfig {
    bool use_proxy = false;
    // As the user typed it; may be empty, may carry "user:password@".
    std::string proxy_url;

    bool operator==(const ProxyConfig&) const = default;
};

}  // namespace corvane
