#pragma once
// Set-up of the diagnostic log: one file per run under the data directory's "logs" plus standard
// output, the same line format for both, a level specification from CORVANE_LOG, and a background
// flush once a second.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/formatter.h>

#include "core/base/error.hpp"

namespace corvane::logging_setup {

inline constexpr const char* kLevelEnvVar = "CORVANE_LOG";
inline constexpr const char* kBaseName = "corvane";

struct Options {
    std::filesystem::path log_dir;
    std::string base_name = kBaseName;
    std::string level_spec = "info";
    bool to_stdout = true;
    std::chrono::seconds flush_interval{1};
};

// "info" or "warn,corvane::kube_svc=debug": a default level and per-module levels (the longest
// module prefix wins). Levels: off, error, warn, info, debug, trace. Without a default entry only
// the named modules log.
struct LevelSpec {
    spdlog::level::level_enum default_level = spdlog::level::info;
    std::vector<std::pair<std::string, spdlog::level::level_enum>> modules;

    spdlog::level::level_enum level_for(std::string_view module) const;
    spdlog::level::level_enum most_verbose() const;
};
Result<LevelSpec> parse_level_spec(std::string_view spec);
// CORVANE_LOG when it is set, valid UTF-8 and parses; "info" otherwise.
std::string level_spec_from_env();

// A source file's path from the tree's root: leading "./" and "../" go. The build names sources
// from the root, but a compiler cache may rename them relative to the build directory
// ("../src/main.cpp").
std::string_view source_path(std::string_view source_file);

// src/core/sources/kube_svc.cpp -> corvane::kube_svc (the layer folders do not show);
// src/ui/components/x.cpp -> corvane::components::x; src/main.cpp -> corvane; a file outside
// src/ -> corvane::<file stem>.
std::string module_path(std::string_view source_file);

// "[<local time>] LEVEL [module] file:line: message\n"
std::unique_ptr<spdlog::formatter> make_formatter();

// Creates "<base>_%Y-%m-%d_%H-%M-%S.log" in `dir` for the given local time, never replacing an
// existing file: a taken name gets "_2", "_3", ... before ".log". Returns the path and an open
// descriptor for writing.
struct NewLogFile {
    std::filesystem::path path;
    int fd = -1;
};
Result<NewLogFile> create_log_file(const std::filesystem::path& dir, std::string_view base, const std::tm& local);

// Creates the log directory and installs the process-wide logger. The file is created with the
// first line that passes the level specification.
Result<void> init(const Options& options);
// The start-up sequence: per-user directories, CORVANE_LOG, init. On failure prints
// "Failed to init logger: <reason>" on standard error, disables logging and returns false.
bool init_from_environment();
// Replaces the process-wide logger with one that writes nothing anywhere.
void disable();

}  // namespace corvane::logging_setup
