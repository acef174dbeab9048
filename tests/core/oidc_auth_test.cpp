#include "core/sources/oidc_auth.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include "core/text/base64.hpp"
#include "fake_oidc_issuer.hpp"
#include "core/sources/kube_client.hpp"
#include "core/sources/kube_lists.hpp"
#include "kube_test_env.hpp"
#include "log_capture.hpp"

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono;

namespace {

namespace fs = std::filesystem;

constexpr char kSecret[] = "c1ient-s3cret";
constexpr char kOidcUser[] = "oidc-carol";

TEST(JwtExpiry, ReadsTheExpClaim) {
    auto claims = [](const std::string& json) {
        std::string b = base64::encode(std::string_view(json));
        while (b.ends_with('=')) b.pop_back();
        for (char& c : b) c = c == '+' ? '-' : c == '/' ? '_' : c;
        return "eyJhbGciOiJub25lIn0." + b + ".sig";
    };
    const auto at = [](int64_t s) { return system_clock::time_point(seconds(s)); };
    struct Case {
        std::string token;
        std::optional<system_clock::time_point> expected;  // nullopt with `ok`: no exp
        bool ok;
    } cases[] = {
        {claims(R"({"exp":1700000000,"sub":"a"})"), at(1700000000), true},
        {claims(R"({"exp":1700000000.9})"), at(1700000000), true},
        {claims(R"({"exp":"1700000000"})"), at(1700000000), true},
        {claims(R"({"sub":"no exp"})"), std::nullopt, true},
        {claims(R"({"exp":1e300})"), at(9000000000), true},  // held within what the clock can take
        {claims(R"({"exp":true})"), std::nullopt, false},
        {claims(R"([1,2])"), std::nullopt, false},
        {"only.two", std::nullopt, false},
        {"a.b.c.d", std::nullopt, false},
        {"eyJhbGciOiJub25lIn0.!!!.sig", std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto r = jwt_expiry(c.token);
        ASSERT_EQ(bool(r), c.ok) << c.token;
        if (r) {
            EXPECT_EQ(*r, c.expected) << c.token;
        } else {
            EXPECT_EQ(r.error().message.find(c.token), std::string::npos);
        }
    }
}

class OidcTest : public ::testing::Test {
protected:
    OidcTest() : issuer_(env_.pki) {
        issuer_.set_client("corvane", kSecret);
        env_.server.add_token(fresh_, kOidcUser);
    }
    ~OidcTest() override { ::setenv("KUBECONFIG", saved_kubeconfig_.c_str(), 1); }

    // A hand-written kubeconfig: comments, another user before ours, a flow-style context.
    std::string kubeconfig(const std::string& id_token, const std::string& refresh_token,
                           bool trust_issuer = true) const {
        std::string config = "          client-id: corvane\n"
                             "          client-secret: '" + std::string(kSecret) + "'\n";
        if (!id_token.empty()) config += "          id-token: " + id_token + "   # from the login\n";
        if (trust_issuer) config += "          idp-certificate-authority: " + env_.pki.ca_cert.string() + "\n";
        config += "          idp-issuer-url: " + issuer_.url() + "\n";
        if (!refresh_token.empty()) config += "          refresh-token: \"" + refresh_token + "\"\n";
        return fmt::format(
            "# clusters of the team\n"
            "apiVersion: v1\n"
            "kind: Config\n"
            "clusters:\n"
            "  - name: fake\n"
            "    cluster:\n"
            "      server: {}\n"
            "      certificate-authority: {}\n"
            "users:\n"
            "  - name: someone-else   # keep\n"
            "    user:\n"
            "      token: other-token\n"
            "  - name: u\n"
            "    user:\n"
            "      auth-provider:\n"
            "        name: oidc\n"
            "        config:\n"
            "{}"
            "contexts:\n"
            "  - name: test\n"
            "    context: {{cluster: fake, user: u}}\n"
            "current-context: test\n",
            env_.server.url(), env_.pki.ca_cert.string(), config);
    }

    fs::path use(const std::string& text) {
        auto p = env_.use_kubeconfig(text);
        ::chmod(p.c_str(), 0640);
        return p;
    }

    Result<std::vector<NamespaceData>> list() {
        auto client = get_kube_client("test", std::nullopt, Millis(10000));
        if (!client) return fail(client.error());
        return list_namespaces(**client);
    }

    std::string saved_kubeconfig_ = std::getenv("KUBECONFIG");
    KubeTestEnv env_;
    FakeOidcIssuer issuer_;
    std::string expired_ = fake_jwt("carol", an_hour_ago());
    std::string fresh_ = fake_jwt("carol", in_an_hour());
};

TEST_F(OidcTest, ValidIdTokenIsSentAndTheIssuerIsNotAsked) {
    std::string text = kubeconfig(fresh_, "rt-1");
    auto path = use(text);
    auto ns = list();
    ASSERT_TRUE(ns) << ns.error().message;
    EXPECT_EQ(env_.server.requests().back().user, kOidcUser);
    EXPECT_TRUE(issuer_.requests().empty());
    EXPECT_EQ(read_file(path), text);
}

TEST_F(OidcTest, ExpiredIdTokenIsRefreshedOnceAndWrittenBackIntoTheFile) {
    issuer_.grant("rt-1", fresh_, "rt-2");
    std::string text = kubeconfig(expired_, "rt-1");
    auto path = use(text);
    LogCapture log;

    // Clients built before the refresh, as a tab's readers and a list call are, all at once.
    std::vector<KubeClientPtr> clients;
    for (int i = 0; i < 6; ++i) {
        auto c = get_kube_client("test", std::nullopt, Millis(10000));
        ASSERT_TRUE(c) << c.error().message;
        clients.push_back(*c);
    }
    std::vector<std::string> errors(clients.size());
    {
        std::vector<std::jthread> threads;
        for (size_t i = 0; i < clients.size(); ++i) {
            threads.emplace_back([&, i] {
                auto ns = list_namespaces(*clients[i]);
                if (!ns) errors[i] = ns.error().message;
            });
        }
    }
    for (const auto& e : errors) EXPECT_EQ(e, "");
    for (const auto& r : env_.server.requests()) EXPECT_EQ(r.user, kOidcUser);

    auto asked = issuer_.requests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].path, "/realms/test/.well-known/openid-configuration");
    EXPECT_EQ(asked[1].path, "/realms/test/protocol/openid-connect/token");
    EXPECT_EQ(asked[1].authorization, "Basic " + base64::encode(std::string_view("corvane:c1ient-s3cret")));
    EXPECT_EQ(asked[1].form,
              (std::map<std::string, std::string>{{"grant_type", "refresh_token"}, {"refresh_token", "rt-1"}}));

