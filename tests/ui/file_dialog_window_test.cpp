// The native file choosers under a private X server: the test answers the modal chooser from a
// GLib timeout, as a user would, and checks what the call returns.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>

#include "ui/shell/file_dialog.hpp"
#include "test_support.hpp"

using namespace corvane;
namespace fs = std::filesystem;

namespace {

// GTK keeps the chooser's settings in memory only, not in the desktop's settings store.
const int kMemorySettings = setenv("GSETTINGS_BACKEND", "memory", 1);

// Answers the file chooser that shows up while it lives, as a user would: once the chooser is on
// screen it notes what the chooser offers, lets `prepare` fill it in and, once `ready` holds, gives
// `response`, again every few ticks until the chooser is gone (a chooser still loading a folder
// ignores an early answer). A chooser that never gets ready is cancelled after 10 s, so the test
// fails instead of hanging.
class Answer {
public:
    std::function<void(GtkFileChooser*)> prepare;
    std::function<bool(GtkFileChooser*)> ready;
    int response = GTK_RESPONSE_CANCEL;

    std::string title;  // of the chooser that was shown
    int filters = 0;
    std::string filter_name;
    bool confirms_overwrite = false;

    Answer() : source_(g_timeout_add(50, &Answer::tick, this)) {}
    ~Answer() { g_source_remove(source_); }
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;

private:
    static gboolean tick(gpointer data) {
        auto& a = *static_cast<Answer*>(data);
        GList* tops = gtk_window_list_toplevels();
        GtkWidget* chooser = nullptr;
        for (GList* l = tops; l != nullptr; l = l->next)
            if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
                chooser = GTK_WIDGET(l->data);
        g_list_free(tops);
        if (chooser == nullptr) return G_SOURCE_CONTINUE;
        auto* fc = GTK_FILE_CHOOSER(chooser);
        if (a.ticks_++ == 0) {
            a.title = gtk_window_get_title(GTK_WINDOW(chooser));
            GSList* filters = gtk_file_chooser_list_filters(fc);
            a.filters = int(g_slist_length(filters));
            if (filters != nullptr) a.filter_name = gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data));
            g_slist_free(filters);
            a.confirms_overwrite = gtk_file_chooser_get_do_overwrite_confirmation(fc);
            if (a.prepare) a.prepare(fc);
            return G_SOURCE_CONTINUE;
        }
        if (a.ticks_ > 200) gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
        else if ((!a.ready || a.ready(fc)) && a.ticks_ % 5 == 0) gtk_dialog_response(GTK_DIALOG(chooser), a.response);
        return G_SOURCE_CONTINUE;
    }

    int ticks_ = 0;
    guint source_;
};

}  // namespace

TEST(FileDialog, OpenChooserReturnsTheChosenFileOrNothing) {
    corvane::testing::TempDir dir;
    const fs::path file = dir / "app one.log";
    corvane::testing::write_file(file, "line\n");

    {
        Answer cancel;
        EXPECT_EQ(file_dialog::pick_file(), file_dialog::Choice(std::nullopt));
        EXPECT_EQ(cancel.title, "Open File");
        EXPECT_EQ(cancel.filters, 0);
    }
    Answer pick;
    pick.prepare = [&](GtkFileChooser* c) { gtk_file_chooser_set_filename(c, file.c_str()); };
    pick.ready = [&](GtkFileChooser* c) {
        gchar* name = gtk_file_chooser_get_filename(c);
        const bool ok = name != nullptr && file == name;
        g_free(name);
        return ok;
    };
    pick.response = GTK_RESPONSE_ACCEPT;
    EXPECT_EQ(file_dialog::pick_file(), file_dialog::Choice(file.string()));
}

TEST(FileDialog, SaveChooserOffersLogFilesAndConfirmsOverwriting) {
    corvane::testing::TempDir dir;
    Answer save;
    save.prepare = [&](GtkFileChooser* c) {
        gtk_file_chooser_set_current_folder(c, dir.path().c_str());
        gtk_file_chooser_set_current_name(c, "saved.log");
    };
    save.ready = [&](GtkFileChooser* c) {
        gchar* name = gtk_file_chooser_get_filename(c);
        const bool ok = name != nullptr && dir / "saved.log" == name;
        g_free(name);
        return ok;
    };
    save.response = GTK_RESPONSE_ACCEPT;
    EXPECT_EQ(file_dialog::save_file(), file_dialog::Choice((dir / "saved.log").string()));
    EXPECT_EQ(save.title, "Save File");
    EXPECT_EQ(save.filters, 1);
    EXPECT_EQ(save.filter_name, "Logfile");
    EXPECT_TRUE(save.confirms_overwrite);
}
