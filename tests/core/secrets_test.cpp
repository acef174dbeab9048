#include "core/base/secrets.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "log_capture.hpp"
#include "core/base/logging.hpp"

using namespace corvane;
using namespace corvane::testing;

namespace {

// The same random inputs at every run.
struct Lcg {
    uint32_t state;
    uint32_t operator()() {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    }
};

}  // namespace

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

// ---------------------------------------------------------------- credentials by their form

TEST(SecretForms, EachFormIsReplacedAndTheRestOfTheMessageKept) {
    const std::string jwt =
        "eyJhbGciOiJSUzI1NiIsImtpZCI6IjEifQ.eyJzdWIiOiJjYXJvbCIsImV4cCI6MTcwMDAwMDAwMH0.c2lnbmF0dXJlLXBhcnQ";
    struct Case {
        std::string in, out;
    } cases[] = {
        // Authorization headers, any scheme, as a header, a JSON field, a Go header map.
        {"> Authorization: Bearer abc.DEF-123_x\n< HTTP/1.1 401", "> Authorization: Bearer [redacted]\n< HTTP/1.1 401"},
        {"authorization: Basic dXNlcjpwYXNz", "authorization: Basic [redacted]"},
        {"Proxy-Authorization: Negotiate YIIGhgYJKoZIhvcS AgICAQ==", "Proxy-Authorization: Negotiate [redacted]"},
        {"Authorization: s3cr3tT0ken", "Authorization: [redacted]"},
        {R"({"Authorization":"Bearer abc123xyz","Accept":"*/*"})", R"({"Authorization":"Bearer [redacted]","Accept":"*/*"})"},
        {"request headers map[Authorization:[Bearer abc123xyz] Accept:[json]]",
         "request headers map[Authorization:[Bearer [redacted]] Accept:[json]]"},
        {"retrying with Bearer Zm9vYmFyYmF6cXV4 after 401", "retrying with Bearer [redacted] after 401"},
        // Query and form parameters.
        {"POST /token body refresh_token=rt-1a2b3c&client_secret=cs%2Fx9&grant_type=refresh_token failed",
         "POST /token body refresh_token=[redacted]&client_secret=[redacted]&grant_type=refresh_token failed"},
        {"GET https://idp.example/cb?code=x&access_token=at.123&state=s: 400",
         "GET https://idp.example/cb?code=x&access_token=[redacted]&state=s: 400"},
        {"login failed: password=hunter2 user=bob", "login failed: password=[redacted] user=bob"},
        {"api_key = \"AKIA 1234\" rejected", "api_key = \"[redacted]\" rejected"},
        // JSON fields.
        {R"({"error":"invalid_grant","refresh_token":"rt-9\"q","client_secret": "cs-7"})",
         R"({"error":"invalid_grant","refresh_token":"[redacted]","client_secret": "[redacted]"})"},
        {R"({"token":123456789,"kind":"x"})", R"({"token":[redacted],"kind":"x"})"},
        // YAML and header lines: the value is one word, or one quoted text.
        {"user:\n  token: abc-def1 # rotated\n  password: 'p w'\nnext: ok",
         "user:\n  token: [redacted] # rotated\n  password: '[redacted]'\nnext: ok"},
        {"- secret: s\n- X-Api-Key: k-1\n", "- secret: [redacted]\n- X-Api-Key: [redacted]\n"},
        // A password in a URL; the user stays. A token as the user name.
        {"dial https://admin:pa55w0rd@10.0.0.1:6443/api: refused", "dial https://admin:[redacted]@10.0.0.1:6443/api: refused"},
        {"proxy http://user:p%40ss@proxy:3128 refused", "proxy http://user:[redacted]@proxy:3128 refused"},
        {"clone https://ghp_abcdef123@git.example/x.git", "clone https://[redacted]@git.example/x.git"},
        // JWTs anywhere.
        {"token " + jwt + " has expired", "token [redacted] has expired"},
        {"id=" + jwt + ".", "id=[redacted]."},
        // PEM blocks, whole, also one cut short.
        {"bad key:\n-----BEGIN RSA PRIVATE KEY-----\nMIIEow\nAbCd==\n-----END RSA PRIVATE KEY-----\nbye",
         "bad key:\n[redacted]\nbye"},
        {"cert -----BEGIN CERTIFICATE-----\nMIIB", "cert [redacted]"},
        // Cookie headers, whole, wherever they stand.
        {"> Cookie: sid=Zx9-81k; theme=dark\n< HTTP/1.1 401", "> Cookie: [redacted]\n< HTTP/1.1 401"},
        {"upstream sent Set-Cookie: sid=Zx9-81k; Path=/; HttpOnly", "upstream sent Set-Cookie: [redacted]"},
        {R"({"Cookie":"sid=abc","Accept":"*/*"})", R"({"Cookie":"[redacted]","Accept":"*/*"})"},
        {"map[Set-Cookie:[sid=abc; Path=/] Vary:[Accept]]", "map[Set-Cookie:[[redacted]] Vary:[Accept]]"},
        // Flags of a command line: a blank after the flag, a list of arguments, "=".
        {"exec: \"cloud-login --user bob --password hunter2 --verbose\" failed",
         "exec: \"cloud-login --user bob --password [redacted] --verbose\" failed"},
        {R"(args: ["login", "--token", "tk-123", "-v"])", R"(args: ["login", "--token", "[redacted]", "-v"])"},
        {"run -client-secret 'a b c' -v", "run -client-secret '[redacted]' -v"},
        {"run --password=hunter2 --x", "run --password=[redacted] --x"},
        {"call --authorization Bearer tok-123xyz -v", "call --authorization Bearer [redacted] -v"},
        // The base64 of "user:password": a registry's "auth", and the same value bare.
        {R"({"auths":{"reg.example":{"auth":"dXNlcjpwYXNzd29yZA=="}}})",
         R"({"auths":{"reg.example":{"auth":"[redacted]"}}})"},
        {"pull with dXNlcjpwYXNzd29yZA== refused; retry cmVnOnMzY3JldA.", "pull with [redacted] refused; retry [redacted]."},
        // Signatures of shared access and presigned URLs, and a connection string's password.
        {"GET https://acct.blob.example/c/b?sv=2021-08-06&sp=r&sig=AbC%2Bdef%3D refused",
         "GET https://acct.blob.example/c/b?sv=2021-08-06&sp=r&sig=[redacted] refused"},
        {"?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=AKIAEX%2F2024&X-Amz-Signature=0a1b2c3d4e",
         "?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=[redacted]&X-Amz-Signature=[redacted]"},
        {"Driver={ODBC 18};Server=db;Uid=sa;Pwd=Sup3r;Encrypt=yes", "Driver={ODBC 18};Server=db;Uid=sa;Pwd=[redacted];Encrypt=yes"},
        {"AccountName=acct;AccountKey=a2V5a2V5==;EndpointSuffix=x", "AccountName=acct;AccountKey=[redacted];EndpointSuffix=x"},
        {"pass: hunter2\nuser: bob", "pass: [redacted]\nuser: bob"},
        {"JSESSIONID=9F8E7D; session_id=abc", "JSESSIONID=[redacted]; session_id=[redacted]"},
        // Names that speak of a credential without holding one, and words that hold such a name.
        {"auth-provider: oidc, secretName=db-creds, keyword=prod, bypass=true, passed: 3",
         "auth-provider: oidc, secretName=db-creds, keyword=prod, bypass=true, passed: 3"},
        {"--token-file /var/run/token --since-time 10:00 re-auth -5", "--token-file /var/run/token --since-time 10:00 re-auth -5"},
        {"ContainerCreating CrashLoopBackOff ImagePullBackOff abcdefghij", "ContainerCreating CrashLoopBackOff ImagePullBackOff abcdefghij"},
        // Running text: only what looks like a credential after a field name.
        {"token_type missing", "token_type missing"},
        {"oauth2: cannot fetch token: 401 Unauthorized", "oauth2: cannot fetch token: 401 Unauthorized"},
        {"failed to refresh token: connection refused", "failed to refresh token: connection refused"},
        {"invalid password: hunter2", "invalid password: [redacted]"},
        {"error: token: Zm9vYmFyYmF6 is revoked", "error: token: [redacted] is revoked"},
        // Nothing to replace.
        {"", ""},
        {"403 Forbidden: pods is forbidden: User \"alice\" cannot list resource \"pods\"",
         "403 Forbidden: pods is forbidden: User \"alice\" cannot list resource \"pods\""},
        {"token_type=Bearer expires_in=3600 keyFile=/etc/k.pem at 10:20:30",
         "token_type=Bearer expires_in=3600 keyFile=/etc/k.pem at 10:20:30"},
        {"Basic realm=\"kubernetes\"", "Basic realm=\"kubernetes\""},
        {"see https://host:8443/path@x and mailto:a@b", "see https://host:8443/path@x and mailto:a@b"},
    };
    for (const auto& c : cases) EXPECT_EQ(secrets::redact_forms(c.in), c.out) << c.in;
    // A second pass changes nothing.
    for (const auto& c : cases) EXPECT_EQ(secrets::redact_forms(c.out), c.out) << c.out;
}