    // The file: the two values changed, everything else as it was.
    std::string expected = text;
    expected.replace(expected.find(expired_), expired_.size(), fresh_);
    expected.replace(expected.find("\"rt-1\""), 6, "\"rt-2\"");
    EXPECT_EQ(read_file(path), expected);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_FALSE(fs::exists(path.string() + ".lock"));

    // A client built from the rewritten file needs no refresh.
    ASSERT_TRUE(list());
    EXPECT_EQ(issuer_.token_requests(), 1u);

    std::string logged = log.text();
    EXPECT_NE(logged.find("Refreshed the OIDC id-token of user 'u'"), std::string::npos) << logged;
    for (const std::string& secret :
         {expired_, fresh_, std::string("rt-1"), std::string("rt-2"), std::string(kSecret)}) {
        EXPECT_EQ(logged.find(secret), std::string::npos) << secret << " in\n" << logged;
    }
}

TEST_F(OidcTest, TokensThatCannotBeWrittenBackAreKeptForTheRun) {
    issuer_.grant("rt-1", fresh_, "rt-2");
    // A block scalar is not changed in place: the write-back gives up without touching the file.
    std::string text = kubeconfig("|-\n            " + expired_, "rt-1");
    auto path = use(text);
    LogCapture log;
    auto ns = list();
    ASSERT_TRUE(ns) << ns.error().message;
    EXPECT_EQ(read_file(path), text);
    EXPECT_NE(log.text().find("warning The new OIDC tokens of user 'u' are kept for this run only"), std::string::npos)
        << log.text();
    // A later client still reads the old tokens from the file and gets the kept ones.
    ASSERT_TRUE(list());
    EXPECT_EQ(issuer_.token_requests(), 1u);
    EXPECT_EQ(env_.server.requests().back().user, kOidcUser);
}

