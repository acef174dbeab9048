#include "core/base/secrets.hpp"

#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "core/base/logging.hpp"

using namespace corvane;
using namespace corvane::testing;

TEST(Secrets, RegisteredTextsAreReplacedWhereverTheyOccur) {
    secrets::remember("s3cret-pass");
    secrets::remember("bob:s3cret-pass");  // contains the one before: replaced whole
    secrets::remember("");                 // nothing
    struct Case {
        std::string in, out;
    } cases[] = {
        {"no secret here", "no secret here"},
        {"pw=s3cret-pass;again s3cret-pass", "pw=[redacted];again [redacted]"},
        {"auth bob:s3cret-pass end", "auth [redacted] end"},
        {"s3cret-pas", "s3cret-pas"},  // a part of a secret alone is no secret
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(secrets::redact(c.in), c.out) << c.in;

    // A weak password is replaced where it stands alone, not inside every word that holds it.
    secrets::remember("pw1");
    EXPECT_EQ(secrets::redact("pw1 refused: 'pw1', pw12, xpw1, pw1."), "[redacted] refused: '[redacted]', pw12, xpw1, [redacted].");
}

TEST(Secrets, PemKeysAreRedactedWholeAndLineByLine) {
    const std::string pem =
        "-----BEGIN PRIVATE KEY-----\n"
        "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7VJTUt9Us8cKj\n"
        "MzEfYyjiWA4R4/M2bS1GB4t7NXp98C3SC6dVMvDuictGeurT8jNbvJZHtCSuYEvu\n"
        "AbC=\n"
        "-----END PRIVATE KEY-----\n";
    secrets::remember_pem(pem);
    EXPECT_EQ(secrets::redact("key: " + pem), "key: [redacted]");
    EXPECT_EQ(secrets::redact("unable to load MzEfYyjiWA4R4/M2bS1GB4t7NXp98C3SC6dVMvDuictGeurT8jNbvJZHtCSuYEvu!"),
              "unable to load [redacted]!");
    // Markers and the short last line are ordinary text.
    EXPECT_EQ(secrets::redact("-----END PRIVATE KEY----- AbC="), "-----END PRIVATE KEY----- AbC=");
}

TEST(Secrets, NoLogLineCarriesARegisteredSecret) {
    secrets::remember("tok-in-a-log-line");
    for (auto format : {LogCapture::Format::LevelAndMessage, LogCapture::Format::FullLine}) {
        LogCapture log(format);
        LOG_ERROR("Failed: the server said 'bad token tok-in-a-log-line' ({})", 403);
        LOG_INFO("{} was sent", "Bearer tok-in-a-log-line");
        const std::string text = log.text();
        EXPECT_EQ(text.find("tok-in-a-log-line"), std::string::npos) << text;
        EXPECT_NE(text.find("Failed: the server said 'bad token [redacted]' (403)"), std::string::npos) << text;
        EXPECT_NE(text.find("Bearer [redacted] was sent"), std::string::npos) << text;
    }
}
