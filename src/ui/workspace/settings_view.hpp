#pragma once
// The Settings window: the proxy of the cluster calls and the column separator of saved log
// files. It edits a copy; "Save" writes the copy to the configuration, "Close" drops the edits,
// and the title bar's close button only hides the window (the edits stay for the next opening).
// Settings saved take effect for later cluster calls and file loads; the shell's next save puts
// them on disk. UI thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/shell/app_view.hpp"
#include "ui/components/nav_widgets.hpp"
#include "core/app/config.hpp"
#include "ui/shell/util_ui.hpp"

namespace corvane {

namespace settings_view {

// `url` with the password of its user part replaced by dots ("http://joe:•••@proxy:3128"), so
// the field does not show it while nobody edits it. Unchanged without a password.
std::string mask_credentials(std::string_view url);

}  // namespace settings_view

class SettingsView {
public:
    explicit SettingsView(std::shared_ptr<AppConfig> config);

    // Centres the window for 400 x 100 points and opens it; the edits are kept.
    void open();
    // While open: the window, then what its Close and Save buttons asked for.
    void show(AppCtx& ctx);
    // The edit copy from the configuration: its proxy (else an empty address, off) and its
    // separator (else Space repeated 4 times).
    void reset_from_config();

    ProxyConfig proxy_config;
    SeparatorType separator_type = SeparatorType::Space;
    uint8_t separator_count = 4;
    bool is_open = false;
    // Set by each opening.
    std::optional<util::WindowPlacement> wnd_pos;
    std::shared_ptr<AppConfig> config;

    // Where the last frame drew: "proxy_url", "use_proxy", "separator_type", "separator_count",
    // "close", "save".
    nav_widgets::ItemRects drawn;

private:
    void proxy_url_field();

    // The real address is in the field while the user edits it; otherwise a masked copy.
    bool editing_url_ = false;
    bool focus_url_ = false;
};

}  // namespace corvane
