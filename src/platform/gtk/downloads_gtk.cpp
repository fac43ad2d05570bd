// Downloads (platform/downloads.h) on WebKitGTK. A download of the main window's page asks
// where to save it (the desktop's save dialog, or the outlets' chooser), is written by the
// engine to a partial name of our own beside the chosen file, and is renamed over it only once
// complete: an existing file is replaced only when the dialog confirmed it, and a failed or
// cancelled download removes the partial file and nothing else. Downloads of any other window
// are cancelled.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "platform/gtk/page_hooks.h"
#include "platform/page/downloads.h"
#include "platform/util/temporary_name.h"

namespace zaltor::platform::gtk {

namespace {

// One download, from the engine's first signal to its last.
struct Saving {
    WebKitDownload* download = nullptr;  // which holds this state
    PageHooks hooks;
    std::string name;
    std::string partial;  // ours to remove, once created
    shell::SaveChoice choice;
    bool ended = false;  // its outcome is told
};

constexpr const char* saving_key = "zaltor-saving";

// The system's text for an error number.
std::string system_text(int error_number) {
    return std::generic_category().message(error_number);
}

Saving* saving_of(WebKitDownload* download) {
    return static_cast<Saving*>(g_object_get_data(G_OBJECT(download), saving_key));
}

void tell(Saving& saving, const shell::DownloadOutcome& outcome) {
    if (saving.ended) return;
    saving.ended = true;
    if (saving.hooks.emit) {
        saving.hooks.emit(shell::download_event, shell::download_event_payload(outcome));
    }
    if (const auto& report = saving.hooks.parts->outlets.report) {
        report(shell::download_report_line(outcome));
    }
}

void fail(Saving& saving, const std::string& error) {
    tell(saving, {.kind = shell::DownloadOutcome::Kind::failed,
                  .name = saving.name,
                  .path = {},
                  .error = error});
}

void remove_partial(Saving& saving) {
    if (!saving.partial.empty()) ::unlink(saving.partial.c_str());
    saving.partial.clear();
}

std::string download_folder() {
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return folder ? folder : g_get_home_dir();
}

using Chosen = std::function<void(std::optional<shell::SaveChoice>)>;

void on_dialog_response(GtkNativeDialog* native, gint response, gpointer data) {
    std::optional<shell::SaveChoice> choice;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native))) {
            // The dialog has asked before handing back a file that is there.
            choice = shell::SaveChoice{file, g_file_test(file, G_FILE_TEST_EXISTS) != 0};
            g_free(file);
        }
    }
    (*static_cast<Chosen*>(data))(std::move(choice));
    g_object_unref(native);
}

void forget_chosen(gpointer data, GClosure*) {
    delete static_cast<Chosen*>(data);
}

// The desktop's save dialog: the suggested name in the download folder first, the dialog's own
// confirmation before it hands back an existing file.
void ask_with_dialog(GtkWindow* parent, const shell::SaveQuestion& question, Chosen chosen) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        question.suggested_name.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_folder(chooser, question.folder.c_str());
    gtk_file_chooser_set_current_name(chooser, question.suggested_name.c_str());
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_dialog_response),
                          new Chosen(std::move(chosen)), forget_chosen,
                          static_cast<GConnectFlags>(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Creates the partial file beside `path`, which only this download writes to.
std::optional<std::string> create_partial(const std::string& path, std::string& error) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string partial =
            platform::temporary_sibling(std::filesystem::path(path), ::getpid()).string();
        const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return partial;
        }
        if (errno != EEXIST) break;
    }
    error = system_text(errno);
    return std::nullopt;
}

void on_chosen(Saving& saving, std::optional<shell::SaveChoice> choice) {
    if (saving.ended) return;
    if (!choice) {
        tell(saving, {.kind = shell::DownloadOutcome::Kind::cancelled,
                      .name = saving.name,
                      .path = {},
                      .error = {}});
        webkit_download_cancel(saving.download);
        return;
    }
    saving.choice = std::move(*choice);
    std::string error;
    std::optional<std::string> partial = create_partial(saving.choice.path, error);
    if (!partial) {
        fail(saving, error);
        webkit_download_cancel(saving.download);
        return;
    }
    saving.partial = *partial;
    char* uri = g_filename_to_uri(partial->c_str(), nullptr, nullptr);
    // The partial file is ours and empty: the engine writes over it.
    webkit_download_set_allow_overwrite(saving.download, TRUE);
    webkit_download_set_destination(saving.download, uri);
    g_free(uri);
}

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
    Saving* saving = saving_of(download);
    if (!saving) return FALSE;
    saving->name = shell::safe_download_name(suggested ? suggested : "");
    const shell::SaveQuestion question{.window_label = saving->hooks.label,
                                       .suggested_name = saving->name,
                                       .folder = download_folder()};
    // The answer may come after the download (or its window) is gone: it finds the download
    // through a reference of its own.
    g_object_ref(download);
    auto chosen = [download](std::optional<shell::SaveChoice> choice) {
        if (Saving* saving = saving_of(download)) on_chosen(*saving, std::move(choice));
        g_object_unref(download);
    };
    if (const auto& chooser = saving->hooks.parts->outlets.choose_save_path) {
        chooser(question, chosen);
    } else {
        WebKitWebView* view = webkit_download_get_web_view(download);
        GtkWidget* top = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
        ask_with_dialog(top && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, question, chosen);
    }
    return TRUE;
}

// Puts the complete partial file in place: over an existing file only when the dialog
// confirmed it.
Status move_into_place(const Saving& saving) {
    const char* from = saving.partial.c_str();
    const char* to = saving.choice.path.c_str();
    if (saving.choice.replace_confirmed) {
        if (::rename(from, to) == 0) return Status::success();
        return Status::failure(system_text(errno));
    }
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return Status::success();
    }
    if (errno != EINVAL && errno != ENOSYS) return Status::failure(system_text(errno));
    // A file system without the exclusive rename: a new link fails as well if a file is there.
    if (::link(from, to) != 0) return Status::failure(system_text(errno));
    ::unlink(from);
    return Status::success();
}

void on_finished(WebKitDownload* download, gpointer) {
    Saving* saving = saving_of(download);
    if (!saving || saving->ended) return;
    if (Status moved = move_into_place(*saving); !moved) {
        remove_partial(*saving);
        fail(*saving, moved.error());
        return;
    }
    saving->partial.clear();
    tell(*saving, {.kind = shell::DownloadOutcome::Kind::saved,
                   .name = saving->name,
                   .path = saving->choice.path,
                   .error = {}});
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
    Saving* saving = saving_of(download);
    if (!saving) return;
    remove_partial(*saving);
    fail(*saving, error ? error->message : "download failed");
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    const PageHooks* hooks = page_hooks(webkit_download_get_web_view(download));
    if (!hooks || hooks->label != hooks->parts->config.main_window.label) {
        webkit_download_cancel(download);
        return;
    }
    auto* saving = new Saving{.download = download,
                              .hooks = *hooks,
                              .name = "download",
                              .partial = {},
                              .choice = {},
                              .ended = false};
    g_object_set_data_full(G_OBJECT(download), saving_key, saving,
                           [](gpointer data) { delete static_cast<Saving*>(data); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
}

}  // namespace

void handle_downloads(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace zaltor::platform::gtk
