/*
 * Tests the in-place editor for one named user's auth-provider config values in kubeconfig text,
 * the atomic file replacement, and the lock file that guards an update. The text tests compare
 * set_auth_provider_config's output byte for byte with the input after plain substring
 * replacements. Any change to comments, key order, line ends or the other user therefore fails
 * them. The refusal cases check that an error never repeats a secret value. The file tests work in
 * a temporary directory and check replace_file_atomically, KubeconfigLock::acquire and
 * update_auth_provider_config, including that no lock or temporary file is left behind.
 */
#include "core/sources/kubeconfig_update.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "test_support.hpp"

using namespace corvane;
using corvane::testing::read_file;
using corvane::testing::TempDir;
using corvane::testing::write_file;

namespace {

namespace fs = std::filesystem;

// Two users with the same keys, comments everywhere, an unusual order: only the values of the
// named user may change.
constexpr char kConfig[] = R"(# my clusters
apiVersion: v1
users:
  # the first one is the other user
  - name: other
    user:
      auth-provider:
        name: oidc
        config:
          id-token: other.id.token   # keep me
          refresh-token: other-refresh
  - user:
      auth-provider:
        config:
          client-id: corvane
          id-token: old.id.token   # expires hourly
          idp-issuer-url: https://issuer.test
          # rotated on every refresh
          refresh-token: old-refresh
        name: oidc
    name: me
kind: Config
)";

// Only the first occurrence is replaced. A missing `from` fails the test but still returns the
// text unchanged, so the comparison after it runs and shows the difference.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// "old.id.token" and "old-refresh" each occur once in kConfig, only under "me". The
// first-occurrence replacement is therefore exactly the wanted edit, and the trailing "# expires
// hourly", the comment line and the reversed order of name and user must all survive.
TEST(KubeconfigUpdate, ReplacesTheUsersValuesWhereTheyStandAndNothingElse) {
    std::string text = kConfig;
    auto out = set_auth_provider_config(text, "me", {{"id-token", "new.id.token"}, {"refresh-token", "new-refresh"}});
    ASSERT_TRUE(out) << out.error().message;
    std::string expected = replaced(replaced(text, "old.id.token", "new.id.token"), "old-refresh", "new-refresh");
    EXPECT_EQ(*out, expected);
}

// The editor keeps the old value's style where it can. A double-quoted value escapes the quote as
// \". A single-quoted value doubles the apostrophe, so "it's" becomes 'it''s'. A plain value whose
// replacement would read as a boolean or number ("true", "12345") gets double quotes. An empty or
// ~ value becomes plain and keeps its trailing comment. A missing key is inserted first in the
// block or flow mapping.
TEST(KubeconfigUpdate, WritesEachFormOfValueInKind) {
    struct Case {
        const char* what;
        std::string config;  // the auth-provider config of user "me", indented 8 spaces or in flow style
        std::string value;   // the new id-token
        std::string expected;
    } cases[] = {
        {"double-quoted", "        config:\n          id-token: \"a.b.c\"\n          refresh-token: r\n", "x.y\"z",
         "        config:\n          id-token: \"x.y\\\"z\"\n          refresh-token: r\n"},
        {"single-quoted", "        config:\n          id-token: 'a.b.c'\n          refresh-token: r\n", "it's",
         "        config:\n          id-token: 'it''s'\n          refresh-token: r\n"},
        {"plain, new value not plain-safe", "        config:\n          id-token: a.b.c\n          refresh-token: r\n",
         "true", "        config:\n          id-token: \"true\"\n          refresh-token: r\n"},
        {"plain, new value a number", "        config:\n          id-token: a.b.c\n", "12345",
         "        config:\n          id-token: \"12345\"\n"},
        {"empty value", "        config:\n          id-token:\n          refresh-token: r\n", "x.y.z",
         "        config:\n          id-token: x.y.z\n          refresh-token: r\n"},
        {"null", "        config:\n          id-token: ~ # none yet\n          refresh-token: r\n", "x.y.z",
         "        config:\n          id-token: x.y.z # none yet\n          refresh-token: r\n"},
        {"empty quoted", "        config:\n          id-token: \"\"\n", "x.y.z",
         "        config:\n          id-token: \"x.y.z\"\n"},
        {"key missing", "        config:\n          client-id: c\n          refresh-token: r\n", "x.y.z",
         "        config:\n          id-token: x.y.z\n          client-id: c\n          refresh-token: r\n"},
        {"flow", "        config: {client-id: c, id-token: a.b.c, refresh-token: r}\n", "x.y.z",
         "        config: {client-id: c, id-token: x.y.z, refresh-token: r}\n"},
        {"flow, key missing", "        config: {client-id: c, refresh-token: r}\n", "x.y.z",
         "        config: {id-token: x.y.z, client-id: c, refresh-token: r}\n"},
    };
    // Puts auth-provider at indent 6, so config sits at 8 and its keys at 10, as every case text
    // assumes.
    const std::string head = "users:\n  - name: me\n    user:\n      auth-provider:\n        name: oidc\n";
    for (const auto& c : cases) {
        auto out = set_auth_provider_config(head + c.config, "me", {{"id-token", c.value}});
        ASSERT_TRUE(out) << c.what << ": " << out.error().message;
        EXPECT_EQ(*out, head + c.expected) << c.what;
    }
}

