#pragma once
// RFC 3339 date-times as the Kubernetes API writes them ("2024-05-01T10:00:00.123456789Z",
// also with a numeric offset).
#include <optional>
#include <string>
#include <string_view>

#include "core/text/timestamp.hpp"

namespace corvane::rfc3339 {

// Whole text must be one date-time. Fractions beyond nanoseconds are cut off.
std::optional<Timestamp> parse(std::string_view text);

// "YYYY-MM-DDTHH:MM:SSZ", the fraction dropped (rounded down).
std::string format_seconds(Timestamp t);

// With a nanosecond fraction whose trailing zeros are dropped, as the API server writes it.
std::string format_nanos(Timestamp t);

}  // namespace corvane::rfc3339
