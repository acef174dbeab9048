/*
 * Tests the update check, which posts a JSON body to the service and decodes the reply into an
 * UpdateCheckResponse delivered through a promise. The fixture makes one certificate set per suite
 * in a shared temporary directory, and for each test a temporary directory holding an os-release
 * file plus its own Runtime. settings_for points a check at a local server, trusts the suite's
 * authority and reads that os-release file. await turns a promise into a Result. Decoding,
 * os-release parsing and address joining are tested directly, without the fixture or a server.
 */
#include "core/sources/update_check.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "fake_http_server.hpp"
#include "log_capture.hpp"
#include "test_pki.hpp"
#include "test_support.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpServer;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Bounds every wait on a promise, so a check that never settles fails the expectation instead of
// blocking the test forever.
constexpr auto kWait = 30s;

class UpdateCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The certificate files are written under dir_, so the directory must exist before the PKI
        // is made.
        dir_ = new testing::TempDir();
        pki_ = new testing::TestPki(testing::make_test_pki(dir_->path()));
    }
    static void TearDownTestSuite() {
        // Deleted in reverse order of creation: the PKI before the directory that holds its files.
        delete pki_;
        delete dir_;
    }

    // A check against `server` on a machine whose os-release names "Tëst OS 1".
    UpdateCheckSettings settings_for(const FakeHttpServer& server) {
        // Rewritten on each call. NAME and PRETTY_NAME differ so the request body shows which one
        // is used; the tests expect the PRETTY_NAME value.
        testing::write_file(tmp_ / "os-release", "NAME=\"Other\"\nPRETTY_NAME=\"Tëst OS 1\"\n");
        UpdateCheckSettings s;
        // The trailing slash is harmless, because joining with the path never doubles it (see
        // JoinsBaseAndPath).
        s.base_url = server.url() + "/";
        s.os_release = tmp_ / "os-release";
        // Servers built from *pki_ present certificates issued by this authority, so TLS checks
        // verify against it.
        s.http.ca_file = pki_->ca_cert.string();
        return s;
    }

    static Result<UpdateCheckResponse> await(UpdateCheckPromise& p) {
        // EXPECT rather than ASSERT, so a time-out is recorded and the function still returns; if
        // take then yields nothing, the caller gets the "no result" failure.
        EXPECT_EQ(p.wait_for(kWait), PromiseState::Ready);
        auto v = p.take();
        if (!v) return fail("no result");
        return std::move(*v);
    }

    static inline testing::TempDir* dir_ = nullptr;
    static inline testing::TestPki* pki_ = nullptr;
    // Members are destroyed in reverse order, so rt_ and its pending work end before tmp_ removes
    // the os-release file.
    testing::TempDir tmp_;
    Runtime rt_;
};

// Runs one check with a device id and one without; the body must keep the field order device_id,
// version, platform and must not be pretty-printed.
TEST_F(UpdateCheckTest, PostsTheRequestAsCompactJsonInFieldOrder) {
    FakeHttpServer server;
    server.reply(200, R"({"current":"1.6.0"})");
    // Parsed from upper case; the body must carry the lower-case form.
    const Uuid id = *Uuid::parse("0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0");
    testing::LogCapture log;

    // The empty braces are the callback, so none is run.
    auto with_id = get_version_impl(rt_, {}, id, settings_for(server));
    ASSERT_TRUE(await(with_id));
    auto without_id = get_version_impl(rt_, {}, std::nullopt, settings_for(server));
    ASSERT_TRUE(await(without_id));

    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    for (const auto& r : reqs) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/api/update");
        EXPECT_EQ(r.header("Content-Type"), "application/json");
    }
    EXPECT_EQ(reqs[0].body,
              R"({"device_id":"0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0","version":"1.6.0","platform":"Tëst OS 1"})");
    EXPECT_EQ(reqs[1].body,
              R"({"device_id":"00000000-0000-0000-0000-000000000000","version":"1.6.0","platform":"Tëst OS 1"})");
    // The device id is personal data.
    EXPECT_THAT(log.text(), Not(HasSubstr("0f1e2d3c")));
}

