// Entry point: diagnostic log, window, storage, application.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ui/shell/assets.hpp"
#include "core/app/file_storage.hpp"
#include "core/base/logging.hpp"
#include "core/runtime/system/background.hpp"
#include "core/app/logging_setup.hpp"
#include "ui/shell/shell.hpp"
#include "ui/shell/style.hpp"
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

// The threads of this process now, by id and name; a thread joined a moment ago may still be
// listed while it exits, as a zombie or dead task, and is not counted.
std::map<std::string, std::string> threads() {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
        std::ifstream stat(it->path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t name_start = text.find('('), name_end = text.rfind(')');
        if (name_start == std::string::npos || name_end == std::string::npos || name_end + 2 >= text.size()) continue;
        const char state = text[name_end + 2];
        if (state != 'Z' && state != 'X')
            out[it->path().filename().string()] = text.substr(name_start + 1, name_end - name_start - 1);
    }
    return out;
}

// Everything the program starts lives in here, and is joined or ended by its owner before run()
// returns, also when the window cannot open. Only the process-wide helpers' threads outlive it,
// parked and holding nothing of run()'s: the worker pool for work over whole stores
// ("corvane-pool") and the two threads that map line blocks ahead of a load ("corvane-arena").
int run(int argc, char** argv, bool logging) {
    // Before the window opens, and while it opens: the configuration, the fonts, the cluster service
    // and the file named on the command line.
    std::unique_ptr<KeyValueStorage> storage = open_storage();
    Tulvo::Prelude prelude = Tulvo::prepare(storage.get(), StartOptions::from_process(argc, argv));
    // Destroyed (joined) before the prelude, whose service and opening stop after it.
    std::optional<style::FontBuildAhead> fonts = std::move(prelude.fonts);
    prelude.fonts.reset();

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
    options.fonts_ahead = fonts ? &*fonts : nullptr;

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

}  // namespace

int main(int argc, char** argv) {
    const bool logging = logging_setup::init_from_environment();
    const auto threads_before = threads();  // the log's own flusher included
    const int status = run(argc, argv, logging);
    // Work that the closed window no longer waited for (a reading of a sample line, a memory trim)
    // ends before the exit handlers run.
    Background::join_all();
    // Hidden hook of the window test: the threads the run left behind, one name a line.
    if (const std::string path = env("CORVANE_THREADS_LEFT_FILE"); !path.empty()) {
        std::ofstream out(path);
        for (const auto& [id, name] : threads())
            if (!threads_before.contains(id)) out << name << "\n";
    }
    return status;
}
