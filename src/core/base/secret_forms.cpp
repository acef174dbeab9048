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
bool is_b64(char c) { return is_alnum(c) || c == '+' || c == '/'; }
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

bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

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
        // The user information runs to the last "@" before the host: after "user:" a "#" or a
        // "?" may be the password's, and ends the address only after an "@" or without a colon.
        size_t end = start;
        size_t last_at = npos;
        bool after_colon = false;
        while (end < in.size()) {
            const char c = in[end];
            if (is_space(c) || c == '/' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\') break;
            if ((c == '?' || c == '#') && (!after_colon || last_at != npos)) break;
            if (c == ':') after_colon = true;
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
                                              "method",  "mode",     "timeout", "dir",     "directory", "cache",
                                              "ref",     "ttl",      "hint"};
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
    if (in.substr(v).starts_with(kRedacted)) return {v, v};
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

// Whether a backslash at `i` starts the escape of a quote ("\"", "\\\"", ...), as where a value
// written in a JSON string ends. `next` is set past the backslashes, so that a scan of a long run of
// them reads it once.
bool escapes_quote(string_view in, size_t i, size_t& next) {
    size_t e = i;
    while (e < in.size() && in[e] == '\\') ++e;
    next = e;
    return e < in.size() && (in[e] == '"' || in[e] == '\'');
}

// The end of an unquoted value that starts at `from`: a blank, a quote, the end of a list entry or
// of a command (";"), an escaped quote, and a closing parenthesis where the flag stood in
// parentheses.
size_t value_word_end(string_view in, size_t from, bool in_parens) {
    size_t e = from;
    while (e < in.size() && !is_space(in[e]) && in[e] != '"' && in[e] != '\'' && in[e] != ',' && in[e] != ']' &&
           in[e] != ';' && !(in_parens && in[e] == ')')) {
        if (in[e] == '\\') {
            size_t next;
            if (escapes_quote(in, e, next)) break;
            e = next;
            continue;
        }
        e += in.substr(e).starts_with(kRedacted) ? kRedacted.size() : 1;
    }
    return e;
}

// Whether an unquoted value is a count, a signal or a flag rather than a credential: "sig=9".
bool is_small_number(string_view v) { return v.size() <= 3 && all_digits(v); }

// A YAML block scalar's header: "|", ">", with their chomping and indentation indicators, then
// nothing but blanks or a comment to the end of the line. Its end, or npos.
size_t block_scalar_header_end(string_view in, size_t v) {
    if (v >= in.size() || (in[v] != '|' && in[v] != '>')) return npos;
    size_t e = v + 1;
    while (e < in.size() && e - v < 4 && (in[e] == '-' || in[e] == '+' || is_digit(in[e]))) ++e;
    while (e < in.size() && is_blank(in[e])) ++e;
    if (e < in.size() && in[e] == '#') {
        if (e > v + 1 && !is_blank(in[e - 1])) return npos;
        while (e < in.size() && in[e] != '\n') ++e;
    }
    return e >= in.size() || in[e] == '\n' || in[e] == '\r' ? e : npos;
}

// The lines of a block scalar whose header ends its line at `header_end`, for a key on a line
// indented by `indent`: those indented further (blank lines between them too). The start of its
// first line's text and the end of its last line's, or an empty range.
std::pair<size_t, size_t> block_scalar_body(string_view in, size_t header_end, size_t indent) {
    size_t first = npos;
    size_t last = npos;
    size_t line = header_end;
    while (line < in.size()) {
        if (in[line] == '\r') ++line;
        if (line >= in.size() || in[line] != '\n') break;
        ++line;
        size_t text = line;
        while (text < in.size() && is_blank(in[text])) ++text;
        const size_t end = line_end(in, text);
        if (end == text) {  // a blank line: part of the block only if more of it follows
            line = text;
            while (line < in.size() && in[line] != '\n') ++line;
            continue;
        }
        if (text - line <= indent) break;
        if (first == npos) first = text;
        last = end;
        line = end;
        while (line < in.size() && in[line] != '\n' && in[line] != '\r') ++line;
    }
    if (first == npos) return {header_end, header_end};
    return {first, last};
}

// How far back and ahead a value's entry is read for its name.
constexpr size_t kMaxEntry = 256;

// The value of the key `name` written at `k` ("name": "x", name: x, Name:x), or empty.
string_view key_value(string_view in, size_t k, size_t name_size, size_t limit) {
    size_t p = k + name_size;
    if (p < limit && (in[p] == '"' || in[p] == '\'')) ++p;
    while (p < limit && is_blank(in[p])) ++p;
    if (p >= limit || (in[p] != ':' && in[p] != '=')) return {};
    ++p;
    while (p < limit && is_blank(in[p])) ++p;
    if (p < limit && (in[p] == '"' || in[p] == '\'')) ++p;
    if (p + 1 < limit && in[p] == '\\' && in[p + 1] == '"') p += 2;
    const size_t vs = p;
    while (p < limit && is_name_char(in[p])) ++p;
    return in.substr(vs, p - vs);
}

// Whether the entry around a "value" field at [name_start, value_end) is named as a credential,
// as an environment variable is: {"name":"DB_PASSWORD","value":"..."}, or in YAML "- name:
// DB_PASSWORD" above "value: ...". The entry is read back to its opening brace or its "- ", and
// ahead to its closing brace when it has one; kMaxEntry bytes each way at most.
bool entry_named_as_credential(string_view in, size_t name_start, size_t value_end) {
    const size_t from = name_start > kMaxEntry ? name_start - kMaxEntry : 0;
    size_t begin = from;
    bool braced = false;
    for (size_t b = name_start; b > from; --b) {
        const char c = in[b - 1];
        if (c == '{' || c == '}' || c == '[' || c == ']') {
            begin = b;
            braced = c == '{';
            break;
        }
        // A YAML list entry: "- " first on its line.
        if (c == '-' && b < in.size() && is_blank(in[b])) {
            size_t l = b - 1;
            while (l > from && is_blank(in[l - 1])) --l;
            if (l == 0 || in[l - 1] == '\n') {
                begin = b - 1;
                break;
            }
        }
    }
    auto named_in = [&](size_t start, size_t end) {
        for (size_t k = start; k + 4 <= end; ++k) {
            if (to_lower(in[k]) != 'n' || (k > 0 && is_name_char(in[k - 1]))) continue;
            if (lower(in.substr(k, 4)) != "name" || (k + 4 < end && is_name_char(in[k + 4]))) continue;
            if (kind_of(key_value(in, k, 4, end)) != FieldKind::None) return true;
        }
        return false;
    };
    if (named_in(begin, name_start)) return true;
    if (!braced) return false;
    size_t end = value_end;
    while (end < in.size() && end - value_end < kMaxEntry && in[end] != '}' && in[end] != '{') ++end;
    return end < in.size() && in[end] == '}' && named_in(value_end, end);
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
        const string_view name = in.substr(ns, ne - ns);
        FieldKind kind = kind_of(name);
        // An entry's value is as secret as the entry's name says.
        const bool entry_value = kind == FieldKind::None && name.size() == 5 && lower(name) == "value";
        if (kind == FieldKind::None && !entry_value) continue;
        // Where the field stands: a quoted name, or one at the start of a line or of a list
        // entry, is a field; a name after a word ("failed to get token: ...") is running text.
        size_t before = quote ? ns - 1 : ns;
        while (before > 0 && ns - before < kMaxName && is_blank(in[before - 1])) --before;
        const char opener = before == 0 ? '\n' : in[before - 1];
        const bool field = quote || string_view("\n\r{,;([&?|-<>*").find(opener) != npos;

        size_t v = s + 1;
        while (v < in.size() && is_blank(in[v])) ++v;
        if (v >= in.size() || in[v] == '\n' || in[v] == '\r') continue;
        if (in.substr(v).starts_with(kRedacted)) {
            i = v + kRedacted.size();
            continue;
        }
        // An object or a list of them: its own fields say what they hold.
        if (in[v] == '{' || (in[v] == '[' && v + 1 < in.size() && (in[v + 1] == '{' || in[v + 1] == '\n'))) continue;
        size_t vs = v;
        size_t ve;
        bool quoted = false;
        // A YAML value that is the lines below its key.
        size_t header_end = npos;
        if (sep == ':' && field && kind != FieldKind::Authorization && kind != FieldKind::Cookie)
            header_end = block_scalar_header_end(in, v);
        if (header_end != npos) {
            size_t line = before;
            while (line > 0 && in[line - 1] != '\n') --line;
            size_t indent = line;
            while (indent < in.size() && is_blank(in[indent])) ++indent;
            std::tie(vs, ve) = block_scalar_body(in, header_end, indent - line);
            quoted = true;
        } else if (kind == FieldKind::Authorization) {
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
        } else if (sep == ':' && kind == FieldKind::Cookie) {
            // A cookie header is taken whole wherever it stands: its pairs are all the session's.
            ve = line_end(in, v);
        } else {
            // One word: to its end, to the end of the parameter ("&") or of the pair (";", as in a
            // connection string: "Uid=u;Pwd=p;").
            ve = v;
            while (ve < in.size() && !is_space(in[ve]) && in[ve] != '&' && in[ve] != ';' && in[ve] != '"' &&
                   in[ve] != '\'' && !(quote && (in[ve] == ',' || in[ve] == '}' || in[ve] == ']')) &&
                   !(opener == '(' && in[ve] == ')'))
                ++ve;
        }
        i = std::max(i, ve);
        if (ve <= vs) continue;
        if (in.substr(vs, ve - vs) == kRedacted) continue;
        if (entry_value && !entry_named_as_credential(in, ns, ve)) continue;
        if (!quoted && kind != FieldKind::Authorization && kind != FieldKind::Cookie) {
            // The value without the sentence's sign after it.
            size_t core = ve;
            while (core > vs + 1 && string_view(",.!?)").find(in[core - 1]) != npos) --core;
            if (is_small_number(in.substr(vs, core - vs))) continue;
            // Running text after a name ("failed to get token: 401"), and a header's or YAML
            // key's first word with more words after it ("auth: device code flow, ..."): only a
            // value that looks like one.
            const bool more_words = sep == ':' && field && line_end(in, ve) > ve;
            if (sep == ':' && (!field || more_words)) {
                ve = core;
                if (!looks_like_credential(in.substr(vs, ve - vs))) continue;
            }
        }
        out.append(in.substr(pos, vs - pos));
        out.append(kRedacted);
        pos = ve;
        i = std::max(i, ve);
    }
    out.append(in.substr(pos));
    return out;
}

