/*
 * Picks the proxy for a request to a URL: the proxy setting when it is enabled and not empty,
 * otherwise the HTTPS_PROXY or HTTP_PROXY variable that matches the URL's scheme. No proxy is used
 * for localhost, for a loopback address, or for a host covered by NO_PROXY. Addresses are held in
 * 16-byte IPv6 form, with IPv4 in its mapped form, so that NO_PROXY's address and network entries
 * compare both families alike. The chosen proxy URL is checked against the allowed schemes, and an
 * empty string means no proxy.
 */
#include "core/sources/proxy_choice.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/sources/curl_support.hpp"
#include "core/text/text_case.hpp"

namespace corvane {

namespace {

using Address = std::array<unsigned char, 16>;

// The first of the variables that is set and not empty.
std::optional<std::pair<std::string, const char*>> env_any(std::initializer_list<const char*> names) {
    // The order of the names decides, so the upper-case variable is taken before the lower-case
    // one. A variable set to empty text is passed over like an unset one.
    for (const char* name : names) {
        const char* v = std::getenv(name);
        if (v && *v) return std::pair<std::string, const char*>(v, name);
    }
    return std::nullopt;
}

// An IPv4 address as its IPv6 mapped form, so that both compare alike.
std::optional<Address> parse_address(const std::string& text) {
    Address a{};
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        a[10] = a[11] = 0xFF;
        std::memcpy(a.data() + 12, &v4, 4);
        return a;
    }
    if (::inet_pton(AF_INET6, text.c_str(), a.data()) == 1) return a;
    return std::nullopt;
}

bool is_v4(const Address& a) {
    return std::all_of(a.begin(), a.begin() + 10, [](unsigned char b) { return b == 0; }) && a[10] == 0xFF &&
           a[11] == 0xFF;
}

bool is_loopback(const Address& a) {
    if (is_v4(a)) return a[12] == 127;
    static const Address kV6Loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return a == kV6Loopback;
}

struct Network {
    Address base{};
    int bits = 0;  // of the 128
};

// "10.0.0.0/8", "fd00::/16"; none for anything else.
std::optional<Network> parse_network(const std::string& entry) {
    const size_t slash = entry.find('/');
    if (slash == std::string::npos) return std::nullopt;
    auto base = parse_address(entry.substr(0, slash));
    const std::string len = entry.substr(slash + 1);
    int bits = -1;
    auto [end, ec] = std::from_chars(len.data(), len.data() + len.size(), bits);
    // Rejects an unparsable base, an empty length, or characters after the digits such as "8x".
    if (!base || len.empty() || ec != std::errc() || end != len.data() + len.size()) return std::nullopt;
    const bool v4_text = entry.find(':') == std::string::npos;
    if (bits < 0 || bits > (v4_text ? 32 : 128)) return std::nullopt;
    Network n{*base, v4_text ? bits + 96 : bits};
    for (int b = n.bits; b < 128; ++b) n.base[size_t(b / 8)] &= static_cast<unsigned char>(~(0x80u >> (b % 8)));
    return n;
}

bool contains(const Network& n, const Address& a) {
    // An IPv4 network (also one written as a mapped IPv6 network) holds IPv4 addresses only.
    if (is_v4(n.base) != is_v4(a)) return false;
    // Each bit is taken from the most significant end of its byte, over the first `bits` bits
    // only.
    for (int b = 0; b < n.bits; ++b) {
        const unsigned char mask = static_cast<unsigned char>(0x80u >> (b % 8));
        if ((n.base[size_t(b / 8)] & mask) != (a[size_t(b / 8)] & mask)) return false;
    }
    return true;
}

// An entry's host and port: "host:port", "[v6]:port"; a bare IPv6 address, or a text without a
// port, is all host.
std::pair<std::string, std::string> split_host_port(const std::string& entry) {
    // Needs a non-empty entry, and no_proxy_covers skips empty ones before calling. "[::1]:443"
    // gives "::1" and "443", while "[::1]" is kept whole, brackets included.
    if (entry.front() == '[') {
        const size_t close = entry.find(']');
        if (close != std::string::npos && close + 1 < entry.size() && entry[close + 1] == ':') {
            return {entry.substr(1, close - 1), entry.substr(close + 2)};
        }
        return {entry, ""};
    }
    const size_t colon = entry.find(':');
    // Only a single colon separates a port, so a bare IPv6 address stays all host.
    if (colon != std::string::npos && entry.find(':', colon + 1) == std::string::npos) {
        return {entry.substr(0, colon), entry.substr(colon + 1)};
    }
    return {entry, ""};
}

}  // namespace

