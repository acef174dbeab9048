#include "core/sources/http_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "connect_proxy.hpp"
#include "fake_http_server.hpp"
#include "test_pki.hpp"
#include "test_support.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::ConnectProxy;
using testing::FakeHttpServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class HttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testing::TempDir();
        pki_ = new testing::TestPki(testing::make_test_pki(dir_->path()));
    }
    static void TearDownTestSuite() {
        delete pki_;
        delete dir_;
    }

    static HttpClientOptions trusting_test_ca() {
        HttpClientOptions o;
        o.ca_file = pki_->ca_cert.string();
        return o;
    }

    static inline testing::TempDir* dir_ = nullptr;
    static inline testing::TestPki* pki_ = nullptr;
};

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
public:
    void set(const char* name, const char* value) {
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvGuard() {
        for (const auto& [k, v] : saved_) {
            if (v) {
                ::setenv(k.c_str(), v->c_str(), 1);
            } else {
                ::unsetenv(k.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(HttpClientTest, PostsTheBodyAndReturnsAnswersOfAnyStatus) {
    FakeHttpServer server;
    for (int status : {200, 404, 500}) {
        server.reply(status, "answer " + std::to_string(status), "text/plain");
        auto r = http_post(server.url() + "/a/b", "application/json", R"({"k":1})", {});
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->status, status);
        EXPECT_EQ(r->body, "answer " + std::to_string(status));
    }
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].path, "/a/b");
    EXPECT_EQ(reqs[0].body, R"({"k":1})");
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
}

TEST_F(HttpClientTest, RedirectsAreNotFollowed) {
    FakeHttpServer target;
    FakeHttpServer server;
    server.reply(307, "moved", "text/plain");
    server.add_header("Location", target.url() + "/elsewhere");
    auto r = http_post(server.url() + "/x", "text/plain", "b", {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 307);
    EXPECT_THAT(target.requests(), IsEmpty());
}

TEST_F(HttpClientTest, TlsWithTrustedAuthoritySucceeds) {
    FakeHttpServer server(*pki_);
    server.reply(200, "ok");
    auto r = http_post(server.url() + "/p", "application/json", "{}", trusting_test_ca());
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, "ok");
}

TEST_F(HttpClientTest, TlsRefusesUntrustedCertificateAndWrongHost) {
    struct Case {
        const char* name;
        std::string host;
        std::string ca_file;
    };
    const Case cases[] = {
        {"system store only", "127.0.0.1", ""},
        {"unrelated authority", "127.0.0.1", pki_->other_ca_cert.string()},
        // Trusted authority, but the certificate names 127.0.0.1 and localhost, not this address.
        {"wrong host", "127.0.0.2", pki_->ca_cert.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer server(*pki_, c.host);
        HttpClientOptions o;
        o.ca_file = c.ca_file;
        auto r = http_post(server.url() + "/p", "application/json", "{}", o);
        ASSERT_FALSE(r);
        EXPECT_THAT(r.error().message, HasSubstr(server.url()));
        EXPECT_THAT(server.requests(), IsEmpty());
    }
}

TEST_F(HttpClientTest, OversizedAnswerIsAnError) {
    FakeHttpServer server;
    HttpClientOptions o;
    o.max_response_bytes = 1000;
    server.reply(200, std::string(1000, 'x'));
    auto fits = http_post(server.url(), "text/plain", "", o);
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->body.size(), 1000u);
    server.reply(200, std::string(1001, 'x'));
    auto big = http_post(server.url(), "text/plain", "", o);
    ASSERT_FALSE(big);
    EXPECT_THAT(big.error().message, HasSubstr("larger than 1000 bytes"));
}

TEST_F(HttpClientTest, ServerThatNeverAnswersIsGivenUpAfterTheStallLimit) {
    FakeHttpServer server;
    server.hang();
    HttpClientOptions o;
    o.stall_limit = 1s;
    auto r = http_post(server.url(), "text/plain", "x", o);
    ASSERT_FALSE(r);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpClientTest, StopRequestEndsAWaitingRequest) {
    FakeHttpServer server;
    server.hang();
    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    auto r = http_post(server.url(), "text/plain", "x", {}, stop.get_token());
    stopper.join();
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error().message, HasSubstr("interrupted"));
}

TEST_F(HttpClientTest, UnreachableServerIsAnError) {
    std::string url;
    {
        FakeHttpServer gone;
        url = gone.url();
    }
    auto r = http_post(url, "text/plain", "x", {});
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error().message, HasSubstr("POST " + url));
}

