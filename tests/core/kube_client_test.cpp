#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "core/text/base64.hpp"
#include "connect_proxy.hpp"
#include "core/text/json.hpp"
#include "core/sources/kube_client.hpp"
#include "core/sources/kube_lists.hpp"
#include "kube_test_env.hpp"
#include "log_capture.hpp"
#include "core/sources/pod_log_stream.hpp"

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono;

namespace {

// Why a namespace list is not what the server holds: its error, or the refusal that the one
// namespace offered in its place carries; none for a list the server gave.
std::optional<std::string> why_not_listed(const Result<std::vector<NamespaceData>>& ns) {
    if (!ns) return ns.error().message;
    if (ns->size() == 1 && ns->front().list_refused) return ns->front().list_refused->reason;
    return std::nullopt;
}

class KubeClientTest : public ::testing::Test {
protected:
    KubeClientTest() : saved_kubeconfig_("KUBECONFIG", std::getenv("KUBECONFIG")) {}

    Result<KubeClientPtr> client_for(const std::string& user, const std::string& cluster = "",
                                     std::optional<ProxyConfig> proxy = std::nullopt) {
        env_.use_kubeconfig(env_.kubeconfig(user, cluster));
        return get_kube_client("test", proxy, Millis(5000));
    }

    // The user the server took the last request for.
    std::string last_user() {
        auto r = env_.server.requests();
        return r.empty() ? "" : r.back().user;
    }

    // A plugin that records its runs and prints the file OUTPUT_FILE.
    std::string exec_user(const std::string& api_version, const std::string& extra_args = "",
                          const std::string& mode = "Never") {
        auto plugin = env_.dir / "plugin.sh";
        write_file(plugin,
                   "#!/bin/sh\n"
                   "echo run >> \"$COUNT_FILE\"\n"
                   "printf '%s\\n' \"$@\" > \"$ARGS_FILE\"\n"
                   "printf '%s' \"$KUBERNETES_EXEC_INFO\" > \"$INFO_FILE\"\n"
                   "if [ -f \"$FAIL_FILE\" ]; then cat \"$FAIL_FILE\" >&2; exit 255; fi\n"
                   "cat \"$OUTPUT_FILE\"\n");
        ::chmod(plugin.c_str(), 0755);
        std::string out = "      exec:\n"
                          "        apiVersion: " + api_version + "\n"
                          "        command: ./plugin.sh\n"
                          "        provideClusterInfo: true\n" +
                          (mode.empty() ? "" : "        interactiveMode: " + mode + "\n") + extra_args +
                          "        env:\n";
        for (const char* v : {"COUNT", "ARGS", "INFO", "OUTPUT", "FAIL"}) {
            out += std::string("          - name: ") + v + "_FILE\n            value: " + (env_.dir / v).string() + "\n";
        }
        return out;
    }

    void plugin_answers(const Json& status, const std::string& api_version = "client.authentication.k8s.io/v1") {
        write_file(env_.dir / "OUTPUT",
                   to_json_text({{"apiVersion", api_version}, {"kind", "ExecCredential"}, {"status", status}}));
    }

    // The error texts of a namespace list and a pod list that fail; then a stream that cannot
    // start is asked once and closed, for its log line (the caller's capture has it).
    std::string refused_everywhere(const std::string& what) {
        std::string errors;
        const std::optional<std::string> ns = why_not_listed(load_namespaces("test", std::nullopt, Millis(5000)));
        EXPECT_TRUE(ns) << what;
        if (ns) errors += *ns + "\n";
        auto pods = load_pods({{"All", "", false, true}}, "test", std::nullopt, Millis(5000));
        EXPECT_FALSE(pods) << what;
        if (!pods) errors += pods.error().message + "\n";
        auto client = get_kube_client("test", std::nullopt, std::nullopt);
        EXPECT_TRUE(client) << what << ": " << (client ? "" : client.error().message);
        if (!client) return errors;
        std::stop_source stop;
        ContainerLogOptions options;
        options.pacing.wait = [&](Millis, const std::stop_token&) {
            stop.request_stop();
            return false;
        };
        LogStreamControl control;
        control.stop = stop.get_token();
        stream_container_log(**client, {"kube-system", "coredns-1", "coredns"}, options,
                             [](std::string) { return true; }, control);
        return errors;
    }

    size_t plugin_runs() {
        std::string runs = read_file(env_.dir / "COUNT");
        return size_t(std::count(runs.begin(), runs.end(), '\n'));
    }

