#pragma once
// Diagnostic log calls. The target module ("corvane::kube_svc") is derived from the
// calling source file by the log formatter, so call sites only give the message.
//
// Every message passes through secrets::redact before it reaches a sink: a credential that a
// server echoed into an error, or that hides in any other text, never reaches a log line. A
// message is formatted only when its level is logged.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <string>
#include <utility>

#include "core/base/secrets.hpp"

namespace corvane::logging_detail {

template <class... T>
std::string message(fmt::format_string<T...> format, T&&... args) {
    return secrets::redact(fmt::format(format, std::forward<T>(args)...));
}

}  // namespace corvane::logging_detail

#define CORVANE_LOG_AT_(level, ...)                                                                    \
    do {                                                                                               \
        if (auto* corvane_logger_ = spdlog::default_logger_raw(); corvane_logger_->should_log(level))  \
            corvane_logger_->log(spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION}, level,       \
                                 ::corvane::logging_detail::message(__VA_ARGS__));                     \
    } while (0)

#define LOG_TRACE(...) CORVANE_LOG_AT_(spdlog::level::trace, __VA_ARGS__)
#define LOG_DEBUG(...) CORVANE_LOG_AT_(spdlog::level::debug, __VA_ARGS__)
#define LOG_INFO(...) CORVANE_LOG_AT_(spdlog::level::info, __VA_ARGS__)
#define LOG_WARN(...) CORVANE_LOG_AT_(spdlog::level::warn, __VA_ARGS__)
#define LOG_ERROR(...) CORVANE_LOG_AT_(spdlog::level::err, __VA_ARGS__)
