// The fake API server must speak the real API: the real command-line client talks to it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "fake_oidc_issuer.hpp"
#include "core/sources/kube_lists.hpp"
#include "kube_test_env.hpp"
#include "core/sources/kubeconfig.hpp"
#include "run_process.hpp"

using namespace corvane::testing;
using namespace std::chrono;

namespace {

// Each test runs the installed kubectl against the fake API server of KubeTestEnv, and the test is
// skipped when kubectl is not on PATH. SetUp writes a kubeconfig for the environment's token user
// and keeps its path for kubectl().
class KubectlCompat : public ::testing::Test {
protected:
    void SetUp() override {
        kubectl_ = find_on_path("kubectl");
        if (kubectl_.empty()) GTEST_SKIP() << "kubectl is not installed";
        config_ = env_.use_kubeconfig(env_.kubeconfig(env_.token_user()));
    }

    ProcessResult kubectl(std::vector<std::string> args) { return kubectl_with(config_, std::move(args)); }

    // The kubeconfig is passed explicitly. The cache directory and HOME point into the
    // environment's directory, so the files kubectl keeps for a user land there. Each run is
    // limited to 60 seconds.
    ProcessResult kubectl_with(const std::filesystem::path& config, std::vector<std::string> args) {
        std::vector<std::string> argv{kubectl_, "--kubeconfig=" + config.string(),
                                      "--cache-dir=" + (env_.dir / "kubectl-cache").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_process(argv, {"HOME=" + env_.dir.path().string()}, seconds(60));
    }

    KubeTestEnv env_;
    std::filesystem::path config_;
    std::string kubectl_;
};

TEST_F(KubectlCompat, GetNamespaces) {
    auto r = kubectl({"get", "namespaces"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("kube-system"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("team-a"), std::string::npos) << r.out;
}

TEST_F(KubectlCompat, GetPodsAllNamespaces) {
    auto r = kubectl({"get", "pods", "-A"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const char* name : {"coredns-1", "web-1", "api-1", "broken-1"}) {
        EXPECT_NE(r.out.find(name), std::string::npos) << name << "\n" << r.out;
    }
}

TEST_F(KubectlCompat, FollowedLogWithTimestampsAndWindow) {
    // The server's clock stands at 12:00; lines are one per minute from 10:00 (and 1 ns), so a
    // window of ten minutes keeps lines 110 to 120.
    env_.server.set_log("kube-system", "coredns-1", "coredns", fake_lines(121, {}, minutes(1)));
    // Ending the follow lets kubectl's -f stream finish, so the process exits and the test can
    // read its output.
    env_.server.end_follow("kube-system", "coredns-1", "coredns");
    auto r = kubectl({"logs", "-n", "kube-system", "coredns-1", "--timestamps", "--since=10m", "-f"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.find("line 109\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(fake_timestamp(minutes(110)) + " line 110\n"), 0u) << r.out;
    EXPECT_NE(r.out.find("line 120\n"), std::string::npos) << r.out;
    auto logs = env_.server.log_requests("coredns");
    ASSERT_FALSE(logs.empty());
    // The last log request must carry --since=10m as sinceSeconds=600 and -f as follow=true.
    EXPECT_EQ(logs.back().params.find("sinceSeconds")->second, "600");
    EXPECT_EQ(logs.back().params.find("follow")->second, "true");
}

// Who the server took the requests from `first` on for: their distinct identities.
std::set<std::string> identities(const FakeKubeServer& server, size_t first) {
    // The set removes duplicates, so any number of requests made under one identity compare equal
    // to a one-element set.
    std::set<std::string> out;
    auto all = server.requests();
    for (size_t i = first; i < all.size(); ++i) {
        out.insert(all[i].user + (all[i].impersonation.empty() ? "" : " as " + all[i].impersonation));
    }
    return out;
}

TEST_F(KubectlCompat, SameKubeconfigGivesCorvaneTheSameIdentity) {
    FakeOidcIssuer issuer(env_.pki);
    issuer.set_client("corvane", "c1ient-s3cret");
    const std::string fresh = fake_jwt("carol", in_an_hour());
    env_.server.add_token(fresh, "oidc-carol");
    issuer.grant("rt-1", fresh, "rt-2");  // the old refresh-token stays usable: both tools refresh with it
    env_.server.allow_anonymous(true);
    // Builds an oidc auth-provider block with the given id-token, the fake issuer's URL and CA,
    // and refresh-token rt-1, which the issuer exchanges for `fresh` and rt-2.
    auto oidc = [&](const std::string& id_token) {
        return "      auth-provider:\n"
               "        name: oidc\n"
               "        config:\n"
               "          client-id: corvane\n"
               "          client-secret: c1ient-s3cret\n"
               "          id-token: " + id_token + "\n"
               "          idp-certificate-authority: " + env_.pki.ca_cert.string() + "\n"
               "          idp-issuer-url: " + issuer.url() + "\n"
               "          refresh-token: rt-1\n";
    };
    std::string missing_user = env_.kubeconfig(env_.token_user());
    // 14 is the length of "      user: u\n": 6 spaces, 7 characters and the newline. The context
    // now names user "nobody", which the kubeconfig lacks.
    missing_user.replace(missing_user.find("      user: u\n"), 14, "      user: nobody\n");
    struct Case {
        const char* what;
        std::string kubeconfig;
        std::string identity;
        bool refreshes = false;
    } cases[] = {
        {"impersonation",
         env_.kubeconfig(env_.token_user() +
                         "      as: admin\n      as-uid: \"42\"\n      as-groups: [g1, \"g 2\"]\n"
                         "      as-user-extra: {example.com/Scopes: [a, b], \"Re%x y\\u00e9\": [v]}\n"),
         "alice as user=admin; uid=42; groups=g1,g 2; extra.example.com/scopes=a,b; extra.re%x y\xC3\xA9=v"},
        {"OIDC, valid id-token", env_.kubeconfig(oidc(fresh)), "oidc-carol"},
        {"OIDC, expired id-token", env_.kubeconfig(oidc(fake_jwt("carol", an_hour_ago()))), "oidc-carol", true},
    };
    // Each tool gets its own copy of the kubeconfig, so a refresh written back by kubectl cannot
    // hand corvane an already fresh token. The request count taken before each run marks where
    // that run's requests begin.
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "case-" + std::to_string(n++);
        auto theirs = env_.use_kubeconfig(c.kubeconfig, name + "-kubectl");
        size_t first = env_.server.requests().size();
        auto r = kubectl_with(theirs, {"get", "namespaces"});
        EXPECT_EQ(identities(env_.server, first), std::set<std::string>{c.identity}) << c.what << "\n" << r.err;

        auto ours = env_.use_kubeconfig(c.kubeconfig, name + "-corvane");
        first = env_.server.requests().size();
        // No path is passed here; the test relies on load_namespaces reading the kubeconfig given
        // to use_kubeconfig just before.
        auto ns = corvane::load_namespaces("test", std::nullopt, milliseconds(10000));
        EXPECT_TRUE(ns) << c.what << ": " << ns.error().message;
        EXPECT_EQ(identities(env_.server, first), std::set<std::string>{c.identity}) << c.what;

        for (const auto& file : {theirs, ours}) {
            // Only the expired-token case checks the written-back files; for the others the loop
            // stops at once.
            if (!c.refreshes) break;
            // Both wrote the new tokens back.
            auto kc = corvane::load_kubeconfig_files({file});
            ASSERT_TRUE(kc) << kc.error().message;
            const auto& provider = kc->find_user("u")->auth_provider;
            ASSERT_TRUE(provider) << file;
            EXPECT_EQ(provider->value("id-token"), fresh) << file;
            EXPECT_EQ(provider->value("refresh-token"), "rt-2") << file;
        }
    }
    // Only the expired case refreshes, once by kubectl and once by corvane; the valid id-token
    // needs no token request.
    EXPECT_EQ(issuer.token_requests(), 2u);  // one refresh by each

    // A context naming a user the kubeconfig lacks: the command-line client asks for a user name
    // on its terminal, which this test has not, and goes on anonymously; ours says which user it
    // cannot locate and sends nothing.
    auto theirs = env_.use_kubeconfig(missing_user, "missing-user-kubectl");
    size_t first = env_.server.requests().size();
    auto r = kubectl_with(theirs, {"get", "namespaces"});
    EXPECT_EQ(identities(env_.server, first), std::set<std::string>{"system:anonymous"}) << r.err;
    env_.use_kubeconfig(missing_user, "missing-user-corvane");
    first = env_.server.requests().size();
    auto ns = corvane::load_namespaces("test", std::nullopt, milliseconds(10000));
    ASSERT_FALSE(ns);
    EXPECT_EQ(ns.error().message, "cannot locate user nobody");
    // An unchanged request count shows that corvane sent nothing at all for the missing user.
    EXPECT_EQ(env_.server.requests().size(), first);
}

TEST_F(KubectlCompat, PreviousLog) {
    // fake_lines numbers three lines from 0 behind the given prefix, and kubectl -p must print
    // exactly those lines of the previous container.
    env_.server.set_previous_log("default", "job-1", "job", fake_lines(3, {}, seconds(1), "before crash "));
    auto r = kubectl({"logs", "-n", "default", "job-1", "-p"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "before crash 0\nbefore crash 1\nbefore crash 2\n");
}

}  // namespace