    EnvVar saved_kubeconfig_;
    KubeTestEnv env_;
};

TEST_F(KubeClientTest, EachAuthenticationMethodReachesTheServerAsItsUser) {
    env_.server.add_basic("bob", "pa55-w0rd");
    write_file(env_.dir / "token-file", std::string(kGoodToken) + "\n");
    struct Case {
        const char* what;
        std::string user_yaml;
        std::string expected_user;
    } cases[] = {
        {"token", env_.token_user(), kTokenUser},
        {"tokenFile (relative)", "      tokenFile: token-file\n", kTokenUser},
        {"basic", "      username: bob\n      password: pa55-w0rd\n", "bob"},
        {"client certificate files",
         "      client-certificate: " + env_.pki.client_cert.string() + "\n      client-key: client.key\n",
         kClientCertUser},
        {"client certificate data",
         "      client-certificate-data: " + base64::encode(std::string_view(env_.pki.client_cert_pem)) +
             "\n      client-key-data: " + base64::encode(std::string_view(env_.pki.client_key_pem)) + "\n",
         kClientCertUser},
    };
    for (const auto& c : cases) {
        auto client = client_for(c.user_yaml);
        ASSERT_TRUE(client) << c.what << ": " << client.error().message;
        auto ns = list_namespaces(**client);
        ASSERT_TRUE(ns) << c.what << ": " << ns.error().message;
        EXPECT_EQ(ns->size(), 4u) << c.what;
        EXPECT_EQ(last_user(), c.expected_user) << c.what;
    }
}

TEST_F(KubeClientTest, RefusedCredentialsAreErrorsWithoutTheSecret) {
    env_.server.add_basic("bob", "pa55-w0rd");
    LogCapture log;
    for (std::string user : {std::string("      token: wrong-t0ken-xyz\n"),
                             std::string("      username: bob\n      password: wr0ng-pa55\n")}) {
        env_.use_kubeconfig(env_.kubeconfig(user));
        auto ns = load_namespaces("test", std::nullopt, Millis(5000));
        ASSERT_FALSE(ns);
        EXPECT_NE(ns.error().message.find("401"), std::string::npos) << ns.error().message;
    }
    // Unreachable server, with a token and a proxy password in play.
    std::string config = env_.kubeconfig("      token: tok-unreach4ble\n");
    config.replace(config.find(env_.server.url()), env_.server.url().size(), "https://127.0.0.1:1");
    env_.use_kubeconfig(config);
    auto down = load_namespaces("test", ProxyConfig{true, "http://puser:pr0xy-s3cret@127.0.0.1:1"}, Millis(2000));
    ASSERT_FALSE(down);
    auto pods = load_pods({{"All", "", false, true}}, "test", std::nullopt, Millis(2000));
    ASSERT_FALSE(pods);

    std::string all = log.text() + down.error().message + pods.error().message;
    for (const char* secret : {"wrong-t0ken-xyz", "wr0ng-pa55", "tok-unreach4ble", "pr0xy-s3cret"}) {
        EXPECT_EQ(all.find(secret), std::string::npos) << secret << " leaked into:\n" << all;
    }
    EXPECT_NE(log.text().find("info Loading namespaces failed"), std::string::npos) << log.text();
}

TEST_F(KubeClientTest, PeerVerificationFollowsTheKubeconfig) {
    std::string ca_file = "      certificate-authority: " + env_.pki.ca_cert.string() + "\n";
    std::string localhost_url = "https://localhost:" + std::to_string(env_.server.port());
    struct Case {
        const char* what;
        std::string cluster_yaml;
        bool succeeds;
    } cases[] = {
        {"CA file", ca_file, true},
        {"CA data", "      certificate-authority-data: " + base64::encode(std::string_view(env_.pki.ca_pem)) + "\n",
         true},
        {"system trust store (no CA named)", "      proxy-url: \"\"\n", false},
        {"unrelated CA", "      certificate-authority: " + env_.pki.other_ca_cert.string() + "\n", false},
        {"insecure-skip-tls-verify", "      insecure-skip-tls-verify: true\n", true},
        {"tls-server-name in the certificate", ca_file + "      tls-server-name: kube.test\n", true},
        {"tls-server-name not in the certificate", ca_file + "      tls-server-name: wrong.test\n", false},
    };
    for (const auto& c : cases) {
        auto client = client_for(env_.token_user(), c.cluster_yaml);
        ASSERT_TRUE(client) << c.what << ": " << client.error().message;
        auto ns = list_namespaces(**client);
        EXPECT_EQ(bool(ns), c.succeeds) << c.what << ": " << (ns ? "" : ns.error().message);
    }
    // localhost is in the certificate too.
    std::string by_name = env_.kubeconfig(env_.token_user());
    by_name.replace(by_name.find(env_.server.url()), env_.server.url().size(), localhost_url);
    env_.use_kubeconfig(by_name);
    auto client = get_kube_client("test", std::nullopt, Millis(5000));
    ASSERT_TRUE(client);
    EXPECT_TRUE(list_namespaces(**client));

    auto both = client_for(env_.token_user(), ca_file + "      insecure-skip-tls-verify: true\n");
    EXPECT_FALSE(both);
}

TEST_F(KubeClientTest, ConfigurationErrors) {
    struct Case {
        const char* what;
        std::string user_yaml;
        std::string cluster_yaml;
        const char* reason;
    } cases[] = {
        {"token and basic", env_.token_user() + "      username: x\n      password: y\n", "", "more than one"},
        {"certificate without key", "      client-certificate: " + env_.pki.client_cert.string() + "\n", "",
         "needs its key"},
        {"missing CA file", env_.token_user(), "      certificate-authority: nowhere.crt\n", "nowhere.crt"},
        {"removed auth provider", "      auth-provider:\n        name: azure\n", "", "exec credential plugin"},
        {"impersonation details without a user to act as", env_.token_user() + "      as-groups: [admins]\n", "",
         "without as"},
        {"line break in a header", env_.token_user() + "      as: \"admin\\r\\nX-Evil: 1\"\n", "",
         "control characters"},
    };
    for (const auto& c : cases) {
        auto client = client_for(c.user_yaml, c.cluster_yaml);
        ASSERT_FALSE(client) << c.what;
        EXPECT_NE(client.error().message.find(c.reason), std::string::npos) << c.what << ": " << client.error().message;
    }

    env_.use_kubeconfig(env_.kubeconfig(env_.token_user()));
    auto missing = get_kube_client("no-such-context", std::nullopt, std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("no-such-context"), std::string::npos);
}

TEST_F(KubeClientTest, ImpersonationHeadersAsTheCommandLineClientSendsThem) {
    // The names and values the command-line client sends for this user: repeated groups and
    // extra values, extra keys escaped and in its canonical case, nothing for an empty list.
    auto client = client_for(env_.token_user() +
                             "      as: admin\n"
                             "      as-uid: \"42\"\n"
                             "      as-groups: [g1, \"g 2\"]\n"
                             "      as-user-extra:\n"
                             "        example.com/Scopes: [a, b]\n"
                             "        \"Re%x y\\u00e9\": [\"v 1\"]\n"
                             "        empty: []\n");
    ASSERT_TRUE(client) << client.error().message;
    ASSERT_TRUE(list_namespaces(**client));
    const RecordedRequest r = env_.server.requests().back();
    std::multimap<std::string, std::string> sent;
    for (const auto& [k, v] : r.headers) {
        if (k.starts_with("Impersonate")) sent.emplace(k, v);
    }
    EXPECT_EQ(sent, (std::multimap<std::string, std::string>{{"Impersonate-Extra-Example.com%2fscopes", "a"},
                                                             {"Impersonate-Extra-Example.com%2fscopes", "b"},
                                                             {"Impersonate-Extra-Re%25x%20y%c3%a9", "v 1"},
                                                             {"Impersonate-Group", "g1"},
                                                             {"Impersonate-Group", "g 2"},
                                                             {"Impersonate-Uid", "42"},
                                                             {"Impersonate-User", "admin"}}));
    EXPECT_EQ(r.user, kTokenUser);
    EXPECT_EQ(r.impersonation,
              "user=admin; uid=42; groups=g1,g 2; extra.example.com/scopes=a,b; extra.re%x y\xC3\xA9=v 1");
}

TEST_F(KubeClientTest, ContextWithoutUserSendsNoCredentials) {
    std::string config = env_.kubeconfig(env_.token_user());
    auto with = [&](const std::string& from, const std::string& to) {
        std::string c = config;
        c.replace(c.find(from), from.size(), to);
        return c;
    };
    struct Case {
        const char* what;
        std::string kubeconfig;
    } cases[] = {
        {"no user named", with("      user: u\n", "")},
        {"an empty user entry", env_.kubeconfig("")},
    };
    for (const auto& c : cases) {
        env_.use_kubeconfig(c.kubeconfig);
        env_.server.allow_anonymous(false);
        auto refused = load_namespaces("test", std::nullopt, Millis(5000));
        ASSERT_FALSE(refused) << c.what;
        EXPECT_NE(refused.error().message.find("401 Unauthorized"), std::string::npos) << refused.error().message;
        EXPECT_EQ(env_.server.requests().back().authorization, "") << c.what;

        env_.server.allow_anonymous(true);
        auto ns = load_namespaces("test", std::nullopt, Millis(5000));
        ASSERT_TRUE(ns) << c.what << ": " << ns.error().message;
        EXPECT_EQ(last_user(), "system:anonymous") << c.what;
    }
}

// A user the kubeconfig lacks is said as such, not sent anonymously to come back as a 401.
TEST_F(KubeClientTest, AContextNamingAMissingUserSaysSo) {
    std::string config = env_.kubeconfig(env_.token_user());
    config.replace(config.find("      user: u\n"), 13, "      user: nobody\n");
    env_.use_kubeconfig(config);
    const size_t before = env_.server.requests().size();
    auto ns = load_namespaces("test", std::nullopt, Millis(5000));
    ASSERT_FALSE(ns);
    EXPECT_EQ(ns.error().message, "cannot locate user nobody");
    EXPECT_EQ(env_.server.requests().size(), before);
}

TEST_F(KubeClientTest, ExecPluginRunsWithoutShellAndIsCachedUntilExpiry) {
    std::string args = "        args: [\"--flag\", \"$(touch pwned); echo x\", \"two words\"]\n";
    plugin_answers({{"token", kGoodToken}, {"expirationTimestamp", "2999-01-01T00:00:00Z"}});
    auto client = client_for(exec_user("client.authentication.k8s.io/v1", args));
    ASSERT_TRUE(client) << client.error().message;
    for (int i = 0; i < 3; ++i) {
        auto ns = list_namespaces(**client);
        ASSERT_TRUE(ns) << ns.error().message;
    }
    EXPECT_EQ(last_user(), kTokenUser);
    EXPECT_EQ(plugin_runs(), 1u);
    EXPECT_EQ(read_file(env_.dir / "ARGS"), "--flag\n$(touch pwned); echo x\ntwo words\n");
    EXPECT_FALSE(std::filesystem::exists(env_.dir / "pwned"));
    auto info = parse_json(read_file(env_.dir / "INFO"));
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)["spec"]["interactive"], false);
    EXPECT_EQ((*info)["spec"]["cluster"]["server"], env_.server.url());

    // A client built later in the run still uses the cached credential.
    auto again = get_kube_client("test", std::nullopt, Millis(5000));
    ASSERT_TRUE(again && list_namespaces(**again));
    EXPECT_EQ(plugin_runs(), 1u);
}

