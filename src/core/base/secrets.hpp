#pragma once
// The process-wide list of credentials that must never be shown: every text of the diagnostic log
// and every error text that reaches the user goes through redact(). A credential source registers
// each secret as soon as it has it (the kubeconfig's token and password, a token file's content at
// every read, an exec plugin's token and key, proxy passwords, ...), before anything can echo it.
// Text from outside, which may hold credentials nobody registered, is also redacted by their form
// where it enters an error or a log line (redact_outside).
//
// Any thread may call these. One reader-writer lock guards the list; redact() takes it shared,
// and skips it altogether while nothing was registered. The form redaction keeps no state.
#include <string>
#include <string_view>

namespace corvane::secrets {

// What a secret becomes in a text.
inline constexpr std::string_view kRedacted = "[redacted]";

// From now on `secret` is replaced wherever it occurs; one shorter than 8 bytes only where it is not
// part of a longer word (letters, digits, "_" and "-"). Empty texts are ignored; a text given again
// is kept once. The list keeps the most recent few hundred secrets (a token file rotated every hour
// adds one per read that changed it).
void remember(std::string_view secret);

// The texts of a PEM block (a private key) that could be quoted: the whole block and each of its
// base64 lines.
void remember_pem(std::string_view pem);

// `text` with every registered secret replaced by kRedacted.
std::string redact(std::string text);

// `text` with every credential recognised by its form replaced by kRedacted, whoever wrote it:
// - PEM blocks ("-----BEGIN ...", to their END line or to the end of the text), whole; and key
//   material that shows itself whatever names it: a base64 run as long as a PEM line (a key's body
//   without its BEGIN line, with the lines that continue it), tokens of known services by their
//   prefix ("ghp_", "glpat-", ...);
// - the password (or a user name alone, which may be a token) in a URL: "https://user:[redacted]@host";
//   the user information runs to the last "@" before the host ("redis://:[redacted]@host");
// - JWTs ("eyJ..." with two dots);
// - the value of an authorization header or field, any scheme: "Authorization: Bearer [redacted]";
//   and a token after the word Bearer or Basic;
// - the value of a field, parameter or flag whose name says it holds a credential (a table of
//   words: password, passwd, pwd, pass, secret, token, key, auth, sig, signature, credential,
//   session, cookie, ...; names that only speak of one, as "token_type", "keyFile" or
//   "token-cache-dir", are kept), wherever the name stands: "refresh_token=[redacted]&..." (query
//   and form), "Pwd=[redacted];" (a connection string), "\"client_secret\": \"[redacted]\"" (JSON),
//   "password: [redacted]" (YAML and headers), a YAML block below its key ("password: |" and the
//   lines indented under it), "--password [redacted]" and ["--token", "[redacted]"] (command lines:
//   a flag starts after a blank, a quote, "=" or "("), the password of "-u user:[redacted]" and
//   "--user user:[redacted]", a table's cell beside or below its name ("| SecretAccessKey | x |"),
//   an entry's "value" beside a "name" that says so ({"name":"DB_PASSWORD","value":"x"}). A value
//   is one word or one quoted text, never the rest of the line; a number of one to three digits is
//   none ("sig=9"). A cookie header is taken whole. After a word in running text ("cannot fetch
//   token: 401 Unauthorized"), and as the first of several words after a key ("auth: device code
//   flow, ..."), only a value that looks like a credential is replaced, so that what failed is
//   still said;
// - base64 that decodes to "user:password" (a registry's "auth"), wherever it stands;
// - each of these written with a JSON string's escapes ("{\"password\":\"x\"}"), a URL's
//   ("password%3Dx", "Bearer%20x") or HTML's ("&quot;", "&#61;"), up to a few layers deep: then the
//   text is kept with those escapes undone, as the value could not be cut from the escaped text
//   with certainty.
// Everything else is kept. Linear in the text's length.
std::string redact_forms(std::string_view text);

// Text from outside (a plugin's standard error, a server's or an issuer's error body) as it may
// be logged, shown or stored: redact() then redact_forms(). Every place where such text enters an
// error or a log line goes through this.
std::string redact_outside(std::string_view text);

}  // namespace corvane::secrets