// A value is secret where its name says so wherever the name stands, and key material that shows
// itself goes whatever names it.
TEST(SecretForms, ValuesNamedAnywhereAndKeyMaterialLoseTheirValues) {
    const std::string pem_lines =
        "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7VJTUt9Us8cKj\n"
        "MzEfYyjiWA4R4/M2bS1GB4t7NXp98C3SC6dVMvDuictGeurT8jNbvJZHtCSuYEvu\n";
    struct Case {
        std::string in, out;
    } cases[] = {
        // A client's "user:password" argument, as a plugin run with set -x prints it.
        {"+ curl -sf -u ops:Pw-Curl-1 https://idp.example/token", "+ curl -sf -u ops:[redacted] https://idp.example/token"},
        {"+ curl --user ops:Pw-Curl-2 -X POST", "+ curl --user ops:[redacted] -X POST"},
        {"curl --proxy-user px:Pw-Curl-3 --user=ops:Pw-Curl-4 x", "curl --proxy-user px:[redacted] --user=ops:[redacted] x"},
        // HTML's escapes are one more layer.
        {"<pre>{&quot;client_secret&quot;:&quot;Cs-Html-5&quot;,&quot;user&quot;:&quot;bob&quot;}</pre>",
         R"(<pre>{"client_secret":"[redacted]","user":"bob"}</pre>)"},
        {"<p>login failed: password&#61;Pw-Html-6 &amp; user&#x3D;bob</p>",
         "<p>login failed: password=[redacted] & user=bob</p>"},
        // A YAML key above its block.
        {"auth:\n  password: |\n    Pw-Block-7\n    second-line\n\n  user: bob\nnext: ok",
         "auth:\n  password: |\n    [redacted]\n\n  user: bob\nnext: ok"},
        {"- token: >-\n  Tk-Fold-8\n- name: x", "- token: >-\n  [redacted]\n- name: x"},
        // A table's name beside its cell, and a header above its column.
        {"||  AccessKeyId     |  ASIAEXAMPLE7Q  ||\n||  SecretAccessKey |  wJalrXUtnFEMI/K7MDENG/bPxRfi9  ||\n"
         "||  SessionToken    |  FwoGZXIvYXdzEB9  ||\n||  Expiration      |  2024-05-01T10:00:00Z  ||",
         "||  AccessKeyId     |  ASIAEXAMPLE7Q  ||\n||  SecretAccessKey |  [redacted]  ||\n"
         "||  SessionToken    |  [redacted]  ||\n||  Expiration      |  2024-05-01T10:00:00Z  ||"},
        {"| AccessKeyId | SecretAccessKey | Expiration |\n+----+----+----+\n| ASIA1 | Sk-Col-10 | 2024 |\n| ASIA2 | Sk-Col-11 | 2025 |",
         "| AccessKeyId | SecretAccessKey | Expiration |\n+----+----+----+\n| ASIA1 | [redacted] | 2024 |\n| ASIA2 | [redacted] | 2025 |"},
        // An environment entry's name beside its value.
        {R"([{"name":"DB_PASSWORD","value":"Pw-Env-12"},{"name":"LOG_LEVEL","value":"debug"}])",
         R"([{"name":"DB_PASSWORD","value":"[redacted]"},{"name":"LOG_LEVEL","value":"debug"}])"},
        {"env:\n- name: API_TOKEN\n  value: Tk-Env-13\n- name: MODE\n  value: fast",
         "env:\n- name: API_TOKEN\n  value: [redacted]\n- name: MODE\n  value: fast"},
        {R"({"value":"Pw-Env-14","name":"ADMIN_PASS"})", R"({"value":"[redacted]","name":"ADMIN_PASS"})"},
        // A URL's user information runs to the last "@" before the host.
        {"dial redis://:pw#Rd-15@redis.example:6379/0 failed", "dial redis://:[redacted]@redis.example:6379/0 failed"},
        {"amqp://app:p?w#x-16@mq.example/ down", "amqp://app:[redacted]@mq.example/ down"},
        // Key material without its name: a PEM body without its BEGIN line, known token prefixes.
        {"unable to load key:\n" + pem_lines + "AbC=\n-----END PRIVATE KEY-----\nnext", "unable to load key:\n[redacted]\nnext"},
        {"data " + pem_lines + "tail words", "data [redacted]\ntail words"},
        {"clone with ghp_R4nd0mT0kenAbcdefGhijklmnop12 failed; glpat-Xy12Ab34Cd56Ef78Gh90 too.",
         "clone with [redacted] failed; [redacted] too."},
        {R"({"key":"Zm9v\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7VJTUt9Us8cKj"})", R"({"key":"[redacted]"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(secrets::redact_forms(c.in), c.out) << c.in;
    for (const auto& c : cases) EXPECT_EQ(secrets::redact_forms(c.out), c.out) << c.out;
}

// What a plugin or a server says in its own words stays whole: a value is one word or one quoted
// text, never the rest of the line, and names about a credential are not one.
TEST(SecretForms, OrdinaryTextStaysWhole) {
    const std::string whole[] = {
        "auth: device code flow, open https://login.example/device and enter code ABCD-1234",
        "Session: expired, sign in again",
        "Password: enter it below",
        "--token-cache-dir /home/u/.kube/cache/oidc-login --secret-ref db-creds",
        "helper killed by sig=9, pass=1 fail=0",
        "\"Credentials\": {\n  \"AccessKeyId\": \"ASIAEXAMPLE\"\n}",
        "(--verbose) (--user bob) and -u 1000:1000; sort -u names",
        "Back-off pulling image reg.example/app@sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
        "read /var/lib/kubelet/pods/Team1/volumes/KubernetesIo2Projected/kubeApiAccess9X/tokenFile/a",
        "| NAME | READY | STATUS |\n| web-1 | 1/1 | Running |",
        "env:\n- name: LOG_LEVEL\n  value: debug\nnotes: |\n  plain text\n  kept",
        "see https://h.example/#top@x and https://host:8443/path@x",
        "a &amp; b &lt;c&gt; &#9731; 100% \\d",
    };
    for (const std::string& t : whole) EXPECT_EQ(secrets::redact_forms(t), t);
    // Only the value goes: the parenthesis, the path, the comment after it stay.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"ran (--password Pw-Paren-1) then", "ran (--password [redacted]) then"},
        {"ran (password=Pw-Paren-2), then", "ran (password=[redacted]), then"},
        {"Session: s3ss-Id-3, expired", "Session: [redacted], expired"},
        {"token: Tk-Word-4 # from the cache", "token: [redacted] # from the cache"},
    };
    for (const auto& c : cases) EXPECT_EQ(secrets::redact_forms(c.in), c.out) << c.in;
}

namespace {

std::string json_quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string url_encoded(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') {
            out += c;
        } else {
            out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
        }
    }
    return out;
}

}  // namespace