TEST_F(KubeClientTest, ExpiredOrRefusedExecCredentialIsFetchedAgain) {
    plugin_answers({{"token", kGoodToken}, {"expirationTimestamp", "2000-01-01T00:00:00Z"}},
                   "client.authentication.k8s.io/v1beta1");
    auto client = client_for(exec_user("client.authentication.k8s.io/v1beta1", "", ""));
    ASSERT_TRUE(client) << client.error().message;
    ASSERT_TRUE(list_namespaces(**client));
    ASSERT_TRUE(list_namespaces(**client));
    EXPECT_EQ(plugin_runs(), 2u);

    // No expiry: kept until the server refuses it.
    plugin_answers({{"token", "stale-token"}}, "client.authentication.k8s.io/v1beta1");
    client = client_for(exec_user("client.authentication.k8s.io/v1beta1", "        args: [other]\n", ""));
    ASSERT_TRUE(client);
    auto refused = list_namespaces(**client);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message.find("stale-token"), std::string::npos);
    plugin_answers({{"token", kGoodToken}}, "client.authentication.k8s.io/v1beta1");
    ASSERT_TRUE(list_namespaces(**client));
    ASSERT_TRUE(list_namespaces(**client));
    EXPECT_EQ(plugin_runs(), 4u);  // 2 before, 1 refused, 1 fresh
}

TEST_F(KubeClientTest, ExecPluginGivingClientCertificate) {
    plugin_answers({{"clientCertificateData", env_.pki.client_cert_pem}, {"clientKeyData", env_.pki.client_key_pem}});
    auto client = client_for(exec_user("client.authentication.k8s.io/v1", "        args: [cert]\n"));
    ASSERT_TRUE(client);
    auto ns = list_namespaces(**client);
    ASSERT_TRUE(ns) << ns.error().message;
    EXPECT_EQ(last_user(), kClientCertUser);
}

TEST_F(KubeClientTest, ExecPluginFailures) {
    struct Case {
        const char* what;
        std::string api_version;
        std::string mode;
        Json output;
    } cases[] = {
        {"v1 without interactiveMode", "client.authentication.k8s.io/v1", "", Json{{"token", "t"}}},
        {"interactive only", "client.authentication.k8s.io/v1", "Always", Json{{"token", "t"}}},
        {"old api version", "client.authentication.k8s.io/v1alpha1", "Never", Json{{"token", "t"}}},
        {"no credential", "client.authentication.k8s.io/v1", "Never", Json::object()},
    };
    int n = 0;
    for (const auto& c : cases) {
        plugin_answers(c.output, c.api_version);
        auto client = client_for(exec_user(c.api_version, "        args: [case" + std::to_string(n++) + "]\n", c.mode));
        ASSERT_TRUE(client) << c.what;
        EXPECT_FALSE(list_namespaces(**client)) << c.what;
    }

    ExecConfig hang{"client.authentication.k8s.io/v1", "/bin/sleep", {"30"}, {}, "Never", false};
    auto t0 = steady_clock::now();
    auto r = run_exec_plugin(hang, nullptr, Millis(300));
    ASSERT_FALSE(r);
    EXPECT_LT(steady_clock::now() - t0, seconds(10));

    ExecConfig failing{"client.authentication.k8s.io/v1", "/bin/false", {}, {}, "Never", false};
    auto f = run_exec_plugin(failing, nullptr);
    ASSERT_FALSE(f);
    EXPECT_NE(f.error().message.find("status 1"), std::string::npos) << f.error().message;
}

