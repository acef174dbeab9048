#pragma once
// Small helpers shared across modules. Core only: nothing here draws.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/color.hpp"
#include "core/text/timestamp.hpp"

namespace corvane::util {

// The start of the UTC minute that holds `t` (seconds and fraction zero). Times before the epoch
// round down too, so every instant of a minute maps to the same key. The partial minute at the very
// bottom of the representable range has no representable start; it maps to the first whole minute.
Timestamp timestamp_without_seconds(Timestamp t);

// "YYYY-MM-DD HH:MM:SS UTC", with ".fff", ".ffffff" or ".fffffffff" after the seconds when the
// fraction is not zero (the fewest of these digits that show it exactly). Years outside 0..9999
// are written with as many digits as they need.
std::string timestamp_text(Timestamp t);
std::string timestamp_text(WideTime t);


// Whether `candidate` denotes a newer version than `current`. Both are read as semantic versions
// (MAJOR.MINOR.PATCH[-pre][+build]); build metadata breaks ties that the versions leave. When either
// text is not such a version, the answer is whether the texts differ.
bool is_version_newer(std::string_view candidate, std::string_view current);

// `text` between double quotes for diagnostic lines: a backslash before an inner quote or
// backslash, \n \r \t \0 for those, \u{..} for the other control characters, and invalid
// UTF-8 repaired, so one value never breaks a log line in two or hides what it holds.
std::string debug_quoted(std::string_view text);

// The UTC date-time at `seconds` since 1970-01-01 00:00:00 UTC; none outside years -32767..32767.
std::optional<std::chrono::sys_seconds> datetime_from_timestamp(int64_t seconds);

// The process-wide table that gives every search pattern (its exact text) one colour, so that a
// pattern keeps its colour in every tab. Created on first use and never destroyed: background
// threads may use it while the process ends. Lookup and insertion are separate holds of its lock;
// two threads that miss at once may both insert, and the later colour stays.
struct SearchColors {
    std::optional<Color32> get(std::string_view pattern) const;
    void insert(std::string pattern, Color32 color) const;
    size_t size() const;
};
inline constexpr SearchColors COLORS{};


}  // namespace corvane::util
