#include "ui/log_tab/log_view_wrapper.hpp"

#include <filesystem>
#include <utility>

#include "core/runtime/sync/unbounded_channel.hpp"
#include "ui/components/tiles.hpp"
#include "ui/log_tab/content_pane_behavior.hpp"
#include "ui/log_tab/facet_view.hpp"
#include "core/pipeline/log_stream.hpp"
#include "ui/log_tab/log_view.hpp"
#include "ui/shell/window_memory.hpp"
#include "core/base/logging.hpp"
#include "core/text/utf8.hpp"

namespace corvane {

namespace {

// The log pane takes three quarters of the width while both panes are shown.
constexpr float kLogPaneShare = 3.0f;

// The last component of the path when it is text, else "File".
std::string file_title(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    if (name.empty() || name == "." || name == ".." || !utf8::is_valid(name)) return "File";
    return name;
}

RepaintCallback repaint_callback(shell::RepaintHandle repaint) {
    return [repaint = std::move(repaint)] { repaint.request_repaint(); };
}

}  // namespace

struct LogViewWrapper::Impl {
    // Every tab's tree carries the same id; the workspace's panes keep the tabs apart.
    tiles::Tree<ContentPane> tree{"sidebar"};
    std::shared_ptr<LogView> log_view;
    std::shared_ptr<FacetView> facet_view;
    std::shared_ptr<SharedSearchSvc> search_svc;
    tiles::TileId facet_tile{};

    // The stream is open: both panes get the search service.
    void take_search_svc() {
        search_svc = log_view->log_stream ? log_view->log_stream->search_svc : nullptr;
        facet_view->set_search(search_svc);
    }
};

LogViewWrapper::LogViewWrapper(AppCtx& ctx) : impl_(std::make_unique<Impl>()) {
    auto [sender, receiver] = unbounded_channel<LogViewMsg>();
    impl_->log_view = std::make_shared<LogView>(ctx, std::move(sender));
    impl_->facet_view = std::make_shared<FacetView>(std::move(receiver));
    auto& tiles = impl_->tree.tiles;
    const tiles::TileId log_tile = tiles.insert_pane(ContentPane{impl_->log_view});
    impl_->facet_tile = tiles.insert_pane(ContentPane{impl_->facet_view});
    const tiles::TileId root = tiles.insert_horizontal_tile({log_tile, impl_->facet_tile});
    tiles.get_container(root)->linear()->shares.set(log_tile, kLogPaneShare);
    impl_->tree.root = root;
    tiles.set_visible(impl_->facet_tile, false);
}

LogViewWrapper::~LogViewWrapper() = default;

void LogViewWrapper::load_file_logs(shell::RepaintHandle repaint, std::string path,
                                    std::vector<SavedSearch> default_searches, AppCtx& ctx) {
    if (!ctx.kube_svc) {
        impl_->log_view->tab_title = file_title(path);
        LOG_WARN("Could not load log stream: {}", "no cluster service");
        return;
    }
    const std::string title = path;
    load_opened_file(title, ctx.kube_svc->get_file_log_stream(std::move(default_searches),
                                                              repaint_callback(std::move(repaint)), std::move(path),
                                                              configured_separator(ctx)));
}

void LogViewWrapper::load_opened_file(const std::string& path, Result<LogStreamData> stream) {
    LogView& view = *impl_->log_view;
    view.tab_title = file_title(path);
    if (!stream) {
        LOG_WARN("Could not load log stream: {}", stream.error().message);
        return;
    }
    view.load_file_stream(std::move(*stream));
    impl_->take_search_svc();
}

void LogViewWrapper::load_k8s_logs(AppCtx& ctx, const LoadPodsData& request, std::vector<SavedSearch> default_searches,
                                   shell::RepaintHandle repaint) {
    Result<void> loaded = impl_->log_view->load_k8s_logs(ctx, request, std::move(default_searches),
                                                         repaint_callback(std::move(repaint)));
    if (!loaded) {
        LOG_WARN("Could not load log stream: {}", loaded.error().message);
        return;
    }
    impl_->take_search_svc();
}

void LogViewWrapper::show(const util::Area& area, AppCtx& ctx) {
    bool facet_shown = false;
    if (impl_->search_svc) facet_shown = impl_->search_svc->read()->facet_view_shown;
    impl_->tree.tiles.set_visible(impl_->facet_tile, facet_shown);
    // Also when the pane is hidden or too small to be drawn: the filters must follow every set.
    impl_->facet_view->take_column_set();
    ContentPaneBehavior behavior(ctx);
    impl_->tree.ui(behavior, area);
}

std::string LogViewWrapper::title() const { return impl_->log_view->title(); }

std::optional<RichText> LogViewWrapper::details() const { return impl_->log_view->details(); }

void LogViewWrapper::on_close(AppCtx& ctx) {
    LogView& view = *impl_->log_view;
    view.on_close(ctx);
    // The tab's pipeline frees its memory a moment later, on its own threads (a save in progress
    // holds its stores until it is written), and the window its drawing buffers in a later frame:
    // given back once all of it is freed.
    if (view.log_stream && ctx.memory_return) {
        std::vector<std::weak_ptr<const void>> freed = window_memory::unreleased();
        freed.push_back(view.log_stream->released());
        ctx.memory_return->release_after(std::move(freed));
    }
}

void LogViewWrapper::poll_background(AppCtx& ctx) { impl_->log_view->tell_stream_status(ctx); }

LogView& LogViewWrapper::log_view() { return *impl_->log_view; }

FacetView& LogViewWrapper::facet_view() { return *impl_->facet_view; }

bool LogViewWrapper::facet_pane_visible() const { return impl_->tree.tiles.is_visible(impl_->facet_tile); }

}  // namespace corvane
