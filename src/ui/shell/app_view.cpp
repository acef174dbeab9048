/*
 * Builds the run's context, using the default configuration when none is passed, and publishes bus
 * messages, logging every delivery that failed.
 */
#include "ui/shell/app_view.hpp"

#include "core/base/logging.hpp"

namespace corvane {

AppCtx::AppCtx(std::shared_ptr<AppConfig> config_, std::unique_ptr<KubeSvcImpl> kube_svc_)
    : config(config_ ? std::move(config_) : std::make_shared<AppConfig>(AppConfig::default_())),
      kube_svc(std::move(kube_svc_)) {}

void AppCtx::publish(AppMsg msg) {
    const auto failed = deliver(msg);
    if (failed.empty()) return;
    // The message is turned into text only when some delivery failed, once for all of them.
    const std::string text = to_debug_text(msg);
    for (const auto& f : failed) LOG_DEBUG("Failed to publish msg '{}': {}", text, f.error);
    LOG_INFO("Removed inactive subscribers: {}", failed.size());
}

}  // namespace corvane
