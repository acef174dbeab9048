// Entry point: diagnostic log, window, storage, application.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ui/shell/assets.hpp"
#include "core/app/kv_storage.hpp"
#include "core/base/logging.hpp"
#include "core/app/logging_setup.hpp"
#include "ui/shell/shell.hpp"
#include "ui/workspace/tulvo.hpp"

namespace {

using namespace corvane;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The storage file in the per-user data directory; none without a home directory, and then
// nothing is kept between runs.
std::unique_ptr<KeyValueStorage> open_storage() {
    auto path = FileStorage::default_path();
    if (!path) return nullptr;
    return std::make_unique<FileStorage>(FileStorage::open(*path));
}

}  // namespace

int main(int argc, char** argv) {
    const bool logging = logging_setup::init_from_environment();
    // Before the window opens, and while it opens: the configuration, the fonts, the cluster service
    // and the file named on the command line.
    std::unique_ptr<KeyValueStorage> storage = open_storage();
    Tulvo::Prelude prelude = Tulvo::prepare(storage.get(), StartOptions::from_process(argc, argv));

    auto icon = shell::decode_png_rgba(assets::window_icon_png());
    if (!icon) {
        std::fprintf(stderr, "Failed to load app icon\n");
        return 1;
    }
    shell::NativeOptions options;
    options.title = "Corvane";
    options.width = 1600;
    options.height = 800;
    options.icon = std::move(*icon);
    // Hidden hooks of the window test and the start-up benchmark.
    options.screenshot_path = env("CORVANE_SCREENSHOT");
    options.first_frame_path = env("CORVANE_FIRST_FRAME_FILE");

    auto result = shell::run_native(options, std::move(storage), [&prelude](shell::CreationContext& cc) {
        return std::unique_ptr<shell::App>(Tulvo::create(cc, std::move(prelude)));
    });
    if (!result) {
        LOG_ERROR("Failed to run: {}", result.error().message);
        // Without a log file the reason would be lost.
        if (!logging) std::fprintf(stderr, "Failed to run: %s\n", result.error().message.c_str());
        spdlog::default_logger()->flush();
        return 1;
    }
    spdlog::default_logger()->flush();
    return 0;
}
