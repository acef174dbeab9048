// The fake API server must speak the real API: the real command-line client talks to it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "kube_test_env.hpp"
#include "run_process.hpp"

using namespace corvane::testing;
using namespace std::chrono;

namespace {

// The first kubectl on PATH; empty when there is none.
std::string find_kubectl() {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (dir.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(dir) / "kubectl";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

class KubectlCompat : public ::testing::Test {
protected:
    void SetUp() override {
        kubectl_ = find_kubectl();
        if (kubectl_.empty()) GTEST_SKIP() << "kubectl is not installed";
        config_ = env_.use_kubeconfig(env_.kubeconfig(env_.token_user()));
    }

    ProcessResult kubectl(std::vector<std::string> args) {
        std::vector<std::string> argv{kubectl_, "--kubeconfig=" + config_.string(),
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
    env_.server.end_follow("kube-system", "coredns-1", "coredns");
    auto r = kubectl({"logs", "-n", "kube-system", "coredns-1", "--timestamps", "--since=10m", "-f"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.find("line 109\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(fake_timestamp(minutes(110)) + " line 110\n"), 0u) << r.out;
    EXPECT_NE(r.out.find("line 120\n"), std::string::npos) << r.out;
    auto logs = env_.server.log_requests("coredns");
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.back().params.find("sinceSeconds")->second, "600");
    EXPECT_EQ(logs.back().params.find("follow")->second, "true");
}

TEST_F(KubectlCompat, PreviousLog) {
    env_.server.set_previous_log("default", "job-1", "job", fake_lines(3, {}, seconds(1), "before crash "));
    auto r = kubectl({"logs", "-n", "default", "job-1", "-p"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "before crash 0\nbefore crash 1\nbefore crash 2\n");
}

}  // namespace