// A flag is a flag wherever it starts: after a blank, a quote, "=" or "(", and behind layers of
// JSON, URL and HTML escapes around it.
TEST(SecretForms, AFlagIsAFlagWhereverItStartsAndUnderEveryLayer) {
    const std::string forms[] = {
        "error: \"--password {}\" was refused",
        "{\"msg\":\"--token {}\"}",
        "ran '--password {}'",
        "cmd=--client-secret {} -v",
        "exec(--token {})",
        "args [\"--password\", \"{}\"]",
        "login --password {}",
    };
    const std::function<std::string(const std::string&)> layers[] = {
        [](const std::string& s) { return s; },
        [](const std::string& s) { return "{\"message\":" + json_quoted(s) + "}"; },
        [](const std::string& s) { return "{\"m\":" + json_quoted("{\"message\":" + json_quoted(s) + "}") + "}"; },
        [](const std::string& s) { return "GET /x?q=" + url_encoded(s) + " 400"; },
        [](const std::string& s) { return "{\"m\":" + json_quoted("next=" + url_encoded(s)) + "}"; },
        [](const std::string& s) {
            std::string out;
            for (char c : s) out += c == '"' ? std::string("&quot;") : c == '\'' ? std::string("&#39;") : std::string(1, c);
            return "<p>" + out + "</p>";
        },
    };
    int n = 0;
    for (const std::string& form : forms) {
        for (const auto& layer : layers) {
            const std::string value = "Fl4g-V" + std::to_string(n++);
            std::string plain = form;
            plain.replace(plain.find("{}"), 2, value);
            const std::string out = secrets::redact_forms(layer(plain));
            EXPECT_EQ(out.find(value), std::string::npos) << layer(plain) << "\n -> " << out;
            EXPECT_NE(out.find("[redacted]"), std::string::npos) << out;
        }
    }
}