// The text begins with a UTF-8 byte order mark, uses CRLF and carries a non-ASCII comment on the
// name line. refresh-token is missing, so it is inserted before client-id, config's first key,
// with the same 8-space indent and a \r\n ending.
TEST(KubeconfigUpdate, KeepsLineEndsAndByteOrderMark) {
    std::string text =
        "\xEF\xBB\xBFusers:\r\n- name: me # \xC3\xA9t\xC3\xA9\r\n  user:\r\n    auth-provider:\r\n"
        "      name: oidc\r\n      config:\r\n        client-id: c\r\n        id-token: old.id.token\r\n";
    auto out = set_auth_provider_config(text, "me", {{"id-token", "new.id.token"}, {"refresh-token", "r2"}});
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(*out, replaced(replaced(text, "old.id.token", "new.id.token"), "        client-id",
                             "        refresh-token: r2\r\n        client-id"));
}

// Block scalars, plain values spread over two lines, aliases and broken YAML are refused rather
// than rewritten. Every secret-like value contains "s3cret", so searching the message for it
// checks that no error echoes a token.
TEST(KubeconfigUpdate, RefusesWhatItCannotChangeSafelyWithoutQuotingValues) {
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"no such user", kConfig},
        {"no auth-provider", "users:\n  - name: me\n    user:\n      token: s3cret-token\n"},
        {"block scalar",
         "users:\n  - name: me\n    user:\n      auth-provider:\n        config:\n          id-token: |\n"
         "            s3cret.id.token\n"},
        {"plain value over two lines",
         "users:\n  - name: me\n    user:\n      auth-provider:\n        config:\n          id-token: s3cret.id\n"
         "            .token\n"},
        {"alias",
         "x: &t s3cret.id.token\nusers:\n  - name: me\n    user:\n      auth-provider:\n        config:\n"
         "          id-token: *t\n"},
        {"not YAML", "users: [ {name: me\n"},
    };
    for (const auto& c : cases) {
        // Only this case asks for a user kConfig lacks; kConfig itself does hold "me".
        std::string user = std::string(c.what) == "no such user" ? "nobody" : "me";
        auto out = set_auth_provider_config(c.text, user, {{"id-token", "new-s3cret"}});
        // The streamed *out is evaluated only when the assertion fails, that is, when out
        // unexpectedly holds a value.
        ASSERT_FALSE(out) << c.what << ": " << *out;
        EXPECT_EQ(out.error().message.find("s3cret"), std::string::npos) << c.what << ": " << out.error().message;
    }
}

// dir/config is a relative symlink to real/config with mode 0640. The write must go to the target
// and leave the link a link. It must keep owner read-write and group read, leave a single entry in
// real, and fail for a path that does not exist instead of creating it.
TEST(KubeconfigUpdate, ReplacingAFileKeepsItsModeAndFollowsALink) {
    TempDir dir;
    fs::create_directories(dir / "real");
    write_file(dir / "real/config", "old");
    ::chmod((dir / "real/config").c_str(), 0640);
    fs::create_symlink("real/config", dir / "config");

    auto ok = replace_file_atomically(dir / "config", "new content");
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_TRUE(fs::is_symlink(dir / "config"));
    EXPECT_EQ(read_file(dir / "real/config"), "new content");
    EXPECT_EQ(fs::status(dir / "real/config").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 1);

    EXPECT_FALSE(replace_file_atomically(dir / "missing", "x"));
}

// config.lock exists beside config for as long as the first lock lives. A second acquire gives up
// after 100 ms with a message naming the lock file. Leaving the scope releases the lock and
// removes the file. update_auth_provider_config then locks, edits and unlocks by itself.
TEST(KubeconfigUpdate, WaitsForAndHonoursTheLockFile) {
    TempDir dir;
    write_file(dir / "config", kConfig);
    {
        auto held = KubeconfigLock::acquire(dir / "config");
        ASSERT_TRUE(held) << held.error().message;
        EXPECT_TRUE(fs::exists(dir / "config.lock"));
        auto second = KubeconfigLock::acquire(dir / "config", std::chrono::milliseconds(100));
        ASSERT_FALSE(second);
        EXPECT_NE(second.error().message.find("config.lock"), std::string::npos) << second.error().message;
    }
    EXPECT_FALSE(fs::exists(dir / "config.lock"));

    auto ok = update_auth_provider_config(dir / "config", "me", {{"id-token", "new.id.token"}});
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(read_file(dir / "config"), replaced(kConfig, "old.id.token", "new.id.token"));
    EXPECT_FALSE(fs::exists(dir / "config.lock"));
}

// A document whose aliases stand for millions of nodes is not walked to be compared.
TEST(KubeconfigUpdate, RefusesADocumentOfExcessiveAliasing) {
    // bomb0 is ten scalars and each later level is ten aliases to the one before, so bomb9 stands
    // for 10^10 scalars. That is what a node-by-node comparison would have to walk, and the editor
    // must refuse it with "excessive aliasing".
    std::string text = std::string(kConfig) + "bomb0: &b0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int level = 1; level <= 9; ++level) {
        text += "bomb" + std::to_string(level) + ": &b" + std::to_string(level) + " [";
        for (int i = 0; i < 10; ++i) text += (i ? ", *b" : "*b") + std::to_string(level - 1);
        text += "]\n";
    }
    auto out = set_auth_provider_config(text, "me", {{"id-token", "new.id.token"}});
    ASSERT_FALSE(out);
    EXPECT_NE(out.error().message.find("excessive aliasing"), std::string::npos) << out.error().message;
}

}  // namespace
