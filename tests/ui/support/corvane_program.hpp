#pragma once
// The corvane program run by a window test: started with an environment of the test's choosing,
// waited for, and the pictures it writes read back. Only window tests include it (they know where
// the program is built).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/app/config.hpp"
#include "core/sources/demo_svc.hpp"
#include "failing_kube_svc.hpp"
#include "test_support.hpp"
#include "ui/shell/shell.hpp"
#include "ui/workspace/log_main_view.hpp"
#include "ui/workspace/namespace_list_view.hpp"
#include "ui_harness.hpp"

extern char** environ;

namespace corvane::testing {

struct Child {
    pid_t pid = -1;
};

// Starts corvane with this process's environment, `env` ("NAME=value") replacing or adding
// variables ("NAME" alone removes one), and `args` after the program's path; its output goes to `log`.
inline Child spawn_corvane(const std::vector<std::string>& env, const std::filesystem::path& log,
                           std::vector<std::string> args = {}) {
    auto name_of = [](const std::string& v) { return v.substr(0, v.find('=')); };
    std::vector<std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string v = *e;
        bool replaced = false;
        for (const auto& o : env) replaced = replaced || name_of(o) == name_of(v);
        if (!replaced) vars.push_back(std::move(v));
    }
    for (const auto& v : env)
        if (v.find('=') != std::string::npos) vars.push_back(v);
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::string bin = CORVANE_BINARY;
    std::vector<char*> argv{bin.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Child c;
    if (posix_spawn(&c.pid, bin.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return c;
}

// The exit status, or -1 when it did not end in time (it is then killed).
inline int wait_exit(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Waits up to 30 s for the screenshot; false when the program ended or took too long.
inline ::testing::AssertionResult wait_for_screenshot(const Child& c, const std::filesystem::path& shot,
                                                      const std::filesystem::path& log) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(shot) && std::chrono::steady_clock::now() < end) {
        int status;
        if (waitpid(c.pid, &status, WNOHANG) != 0)
            return ::testing::AssertionFailure() << "corvane ended early: " << read_file(log);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!std::filesystem::exists(shot)) return ::testing::AssertionFailure() << "no screenshot within 30 s";
    return ::testing::AssertionSuccess();
}

inline Result<shell::Image> read_png(const std::filesystem::path& path) {
    const std::string bytes = read_file(path);
    return shell::decode_png_rgba(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Where the side bar of a fresh demo start draws the check box of a namespace: the same workspace
// laid out by the headless harness with the program's fonts, light theme and a window of `size`.
inline std::optional<ImVec2> demo_namespace_box(const std::string& name, ImVec2 size = ImVec2(1600.0f, 800.0f)) {
    UiHarness h({.display = size, .theme = style::Theme::Light, .fonts = true});
    DemoTiming no_pauses;
    no_pauses.namespaces_delay = std::chrono::milliseconds(0);
    AppCtx ctx(std::make_shared<AppConfig>(AppConfig::default_()),
               std::make_unique<KubeDemoSvc>(std::make_unique<FailingKubeSvc>(), no_pauses));
    Subscription app = ctx.subscribe_updates();
    LogMainView main(ctx, true);
    std::optional<ImVec2> at;
    for (int i = 0; i < 2000 && !at; ++i) {
        h.frame([&] { main.show({}, ctx); });
        at = main.namespace_list().drawn.centre("ns:" + name);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return at;
}

}  // namespace corvane::testing