TEST(SecretForms, OutsideTextLosesKnownValuesAndForms) {
    secrets::remember("known-v4lue-42");
    EXPECT_EQ(secrets::redact_outside("plugin said known-v4lue-42; password=x1"),
              "plugin said [redacted]; password=[redacted]");
}

// The same forms written inside a JSON string or a URL, as a server quotes a request it got: their
// values go too, up to a few layers of escapes deep. Text without a credential keeps its escapes.
TEST(SecretForms, EscapedFormsLoseTheirValuesToo) {
    struct Case {
        std::string in, out;
    } cases[] = {
        // JSON strings.
        {R"({"message":"bad body {\"password\":\"es-Pw-1\",\"user\":\"bob\"}"})",
         R"({"message":"bad body {"password":"[redacted]","user":"bob"}"})"},
        {R"(login: password=\"es-Pw-2\" rejected)", R"(login: password=\"[redacted]\" rejected)"},
        {R"(args [\"--token\",\"es-Fl-3\"])", R"(args ["--token","[redacted]"])"},
        {R"(--client-secret \"es Fl 4\" -v)", R"(--client-secret \"[redacted]\" -v)"},
        {R"(sent Authorization: Bearer es\/T0k\/5xyz then)", R"(sent Authorization: Bearer [redacted] then)"},
        {R"(\u0022api_key\u0022: \u0022es-Ak-6\u0022)", R"("api_key": "[redacted]")"},
        {R"({"m":"{\"token\":\"es-a\\\"b-7\"}"})", R"({"m":"{"token":"[redacted]"}"})"},
        // URLs.
        {"GET /login?next=%2Fcb%3Faccess_token%3Des-At-8%26state%3D1 404",
         "GET /login?next=/cb?access_token=[redacted]&state=1 404"},
        {"body password%3Des-Pw-9%26user%3Dbob", "body password=[redacted]&user=bob"},
        {"proxy https%3A%2F%2Fops%3Aes-Pw-10%40h.example%2F down", "proxy https://ops:[redacted]@h.example/ down"},
        {"header Bearer%20esT0ken11xyz then", "header Bearer [redacted] then"},
        {"%22client_secret%22%3A%22es-Cs-12%22", R"("client_secret":"[redacted]")"},
        {"twice password%253Des-Pw-13", "twice password=[redacted]"},
        {"run %2D%2Dpassword%20es-Fl-14", "run --password [redacted]"},
        // Nothing to replace: the escapes stay as written.
        {R"(100%25 done in C:\\dir\\file {\"kind\":\"Status\"} %ZZ \u00)",
         R"(100%25 done in C:\\dir\\file {\"kind\":\"Status\"} %ZZ \u00)"},
    };
    for (const auto& c : cases) EXPECT_EQ(secrets::redact_forms(c.in), c.out) << c.in;
    for (const auto& c : cases) EXPECT_EQ(secrets::redact_forms(c.out), c.out) << c.out;
    // A registered secret written with a JSON string's "\/".
    secrets::remember("es/Kn0wn+v4lue");
    EXPECT_EQ(secrets::redact_outside(R"({"m":"plugin said es\/Kn0wn+v4lue"})"), R"({"m":"plugin said [redacted]"})");
}

