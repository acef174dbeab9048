// Which requests go through the proxy that the environment names: the cluster's requests, the
// OIDC issuer's and the update check's take the same route for the same environment, and it is the
// command-line client's. The user's proxy setting, when switched on, wins for the cluster and the
// update check alike.
// Every row is tried for real against the fake API server and the fake issuer on loopback, with a
// CONNECT proxy that records what reaches it; "corvane.localhost" and "0.0.0.0" reach loopback
// without being loopback names, so their direct route is taken on this machine too.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "connect_proxy.hpp"
#include "core/runtime/system/runtime.hpp"
#include "core/sources/kube_lists.hpp"
#include "core/sources/oidc_auth.hpp"
#include "core/sources/update_check.hpp"
#include "fake_http_server.hpp"
#include "fake_oidc_issuer.hpp"
#include "kube_test_env.hpp"
#include "run_process.hpp"

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono;

namespace {

constexpr char kName[] = "corvane.localhost";
constexpr char kAddress[] = "0.0.0.0";  // an address, not at loopback

struct Row {
    const char* what;
    std::string host;  // of the cluster's and the issuer's address
    // "{proxy}" stands for the proxy's address, "{port}" for the port of the address asked for.
    std::optional<std::string> HTTPS_PROXY, https_proxy, HTTP_PROXY, NO_PROXY, no_proxy;
    bool via_proxy;
};

const std::vector<Row>& rows() {
    static const std::vector<Row> r = {
        // The variables: by the address's scheme, upper case first, empty as unset.
        {"HTTPS_PROXY", kName, "{proxy}", {}, {}, {}, {}, true},
        {"https_proxy", kName, {}, "{proxy}", {}, {}, {}, true},
        {"HTTPS_PROXY empty, https_proxy", kName, "", "{proxy}", {}, {}, {}, true},
        {"HTTP_PROXY is not for an https address", kName, {}, {}, "{proxy}", {}, {}, false},
        {"proxy without scheme", kName, "127.0.0.1:{proxy-port}", {}, {}, {}, {}, true},
        {"no_proxy", kName, "{proxy}", {}, {}, {}, kName, false},
        {"NO_PROXY goes before no_proxy", kName, "{proxy}", {}, {}, "other.localhost", kName, true},
        {"NO_PROXY empty, no_proxy", kName, "{proxy}", {}, {}, "", kName, false},
        // Loopback is reached directly whatever the variables say.
        {"loopback address", "127.0.0.1", "{proxy}", {}, {}, {}, {}, false},
        {"loopback name", "localhost", "{proxy}", {}, {}, {}, {}, false},
        // Names and domains.
        {"NO_PROXY *", kName, "{proxy}", {}, {}, "*", {}, false},
        {"NO_PROXY names the host", kName, "{proxy}", {}, {}, kName, {}, false},
        {"NO_PROXY in capitals among others, with blanks", kName, "{proxy}", {}, {}, " other.localhost , CORVANE.LOCALHOST ",
         {}, false},
        {"NO_PROXY names the domain", kName, "{proxy}", {}, {}, "localhost", {}, false},
        {"NO_PROXY names what is below the domain", kName, "{proxy}", {}, {}, ".localhost", {}, false},
        {"NO_PROXY with a star label", kName, "{proxy}", {}, {}, "*.localhost", {}, false},
        {"NO_PROXY names another host of the domain", kName, "{proxy}", {}, {}, "other.localhost", {}, true},
        {"NO_PROXY names a part of a label", kName, "{proxy}", {}, {}, "vane.localhost", {}, true},
        // Ports.
        {"NO_PROXY names the host with its port", kName, "{proxy}", {}, {}, std::string(kName) + ":{port}", {}, false},
        {"NO_PROXY names the host with another port", kName, "{proxy}", {}, {}, std::string(kName) + ":1", {}, true},
        // Addresses and networks.
        {"an address", kAddress, "{proxy}", {}, {}, {}, {}, true},
        {"NO_PROXY names the address", kAddress, "{proxy}", {}, {}, kAddress, {}, false},
        {"NO_PROXY names the address with its port", kAddress, "{proxy}", {}, {}, "0.0.0.0:{port}", {}, false},
        {"NO_PROXY names the address with another port", kAddress, "{proxy}", {}, {}, "0.0.0.0:1", {}, true},
        {"NO_PROXY network", kAddress, "{proxy}", {}, {}, "0.0.0.0/8", {}, false},
        {"NO_PROXY another network", kAddress, "{proxy}", {}, {}, "10.0.0.0/8", {}, true},
        {"an IPv6 network holds no IPv4 address", kAddress, "{proxy}", {}, {}, "::/0", {}, true},
        // A name entry never covers an address, even one whose tail it spells.
        {"NO_PROXY name that is the address's tail", kAddress, "{proxy}", {}, {}, "0.0", {}, true},
        {"NO_PROXY name of three parts of the address", kAddress, "{proxy}", {}, {}, "0.0.0", {}, true},
        {"NO_PROXY domain that is the address's tail", kAddress, "{proxy}", {}, {}, ".0", {}, true},
        {"NO_PROXY star label over the address's tail", kAddress, "{proxy}", {}, {}, "*.0.0", {}, true},
        {"NO_PROXY address's tail with its port", kAddress, "{proxy}", {}, {}, "0.0:{port}", {}, true},
    };
    return r;
}

class ProxyRoute : public ::testing::Test {
protected:
    ProxyRoute() : issuer_(env_.pki) { issuer_.set_client("corvane", "route-s3cret"); }

