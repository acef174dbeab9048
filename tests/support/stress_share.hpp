#pragma once
// How much of its messages a stress test sends: all of them, or a tenth under a sanitizer, which
// watches every access (still many thousand crossings of every path).
#include <cstdint>

namespace corvane::testing {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr uint32_t kSanitizedShare = 10;
#else
inline constexpr uint32_t kSanitizedShare = 1;
#endif

}  // namespace corvane::testing
