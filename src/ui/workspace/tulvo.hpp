#pragma once
// The application object that the shell drives: it builds everything that lives for the run
// (configuration, fonts and styles, cluster service, bus, update check, workspace), tells in a
// notification when the stored settings could not be read and the defaults replace them, or could
// not be saved, and draws
// each frame: zoom into the configuration, its own bus message, the update notice, dropped files,
// the workspace, the notifications.
//
// What needs no window is made first, before the window opens (prepare): the configuration, the
// fonts (built on a thread of their own), the cluster service, and the stream of the file named on
// the command line, which so loads while the window opens. UI thread (the program's main thread).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/shell/app_view.hpp"
#include "core/app/bus.hpp"
#include "core/app/config.hpp"
#include "core/app/early_file_stream.hpp"
#include "core/sources/kube_svc_impl.hpp"
#include "ui/workspace/log_main_view.hpp"
#include "ui/shell/shell.hpp"
#include "ui/shell/style.hpp"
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
    // Build the fonts ahead, while the window opens (style::FontBuildAhead): the program does,
    // before any ImGui context exists.
    bool fonts_ahead = false;

    static StartOptions from_process(int argc, char** argv);
};

class Tulvo final : public shell::App {
public:
    // What prepare() makes before the window opens, for create().
    struct Prelude {
        StartOptions options;
        AppConfig config;
        std::optional<UnreadableText> unreadable;
        std::unique_ptr<KubeSvcImpl> service;
        // The file named on the command line, opening; none without one or without a service.
        std::optional<EarlyFileStream> file;
        // The fonts being built, when asked for: the shell takes them (NativeOptions::fonts_ahead).
        std::optional<style::FontBuildAhead> fonts;
    };
    // Reads the configuration from `storage` (may be absent), starts the fonts when asked, builds
    // the cluster service and starts opening the file named on the command line.
    static Prelude prepare(KeyValueStorage* storage, StartOptions options);
    // Builds the application in the shell's creation context (the current ImGui context and the
    // storage, which may be absent).
    static std::unique_ptr<Tulvo> create(shell::CreationContext& cc, Prelude prelude);
    // Both at once.
    static std::unique_ptr<Tulvo> create(shell::CreationContext& cc, StartOptions options);

    Tulvo(std::unique_ptr<LogMainView> log_main_view, std::unique_ptr<UpdateNotifier> update_notifier,
          AppCtx app_ctx, Subscription subscription);
    ~Tulvo() override;

    void update(shell::Frame& frame) override;
    // Writes the configuration under "config"; the shell flushes the storage afterwards.
    void save(KeyValueStorage& storage) override;
    // A storage that could not be written is told in a notification, once per reason while it
    // lasts; not when the start already said that nothing is saved in this run.
    void saved(const Result<void>& written) override;

    AppCtx& app_ctx() { return app_ctx_; }
    LogMainView& log_main_view() { return *log_main_view_; }
    UpdateNotifier& update_notifier() { return *update_notifier_; }
    uint64_t subscription_id() const { return subscription_.id; }

private:
    std::unique_ptr<LogMainView> log_main_view_;
    std::unique_ptr<UpdateNotifier> update_notifier_;
    AppCtx app_ctx_;
    Subscription subscription_;
    // The start told that no settings are saved in this run.
    bool unsaved_told_at_start_ = false;
    // Why the last save failed, as told.
    std::optional<std::string> save_failure_told_;
};

}  // namespace corvane
