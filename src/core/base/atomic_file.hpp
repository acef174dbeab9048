// Replacing a file so that a crash leaves either the old or the new content, never a mix.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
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
// file at the end of its links, and the links stay) with `mode`, flushes it, renames it over that
// file and flushes the directory. The file gets `owner`, or else the owner of the file it replaces,
// where allowed (as root: a program run as root gives the user's file back to the user). Missing
// directories are made for a path that is no link; a link whose target's folder is missing is
// refused, since what a link points into (a drive not mounted) would be made anew beneath a mount
// point and hidden there. Once the file is in place, the temporary files that earlier writes of it
// left when they were killed part way are removed.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content, unsigned mode = 0600,
                                   std::optional<std::pair<uid_t, gid_t>> owner = std::nullopt);

// Hidden temporary files beside the file they will replace. The writer of one holds an exclusive
// lock (flock) on it from the moment it is made until it has been renamed into place, so one whose
// lock is free was left by a writer that was killed part way, and may go.
//
// Locks `fd`, the temporary file just made under `path`: false when a removal of leftovers took it
// in the moment between its making and the lock (then it is gone: make another). Where the file
// system has no locks it is taken as held.
bool hold_temporary(int fd, const std::filesystem::path& path);
// Removes the regular files in `dir` whose names `is_leftover` accepts and that no writer holds.
// Returns how many went. Files whose lock cannot be told are kept.
size_t remove_leftover_temporaries(const std::filesystem::path& dir,
                                   const std::function<bool(std::string_view name)>& is_leftover);

// Writes all of `data` to `fd`, going on after interruptions.
Result<void> write_all(int fd, std::string_view data);

}  // namespace corvane
