// Credentials recognised by their form in text from outside. Each pass copies the text once,
// appending kept runs and replacements, so that no input makes the cost more than linear: every
// look-back is bounded, and a scan that found no value resumes past what it read.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <string_view>

#include "core/base/secrets.hpp"

namespace corvane::secrets {

namespace {

using std::string_view;
constexpr size_t npos = string_view::npos;

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_lower(c) || is_upper(c) || is_digit(c); }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_space(char c) { return is_blank(c) || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
char to_lower(char c) { return is_upper(c) ? char(c - 'A' + 'a') : c; }
// A field's name: "client_secret", "X-Api-Key", "auth.token".
bool is_name_char(char c) { return is_alnum(c) || c == '_' || c == '-' || c == '.'; }
// base64url, as in a JWT.
bool is_b64url(char c) { return is_alnum(c) || c == '_' || c == '-'; }
// RFC 7235 token68, the credential of Bearer and Basic.
bool is_token68(char c) { return is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/'; }
// The end of the token68 at `from`; "\/" is its "/" written in a JSON string.
size_t token68_end(std::string_view in, size_t from) {
    size_t e = from;
    while (e < in.size() && (is_token68(in[e]) || (in[e] == '\\' && e + 1 < in.size() && in[e + 1] == '/')))
        e += in[e] == '\\' ? 2 : 1;
    return e;
}

constexpr size_t kMaxName = 64;
constexpr size_t kMaxPemLabel = 64;

std::string lower(string_view s) {
    std::string out(s);
    for (char& c : out) c = to_lower(c);
    return out;
}

// Whether a word that follows a field name in running text looks like a credential rather than a
// word of the message: long enough, and with a digit, a capital inside or a sign in it.
bool looks_like_credential(string_view v) {
    if (v.size() < 6) return false;
    for (size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (is_digit(c) || (i > 0 && is_upper(c)) || !is_alnum(c)) return true;
    }
    return false;
}

// ---------------------------------------------------------------- PEM blocks

std::string without_pem(string_view in) {
    constexpr string_view kBegin = "-----BEGIN ";
    if (in.find(kBegin) == npos) return std::string(in);
    std::string out;
    out.reserve(in.size());
    size_t pos = 0;
    size_t at;
    while ((at = in.find(kBegin, pos)) != npos) {
        const size_t label = at + kBegin.size();
        // "RSA PRIVATE KEY-----": capitals, digits and blanks.
        size_t label_end = label;
        while (label_end < in.size() && label_end - label < kMaxPemLabel &&
               (is_upper(in[label_end]) || is_digit(in[label_end]) || in[label_end] == ' '))
            ++label_end;
        if (label_end == label || in.substr(label_end, 5) != "-----") {
            out.append(in.substr(pos, label - pos));
            pos = label;
            continue;
        }
        // To the END marker's closing dashes; a block cut short runs to the end of the text.
        size_t end = in.size();
        if (const size_t e = in.find("-----END ", label_end + 5); e != npos) {
            const size_t close = in.find("-----", e + 9);
            if (close != npos) end = close + 5;
        }
        out.append(in.substr(pos, at - pos));
        out.append(kRedacted);
        pos = end;
    }
    out.append(in.substr(pos));
    return out;
}

// ---------------------------------------------------------------- URLs with user information

std::string without_url_passwords(string_view in) {
    if (in.find("://") == npos) return std::string(in);
    std::string out;
    out.reserve(in.size());
    size_t pos = 0;
    size_t search = 0;
    size_t at;
    while ((at = in.find("://", search)) != npos) {
        const size_t start = at + 3;
        size_t end = start;
        size_t last_at = npos;
        while (end < in.size()) {
            const char c = in[end];
            if (is_space(c) || c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' ||
                c == '\\')
                break;
            if (c == '@') last_at = end;
            ++end;
        }
        search = end > start ? end : start;
        if (last_at == npos || last_at == start) continue;
        // "user:password@": the user stays, to say who; "token@": all of it.
        const string_view userinfo = in.substr(start, last_at - start);
        const size_t colon = userinfo.find(':');
        const size_t from = colon == npos ? start : start + colon + 1;
        if (from == last_at || in.substr(from, last_at - from) == kRedacted) continue;
        out.append(in.substr(pos, from - pos));
        out.append(kRedacted);
        pos = last_at;
    }
    out.append(in.substr(pos));
    return out;
}

// ---------------------------------------------------------------- JWTs

std::string without_jwts(string_view in) {
    if (in.find("eyJ") == npos) return std::string(in);
    std::string out;
    out.reserve(in.size());
    size_t pos = 0;
    size_t search = 0;
    size_t at;
    while ((at = in.find("eyJ", search)) != npos) {
        if (at > 0 && (is_b64url(in[at - 1]) || in[at - 1] == '.')) {
            search = at + 3;
            continue;
        }
        // Segments of base64url joined by dots: header.claims.signature (a JWE has five).
        size_t end = at;
        size_t dots = 0;
        size_t first_segment = 0;
        size_t second_segment = 0;
        while (end < in.size()) {
            const size_t seg = end;
            while (end < in.size() && is_b64url(in[end])) ++end;
            if (dots == 0) first_segment = end - seg;
            if (dots == 1) second_segment = end - seg;
            // A dot that ends the sentence is not the JWT's.
            if (end + 1 < in.size() && in[end] == '.' && is_b64url(in[end + 1])) {
                ++dots;
                ++end;
                continue;
            }
            if (end < in.size() && in[end] == '.' && dots == 1) ++dots, ++end;  // "alg: none": no signature
            break;
        }
        search = end > at + 3 ? end : at + 3;
        if (dots < 2 || first_segment < 10 || second_segment < 2) continue;
        out.append(in.substr(pos, at - pos));
        out.append(kRedacted);
        pos = end;
    }
    out.append(in.substr(pos));
    return out;
}

// ---------------------------------------------------------------- fields and parameters

// What a field's name says of its value.
enum class FieldKind { None, Authorization, Secret, Cookie };

// The words that make a field's value a credential, and where they must stand in its name. A
// name is cut into segments at "_", "-", "." and where a small letter meets a capital
// ("clientSecret": client, secret); "squashed" is the name in small letters without those signs.
enum class Stands {
    Squashed,    // anywhere in the squashed name: "refresh_token", "clientSecret", "JSESSIONID"
    Segment,     // a segment of its own: "pass", "db_pwd"; not "bypass"
    SegmentEnd,  // the end of a segment: "apiKey", "AccountKey", "x-api-key"; not "keyword"
};
struct SecretWord {
    string_view word;
    Stands stands;
    FieldKind kind = FieldKind::Secret;
    // Also when the name ends as a plain field does ("session_id" is the session).
    bool strong = false;
};
constexpr SecretWord kSecretWords[] = {
    {"password", Stands::Squashed},
    {"passwd", Stands::Squashed},
    {"passphrase", Stands::Squashed},
    {"pass", Stands::Segment},
    {"pwd", Stands::Segment},
    {"secret", Stands::Squashed},
    {"token", Stands::Squashed},
    {"key", Stands::SegmentEnd},
    {"auth", Stands::Segment},  // a registry's "auth"; not "oauth", "author"
    {"sig", Stands::Segment},   // a shared access signature
    {"signature", Stands::Squashed},
    {"credential", Stands::Squashed},
    {"session", Stands::Segment},
    {"sessionid", Stands::Squashed, FieldKind::Secret, true},
    {"sessid", Stands::Squashed, FieldKind::Secret, true},
    {"cookie", Stands::Squashed, FieldKind::Cookie, true},
};
// Fields about a credential that are not one, and that a message is clearer with: by the last
// segment of their name ("token_type", "keyFile", "secretName", "auth-provider"), or by the end
// of the squashed name.
constexpr string_view kPlainLastSegments[] = {"type",    "endpoint", "url",    "uri",     "file",    "path",
                                              "expiry",  "expiration", "id",   "name",    "provider", "version",
                                              "method",  "mode",     "timeout"};
constexpr string_view kPlainEndings[] = {"expiresin"};

FieldKind kind_of(string_view name) {
    if (name.empty() || name.size() > kMaxName) return FieldKind::None;
    // Called for most ":" and "=" of a text: nothing here allocates or fills more than the name.
    uint8_t segment_start[kMaxName];
    uint8_t segment_end[kMaxName];
    size_t count = 0;
    char squashed_buf[kMaxName];
    size_t squashed_len = 0;
    char lowered_buf[kMaxName];
    for (size_t i = 0; i < name.size(); ++i) lowered_buf[i] = to_lower(name[i]);
    const string_view lowered(lowered_buf, name.size());
    size_t start = 0;
    auto cut = [&](size_t end) {
        if (end > start) {
            segment_start[count] = uint8_t(start);
            segment_end[count++] = uint8_t(end);
        }
    };
    auto segment = [&](size_t s) { return lowered.substr(segment_start[s], segment_end[s] - segment_start[s]); };
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (!is_alnum(c)) {
            cut(i);
            start = i + 1;
            continue;
        }
        if (i > start && is_upper(c) && (is_lower(name[i - 1]) || is_digit(name[i - 1]))) {
            cut(i);
            start = i;
        }
        squashed_buf[squashed_len++] = lowered[i];
    }
    cut(name.size());
    const string_view squashed(squashed_buf, squashed_len);
    if (squashed.ends_with("authorization")) return FieldKind::Authorization;

    const SecretWord* found = nullptr;
    for (const SecretWord& w : kSecretWords) {
        bool match = false;
        switch (w.stands) {
            case Stands::Squashed: match = squashed.find(w.word) != npos; break;
            case Stands::Segment:
                for (size_t s = 0; s < count && !match; ++s) match = segment(s) == w.word;
                break;
            case Stands::SegmentEnd:
                for (size_t s = 0; s < count && !match; ++s) match = segment(s).ends_with(w.word);
                break;
        }
        if (match && (found == nullptr || w.strong)) found = &w;
        if (found && found->strong) break;
    }
    if (found == nullptr) return FieldKind::None;
    if (!found->strong && count > 0) {
        for (string_view plain : kPlainLastSegments) {
            if (segment(count - 1) == plain) return FieldKind::None;
        }
        for (string_view plain : kPlainEndings) {
            if (squashed.ends_with(plain)) return FieldKind::None;
        }
    }
    return found->kind;
}

// The end of a quoted value that starts after `open` at `from`: its closing character (a
// backslash escapes inside double quotes), or the end of the line when it is not closed there.
size_t closing(string_view in, size_t from, char open) {
    const char close = open == '[' ? ']' : open;
    size_t i = from;
    while (i < in.size() && in[i] != '\n') {
        if (in.substr(i).starts_with(kRedacted)) {
            i += kRedacted.size();
            continue;
        }
        if (in[i] == '\\' && open == '"' && i + 1 < in.size()) {
            i += 2;
            continue;
        }
        if (in[i] == close) return i;
        ++i;
    }
    return std::min(i, in.size());
}

// A value between escaped quotes, as in a JSON string: password=\"x\". Its closing escaped
// quote on its line, or the end of the line.
bool opens_escaped_quote(string_view in, size_t v) {
    return v + 1 < in.size() && in[v] == '\\' && (in[v + 1] == '"' || in[v + 1] == '\'');
}
size_t escaped_closing(string_view in, size_t from, char quote) {
    size_t i = from;
    while (i < in.size() && in[i] != '\n' && !(in[i] == '\\' && i + 1 < in.size() && in[i + 1] == quote)) ++i;
    return i;
}

size_t line_end(string_view in, size_t from) {
    size_t e = from;
    while (e < in.size() && in[e] != '\n' && in[e] != '\r') ++e;
    while (e > from && is_blank(in[e - 1])) --e;
    return e;
}

// The credential of an authorization value that starts at `v`: the value alone, or after a scheme
// word the token68 of Bearer and Basic and the rest of the value for other schemes. Reads no
// further than what it returns, and the blanks after a lone word.
std::pair<size_t, size_t> authorization_credential(string_view in, size_t v) {
    size_t p = v;
    char open = 0;
    if (in[p] == '"' || in[p] == '\'' || in[p] == '[') open = in[p++];
    while (open == '[' && p < in.size() && (in[p] == '"' || in[p] == '\'')) ++p;  // ["Bearer x"]
    const char close = open == '[' ? ']' : open;
    auto ends_word = [&](char c) { return is_space(c) || (open && (c == close || c == '"' || c == '\'')); };
    if (in.substr(p).starts_with(kRedacted)) return {v, v};
    const size_t word_start = p;
    while (p < in.size() && !ends_word(in[p])) ++p;
    const size_t word_end = p;
    if (word_end == word_start) return {v, v};
    size_t q = word_end;
    while (q < in.size() && is_blank(in[q])) ++q;
    if (q >= in.size() || ends_word(in[q])) return {word_start, word_end};  // a bare credential
    const std::string scheme = lower(in.substr(word_start, word_end - word_start));
    size_t e = q;
    if (scheme == "bearer" || scheme == "basic") {
        e = token68_end(in, e);
        while (e < in.size() && in[e] == '=') ++e;
        return {q, e};
    }
    while (e < in.size() && in[e] != '\n' && in[e] != '\r' && !(open && in[e] == close))
        e += in.substr(e).starts_with(kRedacted) ? kRedacted.size() : 1;
    while (e > q && is_blank(in[e - 1])) --e;
    return {q, e};
}

std::string without_fields(string_view in) {
    std::string out;
    out.reserve(in.size());
    size_t pos = 0;  // copied up to here
    size_t i = 0;
    while (i < in.size()) {
        const char sep = in[i];
        if (sep != ':' && sep != '=') {
            ++i;
            continue;
        }
        const size_t s = i++;
        if (sep == ':' && in.substr(s, 3) == "://") continue;
        // The name before: "name", "name ", "\"name\"", "'name'".
        size_t ne = s;
        while (ne > pos && s - ne < 4 && is_blank(in[ne - 1])) --ne;
        char quote = 0;
        if (ne > pos && (in[ne - 1] == '"' || in[ne - 1] == '\'')) quote = in[--ne];
        size_t ns = ne;
        while (ns > pos && ne - ns < kMaxName && is_name_char(in[ns - 1])) --ns;
        if (ns == ne || (ns > 0 && is_name_char(in[ns - 1]))) continue;
        if (quote) {
            if (ns == 0 || in[ns - 1] != quote) continue;
        }
        const FieldKind kind = kind_of(in.substr(ns, ne - ns));
        if (kind == FieldKind::None) continue;
        // Where the field stands: a quoted name, or one at the start of a line or of a list
        // entry, is a field; a name after a word ("failed to get token: ...") is running text.
        size_t before = quote ? ns - 1 : ns;
        while (before > 0 && ns - before < kMaxName && is_blank(in[before - 1])) --before;
        const bool field = quote || before == 0 || string_view("\n\r{,;([&?|-<>*").find(in[before - 1]) != npos;

        size_t v = s + 1;
        while (v < in.size() && is_blank(in[v])) ++v;
        if (v >= in.size() || in[v] == '\n' || in[v] == '\r') continue;
        if (in.substr(v).starts_with(kRedacted)) {
            i = v + kRedacted.size();
            continue;
        }
        size_t vs = v;
        size_t ve;
        bool quoted = false;
        if (kind == FieldKind::Authorization) {
            std::tie(vs, ve) = authorization_credential(in, v);
            i = std::max(i, ve);
            if (ve <= vs || in.substr(vs, ve - vs) == kRedacted) continue;
        } else if (opens_escaped_quote(in, v)) {
            quoted = true;
            vs = v + 2;
            ve = escaped_closing(in, vs, in[v + 1]);
        } else if (in[v] == '"' || in[v] == '\'' || in[v] == '[') {
            quoted = true;
            vs = v + 1;
            if (in.substr(vs).starts_with(kRedacted)) {
                i = vs + kRedacted.size();
                continue;
            }
            ve = closing(in, vs, in[v]);
        } else if (sep == ':' && !quote && (field || kind == FieldKind::Cookie)) {
            // A header's or a YAML value: the rest of the line. A cookie header is taken whole
            // wherever it stands: its pairs are all the session's.
            ve = line_end(in, v);
        } else {
            // To the end of the word, of the parameter ("&") or of the pair (";", as in a
            // connection string: "Uid=u;Pwd=p;").
            ve = v;
            while (ve < in.size() && !is_space(in[ve]) && in[ve] != '&' && in[ve] != ';' && in[ve] != '"' &&
                   in[ve] != '\'' && !(quote && (in[ve] == ',' || in[ve] == '}' || in[ve] == ']')))
                ++ve;
        }
        i = std::max(i, ve);
        if (ve <= vs) continue;
        if (kind != FieldKind::Authorization && kind != FieldKind::Cookie && sep == ':' && !field && !quoted &&
            !looks_like_credential(in.substr(vs, ve - vs))) {
            continue;
        }
        if (in.substr(vs, ve - vs) == kRedacted) continue;
        out.append(in.substr(pos, vs - pos));
        out.append(kRedacted);
        pos = ve;
        i = std::max(i, ve);
    }
    out.append(in.substr(pos));
    return out;
}

// ---------------------------------------------------------------- flags of a command line

// "--password hunter2", "-token 'x y'", and a command line written as a list:
// ["--password", "hunter2"]. ("--password=hunter2" is a field.)
std::string without_flags(string_view in) {
    if (in.find('-') == npos) return std::string(in);
    std::string out;
    out.reserve(in.size());
    size_t pos = 0;
    size_t i = 0;
    while (i < in.size()) {
        if (in[i] != '-') {
            ++i;
            continue;
        }
        const size_t dash = i;
        const char before = dash > 0 ? in[dash - 1] : ' ';
        size_t ns = dash + 1;
        if (ns < in.size() && in[ns] == '-') ++ns;
        size_t ne = ns;
        while (ne < in.size() && ne - ns < kMaxName && is_name_char(in[ne])) ++ne;
        i = std::max(ne, dash + 1);
        // A flag starts a word: "re-auth" and "-5" are none.
        if (!is_space(before) && string_view("\"'[(,").find(before) == npos) continue;
        if (ne == ns || !(is_lower(in[ns]) || is_upper(in[ns])) || (ne < in.size() && is_name_char(in[ne]))) continue;
        const FieldKind kind = kind_of(in.substr(ns, ne - ns));
        if (kind == FieldKind::None) continue;
        // The flag's own closing quote when it is an entry of a list, then blanks, or a comma
        // between two entries.
        const bool entry = before == '"' || before == '\'';
        size_t v = ne;
        if (entry) {
            if (v >= in.size() || in[v] != before) continue;
            ++v;
        }
        const size_t gap = v;
        while (v < in.size() && is_blank(in[v])) ++v;
        if (entry && v < in.size() && in[v] == ',') {
            ++v;
            while (v < in.size() && is_blank(in[v])) ++v;
        }
        // Another flag, or nothing, follows: the flag takes no value here.
        if (v == gap || v >= in.size() || in[v] == '\n' || in[v] == '\r' || in[v] == '-') continue;
        size_t vs = v;
        size_t ve;
        if (opens_escaped_quote(in, v)) {
            vs = v + 2;
            ve = escaped_closing(in, vs, in[v + 1]);
        } else if (in[v] == '"' || in[v] == '\'') {
            vs = v + 1;
            ve = closing(in, vs, in[v]);
            if (entry && vs < in.size() && in[vs] == '-') continue;
        } else if (kind == FieldKind::Authorization) {
            std::tie(vs, ve) = authorization_credential(in, v);  // "Bearer <token>": the token
        } else {
            ve = v;
            while (ve < in.size() && !is_space(in[ve]) && in[ve] != '"' && in[ve] != '\'' && in[ve] != ',' &&
                   in[ve] != ']')
                ve += in.substr(ve).starts_with(kRedacted) ? kRedacted.size() : 1;
        }
        i = std::max(i, ve);
        if (ve <= vs || in.substr(vs, ve - vs) == kRedacted) continue;
        out.append(in.substr(pos, vs - pos));
        out.append(kRedacted);
        pos = ve;
    }
    out.append(in.substr(pos));
    return out;
}

// ---------------------------------------------------------------- base64 of "user:password"

bool is_b64(char c) { return is_alnum(c) || c == '+' || c == '/'; }

int b64_value(char c) {
    if (is_upper(c)) return c - 'A';
    if (is_lower(c)) return c - 'a' + 26;
    if (is_digit(c)) return c - '0' + 52;
    return c == '+' ? 62 : 63;
}

// Whether base64 text (without its padding) decodes to "user:password": printable text with a
// colon after a user name without blanks, and something after it.
bool decodes_to_user_password(string_view body) {
    if (body.size() % 4 == 1) return false;
    uint32_t acc = 0;
    int bits = 0;
    size_t user = 0;
    size_t after = 0;
    bool colon = false;
    for (char c : body) {
        acc = (acc << 6) | uint32_t(b64_value(c));
        bits += 6;
        if (bits < 8) continue;
        bits -= 8;
        const auto b = static_cast<unsigned char>((acc >> bits) & 0xFF);
        if (b < 0x20 || b > 0x7E) return false;
        if (colon) {
            ++after;
        } else if (b == ':') {
            colon = true;
        } else if (b == ' ') {
            return false;
        } else {
            ++user;
        }
    }
    return colon && user > 0 && after > 0;
}

// A registry's "auth" and any other base64 of "user:password", with or without a word before it.
std::string without_basic_pairs(string_view in) {
    // Long enough for "user:pw" and more; longer runs are data, not a credential.
    constexpr size_t kMinBody = 8;
    constexpr size_t kMaxBody = 4096;
    std::string out;
    out.reserve(in.size());
    size_t pos = 0;
    size_t i = 0;
    auto in_word = [](char c) { return is_b64(c) || c == '=' || c == '-' || c == '_' || c == '.'; };
    while (i < in.size()) {
        if (!in_word(in[i])) {
            ++i;
            continue;
        }
        // A whole word: base64 characters, then at most two "=".
        const size_t start = i;
        while (i < in.size() && in_word(in[i])) ++i;
        size_t end = i;
        while (end > start && in[end - 1] == '.') --end;  // the end of a sentence
        size_t body = start;
        while (body < end && is_b64(in[body])) ++body;
        size_t pad = body;
        while (pad < end && pad - body < 2 && in[pad] == '=') ++pad;
        if (pad != end || body - start < kMinBody || body - start > kMaxBody) continue;
        if (!decodes_to_user_password(in.substr(start, body - start))) continue;
        out.append(in.substr(pos, start - pos));
        out.append(kRedacted);
        pos = end;
    }
    out.append(in.substr(pos));
    return out;
}

// ---------------------------------------------------------------- "Bearer <token>" in running text

std::string without_scheme_tokens(string_view in) {
    std::string out;
    out.reserve(in.size());
    size_t pos = 0;
    size_t i = 0;
    while (i < in.size()) {
        const char c = to_lower(in[i]);
        if (c != 'b' || (i > 0 && is_name_char(in[i - 1]))) {
            ++i;
            continue;
        }
        size_t w = i;
        while (w < in.size() && is_alnum(in[w])) ++w;
        const std::string word = lower(in.substr(i, w - i));
        i = w;
        if (word != "bearer" && word != "basic") continue;
        size_t t = w;
        while (t < in.size() && is_blank(in[t])) ++t;
        if (t == w) continue;
        size_t e = token68_end(in, t);
        const size_t body = e;
        while (e < in.size() && in[e] == '=') ++e;
        i = std::max(i, e);
        // "Bearer expires_in=3600" is a parameter, not a credential.
        const bool parameter = e > body && e < in.size() && is_token68(in[e]);
        if (parameter || body - t < 8 || !looks_like_credential(in.substr(t, e - t))) continue;
        out.append(in.substr(pos, t - pos));
        out.append(kRedacted);
        pos = e;
    }
    out.append(in.substr(pos));
    return out;
}

// ---------------------------------------------------------------- escaped text

int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    const char l = to_lower(c);
    return l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
}

void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// `in` with one layer of escapes undone: a JSON string's ("{\"password\":\"x\"}", "\/",
// "\u0026") and a URL's ("password%3Dx", "Bearer%20x"). A control character other than a line
// break or a tab, a byte above ASCII, a surrogate and "+" (a base64 character as often as a
// blank) stay as written.
std::string unescaped(string_view in) {
    std::string out;
    out.reserve(in.size());
    auto printable = [](uint32_t cp) { return cp >= 0x20 || cp == '\n' || cp == '\r' || cp == '\t'; };
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '%' && i + 2 < in.size() && hex_value(in[i + 1]) >= 0 && hex_value(in[i + 2]) >= 0) {
            const auto b = uint32_t(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
            if (printable(b) && b < 0x80) {  // a byte alone of a longer character would break UTF-8
                out.push_back(char(b));
                i += 2;
                continue;
            }
        } else if (c == '\\' && i + 1 < in.size()) {
            const char e = in[i + 1];
            const size_t simple = string_view("\"\\/'").find(e);
            if (simple != npos) {
                out.push_back(e);
                ++i;
                continue;
            }
            const size_t control = string_view("nrt").find(e);
            if (control != npos) {
                out.push_back("\n\r\t"[control]);
                ++i;
                continue;
            }
            if (e == 'u' && i + 5 < in.size()) {
                uint32_t cp = 0;
                bool hex = true;
                for (size_t k = i + 2; k < i + 6; ++k) {
                    const int h = hex_value(in[k]);
                    hex = hex && h >= 0;
                    cp = cp * 16 + uint32_t(std::max(h, 0));
                }
                if (hex && printable(cp) && (cp < 0xD800 || cp > 0xDFFF)) {
                    append_utf8(out, cp);
                    i += 5;
                    continue;
                }
            }
        }
        out.push_back(c);
    }
    return out;
}