    std::optional<std::string> expand(const std::optional<std::string>& text, int port) const {
        if (!text) return std::nullopt;
        std::string s = *text;
        auto replace = [&](const std::string& key, const std::string& value) {
            for (size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), value);
        };
        replace("{proxy}", "http://127.0.0.1:" + std::to_string(proxy_.port()));
        replace("{proxy-port}", std::to_string(proxy_.port()));
        replace("{port}", std::to_string(port));
        return s;
    }

    // The row's variables, for a request to `port`.
    struct Environment {
        EnvVar a, b, c, d, e;
    };
    std::unique_ptr<Environment> environment(const Row& row, int port) const {
        return std::unique_ptr<Environment>(new Environment{
            {"HTTPS_PROXY", expand(row.HTTPS_PROXY, port)}, {"https_proxy", expand(row.https_proxy, port)},
            {"HTTP_PROXY", expand(row.HTTP_PROXY, port)}, {"NO_PROXY", expand(row.NO_PROXY, port)},
            {"no_proxy", expand(row.no_proxy, port)}});
    }

    // How many tunnels to `port` the proxy has opened.
    size_t tunnels_to(int port) const {
        size_t n = 0;
        for (const std::string& t : proxy_.targets()) n += t.ends_with(":" + std::to_string(port));
        return n;
    }

    std::string server(const Row& row) const { return "https://" + row.host + ":" + std::to_string(env_.server.port()); }

    int update_port() const { return std::stoi(update_.url().substr(update_.url().rfind(':') + 1)); }

    // An update check against the fake update service reached at `host`, with the user's proxy
    // setting `proxy`.
    Result<UpdateCheckResponse> check_update(const std::string& host, std::optional<ProxyConfig> proxy) {
        UpdateCheckSettings s = UpdateCheckSettings::defaults(std::move(proxy));
        s.base_url = "https://" + host + ":" + std::to_string(update_port());
        s.http.ca_file = env_.pki.ca_cert.string();
        auto p = get_version_impl(runtime_, {}, std::nullopt, s);
        if (p.wait_for(seconds(30)) != PromiseState::Ready) return fail("no answer");
        auto r = p.take();
        return r ? std::move(*r) : fail("no result");
    }

    KubeTestEnv env_;
    FakeOidcIssuer issuer_;
    ConnectProxy proxy_;
    FakeHttpServer update_{env_.pki};
    Runtime runtime_;
};

TEST_F(ProxyRoute, ClusterAndIssuerTakeTheRouteOfTheCommandLineClient) {
    const std::string id_token = fake_jwt("route", in_an_hour());
    issuer_.grant("rt-route", id_token, "");
    int n = 0;
    for (const Row& row : rows()) {
        // The cluster: a namespace list.
        {
            env_.use_kubeconfig(env_.kubeconfig(env_.token_user(), "", "", server(row)));
            auto vars = environment(row, env_.server.port());
            const size_t before = tunnels_to(env_.server.port());
            auto ns = load_namespaces("test", std::nullopt, Millis(5000));
            EXPECT_TRUE(ns) << row.what << ": " << ns.error().message;
            EXPECT_EQ(tunnels_to(env_.server.port()) > before, row.via_proxy) << "cluster: " << row.what;
        }
        // The issuer: a refresh of an id-token, for a user of its own so that nothing is cached.
        {
            OidcConfig oidc;
            oidc.user = "route-" + std::to_string(n++);
            oidc.issuer_url = "https://" + row.host + ":" + std::to_string(issuer_.port()) + "/realms/test";
            oidc.client_id = "corvane";
            oidc.client_secret = "route-s3cret";
            oidc.ca_pem = env_.pki.ca_pem;
            oidc.refresh_token = "rt-route";
            auto vars = environment(row, issuer_.port());
            const size_t before = tunnels_to(issuer_.port());
            auto token = oidc_id_token(oidc);
            EXPECT_TRUE(token) << row.what << ": " << token.error().message;
            // Discovery document and token endpoint, on the same host: both take the route.
            EXPECT_EQ(tunnels_to(issuer_.port()) - before, row.via_proxy ? 2u : 0u) << "issuer: " << row.what;
        }
        // The update check, its service on the same host.
        {
            update_.reply(200, R"({"current":"9.9.9"})");
            auto vars = environment(row, update_port());
            const size_t before = tunnels_to(update_port());
            auto answer = check_update(row.host, std::nullopt);
            EXPECT_TRUE(answer) << row.what << ": " << answer.error().message;
            EXPECT_EQ(tunnels_to(update_port()) > before, row.via_proxy) << "update check: " << row.what;
        }
    }
}

