#pragma once
// The application object that the shell drives: it builds everything that lives for the run
// (configuration, fonts and styles, cluster service, bus, update check, workspace), tells in a
// notification when the stored settings could not be read and the defaults replace them, and draws
// each frame: zoom into the configuration, its own bus message, the update notice, dropped files,
// the workspace, the notifications.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/shell/app_view.hpp"
#include "core/app/bus.hpp"
#include "core/sources/kube_svc_impl.hpp"
#include "ui/workspace/log_main_view.hpp"
#include "ui/shell/shell.hpp"
#include "ui/workspace/update_notifier.hpp"

namespace corvane {

// What the application takes from the process at start.
struct StartOptions {
    // The command line, the program's own path first; the second argument names a log file to open.
    std::vector<std::string> args;
    // CORVANE_DEMO is set to valid text (the empty text included).
    bool demo = false;
    // Builds the cluster service; absent or returning none: no service.
    std::function<std::unique_ptr<KubeSvcImpl>(bool demo)> make_service;
    // How the update notice opens its link; the browser when absent.
    UpdateNotifier::OpenUrl open_url;

    static StartOptions from_process(int argc, char** argv);
};

class Tulvo final : public shell::App {
public:
    // Builds the application in the shell's creation context (the current ImGui context and the
    // storage, which may be absent).
    static std::unique_ptr<Tulvo> create(shell::CreationContext& cc, StartOptions options);

    Tulvo(std::unique_ptr<LogMainView> log_main_view, std::unique_ptr<UpdateNotifier> update_notifier,
          AppCtx app_ctx, Subscription subscription);
    ~Tulvo() override;

    void update(shell::Frame& frame) override;
    // Writes the configuration under "config"; the shell flushes the storage afterwards.
    void save(KeyValueStorage& storage) override;

    AppCtx& app_ctx() { return app_ctx_; }
    LogMainView& log_main_view() { return *log_main_view_; }
    UpdateNotifier& update_notifier() { return *update_notifier_; }
    uint64_t subscription_id() const { return subscription_.id; }

private:
    std::unique_ptr<LogMainView> log_main_view_;
    std::unique_ptr<UpdateNotifier> update_notifier_;
    AppCtx app_ctx_;
    Subscription subscription_;
};

}  // namespace corvane
