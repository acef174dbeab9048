#include "ui/workspace/tulvo.hpp"

#include <cstdlib>

#include "core/sources/cluster_service.hpp"
#include "core/app/config.hpp"
#include "core/base/logging.hpp"
#include "ui/shell/style.hpp"
#include "core/text/utf8.hpp"
#include "core/text/uuid.hpp"

namespace corvane {

StartOptions StartOptions::from_process(int argc, char** argv) {
    StartOptions o;
    for (int i = 0; i < argc; ++i) o.args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    const char* demo = std::getenv("CORVANE_DEMO");
    o.demo = demo != nullptr && utf8::is_valid(demo);
    o.make_service = make_cluster_service;
    o.fonts_ahead = true;
    return o;
}

namespace {

// The file named on the command line, if any: the second argument, when it is text.
std::optional<std::string> command_line_file(const StartOptions& options) {
    if (options.args.size() >= 2 && utf8::is_valid(options.args[1])) return options.args[1];
    return std::nullopt;
}

}  // namespace

Tulvo::Prelude Tulvo::prepare(KeyValueStorage* storage, StartOptions options) {
    Prelude p;
    p.config = AppConfig::load(storage, &p.unreadable);
    // At the zoom stored; a screen of more pixels per point builds them again at the first frame.
    if (options.fonts_ahead) {
        auto fonts = style::FontBuildAhead::start(style::raster_scale_for(p.config.zoom_factor.value_or(1.0f)));
        // The first frame builds them then.
        if (fonts) p.fonts = std::move(*fonts);
        else LOG_WARN("Fonts not built ahead: {}", fonts.error().message);
    }
    if (!p.config.device_id) p.config.device_id = Uuid::new_v4();
    p.service = options.make_service ? options.make_service(options.demo) : nullptr;
    if (auto path = command_line_file(options); path && p.service) {
        p.file = EarlyFileStream::start(*p.service, std::move(*path), default_searches(p.config),
                                        p.config.column_separator.value_or(ColumnSeparatorConfig::default_()));
    }
    p.options = std::move(options);
    return p;
}

std::unique_ptr<Tulvo> Tulvo::create(shell::CreationContext& cc, StartOptions options) {
    return create(cc, prepare(cc.storage, std::move(options)));
}

std::unique_ptr<Tulvo> Tulvo::create(shell::CreationContext& cc, Prelude prelude) {
    StartOptions& options = prelude.options;
    style::install_fonts();
    style::set_styles(style::dark_style(), style::light_style());
    style::set_theme(prelude.config.theme == CorvaneTheme::Dark ? style::Theme::Dark : style::Theme::Light);
    if (prelude.config.zoom_factor) style::set_zoom_factor(*prelude.config.zoom_factor);

    auto shared = std::make_shared<AppConfig>(std::move(prelude.config));
    AppCtx ctx(shared, std::move(prelude.service));
    ctx.wake = [repaint = cc.repaint] { repaint.request_repaint(); };
    // Told in the first frame and kept until dismissed: the user's settings are not in use.
    if (prelude.unreadable) ctx.toasts.warning(config::unreadable_notice(*prelude.unreadable), Toasts::kUntilDismissed);
    Subscription own = ctx.subscribe_updates();
    auto notifier = std::make_unique<UpdateNotifier>(ctx.kube_svc.get(), shared, std::move(options.open_url), ctx.wake);

    // The workspace subscribes its side bar's two lists, then itself, so it already receives the
    // file named on the command line: every subscriber gets it, the workspace opens it in a tab,
    // with the stream that has been loading since prepare().
    auto main_view = std::make_unique<LogMainView>(ctx, options.demo);
    if (prelude.file) {
        prelude.file->repaint_through([repaint = cc.repaint] { repaint.request_repaint(); });
        main_view->early_file = std::move(prelude.file);
    }
    if (auto path = command_line_file(options)) ctx.publish(AppMsg::OpenFile{*path});

    const bool unsaved = prelude.unreadable && !prelude.unreadable->kept_at;
    auto app = std::make_unique<Tulvo>(std::move(main_view), std::move(notifier), std::move(ctx), std::move(own));
    app->unsaved_told_at_start_ = unsaved;
    return app;
}

Tulvo::Tulvo(std::unique_ptr<LogMainView> log_main_view, std::unique_ptr<UpdateNotifier> update_notifier,
             AppCtx app_ctx, Subscription subscription)
    : log_main_view_(std::move(log_main_view)),
      update_notifier_(std::move(update_notifier)),
      app_ctx_(std::move(app_ctx)),
      subscription_(std::move(subscription)) {}

Tulvo::~Tulvo() {
    // The views own the pipelines of their tabs, whose tasks run on the cluster service's runtime:
    // they stop before the service goes.
    log_main_view_.reset();
    update_notifier_.reset();
}

void Tulvo::update(shell::Frame& frame) {
    // The configuration carries the zoom in use, whoever changed it.
    const float zoom = style::zoom_factor();
    if (!app_ctx_.config->zoom_factor || *app_ctx_.config->zoom_factor != zoom) app_ctx_.config->zoom_factor = zoom;

    if (auto msg = subscription_.poll(); msg && msg->is<AppMsg::Quit>()) frame.close();

    update_notifier_->show();

    for (const std::string& path : frame.dropped_files()) {
        if (!path.empty() && utf8::is_valid(path)) app_ctx_.publish(AppMsg::OpenFile{path});
    }

    log_main_view_->show(frame.repaint_handle(), app_ctx_);
    app_ctx_.toasts.show();

    // A message published or taken in this frame may wait for another view, which takes it only
    // when drawn: draw again rather than wait for the next input.
    if (app_ctx_.take_activity()) frame.request_repaint();
}

void Tulvo::save(KeyValueStorage& storage) {
    auto text = app_ctx_.config->to_text();
    if (!text) {
        LOG_ERROR("Failed to save the configuration: {}", text.error().message);
        return;
    }
    storage.set_string(config::kStorageKey, std::move(*text));
}

void Tulvo::saved(const Result<void>& written) {
    if (written) {
        save_failure_told_.reset();
        return;
    }
    if (unsaved_told_at_start_ || save_failure_told_ == written.error().message) return;
    save_failure_told_ = written.error().message;
    app_ctx_.toasts.warning(config::unsaved_notice(written.error().message), Toasts::kUntilDismissed);
}

}  // namespace corvane