// Inputs made of the pieces the scanners look for, cut and repeated: no crash, no read out of
// bounds (under AddressSanitizer), no value of a form left, and a size in line with the input.
TEST(SecretForms, PiecesCutAndRepeatedAnyHow) {
    const std::string pieces[] = {"token", "=", ":", " ", "\"", "'", "[", "]", "\n", "-----BEGIN ", "-----END ",
                                  "KEY-----", "eyJ", "abcdefghij", ".", "://", "@", "u:p", "Bearer ", "Basic ",
                                  "Authorization", "&", "\\", "{", "}", ",", "Zm9vYmFyYmF6", "\r", "\xC3", "-",
                                  "|", "value", "name", "&quot;", "&#61;", "-u ", "#", "  ", "(", ")", ">-", "ghp_",
                                  "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7VJTUt9Us8cKj"};
    Lcg next{12345};
    for (int round = 0; round < 3000; ++round) {
        std::string in;
        const size_t n = next() % 40;
        for (size_t i = 0; i < n; ++i) in += pieces[next() % std::size(pieces)];
        const std::string out = secrets::redact_forms(in);
        EXPECT_LE(out.size(), in.size() + 16 * (in.size() + 1)) << in;
        EXPECT_EQ(secrets::redact_forms(out), out) << in;
    }
    // Long runs of one piece: each scanner resumes past what it read.
    for (const std::string& p : pieces) {
        std::string in;
        while (in.size() < (256u << 10)) in += p;
        (void)secrets::redact_forms(in);
        (void)secrets::redact_forms("token: " + in);
        (void)secrets::redact_forms("\"password\":\"" + in);
    }
    const std::string jwt_like = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig";
    std::string many;
    for (int i = 0; i < 2000; ++i) many += "x token=v" + std::to_string(i) + "&password: p" + jwt_like + " ";
    const std::string out = secrets::redact_forms(many);
    EXPECT_EQ(out.find("eyJ"), std::string::npos);
    EXPECT_EQ(out.find("token=v"), std::string::npos);
}

