#pragma once
// Channels between threads: what both kinds say about a send or a receive that gave nothing.
//
// bounded_channel.hpp: many senders, one receiver, a fixed capacity; every line of a log tab
// passes through one. unbounded_channel.hpp: the message bus's per-subscriber channel, a locked
// deque that never blocks a send.
#include <chrono>
#include <optional>
#include <string_view>

namespace corvane {

// Error texts of a failed send; callers log them as they are.
inline constexpr std::string_view kSendClosedText = "sending on a closed channel";
inline constexpr std::string_view kSendStoppedText = "send interrupted";

// Why a receive gave nothing: nothing ready now (non-blocking calls only), the time-out passed,
// or every sender is gone and nothing is left.
enum class RecvError { Empty, Timeout, Closed };

enum class TrySend { Sent, Full, Closed };

using RecvTimeout = std::optional<std::chrono::nanoseconds>;

namespace detail {

inline std::optional<std::chrono::steady_clock::time_point> deadline_after(const RecvTimeout& timeout) {
    if (!timeout) return std::nullopt;
    auto now = std::chrono::steady_clock::now();
    // Saturate instead of overflowing for "practically forever" time-outs.
    if (*timeout > std::chrono::steady_clock::time_point::max() - now) return std::nullopt;
    return now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(*timeout);
}

}  // namespace detail

}  // namespace corvane