// ---------------------------------------------------------------- flags of a command line

// Flags whose argument is "user:password" (an HTTP client's, a proxy's): the part after the colon.
bool is_user_password_flag(string_view name, bool long_form) {
    return long_form ? name == "user" || name == "proxy-user" : name == "u" || name == "U";
}

// "--password hunter2", "-token 'x y'", and a command line written as a list:
// ["--password", "hunter2"]. A flag starts a word wherever it stands: after a blank, a quote (a
// command quoted whole, "\"--token x\""), "=" or "(". ("--password=hunter2" is a field.) The
// password of "-u user:password" and "--user user:password".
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
        const bool long_form = ns == dash + 2;
        size_t ne = ns;
        while (ne < in.size() && ne - ns < kMaxName && is_name_char(in[ne])) ++ne;
        i = std::max(ne, dash + 1);
        // A flag starts a word: "re-auth" and "-5" are none.
        if (!is_space(before) && string_view("\"'[(,=").find(before) == npos) continue;
        if (ne == ns || !(is_lower(in[ns]) || is_upper(in[ns]))) continue;
        const string_view name = in.substr(ns, ne - ns);
        const bool user_password = is_user_password_flag(name, long_form);
        // "--user=bob:pw" is read here; the fields read "--password=x".
        const bool attached = user_password && ne < in.size() && in[ne] == '=';
        if (ne < in.size() && is_name_char(in[ne])) continue;
        const FieldKind kind = user_password ? FieldKind::Secret : kind_of(name);
        if (kind == FieldKind::None) continue;
        // An entry of a list when the flag's own quote closes right after it; else a flag inside a
        // quoted text. Then blanks, or a comma between two entries.
        const bool quoted_start = before == '"' || before == '\'';
        const bool entry = quoted_start && ne < in.size() && in[ne] == before;
        size_t v = ne;
        if (entry || attached) ++v;
        const size_t gap = v;
        while (v < in.size() && is_blank(in[v])) ++v;
        if (entry && v < in.size() && in[v] == ',') {
            ++v;
            while (v < in.size() && is_blank(in[v])) ++v;
        }
        // Another flag, or nothing, follows: the flag takes no value here.
        if ((v == gap && !attached) || v >= in.size() || in[v] == '\n' || in[v] == '\r' || in[v] == '-') continue;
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
            ve = value_word_end(in, v, before == '(');
        }
        i = std::max(i, ve);
        if (user_password) {
            // The user stays, to say who; a value without a colon is a user alone, and digits on
            // both sides are a user and group id ("-u 1000:1000").
            const string_view value = in.substr(vs, ve - vs);
            const size_t colon = value.find(':');
            if (colon == npos || (all_digits(value.substr(0, colon)) && all_digits(value.substr(colon + 1)))) continue;
            vs += colon + 1;
        }
        if (ve <= vs || in.substr(vs, ve - vs) == kRedacted) continue;
        out.append(in.substr(pos, vs - pos));
        out.append(kRedacted);
        pos = ve;
    }
    out.append(in.substr(pos));
    return out;
}

