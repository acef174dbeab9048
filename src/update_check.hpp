#pragma once
// The update service's reply: the latest version it knows and an optional note for the user.
#include <optional>
#include <string>

namespace corvane {

struct UpdateCheckResponse {
    std::string current;
    std::optional<std::string> msg;
};

}  // namespace corvane