TEST_F(OidcTest, IssuerThatTakesClientCredentialsOnlyInTheForm) {
    issuer_.set_client("corvane", kSecret, FakeOidcIssuer::ClientAuth::FormOnly);
    issuer_.grant("rt-1", fresh_, "");  // no new refresh-token: the file keeps its own
    std::string text = kubeconfig(expired_, "rt-1");
    auto path = use(text);
    auto ns = list();
    ASSERT_TRUE(ns) << ns.error().message;
    auto asked = issuer_.requests();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_NE(asked[1].authorization, "");
    EXPECT_EQ(asked[2].authorization, "");
    EXPECT_EQ(asked[2].form, (std::map<std::string, std::string>{{"client_id", "corvane"},
                                                                 {"client_secret", kSecret},
                                                                 {"grant_type", "refresh_token"},
                                                                 {"refresh_token", "rt-1"}}));
    std::string expected = text;
    expected.replace(expected.find(expired_), expired_.size(), fresh_);
    EXPECT_EQ(read_file(path), expected);
}

TEST_F(OidcTest, TokenAnswerInFormEncoding) {
    issuer_.token_answer(200, "access_token=a&id_token=" + fresh_ + "&refresh_token=rt%2B2",
                         "application/x-www-form-urlencoded");
    std::string text = kubeconfig(expired_, "rt-1");
    auto path = use(text);
    auto ns = list();
    ASSERT_TRUE(ns) << ns.error().message;
    std::string expected = text;
    expected.replace(expected.find(expired_), expired_.size(), fresh_);
    expected.replace(expected.find("\"rt-1\""), 6, "\"rt+2\"");
    EXPECT_EQ(read_file(path), expected);
}

TEST_F(OidcTest, FailedRefreshGivesItsReasonAndNoSecret) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string id_token;
        std::string refresh_token;  // each case its own: a failure is remembered for a few seconds
        bool trust_issuer;
        const char* reason;
    } cases[] = {
        {"refresh-token refused", [] {}, expired_, "rt-revoked", true,
         "answered 400: invalid_grant: Token is not active"},
        {"issuer not reachable with the system's trust", [] {}, expired_, "rt-a", false, "certificate"},
        {"no discovery document", [&] { issuer_.discovery_answer(404, "<html>not here</html>"); }, expired_, "rt-b",
         true, "discovery document"},
        {"discovery without token endpoint", [&] { issuer_.discovery_answer(200, R"({"issuer":"x"})"); }, expired_,
         "rt-c", true, "names no token_endpoint"},
        {"answer without id_token",
         [&] { issuer_.token_answer(200, R"({"access_token":"acc3ss","refresh_token":"rt-new-s3cret"})"); }, expired_,
         "rt-d", true, "no id_token"},
        {"answer that echoes the refresh-token",
         [&] { issuer_.token_answer(400, R"({"error":"invalid_grant","error_description":"rt-e is revoked"})"); },
         expired_, "rt-e", true, "invalid_grant"},
        {"answer that echoes the whole request, credentials as sent", [&] { issuer_.token_echo(400); }, expired_,
         "rt+g/h==", true, "answered 400"},
        {"no refresh-token", [] {}, expired_, "", true, "no refresh-token"},
        {"id-token that is not a JWT", [] {}, "opaque-t0ken", "rt-f", true, "not a JWT"},
    };
    // The refresh-token form-escaped and the client's Basic credentials, as the request carries them.
    const std::string sent_forms[] = {"rt%2Bg%2Fh%3D%3D", base64::encode(std::string_view("corvane:c1ient-s3cret"))};
    LogCapture log;
    for (const auto& c : cases) {
        issuer_.discovery_answer(0, "");
        issuer_.token_answer(0, "");
        c.arrange();
        std::string text = kubeconfig(c.id_token, c.refresh_token, c.trust_issuer);
        auto path = use(text);
        const size_t served = env_.server.requests().size();
        auto ns = list();
        ASSERT_FALSE(ns) << c.what;
        const std::string& message = ns.error().message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.what << ": " << message;
        for (const std::string& secret : {c.id_token, c.refresh_token, std::string(kSecret),
                                          std::string("rt-new-s3cret"), sent_forms[0], sent_forms[1]}) {
            if (!secret.empty()) {
                EXPECT_EQ(message.find(secret), std::string::npos) << c.what << ": " << message;
            }
        }
        EXPECT_EQ(env_.server.requests().size(), served) << c.what << ": no request goes out without a token";
        EXPECT_EQ(read_file(path), text) << c.what;
    }
    for (const std::string& secret : {expired_, std::string("rt-revoked"), std::string(kSecret),
                                      std::string("rt-new-s3cret"), std::string("opaque-t0ken"), sent_forms[0],
                                      sent_forms[1]}) {
        EXPECT_EQ(log.text().find(secret), std::string::npos) << secret << " in\n" << log.text();
    }
}