// ---------------------------------------------------------------- base64 of "user:password"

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

// ---------------------------------------------------------------- key material by its look

// A PEM body's lines are 64 characters of base64; a run that long with capitals, small letters and
// digits is key material (a key pasted without its BEGIN line, a DER blob) whatever names it. A
// hex digest has no capitals; a path has a "/" every few letters.
constexpr size_t kMinKeyRun = 64;

// The tokens of known services, by their prefix, and the characters that must follow it at least.
struct TokenPrefix {
    string_view prefix;
    size_t min_rest;
};
constexpr TokenPrefix kTokenPrefixes[] = {
    {"ghp_", 20},  {"gho_", 20},     {"ghu_", 20},     {"ghs_", 20},     {"ghr_", 20}, {"github_pat_", 20},
    {"glpat-", 20}, {"glrt-", 20},   {"xoxb-", 10},    {"xoxp-", 10},    {"xoxa-", 10}, {"xoxs-", 10},
    {"xoxe-", 10}, {"xapp-", 10},    {"ya29.", 20},    {"AIza", 30},     {"sk_live_", 16}, {"rk_live_", 16},
    {"sk_test_", 16}, {"npm_", 30},  {"hf_", 30},      {"pypi-", 50},    {"dop_v1_", 40}, {"sk-", 32},
};