// Escapes are peeled this many times: a body quoted in a JSON string quoted in another, a query
// encoded in a parameter.
constexpr int kMaxUnescapes = 3;

// `redact_text` applied to `text` and to what it says once its escapes are undone. Where only
// the unescaped text shows a credential, the unescaped text, redacted, is what is kept: it says
// the same, and an escaped value cannot be cut from the escaped text with certainty.
template <class Redact>
std::string with_escapes_undone(string_view text, Redact redact_text) {
    std::string kept = redact_text(std::string(text));
    if (text.find('%') == npos && text.find('\\') == npos) return kept;
    std::string current = kept;
    for (int round = 0; round < kMaxUnescapes; ++round) {
        std::string plain = unescaped(current);
        if (plain == current) break;
        std::string redacted = redact_text(plain);
        if (redacted != plain) kept = redacted;
        current = std::move(redacted);
    }
    return kept;
}

std::string forms_once(string_view text) {
    std::string t = without_pem(text);
    t = without_url_passwords(t);
    t = without_jwts(t);
    t = without_fields(t);
    t = without_flags(t);
    t = without_scheme_tokens(t);
    return without_basic_pairs(t);
}

}  // namespace

std::string redact_forms(string_view text) {
    return with_escapes_undone(text, [](const std::string& t) { return forms_once(t); });
}

std::string redact_outside(string_view text) {
    return with_escapes_undone(text, [](std::string t) { return forms_once(redact(std::move(t))); });
}

}  // namespace corvane::secrets