// The proxy setting, switched on, wins over the environment for the cluster and the update check,
// even at loopback (which the environment's proxy never serves); switched off, or without an
// address, it is as if it were not there.
TEST_F(ProxyRoute, TheProxySettingWinsForTheClusterAndTheUpdateCheck) {
    const std::string proxy = "http://127.0.0.1:" + std::to_string(proxy_.port());
    update_.reply(200, R"({"current":"9.9.9"})");
    struct Case {
        const char* what;
        std::optional<ProxyConfig> setting;
        std::optional<std::string> https_proxy, no_proxy;  // the lower-case variables
        std::string host;
        bool via_proxy;
    } cases[] = {
        {"setting on, loopback", ProxyConfig{true, proxy}, {}, {}, "127.0.0.1", true},
        {"setting on, no_proxy names the host", ProxyConfig{true, proxy}, {}, kName, kName, true},
        {"setting off, https_proxy", ProxyConfig{false, proxy}, proxy, {}, kName, true},
        {"setting on without an address, https_proxy", ProxyConfig{true, ""}, proxy, {}, kName, true},
        {"setting off, https_proxy, loopback", ProxyConfig{false, proxy}, proxy, {}, "127.0.0.1", false},
        {"setting off, https_proxy, no_proxy names the host", ProxyConfig{false, proxy}, proxy, kName, kName, false},
        {"no setting, nothing in the environment", std::nullopt, {}, {}, kName, false},
    };
    EnvVar upper("HTTPS_PROXY", nullptr), no_proxy_upper("NO_PROXY", nullptr), http_upper("HTTP_PROXY", nullptr);
    for (const auto& c : cases) {
        EnvVar lower("https_proxy", c.https_proxy), no_proxy("no_proxy", c.no_proxy);
        env_.use_kubeconfig(env_.kubeconfig(env_.token_user(), "", "",
                                            "https://" + c.host + ":" + std::to_string(env_.server.port())));
        const size_t cluster_before = tunnels_to(env_.server.port());
        auto ns = load_namespaces("test", c.setting, Millis(5000));
        EXPECT_TRUE(ns) << c.what << ": " << ns.error().message;
        EXPECT_EQ(tunnels_to(env_.server.port()) > cluster_before, c.via_proxy) << "cluster: " << c.what;

        const size_t update_before = tunnels_to(update_port());
        auto answer = check_update(c.host, c.setting);
        EXPECT_TRUE(answer) << c.what << ": " << answer.error().message;
        EXPECT_EQ(tunnels_to(update_port()) > update_before, c.via_proxy) << "update check: " << c.what;
    }
}

// The command-line client, asked the same, takes the same routes. Rows whose direct route would
// make it look a name up outside this machine are left out (it resolves "*.localhost" by DNS).
TEST_F(ProxyRoute, CommandLineClientTakesTheSameRoutes) {
    const std::string kubectl = find_on_path("kubectl");
    if (kubectl.empty()) GTEST_SKIP() << "kubectl is not installed";
    int n = 0;
    for (const Row& row : rows()) {
        if (!row.via_proxy && row.host == kName) continue;
        const auto config = env_.use_kubeconfig(env_.kubeconfig(env_.token_user(), "", "", server(row)),
                                                "kubectl-" + std::to_string(n++));
        auto vars = environment(row, env_.server.port());
        const size_t before = tunnels_to(env_.server.port());
        auto r = run_process({kubectl, "--kubeconfig=" + config.string(),
                              "--cache-dir=" + (env_.dir / "kubectl-cache").string(), "get", "namespaces"},
                             {"HOME=" + env_.dir.path().string()}, seconds(60));
        EXPECT_EQ(r.exit_code, 0) << row.what << "\n" << r.err;
        EXPECT_EQ(tunnels_to(env_.server.port()) > before, row.via_proxy) << row.what;
    }
}

}  // namespace
