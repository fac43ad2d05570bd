// The shell on GTK 3 + WebKitGTK: windows by label, the shared state registry, the embedded
// asset origin and the event loop on the main thread.
#include "platform/gtk/gtk_shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "platform/bridge/command_thread.h"
#include "platform/gtk/app_identity.h"
#include "platform/gtk/asset_scheme.h"
#include "platform/gtk/page_hooks.h"
#include "platform/gtk/page_permissions.h"
#include "platform/gtk/shell_window.h"
#include "platform/gtk/ui_thread.h"
#include "platform/gtk/web_data.h"
#include "platform/os/os_services.h"
#include "platform/shell.h"
#include "platform/window/shell_app.h"

namespace zaltor::platform::gtk {

namespace {

using shell::ShellParts;
using shell::WindowHandle;
using shell::WindowOptions;

class GtkShell final : public shell::ShellApp, public gtk::WindowHost {
  public:
    explicit GtkShell(ShellParts parts)
        : ShellApp(std::move(parts)), context_(gtk::make_web_context(parts_.config.web)) {
        gtk::grant_front_end_notifications(context_, parts_.config.web);
        gtk::register_asset_scheme(context_, parts_.config);
        gtk::handle_downloads(context_);
    }

    // gtk::WindowHost
    WebKitWebContext* web_context() override { return context_; }
    WebKitWebView* process_peer() override {
        for (const WindowHandle& window : windows()) {
            if (auto* view = std::static_pointer_cast<gtk::ShellWindow>(window)->view()) {
                return view;
            }
        }
        return nullptr;
    }
    void run_command(std::function<void()> task) override { commands_.post(std::move(task)); }

  private:
    // ShellApp
    const shell::UiThread& ui_thread() const override { return gtk::ui_thread(); }
    Result<WindowHandle> build_window(const WindowOptions& options) override {
        auto created = std::make_shared<gtk::ShellWindow>(options.label, *this);
        created->build(options);
        return Result<WindowHandle>::success(created);
    }

    WebKitWebContext* context_ = nullptr;
    // The page's commands, off the UI thread.
    shell::CommandThread commands_;
};

// Runs on the event loop: GLib turns the signal into a main-loop source.
gboolean on_termination_signal(gpointer data) {
    auto* shell = static_cast<GtkShell*>(data);
    shell->parts().termination(*shell);
    return G_SOURCE_CONTINUE;
}

void watch_termination_signals(GtkShell* shell) {
    if (!shell->parts().termination) return;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(signal, on_termination_signal, shell);
    }
}

}  // namespace

Status run_shell(ShellParts parts) {
    gtk::set_application_id(parts.config);
    if (!gtk_init_check(nullptr, nullptr)) {
        return Status::failure("failed to initialize gtk (no display available)");
    }
    gtk::mark_ui_thread();
    gtk::set_default_icon(parts.config);
    gtk::name_accessible_application(parts.config);
    // Lives until the process ends: window handles held by other threads point into it.
    auto* shell = new GtkShell(std::move(parts));
    watch_termination_signals(shell);

    auto main_window = shell->create_window(shell->parts().config.main_window);
    if (!main_window) return Status::failure(main_window.error());
    if (shell->parts().setup) {
        if (Status ready = shell->parts().setup(*shell); !ready) return ready;
    }
    gtk_main();
    return Status::success();
}

}  // namespace zaltor::platform::gtk
