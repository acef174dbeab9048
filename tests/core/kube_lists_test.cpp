#include <gtest/gtest.h>

#include <cstdlib>

#include "core/sources/kube_lists.hpp"
#include "kube_test_env.hpp"
#include "core/text/rfc3339.hpp"

using namespace corvane;
using namespace corvane::testing;

namespace {

class KubeListsTest : public ::testing::Test {
protected:
    KubeListsTest() : saved_(std::getenv("KUBECONFIG")) {}
    ~KubeListsTest() override { ::setenv("KUBECONFIG", saved_.c_str(), 1); }

    std::vector<std::string> names(const std::vector<PodData>& pods) {
        std::vector<std::string> out;
        for (const auto& p : pods) out.push_back(p.namespace_ + "/" + p.name);
        return out;
    }

    std::string saved_;
    KubeTestEnv env_;
};

TEST_F(KubeListsTest, NamespacesInAnswerOrderAfterAll) {
    env_.use_kubeconfig(env_.kubeconfig(env_.token_user()));
    auto ns = load_namespaces("test", std::nullopt);
    ASSERT_TRUE(ns) << ns.error().message;
    std::vector<NamespaceData> expected{{"All", "", false, true},
                                        {"kube-system", "kube-system", false, false},
                                        {"default", "default", false, false},
                                        {"team-a", "team-a", false, false}};
    EXPECT_EQ(*ns, expected);
}

// A user who may not list namespaces is offered the one namespace the command-line client would
// use: the context's own, else "default"; the entry carries the refusal.
TEST_F(KubeListsTest, ForbiddenNamespaceListFallsBackToTheNamespaceOfTheContext) {
    env_.server.add_token("restricted-tok", "carol");
    env_.server.restrict_user("carol");
    const std::string why =
        "403 Forbidden: namespaces is forbidden: User \"carol\" cannot list resource \"namespaces\" in API group "
        "\"\" at the cluster scope";
    struct Case {
        const char* context_namespace;
        const char* offered;
        bool named;
    };
    for (const Case& c : {Case{"team-a", "team-a", true}, Case{"", "default", false}}) {
        SCOPED_TRACE(c.offered);
        env_.use_kubeconfig(env_.kubeconfig("      token: restricted-tok\n", "", c.context_namespace));
        auto ns = load_namespaces("test", std::nullopt);
        ASSERT_TRUE(ns) << ns.error().message;
        const NamespaceData offered{c.offered, c.offered, false, false, NamespaceListRefusal{why, c.named}};
        EXPECT_EQ(*ns, std::vector<NamespaceData>{offered});
    }
}

TEST_F(KubeListsTest, PodsPerEntryInOrderWithDuplicates) {
    env_.use_kubeconfig(env_.kubeconfig(env_.token_user()));
    auto pods = load_pods({{"team-a", "team-a", true, false}, {"All", "", true, true}}, "test", std::nullopt);
    ASSERT_TRUE(pods) << pods.error().message;
    EXPECT_EQ(names(*pods),
              (std::vector<std::string>{"team-a/api-1", "team-a/broken-1", "team-a/mystery-1", "kube-system/coredns-1",
                                        "default/web-1", "default/job-1", "team-a/api-1", "team-a/broken-1",
                                        "team-a/mystery-1"}));
    const PodData& web = (*pods)[4];
    EXPECT_EQ(web.containers, (std::vector<std::string>{"init-db", "app", "sidecar"}));
    EXPECT_EQ(web.created_at, rfc3339::parse("2024-04-30T09:15:00Z"));
    EXPECT_EQ(web.state, PodState::Running);
    EXPECT_FALSE(web.selected);
    EXPECT_EQ((*pods)[0].state, PodState::Pending);
    EXPECT_FALSE((*pods)[0].created_at);
    EXPECT_EQ((*pods)[1].state, PodState::Terminated);
    EXPECT_EQ((*pods)[2].state, PodState::Undefined);  // no status
    EXPECT_EQ((*pods)[5].state, PodState::Succeeded);

    auto none = load_pods({}, "test", std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST_F(KubeListsTest, AFailingEntryEndsThePodList) {
    env_.server.add_token("restricted-tok", "carol");
    env_.server.restrict_user("carol");
    env_.use_kubeconfig(env_.kubeconfig("      token: restricted-tok\n"));
    auto before = env_.server.requests().size();
    auto pods = load_pods({{"team-a", "team-a", true, false}, {"All", "", true, true}, {"default", "default", true, false}},
                          "test", std::nullopt);
    ASSERT_FALSE(pods);
    EXPECT_NE(pods.error().message.find("403"), std::string::npos);
    auto reqs = env_.server.requests();
    ASSERT_EQ(reqs.size() - before, 2u);  // the third entry is not asked for
    EXPECT_EQ(reqs.back().path, "/api/v1/pods");
}

TEST(PodState, FromPhaseExactly) {
    const std::pair<std::optional<std::string>, PodState> cases[] = {
        {"Pending", PodState::Pending},     {"Running", PodState::Running},       {"Succeeded", PodState::Succeeded},
        {"Failed", PodState::Terminated},   {"Unknown", PodState::Undefined},     {"running", PodState::Undefined},
        {"", PodState::Undefined},          {std::nullopt, PodState::Undefined},
    };
    for (const auto& [phase, state] : cases) EXPECT_EQ(pod_state_from_phase(phase), state) << phase.value_or("<none>");
}

TEST(PodData, FromJsonToleratesOddObjects) {
    auto pod = pod_from_json(Json::parse(R"({"metadata":{"generateName":"gen-","namespace":"n",
        "creationTimestamp":"not a time"},"spec":{"containers":[{"name":"a"},{"noname":1},"x"]},"status":{"phase":7}})"));
    EXPECT_EQ(pod.name, "gen-");
    EXPECT_EQ(pod.namespace_, "n");
    EXPECT_FALSE(pod.created_at);
    EXPECT_EQ(pod.containers, std::vector<std::string>{"a"});
    EXPECT_EQ(pod.state, PodState::Undefined);
    EXPECT_EQ(pod_from_json(Json::array()).name, "");

    EXPECT_EQ(to_debug_text(pod),
              "PodData { created_at: None, name: \"gen-\", namespace: \"n\", selected: false, containers: [\"a\"], "
              "state: Undefined }");
}

}  // namespace