TEST_F(KubeClientTest, ProxyChoice) {
    std::string creds = "puser:pr0xy-pa55";
    ConnectProxy proxy("Basic " + base64::encode(std::string_view(creds)));
    std::string proxy_url = "http://" + creds + "@127.0.0.1:" + std::to_string(proxy.port());
    std::string target = "127.0.0.1:" + std::to_string(env_.server.port());

    // The user's setting.
    auto client = client_for(env_.token_user(), "", ProxyConfig{true, proxy_url});
    ASSERT_TRUE(client) << client.error().message;
    auto ns = list_namespaces(**client);
    ASSERT_TRUE(ns) << ns.error().message;
    ASSERT_EQ(proxy.targets().size(), 1u);
    EXPECT_EQ(proxy.targets()[0], target);

    // Off, or on without address: the cluster's proxy-url.
    std::string ca = "      certificate-authority: " + env_.pki.ca_cert.string() + "\n";
    for (auto setting : {ProxyConfig{false, "http://127.0.0.1:1"}, ProxyConfig{true, ""}}) {
        client = client_for(env_.token_user(), ca + "      proxy-url: " + proxy_url + "\n", setting);
        ASSERT_TRUE(client);
        EXPECT_TRUE(list_namespaces(**client));
    }
    EXPECT_EQ(proxy.targets().size(), 3u);

    // Nothing in the kubeconfig: HTTPS_PROXY, an address without scheme meaning http.
    {
        EnvVar https_proxy("HTTPS_PROXY", creds + "@127.0.0.1:" + std::to_string(proxy.port()));
        EnvVar unset_no_proxy("NO_PROXY", nullptr), unset_lower("no_proxy", nullptr);
        const std::string named_server = "https://kube.test:" + std::to_string(env_.server.port());
        env_.use_kubeconfig(env_.kubeconfig(env_.token_user(), "", "", named_server));
        client = get_kube_client("test", std::nullopt, Millis(5000));
        ASSERT_TRUE(client) << client.error().message;
        EXPECT_TRUE(list_namespaces(**client));
        ASSERT_EQ(proxy.targets().size(), 4u);
        EXPECT_EQ(proxy.targets().back(), "kube.test:" + std::to_string(env_.server.port()));
        // A server at loopback is reached directly: the proxy sees nothing.
        client = client_for(env_.token_user());
        ASSERT_TRUE(client) << client.error().message;
        EXPECT_TRUE(list_namespaces(**client));
        EXPECT_EQ(proxy.targets().size(), 4u);
    }

    // With tls-server-name the tunnel still goes to the server's address.
    client = client_for(env_.token_user(), ca + "      tls-server-name: kube.test\n", ProxyConfig{true, proxy_url});
    ASSERT_TRUE(client);
    EXPECT_TRUE(list_namespaces(**client));
    EXPECT_EQ(proxy.targets().back(), target);

    // Wrong proxy password: refused by the proxy, and the password is not in the error.
    client = client_for(env_.token_user(), "", ProxyConfig{true, "http://puser:bad-pr0xy-pw@127.0.0.1:" +
                                                                     std::to_string(proxy.port())});
    ASSERT_TRUE(client);
    auto refused = list_namespaces(**client);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message.find("bad-pr0xy-pw"), std::string::npos) << refused.error().message;

    // Addresses that are refused before any request.
    for (const char* bad : {"http://u:s3cr3t-pw@bad host:1", "socks5://127.0.0.1:1080", "https://127.0.0.1:1"}) {
        auto c = client_for(env_.token_user(), "", ProxyConfig{true, bad});
        ASSERT_FALSE(c) << bad;
        EXPECT_EQ(c.error().message.find("s3cr3t-pw"), std::string::npos) << c.error().message;
    }
}

TEST_F(KubeClientTest, StalledListTimesOutAndStopInterruptsAHangingRequest) {
    env_.server.stall_namespace_list(true);
    env_.use_kubeconfig(env_.kubeconfig(env_.token_user()));
    LogCapture log;
    auto ns = load_namespaces("test", std::nullopt, Millis(500));
    ASSERT_FALSE(ns);
    EXPECT_NE(ns.error().message.find("no data received"), std::string::npos) << ns.error().message;
    EXPECT_NE(log.text().find("info Loading namespaces failed"), std::string::npos);

    auto client = get_kube_client("test", std::nullopt, std::nullopt);  // no time limit at all
    ASSERT_TRUE(client);
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(milliseconds(200));
        stop.request_stop();
    });
    auto hung = (*client)->get("/api/v1/namespaces", {}, stop.get_token());
    ASSERT_FALSE(hung);
    EXPECT_NE(hung.error().message.find("interrupted"), std::string::npos) << hung.error().message;
    env_.server.release_stalls();
}

TEST_F(KubeClientTest, NamesArePercentEncodedInUrls) {
    EXPECT_EQ(percent_encode("a-b_c.d~9"), "a-b_c.d~9");
    EXPECT_EQ(percent_encode("we?ird/x y&z=%"), "we%3Fird%2Fx%20y%26z%3D%25");
    EXPECT_EQ(percent_encode("\xC3\xA9"), "%C3%A9");

    env_.server.add_pod({"default", "we?ird#1", "Running", std::nullopt, {}, {"x&y=z"}});
    auto client = client_for(env_.token_user());
    ASSERT_TRUE(client);
    auto pod = read_pod(**client, "default", "we?ird#1");
    ASSERT_TRUE(pod) << pod.error().message;
    EXPECT_EQ(pod->containers, std::vector<std::string>{"x&y=z"});
    EXPECT_EQ(env_.server.requests().back().path, "/api/v1/namespaces/default/pods/we?ird#1");
}

// ---------------------------------------------------------------- proxy choice