bool no_proxy_covers(std::string_view list, std::string_view host_text, std::string_view port) {
    const std::string host = text_case::ascii_lower(text_case::trim_space(host_text));
    const std::optional<Address> host_ip = parse_address(host);
    // Each entry is trimmed and lower-cased. Empty entries are skipped, and "*" covers every host.
    while (!list.empty()) {
        const size_t comma = list.find(',');
        const std::string entry = text_case::ascii_lower(text_case::trim_space(list.substr(0, comma)));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (entry.empty()) continue;
        if (entry == "*") return true;
        if (auto net = parse_network(entry)) {
            if (host_ip && contains(*net, *host_ip)) return true;
            continue;
        }
        auto [name, entry_port] = split_host_port(entry);
        if (name.empty()) continue;
        const bool port_matches = entry_port.empty() || entry_port == port;
        // An address entry covers only an equal host address, and only on its port when one is
        // given.
        if (auto ip = parse_address(name)) {
            if (host_ip && *ip == *host_ip && port_matches) return true;
            continue;
        }
        // A name never covers an address, not even one whose tail it spells ("2.3", "10.1.2.3").
        if (host_ip) continue;
        // "*.example.com" as ".example.com"; "example.com" covers itself and what ends in ".example.com".
        if (name.starts_with("*.")) name.erase(0, 1);
        // "example.com" becomes ".example.com" and covers "example.com" and "api.example.com" but
        // not "badexample.com". An entry given as ".example.com" covers only names below it.
        const bool also_itself = name.front() != '.';
        if (also_itself) name.insert(0, 1, '.');
        if ((host.ends_with(name) || (also_itself && host == std::string_view(name).substr(1))) && port_matches) {
            return true;
        }
    }
    return false;
}

EnvironmentProxy environment_proxy_for(std::string_view url_text) {
    curl::Url url;
    // A URL that curl cannot parse gets no proxy. CURLU_NON_SUPPORT_SCHEME lets curl accept
    // schemes it does not support.
    if (url.set(CURLUPART_URL, std::string(url_text).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return {};
    const std::string scheme = text_case::ascii_lower(url.part(CURLUPART_SCHEME));
    std::optional<std::pair<std::string, const char*>> proxy;
    // Only http and https consult the variables; any other scheme gets no proxy.
    if (scheme == "https") proxy = env_any({"HTTPS_PROXY", "https_proxy"});
    if (scheme == "http") proxy = env_any({"HTTP_PROXY", "http_proxy"});
    if (!proxy) return {};

    std::string host = url.part(CURLUPART_HOST);
    // An IPv6 host comes from the URL in brackets. They are removed so that parsing and NO_PROXY
    // see the bare address.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host == "localhost") return {};
    if (auto ip = parse_address(host); ip && is_loopback(*ip)) return {};
    if (auto no_proxy = env_any({"NO_PROXY", "no_proxy"})) {
        if (no_proxy_covers(no_proxy->first, host, url.part(CURLUPART_PORT, CURLU_DEFAULT_PORT))) return {};
    }
    std::string value = std::move(proxy->first);
    // An address without scheme is an http proxy's.
    if (value.find("://") == std::string::npos) value = "http://" + value;
    return {std::move(value), fmt::format("{} variable", proxy->second)};
}

Result<std::string> checked_environment_proxy(std::string_view url, std::initializer_list<std::string_view> schemes) {
    EnvironmentProxy p = environment_proxy_for(url);
    // No proxy is a success with empty text, and it is not checked.
    if (p.url.empty()) return std::string();
    if (auto ok = curl::check_proxy_url(p.url, p.source, schemes); !ok) return fail(ok.error());
    return std::move(p.url);
}

bool proxy_setting_in_use(const std::optional<ProxyConfig>& setting) {
    return setting && setting->use_proxy && !setting->proxy_url.empty();
}

Result<std::string> setting_or_environment_proxy(std::string_view url, const std::optional<ProxyConfig>& setting,
                                                 std::initializer_list<std::string_view> schemes) {
    // An enabled setting wins, and the environment is then not read at all, NO_PROXY included.
    if (proxy_setting_in_use(setting)) {
        std::string text = setting->proxy_url;
        if (auto ok = curl::check_proxy_url(text, "proxy setting", schemes); !ok) return fail(ok.error());
        return text;
    }
    return checked_environment_proxy(url, schemes);
}

}  // namespace corvane
