/*
 * Asks a question in a modal message dialog without blocking, and reports the index of the chosen
 * button or a failure if the dialog is destroyed first. The response and destroy handlers share
 * one heap-allocated record, which lets only the first outcome reach the caller.
 */
#include "platform/gtk/question_dialog.h"

#include <utility>

namespace zaltor::platform::gtk {
namespace {

struct PendingQuestion {
    std::function<void(Result<std::size_t>)> answered;
    std::size_t choices = 0;

    // Empties the stored callback before calling it, so a callback that itself brings the dialog
    // down cannot be called again through on_destroy.
    void finish(Result<std::size_t> answer) {
        if (!answered) return;
        auto call = std::move(answered);
        answered = nullptr;
        call(std::move(answer));
    }
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<PendingQuestion*>(data);
    // Negative answers are Escape and the window manager's close: not a choice.
    if (response < 0 || static_cast<std::size_t>(response) >= pending->choices) return;
    // Must precede the destroy call, whose handler would otherwise report the choice as a closed
    // window.
    pending->finish(Result<std::size_t>::success(static_cast<std::size_t>(response)));
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// The window manager's close (and Escape) is not an answer: the dialog stays.
gboolean keep_on_delete(GtkWidget*, GdkEvent*, gpointer) {
    return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
    static_cast<PendingQuestion*>(data)->finish(
        Result<std::size_t>::failure("the window was closed before an answer"));
}

void free_pending(gpointer data, GClosure*) {
    delete static_cast<PendingQuestion*>(data);
}

}  // namespace

void show_question(GtkWindow* parent, const shell::Question& question,
                   std::function<void(Result<std::size_t>)> answered) {
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", question.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), question.title.c_str());
    if (!question.detail.empty()) {
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                                 question.detail.c_str());
    }
    for (std::size_t i = 0; i < question.choices.size(); ++i) {
        // The index doubles as the response id: three choices give 0 to 2, and on_response ignores
        // anything outside that range.
        gtk_dialog_add_button(GTK_DIALOG(dialog), question.choices[i].c_str(),
                              static_cast<gint>(i));
    }
    gtk_window_set_deletable(GTK_WINDOW(dialog), FALSE);

    auto* pending = new PendingQuestion{std::move(answered), question.choices.size()};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    g_signal_connect(dialog, "delete-event", G_CALLBACK(keep_on_delete), nullptr);
    // Connected last, so the pending question is freed once the dialog is gone.
    g_signal_connect_data(dialog, "destroy", G_CALLBACK(on_destroy), pending, free_pending,
                          static_cast<GConnectFlags>(0));
    // Returns at once; the answer arrives later from the event loop. Destroying the parent
    // destroys the dialog too, which reports the failure.
    gtk_widget_show(dialog);
}

}  // namespace zaltor::platform::gtk
