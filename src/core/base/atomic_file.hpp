// Replacing a file so that a crash leaves either the old or the new content, never a mix.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "core/base/error.hpp"

namespace corvane {

// Writes `content` to a temporary file beside `path` with `mode` (and, where allowed, `owner`),
// flushes it, renames it over `path` and flushes the directory. Missing directories are made.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content, unsigned mode = 0600,
                                   std::optional<std::pair<uid_t, gid_t>> owner = std::nullopt);

// Writes all of `data` to `fd`, going on after interruptions.
Result<void> write_all(int fd, std::string_view data);

}  // namespace corvane
