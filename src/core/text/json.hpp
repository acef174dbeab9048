#pragma once
// JSON adapter over nlohmann::json. Objects keep their members sorted by name.
// Parsing never throws and refuses nesting deeper than kMaxJsonDepth, because
// JSON arrives from log lines and servers.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace corvane {

using Json = nlohmann::json;

inline constexpr int kMaxJsonDepth = 128;

Result<Json> parse_json(std::string_view text);
// As parse_json, and an object that names a member twice is an error rather than keeping the
// last value.
Result<Json> parse_json_unique_keys(std::string_view text);
// Compact text; invalid UTF-8 inside strings is replaced by U+FFFD instead of failing.
std::string to_json_text(const Json& value);

}  // namespace corvane
