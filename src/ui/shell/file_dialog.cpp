#include "ui/shell/file_dialog.hpp"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <memory>
#include <type_traits>

#include "core/base/logging.hpp"

namespace corvane::file_dialog {

namespace {

// GTK is loaded when a chooser is first asked for, not linked: its few dozen libraries would
// otherwise be loaded at every start, before the first frame, for a dialog most runs never show.
struct Gtk {
    decltype(&gtk_disable_setlocale) disable_setlocale;
    decltype(&gtk_init_check) init_check;
    decltype(&gtk_events_pending) events_pending;
    decltype(&gtk_main_iteration_do) main_iteration_do;
    decltype(&gtk_dialog_run) dialog_run;
    decltype(&gtk_widget_destroy) widget_destroy;
    decltype(&gtk_file_chooser_dialog_new) file_chooser_dialog_new;
    decltype(&gtk_file_chooser_get_filename) file_chooser_get_filename;
    decltype(&gtk_file_chooser_set_select_multiple) file_chooser_set_select_multiple;
    decltype(&gtk_file_chooser_set_local_only) file_chooser_set_local_only;
    decltype(&gtk_file_chooser_set_do_overwrite_confirmation) file_chooser_set_do_overwrite_confirmation;
    decltype(&gtk_file_chooser_add_filter) file_chooser_add_filter;
    decltype(&gtk_file_filter_new) file_filter_new;
    decltype(&gtk_file_filter_set_name) file_filter_set_name;
    decltype(&gtk_file_filter_add_pattern) file_filter_add_pattern;
    decltype(&g_free) free;
};

// GTK, loaded and set up on first use, on the user-interface thread; why not when it cannot be
// (logged once). It must not change the process's locale: number parsing and formatting elsewhere
// rely on the "C" locale.
const Result<const Gtk*>& gtk() {
    static const Result<const Gtk*> loaded = []() -> Result<const Gtk*> {
        auto unavailable = [](std::string why) {
            LOG_WARN("Cannot show the file chooser: {}", why);
            return fail("File choosers need GTK 3: " + why);
        };
        void* lib = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_GLOBAL);
        if (lib == nullptr) {
            const char* why = dlerror();
            return unavailable(std::string("it could not be loaded (") + (why != nullptr ? why : "unknown") + ")");
        }
        auto g = std::make_unique<Gtk>();
        const char* missing = nullptr;
        // dlsym searches GTK's own dependencies too (g_free is GLib's).
        auto take = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            if (fn == nullptr && missing == nullptr) missing = name;
        };
        take(g->disable_setlocale, "gtk_disable_setlocale");
        take(g->init_check, "gtk_init_check");
        take(g->events_pending, "gtk_events_pending");
        take(g->main_iteration_do, "gtk_main_iteration_do");
        take(g->dialog_run, "gtk_dialog_run");
        take(g->widget_destroy, "gtk_widget_destroy");
        take(g->file_chooser_dialog_new, "gtk_file_chooser_dialog_new");
        take(g->file_chooser_get_filename, "gtk_file_chooser_get_filename");
        take(g->file_chooser_set_select_multiple, "gtk_file_chooser_set_select_multiple");
        take(g->file_chooser_set_local_only, "gtk_file_chooser_set_local_only");
        take(g->file_chooser_set_do_overwrite_confirmation, "gtk_file_chooser_set_do_overwrite_confirmation");
        take(g->file_chooser_add_filter, "gtk_file_chooser_add_filter");
        take(g->file_filter_new, "gtk_file_filter_new");
        take(g->file_filter_set_name, "gtk_file_filter_set_name");
        take(g->file_filter_add_pattern, "gtk_file_filter_add_pattern");
        take(g->free, "g_free");
        if (missing != nullptr) return unavailable(std::string("the GTK loaded lacks ") + missing);
        g->disable_setlocale();
        if (g->init_check(nullptr, nullptr) == FALSE)
            return unavailable("it could not be set up (no display it can use)");
        return static_cast<const Gtk*>(g.release());  // for the rest of the run, as GTK itself
    }();
    return loaded;
}

// The chooser interface of a chooser dialog (GTK's own cast macro would need GTK linked).
GtkFileChooser* chooser(GtkWidget* dialog) { return reinterpret_cast<GtkFileChooser*>(dialog); }

// Lets GTK finish unmapping the dialog, so it does not linger on screen while the frame loop runs.
void drain_events(const Gtk& g) {
    for (int i = 0; i < 1000 && g.events_pending(); ++i) g.main_iteration_do(FALSE);
}

std::optional<std::string> run(const Gtk& g, GtkWidget* dialog) {
    std::optional<std::string> out;
    if (g.dialog_run(reinterpret_cast<GtkDialog*>(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = g.file_chooser_get_filename(chooser(dialog))) {
            out = std::string(name);
            g.free(name);
        }
    }
    g.widget_destroy(dialog);
    drain_events(g);
    return out;
}

}  // namespace

Choice pick_file() {
    if (!gtk()) return fail(gtk().error());
    const Gtk* g = *gtk();
    GtkWidget* dialog = g->file_chooser_dialog_new("Open File", nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                   GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    g->file_chooser_set_select_multiple(chooser(dialog), FALSE);
    g->file_chooser_set_local_only(chooser(dialog), TRUE);
    return run(*g, dialog);
}

Choice save_file() {
    if (!gtk()) return fail(gtk().error());
    const Gtk* g = *gtk();
    GtkWidget* dialog = g->file_chooser_dialog_new("Save File", nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                   GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    g->file_chooser_set_do_overwrite_confirmation(chooser(dialog), TRUE);
    g->file_chooser_set_local_only(chooser(dialog), TRUE);
    GtkFileFilter* filter = g->file_filter_new();
    g->file_filter_set_name(filter, "Logfile");
    g->file_filter_add_pattern(filter, "*.log");
    g->file_chooser_add_filter(chooser(dialog), filter);  // the chooser takes the filter
    return run(*g, dialog);
}

}  // namespace corvane::file_dialog
