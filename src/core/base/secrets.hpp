#pragma once
// The process-wide list of credentials that must never be shown: every text of the diagnostic log
// and every error text that reaches the user goes through redact(). A credential source registers
// each secret as soon as it has it (the kubeconfig's token and password, a token file's content at
// every read, an exec plugin's token and key, proxy passwords, ...), before anything can echo it.
//
// Any thread may call these. One reader-writer lock guards the list; redact() takes it shared,
// and skips it altogether while nothing was registered.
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

}  // namespace corvane::secrets
