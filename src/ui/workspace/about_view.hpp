#pragma once
// The About window: the product's name and version and, from an update check of its own started
// at the first opening (once per run, whatever its outcome), either that this version is up to
// date or a link to download the newer one. UI thread only.
#include <functional>
#include <optional>
#include <string_view>

#include "ui/shell/app_view.hpp"
#include "ui/components/nav_widgets.hpp"
#include "core/runtime/sync/promise.hpp"
#include "ui/shell/shell.hpp"
#include "core/sources/update_check.hpp"
#include "ui/shell/util_ui.hpp"

namespace corvane {

class AboutView {
public:
    using OpenUrl = std::function<void(std::string_view url)>;

    // Starts the update check the first time (its completion asks for a repaint), centres the
    // window for 400 x 100 points and opens it.
    void open(const shell::RepaintHandle& repaint, AppCtx& ctx);
    // The window, once it has been opened; visible while `is_open`.
    void show();

    std::optional<Promise<Result<UpdateCheckResponse>>> update_promise;
    std::optional<util::WindowPlacement> wnd_pos;
    bool is_open = false;
    // How the download link opens its page; the browser when empty.
    OpenUrl open_url;

    // Where the last frame drew: "download" (the link) or "up_to_date" (the label).
    nav_widgets::ItemRects drawn;
};

}  // namespace corvane