// Whether `c` is the first letter of one of those prefixes, to pass over other words at once.
bool starts_token_prefix(char c) {
    switch (c) {
        case 'g': case 'x': case 'y': case 'A': case 's': case 'r': case 'n': case 'h': case 'p': case 'd': return true;
        default: return false;
    }
}

bool is_token_char(char c) { return is_alnum(c) || c == '_' || c == '-' || c == '.'; }

// The end of a base64 line of a key's body that starts at `from`: its base64 and padding.
size_t base64_line_end(string_view in, size_t from) {
    size_t e = from;
    while (e < in.size() && is_b64(in[e])) ++e;
    while (e < in.size() && e - from < kMaxName && in[e] == '=') ++e;
    return e;
}

// After a base64 line at [start, end) of a key's body: the lines that continue it (another full
// line, the last one that is shorter or padded, the END marker), each alone on its line. The end
// of the last of them.
size_t key_body_end(string_view in, size_t start, size_t end) {
    const size_t width = end - start;
    bool last = in[end - 1] == '=';
    while (true) {
        size_t line = end;
        if (line < in.size() && in[line] == '\r') ++line;
        if (line >= in.size() || in[line] != '\n') break;
        ++line;
        while (line < in.size() && is_blank(in[line])) ++line;
        if (in.substr(line).starts_with("-----END ")) {
            const size_t close = in.find("-----", line + 9);
            if (close != npos && close - line < kMaxPemLabel + 9) return close + 5;
            break;
        }
        if (last) break;
        const size_t e = base64_line_end(in, line);
        if (e == line || (e < in.size() && !is_space(in[e]))) break;
        // A shorter line is the body's last only where it is padded or the END marker follows.
        if (e - line != width) {
            size_t next = e;
            while (next < in.size() && is_space(in[next])) ++next;
            if (in[e - 1] != '=' && !in.substr(next).starts_with("-----END ")) break;
            last = true;
        }
        end = e;
    }
    return end;
}

