#pragma once
// Small helpers shared across modules. Core only: nothing here draws.
#include "timestamp.hpp"

namespace corvane::util {

// The start of the UTC minute that holds `t` (seconds and fraction zero). Times before the epoch
// round down too, so every instant of a minute maps to the same key. The partial minute at the very
// bottom of the representable range has no representable start; it maps to the first whole minute.
Timestamp timestamp_without_seconds(Timestamp t);

}  // namespace corvane::util
