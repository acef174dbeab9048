#pragma once
// Runs a program directly (no shell) and collects its output, for tests.
#include <chrono>
#include <string>
#include <vector>

namespace corvane::testing {

struct ProcessResult {
    int exit_code = -1;  // -1 when it could not start or was killed
    std::string out;
    std::string err;
};

// `env` entries ("NAME=value") are added to this process's environment. The program is
// killed after `timeout`.
ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                          std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The first executable of that name on PATH; empty when there is none.
std::string find_on_path(const std::string& name);

}  // namespace corvane::testing
