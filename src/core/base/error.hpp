#pragma once
// Failures travel as values: every fallible operation returns Result<T>.
// Libraries that throw are caught where they are called and turned into an Error.
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace corvane {

struct Error {
    std::string message;

    Error() = default;
    explicit Error(std::string msg) : message(std::move(msg)) {}

    // "what we were doing: what went wrong"
    Error context(std::string_view what) const {
        std::string m;
        m.reserve(what.size() + 2 + message.size());
        m.append(what).append(": ").append(message);
        return Error(std::move(m));
    }

    bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error(std::move(message)));
}

inline std::unexpected<Error> fail(Error e) {
    return std::unexpected<Error>(std::move(e));
}

}  // namespace corvane
