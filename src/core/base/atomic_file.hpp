// Replacing a file so that a crash leaves either the old or the new content, never a mix.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "core/base/error.hpp"

namespace corvane {

// Where a file named by `path` is: the path itself, or for a symbolic link (a dotfiles set-up) the
// file at the end of its links.
struct LinkTarget {
    std::filesystem::path path;
    bool linked = false;  // reached through at least one link
    bool exists = false;  // something is there; a link to nothing is broken
};
// Fails for a loop of links and for a link that cannot be read.
Result<LinkTarget> follow_links(const std::filesystem::path& path);

// Writes `content` to a temporary file beside the file that `path` names (for a symbolic link: the
// file at the end of its links, and the links stay) with `mode` (and, where allowed, `owner`),
// flushes it, renames it over that file and flushes the directory. Missing directories are made
// for a path that is no link; a link whose target's folder is missing is refused, since what a link
// points into (a drive not mounted) would be made anew beneath a mount point and hidden there.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content, unsigned mode = 0600,
                                   std::optional<std::pair<uid_t, gid_t>> owner = std::nullopt);

// Writes all of `data` to `fd`, going on after interruptions.
Result<void> write_all(int fd, std::string_view data);

}  // namespace corvane
