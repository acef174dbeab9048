#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"

namespace corvane::base64 {

std::string encode(std::string_view bytes);
std::string encode(const std::vector<uint8_t>& bytes);
// Strict: padding required, no white space, no other alphabet.
Result<std::string> decode(std::string_view text);

}  // namespace corvane::base64