// The forms above mixed at random into ordinary text, as a plugin, a server or an issuer may write
// them: no planted value is left, and every ordinary sentence is still there as it was.
TEST(SecretForms, FormsMixedIntoOrdinaryTextLoseTheirValuesOnly) {
    const std::vector<std::string> ordinary = {
        "oauth2: cannot fetch token: 401 Unauthorized",
        "token_type missing",
        "error: getting credentials: exec: executable cloud-login failed with exit code 1",
        "403 Forbidden: pods is forbidden: User \"u\" cannot get resource \"pods/log\"",
        "Back-off pulling image \"reg.example/app:1.2\"",
        "the session of bob has expired, run 'cloud login'",
        "see https://console.example.com/login for details",
        "auth: device code flow, open https://login.example/device and enter code ABCD-1234",
        "--token-cache-dir /home/u/.kube/cache/oidc",
        "helper killed by sig=9 (--verbose)",
        "| NAME | STATUS |",
    };
    // Each form with a value; {} stands for the value.
    const std::vector<std::string> forms = {
        "Cookie: sid={}", "Set-Cookie: {}; Path=/", "--password {}", "[\"--token\", \"{}\"]", "\"auth\": \"{}\"",
        "sig={}&se=2024", "X-Amz-Signature={}", "Pwd={};", "pass: {}", "client_secret={}",
        "Authorization: Bearer {}", "\"refresh_token\":\"{}\"", "https://u:{}@h.example/",
        // Each of these stands at the start of its line where it must.
        "curl -u bob:{} https://x.example", "--user bob:{}", "&quot;client_secret&quot;:&quot;{}&quot;",
        "password&#61;{}", "\npassword: |\n  {}", "\n|| SecretAccessKey |  {}  ||",
        "{\"name\":\"DB_PASSWORD\",\"value\":\"{}\"}", "redis://:{}#x@h.example:6379",
        "\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7VJTUt9Us8cKj\n{}\n-----END PRIVATE KEY-----",
        "\"--password {}\"", "{\"msg\":\"--token {}\"}", "cmd=--password {}", "(--password {})",
    };
    Lcg next{777};
    for (int round = 0; round < 500; ++round) {
        std::string in;
        std::vector<std::string> planted;
        std::vector<std::string> kept;
        for (int part = 0; part < 6; ++part) {
            if (next() % 2 == 0) {
                kept.push_back(ordinary[next() % ordinary.size()]);
                in += kept.back();
            } else {
                std::string value = "pl4nted" + std::to_string(round) + "x" + std::to_string(part);
                std::string form = forms[next() % forms.size()];
                form.replace(form.find("{}"), 2, value);
                planted.push_back(value);
                // A header's value runs to the end of its line.
                in += form + "\n";
                continue;
            }
            in += next() % 3 == 0 ? "\n" : " ";
        }
        // And the base64 of a user and password, bare.
        if (round % 5 == 0) {
            in += "with dXNlcjpwYXNzd29yZA== ";
            planted.push_back("dXNlcjpwYXNzd29yZA==");
        }
        const std::string out = secrets::redact_forms(in);
        for (const std::string& p : planted) EXPECT_EQ(out.find(p), std::string::npos) << p << " in\n" << out;
        for (const std::string& k : kept) EXPECT_NE(out.find(k), std::string::npos) << k << " in\n" << out;
    }
}