TEST(ProxyChoice, SettingAndProxyUrlWinAndNoProxyTurnsOffOnlyTheEnvironmentsProxy) {
    const std::string env_proxy = "http://env-proxy:3128";
    const std::string cluster_proxy = "http://cluster-proxy:3128";
    const ProxyConfig setting{true, "http://setting-proxy:3128"};
    const std::string host = "https://api.corp.example:6443";
    struct Case {
        const char* what;
        std::string server = "https://api.corp.example:6443";
        std::string proxy_url;  // of the cluster entry
        std::optional<ProxyConfig> setting;
        std::optional<std::string> https_proxy, https_proxy_lower, no_proxy, no_proxy_lower;
        std::string expected;
    } cases[] = {
        {"setting wins, NO_PROXY does not touch it", host, cluster_proxy, setting, env_proxy, {}, "*", {},
         setting.proxy_url},
        {"proxy-url wins over the environment, NO_PROXY does not touch it", host, cluster_proxy, std::nullopt,
         env_proxy, {}, "api.corp.example", {}, cluster_proxy},
        {"setting off: proxy-url", host, cluster_proxy, ProxyConfig{false, "http://off:1"}, env_proxy, {}, {}, {},
         cluster_proxy},
        {"HTTPS_PROXY", host, "", std::nullopt, env_proxy, {}, {}, {}, env_proxy},
        {"https_proxy without scheme", host, "", std::nullopt, {}, "env-proxy:3128", {}, {}, env_proxy},
        {"NO_PROXY names the host", host, "", std::nullopt, env_proxy, {}, "api.corp.example", {}, ""},
        {"NO_PROXY names the domain", host, "", std::nullopt, env_proxy, {}, "corp.example", {}, ""},
        {"NO_PROXY names the subdomains", host, "", std::nullopt, env_proxy, {}, ".corp.example", {}, ""},
        {"NO_PROXY with a star label", host, "", std::nullopt, env_proxy, {}, "*.corp.example", {}, ""},
        {"NO_PROXY with only a part of a label", host, "", std::nullopt, env_proxy, {}, "orp.example", {}, env_proxy},
        {"NO_PROXY list with blanks, upper case", host, "", std::nullopt, env_proxy, {}, "other.example , API.Corp.Example",
         {}, ""},
        {"NO_PROXY *", host, "", std::nullopt, env_proxy, {}, "*", {}, ""},
        {"no_proxy when NO_PROXY is unset", host, "", std::nullopt, env_proxy, {}, {}, "corp.example", ""},
        {"NO_PROXY entry with the port", host, "", std::nullopt, env_proxy, {}, "api.corp.example:6443", {}, ""},
        {"NO_PROXY entry with another port", host, "", std::nullopt, env_proxy, {}, "api.corp.example:443", {},
         env_proxy},
        {"NO_PROXY entry with the default port", "https://api.corp.example", "", std::nullopt, env_proxy, {},
         "api.corp.example:443", {}, ""},
        {"NO_PROXY names the IP", "https://10.1.2.3:6443", "", std::nullopt, env_proxy, {}, "10.1.2.3", {}, ""},
        {"NO_PROXY names another IP", "https://10.1.2.3:6443", "", std::nullopt, env_proxy, {}, "10.1.2.4", {},
         env_proxy},
        {"NO_PROXY network", "https://10.1.2.3:6443", "", std::nullopt, env_proxy, {}, "10.0.0.0/8", {}, ""},
        {"NO_PROXY other network", "https://10.1.2.3:6443", "", std::nullopt, env_proxy, {}, "10.2.0.0/16", {},
         env_proxy},
        {"NO_PROXY IPv6 with port", "https://[fd00::1]:6443", "", std::nullopt, env_proxy, {}, "[fd00::1]:6443", {},
         ""},
        {"NO_PROXY IPv6 network", "https://[fd00::1]:6443", "", std::nullopt, env_proxy, {}, "fd00::/16", {}, ""},
    };
    for (const auto& c : cases) {
        EnvVar a("HTTPS_PROXY", c.https_proxy), b("https_proxy", c.https_proxy_lower), d("NO_PROXY", c.no_proxy),
            e("no_proxy", c.no_proxy_lower);
        Kubeconfig kc;
        KubeCluster cluster;
        cluster.name = "c";
        cluster.server = c.server;
        cluster.proxy_url = c.proxy_url;
        kc.clusters.push_back(cluster);
        KubeUser user;
        user.name = "u";
        user.token = "proxy-choice-token";
        kc.users.push_back(user);
        kc.contexts.push_back(KubeContext{"ctx", "c", "u", ""});
        auto config = client_config_for_context(kc, "ctx", c.setting, std::nullopt);
        ASSERT_TRUE(config) << c.what << ": " << config.error().message;
        EXPECT_EQ(config->proxy_url, c.expected) << c.what;
    }
}

// ---------------------------------------------------------------- error texts

TEST_F(KubeClientTest, ErrorTextsSayWhyWithoutTheRequestAround) {
    env_.server.restrict_user(kTokenUser);
    std::string ca_file = "      certificate-authority: " + env_.pki.ca_cert.string() + "\n";
    struct Case {
        const char* what;
        std::string user_yaml;
        std::string cluster_yaml;
        std::string expected;  // the whole text, or the part after "~"
    } cases[] = {
        {"401", "      token: not-a-known-token\n", "", "401 Unauthorized"},
        {"403", env_.token_user(), "",
         "403 Forbidden: namespaces is forbidden: User \"alice\" cannot list resource \"namespaces\" in API group \"\" "
         "at the cluster scope"},
        {"unknown certificate authority", env_.token_user(),
         "      certificate-authority: " + env_.pki.other_ca_cert.string() + "\n",
         "~SSL certificate problem: "},
        {"name mismatch", env_.token_user(), ca_file + "      tls-server-name: wrong.test\n",
         "~SSL: no alternative certificate subject name matches target host name 'wrong.test'"},
    };
    for (const auto& c : cases) {
        env_.use_kubeconfig(env_.kubeconfig(c.user_yaml, c.cluster_yaml));
        const std::optional<std::string> why = why_not_listed(load_namespaces("test", std::nullopt, Millis(5000)));
        ASSERT_TRUE(why) << c.what;
        if (c.expected.starts_with("~")) {
            EXPECT_NE(why->find(c.expected.substr(1)), std::string::npos) << c.what << ": " << *why;
        } else {
            EXPECT_EQ(*why, c.expected) << c.what;
        }
        EXPECT_EQ(why->find("GET "), std::string::npos) << *why;
    }
    env_.use_kubeconfig(env_.kubeconfig(env_.token_user()));
    auto pods = load_pods({{"All", "", false, true}}, "test", std::nullopt, Millis(5000));
    ASSERT_FALSE(pods);
    EXPECT_EQ(pods.error().message, "403 Forbidden: pods is forbidden: User \"alice\" cannot list resource \"pods\"");

    env_.server.stall_namespace_list(true);
    auto stalled = load_namespaces("test", std::nullopt, Millis(300));
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error().message, "timed out: no data received for 300 ms");
    env_.server.release_stalls();
}