bool looks_like_key_run(string_view run) {
    if (run.size() < kMinKeyRun) return false;
    bool upper = false, low = false, digit = false;
    size_t slashes = 0;
    for (char c : run) {
        upper = upper || is_upper(c);
        low = low || is_lower(c);
        digit = digit || is_digit(c);
        slashes += c == '/';
    }
    return upper && low && digit && slashes * 16 <= run.size() && run.front() != '/';
}

std::string without_key_material(string_view in) {
    std::string out;
    out.reserve(in.size());
    size_t pos = 0;
    size_t i = 0;
    while (i < in.size()) {
        const char c = in[i];
        if (!is_b64(c) || (i > 0 && (is_b64(in[i - 1]) || is_token_char(in[i - 1]) || in[i - 1] == '='))) {
            ++i;
            continue;
        }
        size_t start = i;
        const size_t end = base64_line_end(in, start);
        i = std::max(end, i + 1);
        // A word of a known service's token.
        size_t token_end = start;
        bool token = false;
        if (starts_token_prefix(c)) {
            while (token_end < in.size() && is_token_char(in[token_end])) ++token_end;
            while (token_end > start && in[token_end - 1] == '.') --token_end;
            const string_view word = in.substr(start, token_end - start);
            for (const TokenPrefix& t : kTokenPrefixes) {
                if (word.starts_with(t.prefix) && word.size() >= t.prefix.size() + t.min_rest &&
                    looks_like_credential(word.substr(t.prefix.size()))) {
                    token = true;
                    break;
                }
            }
        }
        if (token) {
            i = std::max(i, token_end);
            out.append(in.substr(pos, start - pos));
            out.append(kRedacted);
            pos = token_end;
            continue;
        }
        // Part of a longer name; a dot that ends a sentence is not.
        if (end < in.size() && is_token_char(in[end]) &&
            !(in[end] == '.' && (end + 1 == in.size() || !is_token_char(in[end + 1]))))
            continue;
        // "\nMIIE...": the letter of an escape is not the run's.
        if (start > 0 && in[start - 1] == '\\' && string_view("nrt").find(c) != npos) ++start;
        size_t body = start;
        while (body < end && is_b64(in[body])) ++body;
        if (!looks_like_key_run(in.substr(start, body - start))) continue;
        const size_t whole = key_body_end(in, start, end);
        i = std::max(i, whole);
        out.append(in.substr(pos, start - pos));
        out.append(kRedacted);
        pos = whole;
    }
    out.append(in.substr(pos));
    return out;
}

// ---------------------------------------------------------------- tables

// A table's cell named as a credential: the cell beside it in a row of a name and a value ("|
// SecretAccessKey | x |", as a command prints an object as a table), or the cells below it in its
// column (a header above rows of values). A cell that is itself such a name is a name, not a value.
constexpr size_t kMaxCells = 32;

struct Cell {
    size_t start = 0, end = 0;  // the text, without the blanks around it
};

bool names_a_credential(string_view in, const Cell& c) {
    const string_view text = in.substr(c.start, c.end - c.start);
    if (text.empty() || text.size() > kMaxName) return false;
    for (char ch : text) {
        if (!is_name_char(ch)) return false;
    }
    return kind_of(text) != FieldKind::None;
}

