#include "core/sources/oidc_auth.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "core/text/base64.hpp"
#include "core/sources/curl_support.hpp"
#include "core/sources/http_client.hpp"
#include "core/sources/proxy_choice.hpp"
#include "core/sources/retry_gate.hpp"
#include "core/text/json.hpp"
#include "core/sources/kubeconfig_update.hpp"
#include "core/base/logging.hpp"
#include "core/base/secrets.hpp"
#include "core/text/utf8.hpp"

namespace corvane {

namespace fs = std::filesystem;
using SystemClock = std::chrono::system_clock;

namespace {

constexpr size_t kMaxCaFileBytes = 1u << 20;
constexpr size_t kMaxIdpAnswerBytes = 1u << 20;
// A token counts as expired this long before its "exp", so that it does not run out on its way.
constexpr std::chrono::seconds kExpiryMargin{10};
constexpr size_t kMaxIssuerMessageChars = 300;

// ---------------------------------------------------------------- texts

// As a web form encodes a value (Go's url.QueryEscape): space as "+", the rest of what is not
// unreserved as %XX.
std::string form_escape(std::string_view text) {
    std::string out = percent_encode(text, " ");
    std::replace(out.begin(), out.end(), ' ', '+');
    return out;
}

std::string form_unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit((unsigned char)text[i + 1]) &&
                   std::isxdigit((unsigned char)text[i + 2])) {
            out.push_back(char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// A credential goes into an HTTP header and into the kubeconfig: visible ASCII only.
bool header_safe_token(std::string_view t) {
    if (t.empty()) return false;
    for (unsigned char c : t) {
        if (c <= 0x20 || c >= 0x7f) return false;
    }
    return true;
}

Result<std::string> base64url_decode(std::string_view text) {
    std::string s(text);
    while (!s.empty() && s.back() == '=') s.pop_back();
    for (char& c : s) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
        else if (c == '+' || c == '/')
            return fail("not base64url");
    }
    if (s.size() % 4 == 1) return fail("not base64url");
    while (s.size() % 4 != 0) s.push_back('=');
    return base64::decode(s);
}

std::string read_text(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// ---------------------------------------------------------------- per-user state

struct UserState {
    // One caller at a time picks or refreshes the token; the others wait for their turn, and
    // give up when they are stopped.
    std::mutex lock;
    std::condition_variable_any turn_ended;
    bool busy = false;  // guarded by `lock`
    // Used only by the caller whose turn it is. The newest tokens, and the kubeconfig's
    // refresh-token they replaced.
    std::string replaced_refresh;
    std::string id_token;
    std::string refresh_token;
    // The last failed refresh: with which refresh-token and why. Until the gate opens, callers
    // with that refresh-token get this answer instead of each asking the issuer again (a tab of
    // many containers retries every 2 seconds, for as long as it is open).
    std::string failed_refresh;
    RetryGate gate;
    Error failure;
};

struct Table {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<UserState>> users;
    // Copies of the secrets of every state, readable without waiting for a refresh.
    std::map<std::string, std::vector<std::string>> secrets;
};

// Process-wide and never destroyed: reading tasks may outlive main's locals.
Table& table() {
    static Table* t = new Table();
    return *t;
}

// Holds a user's turn for its lifetime.
class Turn {
public:
    explicit Turn(UserState& s) : s_(s) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() {
        if (!held_) return;
        {
            std::lock_guard g(s_.lock);
            s_.busy = false;
        }
        s_.turn_ended.notify_one();
    }
    // False when `stop` came first.
    bool take(const std::stop_token& stop) {
        std::unique_lock l(s_.lock);
        if (!s_.turn_ended.wait(l, stop, [this] { return !s_.busy; })) return false;
        s_.busy = held_ = true;
        return true;
    }

private:
    UserState& s_;
    bool held_ = false;
};

std::string key_of(const OidcConfig& c) {
    return to_json_text(Json::array({c.file.string(), c.user, c.issuer_url, c.client_id}));
}

std::shared_ptr<UserState> state_for(const std::string& key) {
    Table& t = table();
    std::lock_guard g(t.lock);
    auto& s = t.users[key];
    if (!s) s = std::make_shared<UserState>();
    return s;
}

void remember_secrets(const std::string& key, const UserState& s) {
    Table& t = table();
    std::lock_guard g(t.lock);
    t.secrets[key] = {s.id_token, s.refresh_token, s.replaced_refresh};
    secrets::remember(s.id_token);
    secrets::remember(s.refresh_token);
}

// ---------------------------------------------------------------- the issuer

struct Tokens {
    std::string id_token;
    std::string refresh_token;  // empty: the issuer gave no new one
};

HttpClientOptions issuer_http(const OidcConfig& c) {
    // As the command-line client: the proxy of the environment, not the cluster's, by the same
    // rule as the cluster's requests.
    HttpClientOptions o = HttpClientOptions::from_environment();
    o.choose_proxy = [](std::string_view url) {
        return checked_environment_proxy(url, {"http", "https", "socks4", "socks4a", "socks5", "socks5h"});
    };
    o.ca_pem = c.ca_pem;
    o.connect_timeout = std::chrono::seconds(30);
    o.stall_limit = std::chrono::seconds(30);
    o.max_response_bytes = kMaxIdpAnswerBytes;
    return o;
}

// "invalid_grant: Token is not active", or the first part of the body.
std::string issuer_message(const HttpResponse& r) {
    std::string message;
    if (auto j = parse_json(r.body); j && j->is_object()) {
        message = read_text(*j, "error");
        if (std::string d = read_text(*j, "error_description"); !d.empty()) message += ": " + d;
    }
    if (message.empty()) message = r.body;
    // Redacted whole before its lines are joined and it is cut: a PEM block spans lines, and no
    // cut may leave part of a secret behind.
    message = secrets::redact_outside(utf8::repair(message));
    for (char& c : message) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return utf8::clip(message, kMaxIssuerMessageChars);
}

Result<std::string> token_endpoint(const OidcConfig& c, const HttpClientOptions& http, std::stop_token stop) {
    std::string issuer = c.issuer_url;
    if (issuer.ends_with('/')) issuer.pop_back();
    const std::string url = issuer + "/.well-known/openid-configuration";
    auto r = http_request({"GET", url, {"Accept: application/json"}, ""}, http, std::move(stop));
    if (!r) return fail(r.error().context("reading the issuer's discovery document"));
    if (r->status != 200) {
        std::string m = issuer_message(*r);
        return fail(fmt::format("reading the issuer's discovery document {}: the issuer answered {}{}", url, r->status,
                                m.empty() ? "" : ": " + m));
    }
    auto doc = parse_json(r->body);
    if (!doc || !doc->is_object()) return fail(fmt::format("the discovery document {} is not a JSON object", url));
    std::string endpoint = read_text(*doc, "token_endpoint");
    if (endpoint.empty()) return fail(fmt::format("the discovery document {} names no token_endpoint", url));
    return endpoint;
}

Result<Tokens> tokens_from(const HttpResponse& r) {
    std::string id, refresh;
    const std::string_view type = std::string_view(r.content_type).substr(0, r.content_type.find(';'));
    if (type == "application/x-www-form-urlencoded" || type == "text/plain") {
        std::string_view rest = r.body;
        while (!rest.empty()) {
            size_t amp = rest.find('&');
            std::string_view pair = rest.substr(0, amp);
            rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
            size_t eq = pair.find('=');
            std::string name = form_unescape(pair.substr(0, eq));
            std::string value = eq == std::string_view::npos ? "" : form_unescape(pair.substr(eq + 1));
            if (name == "id_token") id = value;
            if (name == "refresh_token") refresh = value;
        }
    } else {
        auto doc = parse_json(r.body);
        if (!doc || !doc->is_object()) return fail("its answer is not a JSON object");
        id = read_text(*doc, "id_token");
        refresh = read_text(*doc, "refresh_token");
    }
    if (id.empty()) {
        return fail(
            "its answer holds no id_token (the scope \"openid\" may not have been asked for at login, or the "
            "issuer gives none on refresh)");
    }
    if (!header_safe_token(id) || (!refresh.empty() && !header_safe_token(refresh))) {
        return fail("its answer holds a token with characters that cannot be sent");
    }
    return Tokens{std::move(id), std::move(refresh)};
}

// The refresh grant. Client credentials go first in a Basic header; an issuer that refuses
// that is asked once more with them in the form, as the command-line client does.
Result<Tokens> refresh_at_issuer(const OidcConfig& c, const std::string& refresh_token, std::stop_token stop) {
    const HttpClientOptions http = issuer_http(c);
    auto endpoint = token_endpoint(c, http, stop);
    if (!endpoint) return fail(endpoint.error());

    // The credentials are secret also in the form they are sent in: an issuer or proxy that
    // echoes the request must not put them into an error text.
    const std::string escaped_refresh = form_escape(refresh_token);
    const std::string id = form_escape(c.client_id), secret = form_escape(c.client_secret);
    const std::string basic = base64::encode(id + ":" + secret);
    for (const std::string* s : {&escaped_refresh, &basic, &secret}) secrets::remember(*s);

    const std::string grant = "grant_type=refresh_token&refresh_token=" + escaped_refresh;
    const std::vector<std::string> common{"Content-Type: application/x-www-form-urlencoded",
                                          "Accept: application/json"};
    HttpRequest in_header{"POST", *endpoint, common, grant};
    in_header.headers.push_back("Authorization: Basic " + basic);
    std::string form = "client_id=" + id;
    if (!c.client_secret.empty()) form += "&client_secret=" + secret;
    HttpRequest in_form{"POST", *endpoint, common, form + "&" + grant};

    auto r = http_request(in_header, http, stop);
    if (r && !is_success(r->status)) r = http_request(in_form, http, stop);
    if (!r) return fail(r.error().context("asking the token endpoint"));
    if (!is_success(r->status)) {
        std::string m = issuer_message(*r);
        return fail(
            fmt::format("the token endpoint {} answered {}{}", *endpoint, r->status, m.empty() ? "" : ": " + m));
    }
    auto tokens = tokens_from(*r);
    if (!tokens) return fail(tokens.error().context(fmt::format("the token endpoint {}", *endpoint)));
    return tokens;
}

// The refresh-token is written only when it differs from the one the file held.
void write_back(const OidcConfig& c, const std::string& id_token, const std::string& refresh_token) {
    if (c.file.empty()) return;
    KubeconfigValues values{{"id-token", id_token}};
    if (refresh_token != c.refresh_token) values.emplace_back("refresh-token", refresh_token);
    auto ok = update_auth_provider_config(c.file, c.user, values);
    if (!ok) {
        LOG_WARN("The new OIDC tokens of user '{}' are kept for this run only: {}", c.user, ok.error().message);
        return;
    }
    LOG_INFO("Wrote the new OIDC tokens of user '{}' into {}", c.user, c.file.string());
}

// Valid when it runs beyond now plus the margin.
Result<bool> still_valid(const std::string& token) {
    auto exp = jwt_expiry(token);
    if (!exp) return fail(exp.error());
    return *exp && SystemClock::now() + kExpiryMargin < **exp;
}

}  // namespace

Result<std::optional<SystemClock::time_point>> jwt_expiry(std::string_view token) {
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        size_t dot = token.find('.', start);
        parts.push_back(token.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (parts.size() != 3) return fail("it is not a JWT");
    auto payload = base64url_decode(parts[1]);
    if (!payload) return fail("its claims are not base64url");
    auto claims = parse_json(*payload);
    if (!claims || !claims->is_object()) return fail("its claims are not a JSON object");
    auto it = claims->find("exp");
    if (it == claims->end() || it->is_null()) return std::optional<SystemClock::time_point>();
    double seconds = 0;
    if (it->is_number()) {
        seconds = it->get<double>();
    } else if (it->is_string()) {
        const std::string text = it->get<std::string>();
        char* end = nullptr;
        seconds = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0') return fail("its exp claim is not a number");
    } else {
        return fail("its exp claim is not a number");
    }
    if (!std::isfinite(seconds)) return fail("its exp claim is not a number");
    // Within what the clock can hold (nanoseconds in 64 bits): from the epoch to the year 2255.
    seconds = std::clamp(std::trunc(seconds), 0.0, 9e9);
    return std::optional(SystemClock::time_point(
        std::chrono::duration_cast<SystemClock::duration>(std::chrono::seconds(static_cast<int64_t>(seconds)))));
}

Result<OidcConfig> oidc_config_for(const KubeUser& user) {
    if (!user.auth_provider) return fail(fmt::format("user '{}' has no auth-provider", user.name));
    const AuthProviderConfig& ap = *user.auth_provider;
    OidcConfig c;
    c.user = user.name;
    c.file = user.file;
    c.issuer_url = ap.value("idp-issuer-url");
    c.client_id = ap.value("client-id");
    c.client_secret = ap.value("client-secret");
    c.id_token = ap.value("id-token");
    c.refresh_token = ap.value("refresh-token");
    for (const std::string* s : {&c.client_secret, &c.id_token, &c.refresh_token}) secrets::remember(*s);
    auto failure = [&](const std::string& why) { return fail(fmt::format("user '{}': oidc: {}", user.name, why)); };
    if (c.issuer_url.empty()) return failure("idp-issuer-url is required");
    if (c.client_id.empty()) return failure("client-id is required");
    if (std::string data = ap.value("idp-certificate-authority-data"); !data.empty()) {
        auto pem = decode_data_text(data);
        if (!pem) return failure("idp-certificate-authority-data is not valid base64");
        c.ca_pem = std::move(*pem);
    } else if (std::string path = ap.value("idp-certificate-authority"); !path.empty()) {
        auto pem = read_credential_file(path, kMaxCaFileBytes, "idp-certificate-authority");
        if (!pem) return failure(pem.error().message);
        c.ca_pem = std::move(*pem);
    }
    return c;
}

Result<std::string> oidc_id_token(const OidcConfig& c, std::stop_token stop) {
    // A valid token of the kubeconfig needs nothing shared: most requests end here.
    if (!c.id_token.empty()) {
        auto valid = still_valid(c.id_token);
        if (!valid) {
            return fail(curl::redact(
                fmt::format("user '{}': {}", c.user, valid.error().context("the OIDC id-token").message),
                {c.id_token, c.refresh_token, c.client_secret}));
        }
        if (*valid) return c.id_token;
    }
    const std::string key = key_of(c);
    auto state = state_for(key);
    Turn turn(*state);
    if (!turn.take(stop)) return fail(fmt::format("user '{}': interrupted", c.user));
    // Secrets that an error text must not carry, whatever the issuer sent back.
    auto failure = [&](const Error& e) {
        return fail(
            curl::redact(fmt::format("user '{}': {}", c.user, e.message),
                         {c.id_token, c.refresh_token, c.client_secret, state->id_token, state->refresh_token}));
    };
    // Tokens this process got since the kubeconfig was read, or wrote into it.
    const bool ours = !state->id_token.empty() &&
                      (state->replaced_refresh == c.refresh_token || state->refresh_token == c.refresh_token);
    if (ours && still_valid(state->id_token).value_or(false)) return state->id_token;

    const std::string refresh_token = ours ? state->refresh_token : c.refresh_token;
    if (refresh_token.empty()) return failure(Error("the OIDC id-token has expired and there is no refresh-token"));
    if (state->failed_refresh == refresh_token) {
        if (!state->gate.may_run(RetryGate::Clock::now())) return failure(state->failure);
    } else {
        state->gate.succeeded();  // another refresh-token (a new login) is tried at once
    }
    auto fresh = refresh_at_issuer(c, refresh_token, stop);
    if (!fresh) {
        const Error why = fresh.error().context("refreshing the OIDC id-token");
        // An interrupted refresh says nothing about the issuer.
        if (stop.stop_requested()) return failure(why);
        state->failed_refresh = refresh_token;
        state->gate.failed(RetryGate::Clock::now());
        state->failure = why;
        auto f = failure(state->failure);
        LOG_WARN("{} (next try in {} s)", f.error().message, state->gate.wait().count() / 1000);
        return f;
    }
    state->replaced_refresh = c.refresh_token;
    state->id_token = fresh->id_token;
    state->refresh_token = fresh->refresh_token.empty() ? refresh_token : fresh->refresh_token;
    state->failed_refresh.clear();
    state->gate.succeeded();
    remember_secrets(key, *state);
    LOG_INFO("Refreshed the OIDC id-token of user '{}'", c.user);
    write_back(c, state->id_token, state->refresh_token);
    return state->id_token;
}

std::vector<std::string> oidc_secrets(const OidcConfig& c) {
    std::vector<std::string> out{c.id_token, c.refresh_token, c.client_secret};
    Table& t = table();
    std::lock_guard g(t.lock);
    if (auto it = t.secrets.find(key_of(c)); it != t.secrets.end())
        out.insert(out.end(), it->second.begin(), it->second.end());
    return out;
}

}  // namespace corvane
