// Mutated kubeconfig texts for the in-place editor of auth-provider values, and random texts for
// the JWT reader, for a bounded number of rounds and time. Meant to run under AddressSanitizer +
// UBSan: the editor computes offsets into the text from the parser's marks and scans scalars by
// hand. A kubeconfig it changes must read back with the new values.
// CORVANE_FUZZ_SEED, CORVANE_FUZZ_ROUNDS and CORVANE_FUZZ_SECONDS override the fixed seed and the
// bounds, for longer runs by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>

#include "core/sources/kubeconfig.hpp"
#include "core/sources/kubeconfig_update.hpp"
#include "core/sources/oidc_auth.hpp"

using namespace corvane;

namespace {

uint64_t env_or(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

const std::vector<std::string> kSeeds = {
    "users:\n  - name: me\n    user:\n      auth-provider:\n        name: oidc\n        config:\n"
    "          client-id: c # the app\n          id-token: a.b.c\n          refresh-token: \"r1\"\n",
    "users: [{name: me, user: {auth-provider: {name: oidc, config: {id-token: 'a.b', refresh-token: r}}}}]\n",
    "\xEF\xBB\xBFusers:\r\n- name: other\r\n  user: {}\r\n- name: me\r\n  user:\r\n    auth-provider:\r\n"
    "      config:\r\n        refresh-token: ~\r\n        idp-issuer-url: https://i\r\n      name: oidc\r\n",
    "users:\n- name: me\n  user:\n    as: admin\n    as-user-extra: {k: [v]}\n    auth-provider:\n"
    "      config:\n        id-token:\n        refresh-token: r\n",
};

// Characters that change what YAML means.
constexpr char kSyntax[] = "\"'#:{}[],|>&*!%@`-? \n\r\t\\~";

std::string mutate(std::string s, std::mt19937_64& rng) {
    auto pick = [&](size_t n) { return n == 0 ? 0 : size_t(rng() % n); };
    const int steps = 1 + int(rng() % 3);
    for (int i = 0; i < steps; ++i) {
        switch (rng() % 5) {
            case 0:
                if (!s.empty()) s[pick(s.size())] = kSyntax[pick(sizeof kSyntax - 1)];
                break;
            case 1:
                s.insert(s.begin() + std::ptrdiff_t(pick(s.size() + 1)), kSyntax[pick(sizeof kSyntax - 1)]);
                break;
            case 2:
                if (!s.empty()) {
                    size_t at = pick(s.size());
                    s.erase(at, 1 + pick(std::min<size_t>(6, s.size() - at)));
                }
                break;
            case 3:
                if (!s.empty()) s[pick(s.size())] = char(rng());
                break;
            case 4:
                s.resize(pick(s.size() + 1));
                break;
        }
    }
    return s;
}

}  // namespace

TEST(KubeconfigUpdateFuzz, MutatedConfigsNeverCrashAndAcceptedEditsReadBack) {
    const uint64_t seed = env_or("CORVANE_FUZZ_SEED", 20261214);
    const uint64_t rounds = env_or("CORVANE_FUZZ_ROUNDS", 200000);
    const auto budget = std::chrono::seconds(env_or("CORVANE_FUZZ_SECONDS", 4));
    SCOPED_TRACE("CORVANE_FUZZ_SEED=" + std::to_string(seed));

    const KubeconfigValues values{{"id-token", "n.e.w"}, {"refresh-token", "it's \"new\""}};
    for (const auto& s : kSeeds) ASSERT_TRUE(set_auth_provider_config(s, "me", values)) << s;

    std::mt19937_64 rng(seed);
    size_t edited = 0;
    uint64_t round = 0;
    const auto start = std::chrono::steady_clock::now();
    for (; round < rounds; ++round) {
        if ((round & 63) == 0 && std::chrono::steady_clock::now() - start > budget) break;
        const std::string in = mutate(kSeeds[rng() % kSeeds.size()], rng);
        const bool readable = parse_kubeconfig(in, "/base").has_value();
        auto out = set_auth_provider_config(in, "me", values);
        if (out && readable) {
            ++edited;
            auto kc = parse_kubeconfig(*out, "/base");
            ASSERT_TRUE(kc) << in << "\n--\n" << *out;
            const KubeUser* me = kc->find_user("me");
            ASSERT_TRUE(me && me->auth_provider) << in << "\n--\n" << *out;
            EXPECT_EQ(me->auth_provider->value("id-token"), "n.e.w") << in << "\n--\n" << *out;
            EXPECT_EQ(me->auth_provider->value("refresh-token"), "it's \"new\"") << in << "\n--\n" << *out;
        }
        std::string token(rng() % 48, '\0');
        for (auto& c : token) c = rng() % 4 ? "ab.-_=+/eyJ9"[rng() % 12] : char(rng());
        (void)jwt_expiry(token);
    }
    std::printf("fuzz: %llu rounds, %zu edited\n", static_cast<unsigned long long>(round), edited);
}