// What an issuer sends back with a refusal (its own words, or the request it got) is quoted
// without the credentials in it, whatever their form; the refusal itself is still said.
TEST_F(OidcTest, IssuersErrorBodyIsQuotedWithoutTheCredentialsInIt) {
    const std::string jwt = fake_jwt("eve", in_an_hour());
    struct Case {
        const char* form;
        std::string body;
        std::string content_type;
        std::vector<std::string> secrets;
        const char* kept;
    } cases[] = {
        {"json field", R"({"error":"invalid_grant","error_description":"refresh_token=is-Rt-1 revoked"})",
         "application/json", {"is-Rt-1"}, "invalid_grant: refresh_token=[redacted] revoked"},
        {"form echo", "grant_type=refresh_token&refresh_token=is-Rt-2&client_secret=is-Cs-3", "text/plain",
         {"is-Rt-2", "is-Cs-3"}, "grant_type=refresh_token&refresh_token=[redacted]&client_secret=[redacted]"},
        {"header echo", "denied\nAuthorization: Basic aXMtVXNlcjppcy1QdzQ=\n", "text/plain",
         {"aXMtVXNlcjppcy1QdzQ="}, "denied Authorization: Basic [redacted]"},
        {"json token", R"({"error":"invalid_client","id_token":")" + jwt + R"("})", "application/json",
         {jwt}, "invalid_client"},
        {"url password", "see https://admin:is-Pw-5@idp.example/console", "text/html", {"is-Pw-5"},
         "see https://admin:[redacted]@idp.example/console"},
        {"pem", "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n-----END PRIVATE KEY-----", "text/plain",
         {"MIIEvQIBADANBgkqhkiG9w0BAQEFAASC"}, "answered 400: [redacted]"},
        {"set-cookie", "denied\nSet-Cookie: idp_session=is-C-7; Secure\n", "text/plain", {"is-C-7"},
         "denied Set-Cookie: [redacted]"},
        {"cookie", "denied\nCookie: theme=dark; sid=is-C-8\n", "text/plain", {"is-C-8"}, "denied Cookie: [redacted]"},
        {"flag", R"({"error":"invalid_request","error_description":"ran helper --client-secret is-F-9 -v"})",
         "application/json", {"is-F-9"}, "invalid_request: ran helper --client-secret [redacted] -v"},
        {"flag list", R"({"error":"invalid_request","error_description":"args [\"--password\", \"is-F-10\"]"})",
         "application/json", {"is-F-10"}, R"(invalid_request: args ["--password", "[redacted]"])"},
        {"base64 user and password", "bad client aXMtdTppcy1CLTk= given", "text/plain", {"aXMtdTppcy1CLTk="},
         "bad client [redacted] given"},
        {"registry auth", R"({"error":"invalid_client","error_description":"{\"auth\":\"aXMtdTppcy1CLTk=\"}"})",
         "application/json", {"aXMtdTppcy1CLTk="}, R"(invalid_client: {"auth":"[redacted]"})"},
        {"signatures", "see https://c.example/x?sig=is-S-11&X-Amz-Signature=is-A-12 expired", "text/plain",
         {"is-S-11", "is-A-12"}, "sig=[redacted]&X-Amz-Signature=[redacted] expired"},
        {"connection string", "store Uid=u;Pwd=is-O-13; down", "text/plain", {"is-O-13"}, "Uid=u;Pwd=[redacted]; down"},
        {"pass", "denied\npass: is-P-14\n", "text/plain", {"is-P-14"}, "denied pass: [redacted]"},
        {"url-encoded", R"({"error":"invalid_request","error_description":"bad redirect %2Fcb%3Fcode%3D1%26refresh_token%3Dis-U-15"})",
         "application/json", {"is-U-15"}, "bad redirect /cb?code=1&refresh_token=[redacted]"},
    };
    int n = 0;
    LogCapture log;
    for (const auto& c : cases) {
        issuer_.token_answer(400, c.body, c.content_type);
        use(kubeconfig(expired_, "rt-body-" + std::to_string(n++)));
        auto ns = list();
        ASSERT_FALSE(ns) << c.form;
        const std::string& message = ns.error().message;
        EXPECT_NE(message.find("answered 400"), std::string::npos) << c.form << ": " << message;
        EXPECT_NE(message.find(c.kept), std::string::npos) << c.form << ": " << message;
        for (const std::string& secret : c.secrets) {
            EXPECT_EQ(message.find(secret), std::string::npos) << c.form << ": " << message;
            EXPECT_EQ(log.text().find(secret), std::string::npos) << c.form << ": " << log.text();
        }
    }
}