// The HTTP status is not looked at: a 500 whose body decodes is a success, and a 200 whose body
// does not decode is an error.
TEST_F(UpdateCheckTest, ReplyOfAnyStatusThatDecodesIsTheResult) {
    struct Case {
        int status;
        std::string body;
        std::optional<UpdateCheckResponse> expected;  // none: an error
    };
    const Case cases[] = {
        {200, R"({"current":"1.7.0"})", UpdateCheckResponse{"1.7.0", std::nullopt}},
        {200, R"({"current":"1.7.0","msg":"Please update"})", UpdateCheckResponse{"1.7.0", "Please update"}},
        {200, R"({"msg":null,"current":"1.7.0","extra":{"a":[1]}})", UpdateCheckResponse{"1.7.0", std::nullopt}},
        {500, R"({"current":"2.0.0"})", UpdateCheckResponse{"2.0.0", std::nullopt}},
        {404, "<html>Not Found</html>", std::nullopt},
        {200, "", std::nullopt},
        {200, R"({"version":"1.7.0"})", std::nullopt},
    };
    // One server serves every case; each reply call replaces the previous answer.
    FakeHttpServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        server.reply(c.status, c.body);
        auto p = get_version_impl(rt_, {}, std::nullopt, settings_for(server));
        auto r = await(p);
        if (c.expected) {
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(*r, *c.expected);
        } else {
            ASSERT_FALSE(r);
            EXPECT_THAT(r.error().message, HasSubstr("does not decode"));
        }
    }
}