std::string without_table_cells(string_view in) {
    if (in.find('|') == npos) return std::string(in);
    std::string out;
    out.reserve(in.size());
    size_t pos = 0;
    // The header in force: its number of cells and which of them name a credential.
    size_t header_cells = 0;
    uint32_t header_columns = 0;
    std::array<Cell, kMaxCells> cells;
    std::array<bool, kMaxCells> redact_cell;
    size_t line = 0;
    while (line < in.size()) {
        size_t end = in.find('\n', line);
        if (end == npos) end = in.size();
        const string_view text = in.substr(line, end - line);
        const size_t next = end + 1;
        // "+----+----+", "|+---+---+|": a rule between rows.
        if (!text.empty() && text.find_first_not_of("+-=|: \t\r") == npos) {
            line = next;
            continue;
        }
        if (text.find('|') == npos) {
            header_cells = 0;
            line = next;
            continue;
        }
        size_t count = 0;
        size_t bar = text.find('|');
        bool too_many = false;
        while (true) {
            const size_t following = text.find('|', bar + 1);
            if (following == npos) break;
            if (following > bar + 1) {
                if (count == kMaxCells) {
                    too_many = true;
                    break;
                }
                size_t a = line + bar + 1;
                size_t b = line + following;
                while (a < b && is_blank(in[a])) ++a;
                while (b > a && is_space(in[b - 1])) --b;
                cells[count++] = {a, b};
            }
            bar = following;
        }
        if (too_many || count < 2) {
            header_cells = 0;
            line = next;
            continue;
        }
        bool beside = false;
        bool names = false;
        uint32_t columns = 0;
        for (size_t c = 0; c < count; ++c) {
            redact_cell[c] = false;
            const bool name = names_a_credential(in, cells[c]);
            if (name) {
                names = true;
                columns |= 1u << c;
            }
            if (count == 2 && c == 1 && !name && (columns & 1u) && cells[c].end > cells[c].start) {
                redact_cell[c] = true;
                beside = true;
            }
            if (count == header_cells && (header_columns >> c & 1u) && !name && cells[c].end > cells[c].start)
                redact_cell[c] = true;
        }
        for (size_t c = 0; c < count; ++c) {
            if (!redact_cell[c] || in.substr(cells[c].start, cells[c].end - cells[c].start) == kRedacted) continue;
            out.append(in.substr(pos, cells[c].start - pos));
            out.append(kRedacted);
            pos = cells[c].end;
        }
        // A row of names without values beside them is a header; rows of values keep theirs.
        if (names && !beside) {
            header_cells = count;
            header_columns = columns;
        } else if (count != header_cells) {
            header_cells = 0;
        }
        line = next;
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

// The length of the HTML character reference at the start of `in` ("&quot;", "&#61;", "&#x3D;"),
// with its character in `cp`; 0 where none stands.
size_t html_entity(string_view in, uint32_t& cp) {
    constexpr size_t kMaxEntity = 10;
    const size_t semi = in.substr(0, kMaxEntity).find(';');
    if (semi == npos || semi < 3) return 0;
    const string_view body = in.substr(1, semi - 1);
    constexpr std::pair<string_view, char> kNamed[] = {
        {"quot", '"'}, {"apos", '\''}, {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"equals", '='}, {"colon", ':'},
        {"sol", '/'}, {"num", '#'}, {"commat", '@'}, {"percnt", '%'}, {"lbrace", '{'}, {"rbrace", '}'},
    };
    for (const auto& [name, c] : kNamed) {
        if (body == name) {
            cp = uint32_t(c);
            return semi + 1;
        }
    }
    if (body[0] != '#') return 0;
    const bool hex = body[1] == 'x' || body[1] == 'X';
    const string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 6) return 0;
    cp = 0;
    for (char d : digits) {
        const int v = hex ? hex_value(d) : (is_digit(d) ? d - '0' : -1);
        if (v < 0) return 0;
        cp = cp * (hex ? 16 : 10) + uint32_t(v);
    }
    return cp < 0xD800 || (cp > 0xDFFF && cp < 0x10000) ? semi + 1 : 0;
}

// `in` with one layer of escapes undone: a JSON string's ("{\"password\":\"x\"}", "\/",
// "\u0026"), a URL's ("password%3Dx", "Bearer%20x") and HTML's ("&quot;", "&#61;"). A control character other than a line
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
        } else if (c == '&') {
            uint32_t cp = 0;
            const size_t length = html_entity(in.substr(i), cp);
            if (length > 0 && printable(cp)) {
                append_utf8(out, cp);
                i += length - 1;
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

// Whether an HTML character reference stands anywhere: the "&" of a query is none.
bool has_html_entity(string_view text) {
    uint32_t cp;
    for (size_t at = text.find('&'); at != npos; at = text.find('&', at + 1)) {
        if (html_entity(text.substr(at), cp) > 0) return true;
    }
    return false;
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
    if (text.find('%') == npos && text.find('\\') == npos && !has_html_entity(text)) return kept;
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
    t = without_key_material(t);
    t = without_table_cells(t);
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