TEST_F(OidcTest, RefusedRefreshIsAskedAgainAfterGrowingWaitsAndItsReasonGivenMeanwhile) {
    use(kubeconfig(expired_, "rt-refused"));  // no grant: the issuer refuses the refresh-token
    LogCapture log;
    const auto start = steady_clock::now();
    std::vector<milliseconds> attempts;  // when the issuer was asked, from the first call on
    std::string first_reason;
    size_t asked = 0;
    int calls = 0;
    // As a tab's containers and the lists would ask, every few milliseconds for 5.5 seconds: the
    // third attempt comes after 3 s and the time of the first two, the fourth 4 s after that.
    while (steady_clock::now() - start < milliseconds(5500)) {
        auto ns = list();
        ++calls;
        ASSERT_FALSE(ns);
        if (first_reason.empty()) first_reason = ns.error().message;
        EXPECT_EQ(ns.error().message, first_reason);
        size_t discoveries = 0;
        for (const auto& r : issuer_.requests()) discoveries += r.method == "GET";
        if (discoveries > asked) {
            attempts.push_back(duration_cast<milliseconds>(steady_clock::now() - start));
            asked = discoveries;
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    EXPECT_NE(first_reason.find("answered 400: invalid_grant: Token is not active"), std::string::npos) << first_reason;
    // At once, one second later, two seconds after that; the next would come four seconds later.
    ASSERT_EQ(attempts.size(), 3u) << calls << " calls";
    // A wait counts from the end of the failed attempt: on a busy machine an attempt takes a while.
    EXPECT_GE(attempts[1] - attempts[0], milliseconds(950));
    EXPECT_LT(attempts[1] - attempts[0], milliseconds(2200));
    EXPECT_GE(attempts[2] - attempts[1], milliseconds(1950));
    EXPECT_LT(attempts[2] - attempts[1], milliseconds(3200));
    // Each attempt: the discovery document, then the token endpoint with the client's credentials
    // in the header and once more in the form.
    EXPECT_EQ(issuer_.requests().size(), 9u);
    EXPECT_GT(calls, 60);
    EXPECT_EQ(env_.server.requests().size(), 0u);
    const std::string logged = log.text();
    size_t warnings = 0;
    for (size_t at = 0; (at = logged.find("refreshing the OIDC id-token", at)) != std::string::npos; ++at) ++warnings;
    EXPECT_EQ(warnings, 3u) << logged;
}

TEST_F(OidcTest, ConfigurationThatTheCommandLineClientRefuses) {
    struct Case {
        const char* what;
        std::string user_yaml;
        const char* reason;
    } cases[] = {
        {"no issuer", "      auth-provider:\n        name: oidc\n        config: {client-id: c, id-token: x}\n",
         "idp-issuer-url is required"},
        {"no client-id", "      auth-provider:\n        name: oidc\n        config: {idp-issuer-url: https://i}\n",
         "client-id is required"},
        {"CA file missing",
         "      auth-provider:\n        name: oidc\n        config: {client-id: c, idp-issuer-url: https://i, "
         "idp-certificate-authority: /nowhere/ca.crt}\n",
         "/nowhere/ca.crt"},
        {"removed provider", "      auth-provider:\n        name: gcp\n", "exec credential plugin"},
        {"exec as well",
         "      auth-provider:\n        name: oidc\n        config: {client-id: c, idp-issuer-url: https://i}\n"
         "      exec: {apiVersion: client.authentication.k8s.io/v1, command: x, interactiveMode: Never}\n",
         "cannot be used together"},
    };
    for (const auto& c : cases) {
        env_.use_kubeconfig(env_.kubeconfig(c.user_yaml));
        auto client = get_kube_client("test", std::nullopt, std::nullopt);
        ASSERT_FALSE(client) << c.what;
        EXPECT_NE(client.error().message.find(c.reason), std::string::npos) << c.what << ": " << client.error().message;
    }
}

}  // namespace
