#pragma once
// Per-user directories of the application "corvane", from HOME and the XDG variables.
#include <filesystem>
#include <optional>

namespace corvane::project_dirs {

inline constexpr const char* kAppName = "corvane";

// HOME when set and not empty, else the user database entry; none when neither gives a path.
std::optional<std::filesystem::path> home_dir();
// "corvane" under XDG_DATA_HOME when that is an absolute path, else under ~/.local/share.
std::optional<std::filesystem::path> data_dir();
// "logs" in the data directory.
std::optional<std::filesystem::path> log_dir();

}  // namespace corvane::project_dirs
