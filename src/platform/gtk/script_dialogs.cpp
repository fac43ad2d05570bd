/*
 * Answers a web view's script dialogs with modal GTK message dialogs. The "script-dialog" handler
 * builds the dialog, keeps a reference to WebKit's request and returns at once, so the reply comes
 * later from the "response" or "destroy" signal. Both signals share one heap-allocated state,
 * whose flag lets the first of them decide and makes the second do nothing.
 */
#include "platform/gtk/script_dialogs.h"

#include <string>

namespace zaltor::platform::gtk {
namespace {

// Allocated per connected view and deleted by the signal closure's destroy notifier.
struct Owner {
    GtkWindow* parent;
    const shell::WebPlatformConfig& web;
};

// One dialog on screen; the page's script waits until it is answered or gone.
struct OpenDialog {
    WebKitScriptDialog* script = nullptr;
    // Owned by the dialog's widget tree, so it is read only while the dialog still stands.
    GtkEntry* entry = nullptr;  // prompt only
    bool answered = false;

    void answer(bool accepted) {
        // A button press arrives here twice, since destroying the dialog answers again; a second
        // pass would release the script reference twice.
        if (answered) return;
        answered = true;
        const auto kind = webkit_script_dialog_get_dialog_type(script);
        if (kind == WEBKIT_SCRIPT_DIALOG_CONFIRM ||
            kind == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
            webkit_script_dialog_confirm_set_confirmed(script, accepted);
        // A prompt refused answers null: no text is set.
        if (kind == WEBKIT_SCRIPT_DIALOG_PROMPT && accepted && entry)
            webkit_script_dialog_prompt_set_text(script, gtk_entry_get_text(entry));
        webkit_script_dialog_close(script);
        webkit_script_dialog_unref(script);
    }
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    // Answering comes before destroying: the entry's text is still there, and the refusal from
    // "destroy" finds the question settled. Escape gives GTK_RESPONSE_DELETE_EVENT, not OK, so it
    // refuses like Cancel.
    static_cast<OpenDialog*>(data)->answer(response == GTK_RESPONSE_OK);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_dialog_destroy(GtkWidget*, gpointer data) {
    // Reached without a response when the parent window takes the dialog with it; the script must
    // still be released.
    static_cast<OpenDialog*>(data)->answer(false);
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* script, gpointer data) {
    const auto* owner = static_cast<const Owner*>(data);
    const auto kind = webkit_script_dialog_get_dialog_type(script);
    const bool alert = kind == WEBKIT_SCRIPT_DIALOG_ALERT;
    const char* message = webkit_script_dialog_get_message(script);
    const std::string text = shell::script_dialog_text(
        owner->web, kind == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM, message ? message : "");
    GtkWidget* dialog = gtk_message_dialog_new(
        owner->parent,
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        alert ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), owner->web.display_name.c_str());
    if (!alert) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), owner->web.cancel_label.c_str(),
                              GTK_RESPONSE_CANCEL);
    }
    gtk_dialog_add_button(GTK_DIALOG(dialog), owner->web.ok_label.c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

    GtkEntry* entry = nullptr;
    if (kind == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        entry = GTK_ENTRY(gtk_entry_new());
        gtk_entry_set_text(entry, webkit_script_dialog_prompt_get_default_text(script));
        gtk_entry_set_activates_default(entry, TRUE);
        GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
        gtk_box_pack_start(GTK_BOX(area), GTK_WIDGET(entry), FALSE, FALSE, 0);
        gtk_widget_show(GTK_WIDGET(entry));
    }

    // The extra reference keeps the request open after this handler returns, until answer() closes
    // it.
    auto* open = new OpenDialog{webkit_script_dialog_ref(script), entry};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), open);
    // Only this connection frees the state; "response" borrows the same pointer, and a second
    // notifier would delete it twice.
    g_signal_connect_data(
        dialog, "destroy", G_CALLBACK(on_dialog_destroy), open,
        [](gpointer data, GClosure*) { delete static_cast<OpenDialog*>(data); },
        static_cast<GConnectFlags>(0));
    gtk_widget_show(dialog);
    // TRUE stops WebKit from showing its own dialog.
    return TRUE;
}

}  // namespace

void show_script_dialogs(WebKitWebView* view, GtkWindow* parent,
                         const shell::WebPlatformConfig& web) {
    if (web.display_name.empty()) return;
    g_signal_connect_data(
        view, "script-dialog", G_CALLBACK(on_script_dialog), new Owner{parent, web},
        [](gpointer data, GClosure*) { delete static_cast<Owner*>(data); },
        static_cast<GConnectFlags>(0));
}

}  // namespace zaltor::platform::gtk