TEST(ApiErrorText, StatusPhraseAndTheServersOwnMessage) {
    struct Case {
        long status;
        std::string body, expected;
    } cases[] = {
        {403, R"({"kind":"Status","reason":"Forbidden","message":"pods is forbidden"})", "403 Forbidden: pods is forbidden"},
        {401, R"({"kind":"Status","reason":"Unauthorized","message":"Unauthorized"})", "401 Unauthorized"},
        {404, R"({"reason":"NotFound","message":"pods \"x\" not found"})", "404 Not Found: pods \"x\" not found"},
        {599, R"({"reason":"Odd","message":"odd"})", "599 Odd: odd"},
        {502, "\n  <html>Bad gateway from the proxy</html>\nsecond line\n", "502 Bad Gateway: <html>Bad gateway from the proxy</html>"},
        {500, "", "500 Internal Server Error"},
    };
    for (const auto& c : cases) EXPECT_EQ(api_error_text(c.status, c.body), c.expected) << c.body;
    std::string huge = api_error_text(403, R"({"message":")" + std::string(5000, 'x') + R"("})");
    EXPECT_LT(huge.size(), 500u);
}

// ---------------------------------------------------------------- credentials never shown

TEST_F(KubeClientTest, EchoedTokensFromAFileOrAPluginAppearInNoLogLineAndNoErrorText) {
    constexpr char kFileToken[] = "file-tok-7Qz9xW";
    constexpr char kPluginToken[] = "plugin-tok-4Kw2vR";
    env_.server.add_token(kFileToken, "carol");
    env_.server.add_token(kPluginToken, "dave");
    env_.server.restrict_user("carol");
    env_.server.restrict_user("dave");
    env_.server.echo_authorization(true);
    write_file(env_.dir / "rotated-token", std::string(kFileToken) + "\n");
    plugin_answers({{"token", kPluginToken}});
    struct Case {
        const char* what;
        std::string user_yaml;
        const char* token;
    } cases[] = {
        {"token file", "      tokenFile: rotated-token\n", kFileToken},
        {"exec plugin", exec_user("client.authentication.k8s.io/v1", "        args: [echoed]\n"), kPluginToken},
    };
    for (const auto& c : cases) {
        env_.use_kubeconfig(env_.kubeconfig(c.user_yaml));
        LogCapture log(LogCapture::Format::FullLine);
        const std::string errors = refused_everywhere(c.what);

        const std::string all = log.text() + errors;
        EXPECT_EQ(all.find(c.token), std::string::npos) << c.what << " leaked into:\n" << all;
        // The server did echo it: what reached the texts is the redaction.
        EXPECT_NE(errors.find("(Authorization: Bearer [redacted])"), std::string::npos) << errors;
        EXPECT_NE(log.text().find("Failed to load stream coredns-1/coredns: 403 Forbidden"), std::string::npos)
            << log.text();
    }
}

TEST_F(KubeClientTest, ProxyThatEchoesItsCredentialsLeavesNoFormOfThemInLogLinesOrErrorTexts) {
    ConnectProxy proxy;
    proxy.echo_authorization(true);
    // Characters that a URL must percent-encode, and one that is not ASCII.
    const std::string password = "p@ss:w\xC3\xB6rd/0x7F";
    const std::string written = "p%40ss%3Aw%C3%B6rd%2F0x7F";
    const std::string proxy_url = "http://puser:" + written + "@127.0.0.1:" + std::to_string(proxy.port());
    // As the proxy saw them: the basic authorization header carries the base64 of user:password.
    const std::vector<std::string> forms{password, written, "puser:" + password,
                                         base64::encode(std::string_view("puser:" + password))};
    EnvVar unset_no_proxy("NO_PROXY", nullptr), unset_lower("no_proxy", nullptr);
    for (const bool from_environment : {true, false}) {
        for (const std::string scheme : {"http", "https"}) {
            const std::string what = scheme + (from_environment ? " address, proxy of the environment" : " address, proxy-url");
            // A name, not the loopback address: loopback is never reached through a proxy.
            const std::string server = scheme + "://kube.test:" + std::to_string(env_.server.port());
            std::string cluster = "      certificate-authority: " + env_.pki.ca_cert.string() + "\n";
            if (!from_environment) cluster += "      proxy-url: " + proxy_url + "\n";
            EnvVar https_proxy("HTTPS_PROXY", from_environment ? std::optional(proxy_url) : std::nullopt);
            EnvVar http_proxy("HTTP_PROXY", from_environment ? std::optional(proxy_url) : std::nullopt);
            env_.use_kubeconfig(env_.kubeconfig(env_.token_user(), cluster, "", server));
            const size_t seen = proxy.authorizations().size();

            LogCapture log(LogCapture::Format::FullLine);
            const std::string errors = refused_everywhere(what);

            // The proxy was asked, and sent every form back.
            const auto sent = proxy.authorizations();
            ASSERT_GT(sent.size(), seen) << what;
            EXPECT_EQ(sent.back(), "Basic " + forms.back()) << what;
            const std::string all = log.text() + errors;
            EXPECT_NE(errors.find("407"), std::string::npos) << what << ": " << errors;
            for (const std::string& form : forms) {
                EXPECT_EQ(all.find(form), std::string::npos) << what << ": " << form << " leaked into:\n" << all;
            }
            // Over http the proxy's answer is the server's: its echo reached the text, redacted.
            if (scheme == "http") {
                EXPECT_NE(errors.find("Proxy-Authorization: Basic [redacted]"), std::string::npos) << what << ": " << errors;
            }
        }
    }
}

// ---------------------------------------------------------------- a failing plugin

TEST_F(KubeClientTest, FailingPluginRunsOnceForManyRequestsAndItsStderrIsTheReason) {
    // A first credential that has expired at once: the next request runs the plugin again.
    plugin_answers({{"token", kGoodToken}, {"expirationTimestamp", "2000-01-01T00:00:00Z"}});
    auto client = client_for(exec_user("client.authentication.k8s.io/v1", "        args: [failing]\n"));
    ASSERT_TRUE(client) << client.error().message;
    ASSERT_TRUE(list_namespaces(**client));
    ASSERT_EQ(plugin_runs(), 1u);

    write_file(env_.dir / "FAIL", std::string("  error: the session of ") + kGoodToken +
                                      " has expired\n\nrun 'cloud login' to sign in again\nthird\nfourth line\n");
    LogCapture log;
    std::vector<std::future<Result<std::vector<NamespaceData>>>> calls;
    for (int i = 0; i < 10; ++i) {
        calls.push_back(std::async(std::launch::async, [&] { return list_namespaces(**client); }));
    }
    for (auto& f : calls) {
        auto r = f.get();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message,
                  "getting credentials: exec credential plugin '" + (env_.dir / "plugin.sh").string() +
                      "': exited with status 255: error: the session of [redacted] has expired; run 'cloud login' "
                      "to sign in again; third");
    }
    EXPECT_EQ(plugin_runs(), 2u);
    // Remembered: the next request is refused without a run.
    EXPECT_FALSE(list_namespaces(**client));
    EXPECT_EQ(plugin_runs(), 2u);
    EXPECT_EQ(log.text().find(kGoodToken), std::string::npos);
}

