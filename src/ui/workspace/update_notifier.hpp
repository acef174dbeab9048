#pragma once
// The notice that a newer version than the running one is offered, from the update check started
// at start-up. It stays away while the check runs or when it failed, when the offered version is
// not newer, when the user skipped that version (kept in the configuration), and once dismissed.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/app/config.hpp"
#include "core/base/error.hpp"
#include "core/runtime/sync/promise.hpp"
#include "core/sources/update_check.hpp"

namespace corvane {

class KubeSvcImpl;

inline constexpr std::string_view APP_VERSION = CORVANE_VERSION;
// Where the notice's link leads.
inline constexpr std::string_view kDownloadUrl = "https://corvane.app/download";

class UpdateNotifier {
public:
    using OpenUrl = std::function<void(std::string_view url)>;

    // Starts the update check with the configuration's device identifier; `wake`, called when the
    // check completes, asks the frame loop for the frame that shows the notice. Without a service
    // there is no check and no notice.
    UpdateNotifier(const KubeSvcImpl* kube_svc, std::shared_ptr<AppConfig> config, OpenUrl open_url = {},
                   std::function<void()> wake = {});
    // With the check already started.
    UpdateNotifier(Promise<Result<UpdateCheckResponse>> promise, std::shared_ptr<AppConfig> config,
                   OpenUrl open_url = {});

    // Draws the notice window, or nothing. Once per frame.
    void show();

    // False once the user dismissed the notice.
    bool showing() const { return show_; }

private:
    Promise<Result<UpdateCheckResponse>> promise_;
    std::shared_ptr<AppConfig> config_;
    bool show_ = true;
    OpenUrl open_url_;
};

}  // namespace corvane
