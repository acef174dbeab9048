// Entry point of every test binary: a private HOME and XDG tree, no real kubeconfig.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <filesystem>

#include "core/runtime/system/background.hpp"
#include "test_support.hpp"

int main(int argc, char** argv) {
    // The logger exists before any thread logs, as in the program, which sets it up first.
    (void)spdlog::default_logger();
    const auto& home = corvane::testing::test_home();
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_CACHE_HOME");
    ::setenv("KUBECONFIG", (home / "no-kubeconfig").c_str(), 1);
    ::unsetenv("CORVANE_DEMO");
    // A closed local port: programs started by tests never reach the real update service.
    ::setenv("CORVANE_UPDATE_URL", "http://127.0.0.1:9", 1);
    for (const char* v : {"HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "http_proxy", "https_proxy", "all_proxy"}) {
        ::unsetenv(v);
    }
    ::testing::InitGoogleMock(&argc, argv);
    int rc = RUN_ALL_TESTS();
    // Work a test let go of unfinished (a reading of a sample line) ends before the exit handlers.
    corvane::Background::join_all();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return rc;
}
