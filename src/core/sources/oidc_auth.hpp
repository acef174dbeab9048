#pragma once
// Kubeconfig users with the "oidc" auth-provider. The id-token goes to the API server as the
// bearer; once it has expired (its "exp" claim, with ten seconds to spare), the refresh-token
// buys a new one at the issuer's token endpoint, found through the issuer's discovery document,
// and the new tokens are written back into the kubeconfig file that holds the user. The issuer is
// reached through the proxy of the environment, chosen as for the cluster (proxy_choice.hpp).
// Called on the worker threads that make requests. A process-wide table, created on first use
// and never destroyed, keeps the newest tokens of each user and lets one refresh run at a time
// per user; other callers of that user wait for it (and give up when stopped).
#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/sources/kubeconfig.hpp"

namespace corvane {

struct OidcConfig {
    std::string user;            // name of the kubeconfig's user entry
    std::filesystem::path file;  // the file that holds the entry; empty: nothing is written back
    std::string issuer_url;
    std::string client_id;
    std::string client_secret;
    std::string ca_pem;  // authorities trusted for the issuer; empty: the system's
    std::string id_token;
    std::string refresh_token;
};

// Reads the auth-provider config of an "oidc" user as the command-line client does:
// idp-issuer-url and client-id are required; idp-certificate-authority-data (base64) wins over
// idp-certificate-authority (a path, taken as it stands).
Result<OidcConfig> oidc_config_for(const KubeUser& user);

// The id-token to send: the kubeconfig's, or the newest this process holds, while it is valid;
// else a new one from the token endpoint, which is then written back into the kubeconfig (a
// failed write is logged and the tokens are kept for this run). Errors give the reason and
// never a token or the client secret. A failed refresh is tried again only after a growing wait
// (RetryGate: 1 s doubling to 30 s); meanwhile its error is returned without asking the issuer.
Result<std::string> oidc_id_token(const OidcConfig& config, std::stop_token stop = {});

// Every secret of this user known to the process: those of `config` and the newer tokens.
std::vector<std::string> oidc_secrets(const OidcConfig& config);

// The time in the "exp" claim of a JWT; none when the claims have no "exp". Fails when the text
// is not a JWT or its claims cannot be read. Never quotes the token.
Result<std::optional<std::chrono::system_clock::time_point>> jwt_expiry(std::string_view token);

}  // namespace corvane
