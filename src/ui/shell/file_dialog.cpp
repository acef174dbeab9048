#include "ui/shell/file_dialog.hpp"

#include <gtk/gtk.h>

#include "core/base/logging.hpp"

namespace corvane::file_dialog {

namespace {

// GTK is set up on first use, on the user-interface thread. It must not change the process's
// locale: number parsing and formatting elsewhere rely on the "C" locale.
bool ensure_gtk() {
    static const bool ok = [] {
        gtk_disable_setlocale();
        const bool r = gtk_init_check(nullptr, nullptr) != FALSE;
        if (!r) LOG_WARN("Cannot show the file chooser: GTK could not be initialised");
        return r;
    }();
    return ok;
}

// Lets GTK finish unmapping the dialog, so it does not linger on screen while the frame loop runs.
void drain_events() {
    for (int i = 0; i < 1000 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
}

std::optional<std::string> run(GtkWidget* dialog) {
    std::optional<std::string> out;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            out = std::string(name);
            g_free(name);
        }
    }
    gtk_widget_destroy(dialog);
    drain_events();
    return out;
}

}  // namespace

std::optional<std::string> pick_file() {
    if (!ensure_gtk()) return std::nullopt;
    GtkWidget* dialog = gtk_file_chooser_dialog_new("Open File", nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    return run(dialog);
}

std::optional<std::string> save_file() {
    if (!ensure_gtk()) return std::nullopt;
    GtkWidget* dialog = gtk_file_chooser_dialog_new("Save File", nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "Logfile");
    gtk_file_filter_add_pattern(filter, "*.log");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);  // the chooser takes the filter
    return run(dialog);
}

}  // namespace corvane::file_dialog
