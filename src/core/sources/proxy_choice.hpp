#pragma once
// The proxy that the environment names for a request, chosen by the command-line cluster client's
// rules, so that a kubeconfig and an environment that work with it route every request here the
// same way. Both the cluster's requests (when neither the user's proxy setting nor the cluster's
// proxy-url decides) and the OIDC issuer's requests take their route from here.
//
// Any thread; reads the environment at every call and keeps nothing.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/sources/proxy_config.hpp"

namespace corvane {

struct EnvironmentProxy {
    std::string url;     // "http://[user:password@]host:port"; empty: the request goes direct
    std::string source;  // the variable it came from, for error texts ("HTTPS_PROXY variable")
};

// The proxy for a request to `url`:
// - by the address's scheme: HTTPS_PROXY, else https_proxy, for https; HTTP_PROXY, else
//   http_proxy, for http; none for other schemes. An empty variable counts as unset.
// - none for a host at loopback: "localhost", 127.0.0.0/8, ::1.
// - none when NO_PROXY (else no_proxy) covers the host (see no_proxy_covers) on the address's
//   port (the scheme's default when it names none).
// - a value without "://" is an http proxy's address.
// The value is not checked here: the caller knows which proxy schemes it can use.
EnvironmentProxy environment_proxy_for(std::string_view url);

// environment_proxy_for, checked against the proxy schemes the caller supports (lower case);
// the empty text for none. The error never quotes the value: it may hold a password.
Result<std::string> checked_environment_proxy(std::string_view url, std::initializer_list<std::string_view> schemes);

// Whether the user's proxy setting is switched on and names a proxy: it then wins over every
// other proxy, for the cluster's requests and the update service's alike.
bool proxy_setting_in_use(const std::optional<ProxyConfig>& setting);

// The proxy for a request to a web service outside the cluster (the update service), by the rule
// of the cluster's requests without a cluster proxy-url: the user's proxy setting when it is in
// use, else checked_environment_proxy. Errors never quote a value.
Result<std::string> setting_or_environment_proxy(std::string_view url, const std::optional<ProxyConfig>& setting,
                                                 std::initializer_list<std::string_view> schemes);

// Whether a NO_PROXY list names `host` (without brackets) reached on `port` (decimal text):
// entries separated by commas, blanks around them and case ignored; "*" covers every host; an IP
// address covers itself ("10.1.2.3", "fd00::1"), a network in CIDR notation every address in it
// ("10.0.0.0/8"; an IPv4 network never an IPv6 host, nor the other way round); a name covers
// itself and every name below it ("example.com"), with a leading "." or "*." only the names below
// it; an entry with a port ("example.com:6443", "[fd00::1]:6443") covers only that port. An
// address is covered by address and network entries only: a name entry that spells its tail
// ("2.3" for 10.1.2.3) does not cover it.
bool no_proxy_covers(std::string_view no_proxy, std::string_view host, std::string_view port);

}  // namespace corvane
