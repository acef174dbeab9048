/*
 * Tests the kubeconfig loader: merging a KUBECONFIG list of files, resolving relative paths
 * against the file that names them, decoding data fields, rejecting malformed values without
 * echoing them, refusing heavy alias expansion, and falling back to the file under HOME. Some
 * tests parse text directly with parse_kubeconfig and a base directory. Others write files into a
 * TempDir, point KUBECONFIG at them through KubeconfigEnv, and then call load_kubeconfig,
 * load_kubeconfig_files or get_cluster_context_list. KubeconfigEnv must be created before the
 * first set() so that it saves the value in force when the test began.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/sources/kube_lists.hpp"
#include "core/sources/kubeconfig.hpp"
#include "test_support.hpp"

using namespace corvane;
using corvane::testing::TempDir;
using corvane::testing::write_file;

namespace {

// Restores KUBECONFIG to the test process's private value.
struct KubeconfigEnv {
    // The value is read when the object is built. The ternary is needed because getenv returns
    // null when the variable is unset, and a std::string cannot be built from null.
    std::string saved = std::getenv("KUBECONFIG") ? std::getenv("KUBECONFIG") : "";
    // Runs at scope exit, including when an ASSERT returns early from the test body, so later
    // tests start from the saved value.
    ~KubeconfigEnv() { ::setenv("KUBECONFIG", saved.c_str(), 1); }
    void set(const std::string& v) { ::setenv("KUBECONFIG", v.c_str(), 1); }
};

// The cluster and user are both named "shared". It has relative CA and token paths, an absolute
// client key, and two contexts named "dup" that point at different clusters, to show the first
// entry wins inside one file.
constexpr char kFirst[] = R"(
current-context: one
clusters:
  - name: shared
    cluster:
      server: https://first.example
      certificate-authority: certs/ca.crt
users:
  - name: shared
    user:
      tokenFile: tokens/t
      client-key: /abs/key.pem
contexts:
  - name: one
    context: {cluster: shared, user: shared, namespace: team-a}
  - name: dup
    context: {cluster: shared, user: shared}
  - name: dup
    context: {cluster: other, user: shared}
)";

// Redefines cluster "shared" and context "one" to show the earlier file wins. "../ca2.crt" and
// "./bin/plugin" check resolution against b/sub, and a slash-free command checks that a bare name
// is left alone.
constexpr char kSecond[] = R"(
current-context: two
clusters:
  - name: shared
    cluster:
      server: https://second.example
  - name: other
    cluster:
      server: https://other.example
      certificate-authority: ../ca2.crt
users:
  - name: exec-user
    user:
      exec:
        apiVersion: client.authentication.k8s.io/v1
        command: ./bin/plugin
        args: [a, b]
        env: [{name: K, value: V}]
        interactiveMode: Never
  - name: path-user
    user:
      exec: {apiVersion: client.authentication.k8s.io/v1beta1, command: plugin-in-path}
contexts:
  - name: two
    context: {cluster: other, user: exec-user}
  - name: one
    context: {cluster: other, user: exec-user}
)";

TEST(Kubeconfig, MergesFilesFirstWinsAndKeepsOrder) {
    TempDir dir;
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b/sub");
    write_file(dir / "a/config", kFirst);
    write_file(dir / "b/sub/config", kSecond);
    KubeconfigEnv env;
    // A missing file in the list is skipped, as the command-line client does.
    env.set((dir / "a/config").string() + ":" + (dir / "missing").string() + "::" + (dir / "b/sub/config").string());

    auto kc = load_kubeconfig();
    ASSERT_TRUE(kc) << kc.error().message;
    EXPECT_EQ(kc->current_context, "one");
    // Two clusters: "shared" from file a, with file b's copy dropped, and "other" from file b.
    ASSERT_EQ(kc->clusters.size(), 2u);
    EXPECT_EQ(kc->find_cluster("shared")->server, "https://first.example");
    // Paths are relative to the file that names them.
    EXPECT_EQ(kc->find_cluster("shared")->certificate_authority, (dir / "a/certs/ca.crt").string());
    // The path b/sub/../ca2.crt is expected as b/ca2.crt, so the ".." step is folded away.
    EXPECT_EQ(kc->find_cluster("other")->certificate_authority, (dir / "b/ca2.crt").string());
    EXPECT_EQ(kc->find_user("shared")->token_file, (dir / "a/tokens/t").string());
    EXPECT_EQ(kc->find_user("shared")->client_key, "/abs/key.pem");
    // The file that holds each user: tokens refreshed for it are written back there.
    EXPECT_EQ(kc->find_user("shared")->file, dir / "a/config");
    EXPECT_EQ(kc->find_user("exec-user")->file, dir / "b/sub/config");
    const auto& exec = *kc->find_user("exec-user")->exec;
    // "./bin/plugin" in b/sub/config becomes dir/b/sub/bin/plugin, with the "./" removed.
    EXPECT_EQ(exec.command, (dir / "b/sub/bin/plugin").string());
    EXPECT_EQ(exec.args, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(exec.env.size(), 1u);
    EXPECT_EQ(exec.env[0].name + "=" + exec.env[0].value, "K=V");
    EXPECT_EQ(exec.interactive_mode, "Never");
    // A command with no path separator is kept exactly as written.
    EXPECT_EQ(kc->find_user("path-user")->exec->command, "plugin-in-path");
    EXPECT_EQ(kc->find_context("one")->namespace_, "team-a");
    EXPECT_EQ(kc->find_context("dup")->cluster, "shared");  // the first entry of a name

    // Reads the same KUBECONFIG list set above, independently of kc.
    auto names = get_cluster_context_list();
    ASSERT_TRUE(names);
    // File order; duplicates inside a file stay, the later file's "one" is dropped.
    EXPECT_EQ(*names, (std::vector<std::string>{"one", "dup", "dup", "two"}));
}

TEST(Kubeconfig, DataFieldsAreDecodedAndBadOnesNotQuoted) {
    // The double-quoted value spans two lines, so YAML folding leaves a space inside it. Decoding
    // must skip that space to yield the expected text.
    auto kc = parse_kubeconfig(R"(
clusters:
  - name: c
    cluster:
      server: https://x
      certificate-authority-data: "aGVs
        bG8="
      insecure-skip-tls-verify: false
      tls-server-name: kube.test
      proxy-url: http://proxy:3128
)",
                               "/base");
    ASSERT_TRUE(kc) << kc.error().message;
    EXPECT_EQ(kc->clusters[0].certificate_authority_data, "hello");
    EXPECT_EQ(kc->clusters[0].tls_server_name, "kube.test");
    EXPECT_EQ(kc->clusters[0].proxy_url, "http://proxy:3128");

    // The value is not valid base64, so parsing fails. The message must name the field but must
    // not contain the value.
    auto bad = parse_kubeconfig("users:\n  - name: u\n    user:\n      client-key-data: S3CR3T-not-base64!\n", "/");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message.find("client-key-data"), std::string::npos);
    EXPECT_EQ(bad.error().message.find("S3CR3T"), std::string::npos);
}

TEST(Kubeconfig, AuthProviderAndImpersonationFields) {
    auto kc = parse_kubeconfig(R"(
users:
  - name: u
    user:
      auth-provider:
        name: oidc
        config: {idp-issuer-url: https://issuer, id-token: a.b.c, extra-scopes: ~, client-id: 123}
      as: admin
      as-uid: "7"
      as-groups: [g1, g2]
      as-user-extra: {team: [a, b], none: ~}
)",
                               "/base");
    ASSERT_TRUE(kc) << kc.error().message;
    const KubeUser& u = kc->users[0];
    ASSERT_TRUE(u.auth_provider);
    EXPECT_EQ(u.auth_provider->name, "oidc");
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Config pairs keep document order. The null extra-scopes becomes an empty string, and the
    // number 123 is kept as the text "123".
    EXPECT_EQ(u.auth_provider->config, (Pairs{{"idp-issuer-url", "https://issuer"},
                                              {"id-token", "a.b.c"},
                                              {"extra-scopes", ""},
                                              {"client-id", "123"}}));
    EXPECT_EQ(u.as + "/" + u.as_uid, "admin/7");
    EXPECT_EQ(u.as_groups, (std::vector<std::string>{"g1", "g2"}));
    using Extra = std::vector<std::pair<std::string, std::vector<std::string>>>;
    // A null extra value becomes an empty list rather than an error.
    EXPECT_EQ(u.as_user_extra, (Extra{{"team", {"a", "b"}}, {"none", {}}}));

    const std::string head = "users:\n  - name: u\n    user:\n";
    // Each snippet puts the wrong YAML shape where a mapping, string or list is expected. Every
    // case must fail without quoting the offending value.
    for (const char* bad : {"      auth-provider: s3cret\n",
                            "      auth-provider: {name: oidc, config: [s3cret]}\n",
                            "      auth-provider: {name: oidc, config: {id-token: [s3cret]}}\n",
                            "      as-groups: s3cret\n",
                            "      as-user-extra: {k: s3cret}\n",
                            "      as-user-extra: [s3cret]\n"}) {
        auto r = parse_kubeconfig(head + bad, "/base");
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().message.find("s3cret"), std::string::npos) << r.error().message;
    }
}

TEST(Kubeconfig, ContextListErrorsAndEmptyList) {
    TempDir dir;
    KubeconfigEnv env;

    // A single named file that does not exist is an error here, while in the merged list above a
    // missing entry was skipped.
    env.set((dir / "absent").string());
    auto none = get_cluster_context_list();
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().message.starts_with("Error: ")) << none.error().message;

    // An unterminated flow sequence, so the YAML itself fails to parse.
    write_file(dir / "broken", "clusters: [ {name: a\n");
    env.set((dir / "broken").string());
    auto broken = get_cluster_context_list();
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().message.starts_with("Error: ")) << broken.error().message;

    // contexts is a scalar instead of a list. Only the failure is checked, not the message.
    write_file(dir / "wrong-type", "contexts: 5\n");
    env.set((dir / "wrong-type").string());
    EXPECT_FALSE(get_cluster_context_list());

    // An empty contexts list is a success with no names, which is distinct from the error cases
    // above.
    write_file(dir / "empty", "apiVersion: v1\nkind: Config\ncontexts: []\n");
    env.set((dir / "empty").string());
    auto empty = get_cluster_context_list();
    ASSERT_TRUE(empty) << empty.error().message;
    EXPECT_TRUE(empty->empty());
}

// Nine levels of ten aliases: under 1 KB that stands for a billion nodes.
std::string nested_aliases() {
    // Level 0 holds ten scalars, and each later level holds ten aliases of the one before. Each
    // level therefore multiplies the expanded count by ten, far past the 1000000-node limit.
    std::string text = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int level = 1; level <= 9; ++level) {
        const std::string prev = "*l" + std::to_string(level - 1);
        text += "l" + std::to_string(level) + ": &l" + std::to_string(level) + " [";
        for (int i = 0; i < 10; ++i) text += (i ? ", " : "") + prev;
        text += "]\n";
    }
    return text + "contexts: []\n";
}

// One user entry of 10,000 keys, and 200 users that are aliases of it.
std::string wide_aliases() {
    std::string text = "users:\n  - name: base\n    user: &big\n";
    // The anchored user holds 10,000 keys.
    for (int i = 0; i < 10000; ++i) text += "      k" + std::to_string(i) + ": v\n";
    // 200 aliases of it expand to 200 × 10,000 = 2,000,000 keys, which passes the limit with only
    // one level of aliasing.
    for (int i = 0; i < 200; ++i) text += "  - name: u" + std::to_string(i) + "\n    user: *big\n";
    return text + "contexts: []\n";
}

TEST(Kubeconfig, AliasesThatStandForMillionsOfNodesAreRefusedWithTheReason) {
    TempDir dir;
    KubeconfigEnv env;
    const std::string reason =
        "its aliases expand to more than 1000000 nodes (the document contains excessive aliasing)";
    // Both the deep and the wide shapes must be refused with the same reason.
    for (const auto& [what, text] : {std::pair{"nested", nested_aliases()}, std::pair{"wide", wide_aliases()}}) {
        const auto file = dir / what;
        write_file(file, text);
        KubeconfigFailure failure;
        // The failure out-parameter records which file was refused and why.
        auto loaded = load_kubeconfig_files({file}, &failure);
        ASSERT_FALSE(loaded) << what;
        EXPECT_EQ(failure.file, file) << what;
        EXPECT_EQ(failure.reason, reason) << what;
        env.set(file.string());
        auto contexts = get_cluster_context_list();
        ASSERT_FALSE(contexts) << what;
        // The context list prefixes the reason with "Error: " and the file path, joined by ": ".
        EXPECT_EQ(contexts.error().message, "Error: " + file.string() + ": " + reason) << what;
    }
}

// Anchors as people use them, a block shared by several entries, keep working.
TEST(Kubeconfig, AFewAliasesAreReadAsCopies) {
    // Two small aliases expand to far fewer nodes than the limit, so they load as ordinary copies.
    auto cfg = parse_kubeconfig(R"(
users:
  - name: a
    user:
      exec: &login
        apiVersion: client.authentication.k8s.io/v1
        command: login-helper
        args: [--cluster, prod]
        interactiveMode: Never
  - name: b
    user: {exec: *login}
contexts:
  - name: one
    context: &ctx {cluster: c, user: a}
  - name: two
    context: *ctx
)", "/base");
    ASSERT_TRUE(cfg) << cfg.error().message;
    ASSERT_EQ(cfg->users.size(), 2u);
    ASSERT_TRUE(cfg->users[1].exec);
    EXPECT_EQ(cfg->users[1].exec->command, "login-helper");
    EXPECT_EQ(cfg->users[1].exec->args, (std::vector<std::string>{"--cluster", "prod"}));
    ASSERT_EQ(cfg->contexts.size(), 2u);
    // Context "two" is a copy of the anchored context, so its user is "a".
    EXPECT_EQ(cfg->contexts[1].user, "a");
}

TEST(Kubeconfig, DefaultFileUnderHomeWhenKubeconfigUnset) {
    KubeconfigEnv env;
    ::unsetenv("KUBECONFIG");
    // This writes into the real HOME directory, and the test relies on HOME being set.
    std::string home = std::getenv("HOME");
    std::filesystem::create_directories(std::filesystem::path(home) / ".kube");
    write_file(std::filesystem::path(home) / ".kube/config", "contexts:\n  - name: from-home\n    context: {}\n");
    auto names = get_cluster_context_list();
    // The directory is removed before the assertions, so a failing ASSERT cannot leave the file
    // behind for later runs.
    std::filesystem::remove_all(std::filesystem::path(home) / ".kube");
    ASSERT_TRUE(names) << names.error().message;
    EXPECT_EQ(*names, std::vector<std::string>{"from-home"});
}

}  // namespace