TEST_F(HttpClientTest, ProxySettingsComeFromUpperCaseVariablesOnly) {
    EnvGuard env;
    env.set("http_proxy", "http://lower-http:1");
    env.set("https_proxy", "http://lower-https:1");
    env.set("all_proxy", "http://lower-all:1");
    env.set("no_proxy", "lower.example");
    env.set("HTTP_PROXY", nullptr);
    env.set("HTTPS_PROXY", nullptr);
    env.set("ALL_PROXY", nullptr);
    env.set("NO_PROXY", nullptr);
    EXPECT_EQ(proxy_settings_from_environment(), HttpProxySettings{});

    env.set("HTTP_PROXY", "http://h:1");
    env.set("HTTPS_PROXY", "http://s:2");
    env.set("ALL_PROXY", "socks5://a:3");
    env.set("NO_PROXY", "example.org");
    EXPECT_EQ(proxy_settings_from_environment(),
              (HttpProxySettings{"http://h:1", "http://s:2", "socks5://a:3", "example.org"}));
}

TEST_F(HttpClientTest, LowerCaseProxyVariablesDoNotReachTheTransfer) {
    // curl would read these on its own; the client must not let it.
    EnvGuard env;
    env.set("https_proxy", "http://127.0.0.1:1");
    env.set("http_proxy", "http://127.0.0.1:1");
    env.set("all_proxy", "http://127.0.0.1:1");
    FakeHttpServer server;
    auto r = http_post(server.url(), "text/plain", "x", {});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpClientTest, HttpsGoesThroughTheProxyOfItsSchemeUnlessExempt) {
    FakeHttpServer server(*pki_);
    struct Case {
        const char* name;
        HttpProxySettings proxy;
        bool tunnelled;
    };
    ConnectProxy proxy;
    std::string addr = "127.0.0.1:" + std::to_string(proxy.port());
    // http, https, all, no_proxy
    const Case cases[] = {
        {"https proxy", {"", "http://" + addr, "", ""}, true},
        {"without scheme", {"", addr, "", ""}, true},
        {"all proxy", {"", "", "http://" + addr, ""}, true},
        {"http proxy is not for https", {"http://127.0.0.1:1", "", "", ""}, false},
        {"exempt", {"", "http://" + addr, "", "127.0.0.1"}, false},
        {"exempt all", {"", "http://" + addr, "", "*"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        size_t before = proxy.targets().size();
        auto o = trusting_test_ca();
        o.proxy = c.proxy;
        auto r = http_post(server.url() + "/p", "application/json", "{}", o);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(proxy.targets().size() - before, c.tunnelled ? 1u : 0u);
    }
    EXPECT_THAT(proxy.targets(), Not(IsEmpty()));
    EXPECT_EQ(proxy.targets().front(), "127.0.0.1:" + server.url().substr(server.url().rfind(':') + 1));
}

TEST_F(HttpClientTest, ProxyCredentialsAreSentButNeverShown) {
    FakeHttpServer server(*pki_);
    ConnectProxy proxy("Basic dXNlcjpzM2NyM3Q=");  // user:s3cr3t
    auto o = trusting_test_ca();
    o.proxy.https = "http://user:s3cr3t@127.0.0.1:" + std::to_string(proxy.port());
    auto ok = http_post(server.url(), "application/json", "{}", o);
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_THAT(proxy.authorizations(), ElementsAre("Basic dXNlcjpzM2NyM3Q="));

    for (std::string bad : {"ftp://user:s3cr3t@127.0.0.1:1", "http://user:s3cr3t@127.0.0.1:1"}) {
        SCOPED_TRACE(bad);
        o.proxy.https = bad;
        auto r = http_post(server.url(), "application/json", "{}", o);
        ASSERT_FALSE(r);
        EXPECT_THAT(r.error().message, Not(HasSubstr("s3cr3t")));
    }
}

}  // namespace
}  // namespace corvane