// Surrounding whitespace and unknown fields are accepted, a null msg reads as absent, an empty
// current string is kept, and a two-element array is read by position as current then msg.
TEST(UpdateCheckDecode, AcceptsTheObjectAndTheTwoElementArray) {
    struct Case {
        std::string body;
        UpdateCheckResponse expected;
    };
    const Case cases[] = {
        {R"( {"current":"1.7.0","msg":"x"} )" "\n", {"1.7.0", "x"}},
        {R"(["1.7.0","note"])", {"1.7.0", "note"}},
        {R"(["1.7.0",null])", {"1.7.0", std::nullopt}},
        {R"({"current":"","other":1,"other2":null})", {"", std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto r = decode_update_check_response(c.body);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(*r, c.expected);
    }
}

// Trailing data, duplicate keys, wrong types, wrong array lengths, invalid UTF-8 and nesting past
// a depth limit are all refused, each with a message naming the cause.
TEST(UpdateCheckDecode, RefusesWhatIsNotAReply) {
    struct Case {
        std::string body;
        std::string error;  // part of the message
    };
    const Case cases[] = {
        {"", "invalid JSON"},
        {R"({"msg":"x"})", "missing field `current`"},
        {R"({"current":"1.7.0"} x)", "invalid JSON"},
        {R"({"current":"1.7.0"}{})", "invalid JSON"},
        {R"({"current":"1.7.0","current":"9.9.9"})", "occurs twice"},
        {R"({"current":1.7})", "for `current`, expected a string"},
        {R"({"current":"1.7.0","msg":3})", "for `msg`"},
        {R"("1.7.0")", "invalid type: string, expected struct UpdateCheckResponse"},
        {"42", "expected struct UpdateCheckResponse"},
        {"null", "expected struct UpdateCheckResponse"},
        {R"(["1.7.0"])", "invalid length 1, expected struct UpdateCheckResponse with 2 elements"},
        {R"(["1.7.0",null,null])", "invalid length 3"},
        {"{\"current\":\"1.7\xff\"}", "invalid JSON"},
        {std::string(2000, '[') + std::string(2000, ']'), "nested deeper"},
    };
    for (const auto& c : cases) {
        // The trace is cut to 60 characters because the deep-nesting body is 4000 characters long.
        SCOPED_TRACE(c.body.substr(0, 60));
        auto r = decode_update_check_response(c.body);
        ASSERT_FALSE(r);
        EXPECT_THAT(r.error().message, HasSubstr(c.error));
    }
}

// The callback polls the promise and must already find the decoded result in it, so the promise is
// settled before the callback is invoked.
TEST_F(UpdateCheckTest, PromiseIsFulfilledBeforeTheCallbackRuns) {
    FakeHttpServer server;
    server.reply(200, R"({"current":"1.9.0","msg":"m"})");
    std::atomic<UpdateCheckPromise*> promise{nullptr};
    std::atomic<int> calls{0};
    std::atomic<bool> result_seen{false};
    // Captures by reference, so the locals must outlive the callback; the test waits for it before
    // returning.
    auto done = [&] {
        // The callback may come before the caller has stored the promise; wait for that.
        UpdateCheckPromise* p = nullptr;
        while (!(p = promise.load())) std::this_thread::sleep_for(1ms);
        const auto* r = p->poll();
        result_seen = r && r->has_value() && (*r)->current == "1.9.0";
        ++calls;
    };
    auto p = get_version_impl(rt_, done, std::nullopt, settings_for(server));
    // Published only after get_version_impl returns, which is why the callback spins on it.
    promise = &p;
    ASSERT_EQ(p.wait_for(kWait), PromiseState::Ready);
    // The callback may still be running after the promise is ready, so the test waits up to about
    // three seconds for it.
    for (int i = 0; i < 3000 && calls == 0; ++i) std::this_thread::sleep_for(1ms);
    // Exactly one call: a second invocation would show up here.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(result_seen);
}

// For both a reply that lacks current and a certificate from another authority, the callback is
// never called but is destroyed. The shared_ptr it captures is the only strong owner, so the
// weak_ptr expiring shows that the callable was released.
TEST_F(UpdateCheckTest, FailedCheckReleasesTheCallbackWithoutCallingIt) {
    struct Case {
        const char* name;
        std::function<void(FakeHttpServer&, UpdateCheckSettings&)> setup;
    };
    const Case cases[] = {
        {"reply does not decode", [](FakeHttpServer& s, UpdateCheckSettings&) { s.reply(200, "{}"); }},
        {"untrusted certificate",
         [](FakeHttpServer&, UpdateCheckSettings& st) { st.http.ca_file = pki_->other_ca_cert.string(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case runs over TLS so that the certificate case can fail; the first case changes
        // only the reply.
        FakeHttpServer server(*pki_);
        auto settings = settings_for(server);
        c.setup(server, settings);
        auto alive = std::make_shared<int>(0);
        std::weak_ptr<int> watch = alive;
        std::atomic<int> calls{0};
        // alive is moved in, so only the callable keeps the int alive.
        auto p = get_version_impl(rt_, [&calls, alive = std::move(alive)] { ++calls; }, std::nullopt, settings);
        auto r = await(p);
        EXPECT_FALSE(r);
        for (int i = 0; i < 3000 && !watch.expired(); ++i) std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(watch.expired());
        EXPECT_EQ(calls, 0);
    }
}

// A fresh random id is used because the reply does not depend on it; one request shows that the
// handshake led to a single POST.
TEST_F(UpdateCheckTest, WorksOverTlsWithATrustedAuthority) {
    FakeHttpServer server(*pki_);
    server.reply(200, R"({"current":"1.7.0"})");
    auto p = get_version_impl(rt_, {}, Uuid::new_v4(), settings_for(server));
    auto r = await(p);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->current, "1.7.0");
    EXPECT_EQ(server.requests().size(), 1u);
}

// The server accepts the request and never answers. Destroying the Runtime must stop the check,
// leaving its promise settled with an error.
TEST_F(UpdateCheckTest, RuntimeShutdownEndsACheckThatWaitsForAnAnswer) {
    FakeHttpServer server;
    server.hang();
    auto settings = settings_for(server);
    // Declared outside the block so it outlives the Runtime that settles it.
    UpdateCheckPromise p;
    {
        Runtime rt;
        p = get_version_impl(rt, {}, std::nullopt, settings);
        // Waits until the request has arrived, so the shutdown interrupts a check that is waiting
        // for a reply rather than one that has not started.
        for (int i = 0; i < 3000 && server.requests().empty(); ++i) std::this_thread::sleep_for(1ms);
        ASSERT_EQ(server.requests().size(), 1u);
    }
    // Settled by the stop request, not left to the shutdown's grace period.
    ASSERT_TRUE(p.ready());
    auto r = p.take();
    // take gives the stored Result, which here holds the error.
    ASSERT_FALSE(*r);
    EXPECT_THAT(r->error().message, HasSubstr("interrupted"));
}

// PRETTY_NAME wins over NAME in either order, and among repeated keys the last one wins. A value
// ends at the next '=', every '"' at both ends is stripped, and single quotes and a carriage
// return stay. Keys match exactly, with no blank before '=', and a line holding only a key empties
// the result whichever side of the names it stands.
TEST(UpdateCheckPlatform, ReadsTheDistributionNameFromOsRelease) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"pretty name", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"pretty name first", "PRETTY_NAME=Pretty\nNAME=Plain\n", "Pretty"},
        {"name only", "ID=x\nNAME=\"Plain\"\n", "Plain"},
        {"last name wins", "NAME=One\nNAME=Two\n", "Two"},
        {"equals sign inside the quotes", "PRETTY_NAME=\"A=B\"\nNAME=N\n", "A"},
        {"all quotes at both ends", "PRETTY_NAME=\"\"\"X \"Y\"\"\"\n", "X \"Y"},
        {"single quotes stay", "PRETTY_NAME='X'\n", "'X'"},
        {"carriage return stays", "PRETTY_NAME=\"X\"\r\n", "X\"\r"},
        {"blank before the sign", "PRETTY_NAME =\"X\"\nNAME=N\n", "N"},
        {"key is case-sensitive", "pretty_name=X\nName=Y\n", std::nullopt},
        {"no final line break", "NAME=N", "N"},
        {"empty value", "PRETTY_NAME=\nNAME=N\n", ""},
        {"bare key", "NAME=N\nPRETTY_NAME\n", std::nullopt},
        {"bare key before pretty name", "NAME\nPRETTY_NAME=X\n", std::nullopt},
        {"nothing", "", std::nullopt},
        {"comments only", "# NAME=X\nID=debian\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform_from_os_release(c.text), c.expected);
    }
}

// Any file that yields no name gives "Unknown Linux"; each invalid byte becomes U+FFFD, and only
// the start of a huge file is read.
TEST(UpdateCheckPlatform, UnreadableFileGivesUnknownLinux) {
    testing::TempDir dir;
    EXPECT_EQ(read_platform(dir / "missing"), "Unknown Linux");
    EXPECT_EQ(read_platform(dir.path()), "Unknown Linux");
    testing::write_file(dir / "nameless", "ID=x\n");
    EXPECT_EQ(read_platform(dir / "nameless"), "Unknown Linux");
    testing::write_file(dir / "bad-utf8", "PRETTY_NAME=\"Os \xff\xfe X\"\n");
    EXPECT_EQ(read_platform(dir / "bad-utf8"), "Os \uFFFD\uFFFD X");
    // Only the beginning of an oversized file is read; a name there still counts.
    testing::write_file(dir / "huge", "NAME=Big\n" + std::string(1 << 20, '#'));
    EXPECT_EQ(read_platform(dir / "huge"), "Big");
}

// Joins with exactly one '/', whether or not the base ends in one; the one-argument form uses
// update_service_url, which must not end in '/'.
TEST(UpdateCheckAddress, JoinsBaseAndPath) {
    EXPECT_EQ(ws_url("https://u.example", "api/update"), "https://u.example/api/update");
    EXPECT_EQ(ws_url("https://u.example/", "api/update"), "https://u.example/api/update");
    EXPECT_EQ(ws_url("http://127.0.0.1:9/base", "api/update"), "http://127.0.0.1:9/base/api/update");
    auto built = update_service_url();
    EXPECT_TRUE(built.starts_with("https://") || built.starts_with("http://")) << built;
    EXPECT_FALSE(built.ends_with("/"));
    EXPECT_EQ(ws_url("api/update"), std::string(built) + "/api/update");
}

}  // namespace
}  // namespace corvane