// Credentials that a plugin prints of its own (verbose login helpers, echoed requests) are not
// known values: they are recognised by their form. The reason stays readable.
TEST_F(KubeClientTest, FailingPluginsStderrKeepsItsReasonAndLosesEveryCredentialItPrints) {
    const std::string jwt = "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJkYXZlIiwiZXhwIjoxfQ.U2lnbmF0dXJl";
    struct Case {
        const char* form;
        std::string line;
        std::vector<std::string> secrets;
    } cases[] = {
        {"bearer header", "> Authorization: Bearer tok-B3arer-9f8e7d", {"tok-B3arer-9f8e7d"}},
        {"basic header", "authorization: Basic dXNlcjpwYXNzLXcwcmQ=", {"dXNlcjpwYXNzLXcwcmQ="}},
        {"other scheme", "Proxy-Authorization: Negotiate YIIGhgYJKoZIhvcSAQIC", {"YIIGhgYJKoZIhvcSAQIC"}},
        {"query", "GET https://login.example/token?client_secret=cs-Qu3ry-55&x=1 failed", {"cs-Qu3ry-55"}},
        {"form body", "body: grant_type=refresh_token&refresh_token=rt-F0rm-77&client_secret=cs-F0rm-88",
         {"rt-F0rm-77", "cs-F0rm-88"}},
        {"json", R"(response {"access_token":"at-J50n-11","error":"expired"})", {"at-J50n-11"}},
        {"key: value", "token: tk-Y4ml-22", {"tk-Y4ml-22"}},
        {"key=value", "password=pw-Eq-33 rejected", {"pw-Eq-33"}},
        {"password in a url", "proxy https://user:pw-Url-44@proxy.example:3128 refused", {"pw-Url-44"}},
        {"jwt", "id token " + jwt + " is not valid", {jwt, "eyJzdWIiOiJkYXZlIiwiZXhwIjoxfQ"}},
        {"pem block",
         "key:\n-----BEGIN EC PRIVATE KEY-----\nMHcCAQEEIP3mQ2xKc9v7R8sT1uY4wZ6aB0cD2eF4gH6iJ8kL0mN\n"
         "-----END EC PRIVATE KEY-----",
         {"MHcCAQEEIP3mQ2xKc9v7R8sT1uY4wZ6aB0cD2eF4gH6iJ8kL0mN"}},
        {"set-cookie header", "< Set-Cookie: sid=pl-C00k-1; Path=/; HttpOnly", {"pl-C00k-1"}},
        {"cookie header", "> Cookie: theme=dark; session=pl-C00k-2", {"pl-C00k-2"}},
        {"flag in a quoted command line", "running \"helper --user bob --password pl-Fl4g-3 --quiet\"", {"pl-Fl4g-3"}},
        {"flag in a list", R"(args: ["--token", "pl-Fl4g-4"])", {"pl-Fl4g-4"}},
        {"registry auth", R"({"auths":{"r.example":{"auth":"cGwtdXNlcjpwbC1SZWctNQ=="}}})", {"cGwtdXNlcjpwbC1SZWctNQ=="}},
        {"bare base64 user and password", "retrying with cGwtdXNlcjpwbC1SZWctNg== failed", {"cGwtdXNlcjpwbC1SZWctNg=="}},
        {"shared access signature", "GET https://a.blob.example/c?sv=2021&sig=pl-S4s-7%3D failed", {"pl-S4s-7"}},
        {"presigned url", "GET https://b.s3.example/o?X-Amz-Signature=plAmz8sig&X-Amz-Date=1 failed", {"plAmz8sig"}},
        {"connection string", "Server=db;Uid=sa;Pwd=pl-Odbc-9;Encrypt=yes", {"pl-Odbc-9"}},
        {"pass:", "pass: pl-Pass-10", {"pl-Pass-10"}},
        {"json-escaped", R"(response "{\"refresh_token\":\"pl-Esc-11\"}")", {"pl-Esc-11"}},
        {"url-encoded", "GET /cb?next=%2Fhome%3Fid_token%3Dpl-Pct-12 failed", {"pl-Pct-12"}},
        {"set -x curl", "+ curl -sf -u ops:pl-Curl-13 https://idp.example/token", {"pl-Curl-13"}},
        {"set -x curl --user", "+ curl --user ops:pl-Curl-14 -X POST", {"pl-Curl-14"}},
        {"html-escaped", "<pre>{&quot;client_secret&quot;:&quot;pl-Html-15&quot;}</pre>", {"pl-Html-15"}},
        {"html-escaped equals", "<p>password&#61;pl-Html-16</p>", {"pl-Html-16"}},
        {"yaml block", "password: |\n  pl-Block-17", {"pl-Block-17"}},
        {"aws table", "||  SecretAccessKey |  plAwsTable18wJalrXUtnFEMI  ||", {"plAwsTable18wJalrXUtnFEMI"}},
        {"env entry", R"({"name":"DB_PASSWORD","value":"pl-Env-19"})", {"pl-Env-19"}},
        {"url password with #", "dial redis://:pl#Hash-20@redis.example:6379", {"Hash-20", "pl#Hash"}},
        {"pem body", "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7VJTUt9Us8cKj\nplPemTail21=",
         {"MIIEvQIBADANBgkqhkiG9w0BAQEFAASC", "plPemTail21"}},
        {"flag in quotes", R"(error: "--password pl-Fl4g-22" was refused)", {"pl-Fl4g-22"}},
        {"flag in json", R"({"msg":"--token pl-Fl4g-23"})", {"pl-Fl4g-23"}},
        {"flag after =", "cmd=--password pl-Fl4g-24", {"pl-Fl4g-24"}},
    };
    plugin_answers({{"token", kGoodToken}});
    int n = 0;
    LogCapture log(LogCapture::Format::FullLine);
    for (const auto& c : cases) {
        write_file(env_.dir / "FAIL", "error: the login has expired\n" + c.line + "\n");
        auto client = client_for(exec_user("client.authentication.k8s.io/v1", fmt::format("        args: [form{}]\n", n++)));
        ASSERT_TRUE(client) << c.form;
        auto ns = list_namespaces(**client);
        ASSERT_FALSE(ns) << c.form;
        const std::string& message = ns.error().message;
        EXPECT_NE(message.find("exited with status 255: error: the login has expired; "), std::string::npos)
            << c.form << ": " << message;
        EXPECT_NE(message.find("[redacted]"), std::string::npos) << c.form << ": " << message;
        for (const std::string& secret : c.secrets) {
            EXPECT_EQ(message.find(secret), std::string::npos) << c.form << ": " << message;
        }
    }
    for (const auto& c : cases) {
        for (const std::string& secret : c.secrets) EXPECT_EQ(log.text().find(secret), std::string::npos) << c.form;
    }
}

// A server's error body (a Status message, or a proxy's page) is quoted the same way.
TEST(ApiErrorText, CredentialsInTheBodyAreRedactedAndTheReasonKept) {
    struct Case {
        long status;
        std::string body, expected;
    } cases[] = {
        {401, R"({"kind":"Status","message":"Unauthorized: Authorization: Bearer sv-T0ken-1 was refused"})",
         "401 Unauthorized: Unauthorized: Authorization: Bearer [redacted] was refused"},
        {400, R"({"message":"bad request body refresh_token=sv-Rt-2&client_secret=sv-Cs-3"})",
         "400 Bad Request: bad request body refresh_token=[redacted]&client_secret=[redacted]"},
        {403, R"({"message":"webhook said {\"token\":\"sv-J-4\"} is forbidden"})",
         "403 Forbidden: webhook said {\"token\":\"[redacted]\"} is forbidden"},
        {502, "upstream https://ops:sv-Pw-5@10.0.0.9/ failed\n", "502 Bad Gateway: upstream https://ops:[redacted]@10.0.0.9/ failed"},
        {500, "password: sv-Y-6\n", "500 Internal Server Error: password: [redacted]"},
        {500, "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n-----END PRIVATE KEY-----\n",
         "500 Internal Server Error: [redacted]"},
        {401, R"({"message":"token eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ4In0.c2ln has expired"})",
         "401 Unauthorized: token [redacted] has expired"},
        {401, R"({"message":"refused Cookie: theme=dark; sid=sv-C-8"})", "401 Unauthorized: refused Cookie: [redacted]"},
        {502, "upstream sent Set-Cookie: sid=sv-C-9; Path=/\n", "502 Bad Gateway: upstream sent Set-Cookie: [redacted]"},
        {403, R"({"message":"webhook ran \"login --password sv-F-10 -v\""})",
         "403 Forbidden: webhook ran \"login --password [redacted] -v\""},
        {403, R"({"message":"webhook args [\"--client-secret\", \"sv-F-11\"]"})",
         "403 Forbidden: webhook args [\"--client-secret\", \"[redacted]\"]"},
        {500, R"({"message":"pull secret {\"auth\":\"c3YtdTpzdi1SLTEw\"} rejected"})",
         "500 Internal Server Error: pull secret {\"auth\":\"[redacted]\"} rejected"},
        {400, R"({"message":"with c3YtdTpzdi1CLTEz bare"})", "400 Bad Request: with [redacted] bare"},
        {502, "upstream https://x.example/o?sv=1&sig=sv-S-12 failed\n",
         "502 Bad Gateway: upstream https://x.example/o?sv=1&sig=[redacted] failed"},
        {403, "X-Amz-Signature=sv-A-13 expired\n", "403 Forbidden: X-Amz-Signature=[redacted] expired"},
        {500, "Server=db;Uid=sa;Pwd=sv-O-14;\n", "500 Internal Server Error: Server=db;Uid=sa;Pwd=[redacted];"},
        {500, "pass: sv-P-15\n", "500 Internal Server Error: pass: [redacted]"},
        {400, R"({"message":"admission webhook echoed \"{\\\"password\\\":\\\"sv-E-16\\\"}\""})",
         R"(400 Bad Request: admission webhook echoed "{"password":"[redacted]"}")"},
        {502, "upstream /auth?redirect=%2Fcb%3Faccess_token%3Dsv-U-17 failed\n",
         "502 Bad Gateway: upstream /auth?redirect=/cb?access_token=[redacted] failed"},
        {502, "<html><body>{&quot;client_secret&quot;:&quot;sv-H-18&quot;} refused</body></html>\n",
         R"(502 Bad Gateway: <html><body>{"client_secret":"[redacted]"} refused</body></html>)"},
        {500, R"({"message":"admission webhook: env {\"name\":\"DB_PASSWORD\",\"value\":\"sv-E-19\"} denied"})",
         R"(500 Internal Server Error: admission webhook: env {"name":"DB_PASSWORD","value":"[redacted]"} denied)"},
        {503, R"({"message":"dial redis://:sv#R-20@cache.example:6379: refused"})",
         "503 Service Unavailable: dial redis://:[redacted]@cache.example:6379: refused"},
        {403, R"({"message":"webhook ran \"--token sv-F-21\" (--password sv-F-22) and sig=9"})",
         R"(403 Forbidden: webhook ran "--token [redacted]" (--password [redacted]) and sig=9)"},
    };
    for (const auto& c : cases) EXPECT_EQ(api_error_text(c.status, c.body), c.expected) << c.body;
}

TEST(RetryGate, WaitsGrowAfterEachFailureInARowAndASuccessStartsOver) {
    using namespace std::chrono;
    RetryGate gate;
    auto t = RetryGate::Clock::time_point{} + hours(1);
    EXPECT_TRUE(gate.may_run(t));
    std::vector<long> waits;
    for (int i = 0; i < 8; ++i) {
        gate.failed(t);
        waits.push_back(long(gate.wait().count()));
        EXPECT_FALSE(gate.may_run(t + gate.wait() - milliseconds(1))) << i;
        t += gate.wait();
        EXPECT_TRUE(gate.may_run(t)) << i;
    }
    EXPECT_EQ(waits, (std::vector<long>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
    gate.succeeded();
    EXPECT_TRUE(gate.may_run(t));
    gate.failed(t);
    EXPECT_EQ(gate.wait(), milliseconds(1000));
}

}  // namespace
