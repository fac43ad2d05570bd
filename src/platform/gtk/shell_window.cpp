#include "platform/gtk/shell_window.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "platform/bridge/page_bridge.h"
#include "platform/gtk/gtk_menu.h"
#include "platform/gtk/load_failure.h"
#include "platform/gtk/page_hooks.h"
#include "platform/gtk/page_permissions.h"
#include "platform/gtk/page_transport.h"
#include "platform/gtk/question_dialog.h"
#include "platform/gtk/script_dialogs.h"
#include "platform/gtk/window_geometry.h"
#include "platform/gtk/zoom_keys.h"

namespace zaltor::platform::gtk {

namespace {

// For the start-up benchmark only: with ZALTOR_BENCH_LOAD_MARKER set, every finished page
// load writes one "zaltor-bench: load-finished <label>" line to standard error.
bool bench_marker_wanted() {
    // The shell never changes its environment.
    static const bool wanted =
        std::getenv("ZALTOR_BENCH_LOAD_MARKER") != nullptr;  // NOLINT(concurrency-mt-unsafe)
    return wanted;
}

// The scheme and host of the committed top-level document, as the bridge's rules see them.
std::pair<std::string, std::string> origin_of(const char* uri) {
    GUri* parsed = g_uri_parse(uri ? uri : "", G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return {};
    std::pair<std::string, std::string> origin{
        g_uri_get_scheme(parsed) ? g_uri_get_scheme(parsed) : "",
        g_uri_get_host(parsed) ? g_uri_get_host(parsed) : ""};
    g_uri_unref(parsed);
    return origin;
}

}  // namespace

// A script evaluation waiting for WebKit's answer; finished once, by the answer or by the
// window's destruction, whichever comes first.
struct ShellWindow::PendingEval {
    shell::Completion done;
    bool finished = false;
    void finish(Status status) {
        if (finished) return;
        finished = true;
        done(std::move(status));
    }
};

ShellWindow::ShellWindow(std::string label, WindowHost& host)
    : EngineWindow(std::move(label), gtk::ui_thread()), host_(host) {}

ShellWindow::~ShellWindow() = default;

void ShellWindow::build(const shell::WindowOptions& options) {
    content_ = webkit_user_content_manager_new();
    bridge_ = make_bridge();
    install_bridge();

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // window.open reaches the new-window policy (external opening) instead of being dropped.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    // A hidden window that asks for the compositor (the main window behind the splash) shows
    // its first page in software and takes the compositor for the next one or when shown: set
    // up at once, it would start the engine's GL in the shared page process on the splash's
    // way to its first paint, for a placeholder nobody sees.
    if (options.gpu_compositing && !options.visible) {
        deferred_compositor_ = webkit_settings_get_hardware_acceleration_policy(settings);
    }
    if (!options.gpu_compositing || deferred_compositor_) {
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    if (WebKitWebView* peer = host_.process_peer()) {
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", peer,
                                             "user-content-manager", content_, "settings", settings,
                                             nullptr));
    } else {
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                             host_.web_context(), "user-content-manager", content_,
                                             "settings", settings, nullptr));
    }
    g_object_unref(settings);
    // First: the front end's error answer is the shell's page, never a download or the answer.
    explain_load_failures(view_, host_.parts().config, options.label);
    hold_page(view_,
              {.label = label(),
               .parts = &host_.parts(),
               .emit = [weak = weak_self()](const std::string& event, const std::string& payload) {
                   // A window closed meanwhile has no page to tell.
                   if (auto self = weak.lock()) (void)self->emit(event, payload);
               }});
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    page_may_keep_ = options.page_may_keep;
    g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_page_terminated), this);
    g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(on_responsiveness),
                     this);
    const shell::ShellConfig& shell_config = host_.parts().config;
    decide_page_permissions(view_, shell_config, options.label);
    if (options.label == shell_config.main_window.label)
        webkit_web_view_set_zoom_level(view_, shell_config.web.main_window_zoom);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, options.title.c_str());
    gtk_window_set_default_size(window, options.width, options.height);
    keep_minimum_size(window, {options.min_width, options.min_height});
    gtk_window_set_resizable(window, options.resizable);
    gtk_window_set_decorated(window, options.decorations);
    gtk_window_set_focus_on_map(window, options.focus);
    if (options.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    const shell::ShellConfig& config = host_.parts().config;
    open_at_chosen_place(window, options.label == config.main_window.label
                                     ? config.main_window_place
                                     : shell::PlaceChooser{});

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    if (options.application_menu) {
        GtkAccelGroup* accel = gtk_accel_group_new();
        gtk_window_add_accel_group(window, accel);
        std::weak_ptr<ShellWindow> weak = weak_self();
        WindowHost* host = &host_;
        GtkWidget* bar = build_menu_bar(
            host_.parts().menu,
            [weak, host](const std::string& id) {
                auto self = weak.lock();
                if (self && host->parts().menu_handler) {
                    host->parts().menu_handler(host->app(), *self, id);
                }
            },
            [weak]() -> WebKitWebView* {
                auto self = weak.lock();
                return self ? self->view_ : nullptr;
            },
            accel);
        g_object_unref(accel);
        gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    }
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);
    gtk_widget_show_all(box);
    if (!options.resizable) {
        // A window that cannot be resized takes its content's requested size.
        gtk_widget_set_size_request(GTK_WIDGET(view_), options.width, options.height);
    }

    show_script_dialogs(view_, window, shell_config.web);
    handle_page_keys(window, view_);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus), this);

    webkit_web_view_load_uri(view_, options.url.c_str());
    if (options.visible && options.focus) {
        gtk_window_present(window);
    } else if (options.visible) {
        gtk_widget_show(window_);
    }
}

std::shared_ptr<bridge::BridgeEndpoint> ShellWindow::make_bridge() {
    std::weak_ptr<ShellWindow> weak = weak_self();
    WindowHost* host = &host_;
    bridge::Requests requests{
        // On the command thread.
        .command = bridge::shell_commands(host->parts(), host->app()),
        // Not from inside WebKit's message signal: the view must outlive its emission.
        .close_window = [weak] {
            post([weak] {
                if (auto self = weak.lock(); self && self->window_) self->close_as_user();
            });
        }};
    bridge::EndpointEngine engine{
        .deliver =
            [weak](std::string piece, bool more, std::function<void()> taken) {
                auto self = weak.lock();
                if (self && self->view_)
                    deliver_piece(self->view_, std::move(piece), more, std::move(taken));
            },
    };
    return std::make_shared<bridge::BridgeEndpoint>(
        host_.parts().config, host_.parts().process.random_bytes, label(), ui_thread(),
        [host](std::function<void()> task) { host->run_command(std::move(task)); },
        std::move(requests), std::move(engine));
}

void ShellWindow::install_bridge() {
    WebKitUserScript* top = webkit_user_script_new(
        bridge_->top_frame_script(bridge::transport_script("webkit")).c_str(),
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
        nullptr);
    WebKitUserScript* sub = webkit_user_script_new(
        bridge::sub_frame_script().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, top);
    webkit_user_content_manager_add_script(content_, sub);
    webkit_user_script_unref(top);
    webkit_user_script_unref(sub);
    // Every post is answered through its reply, once the bridge has the answer: the promise
    // postMessage returns resolves with the reply text, or {text, value, more} when its string
    // value is handed apart unescaped (in pieces the page asks for while `more` is true), or
    // undefined.
    const std::string signal =
        std::string("script-message-with-reply-received::") + bridge::channel_name;
    g_signal_connect(content_, signal.c_str(), G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content_, bridge::channel_name, nullptr);
}

void ShellWindow::take_compositor() {
    if (!deferred_compositor_ || !view_) return;
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                     *deferred_compositor_);
    deferred_compositor_.reset();
}

Status ShellWindow::show_now() {
    take_compositor();
    gtk_widget_show(window_);
    return Status::success();
}

Status ShellWindow::close_now() {
    // Asked from the close-request handler itself: the window closes when it returns.
    if (close_request_.handling()) return Status::success();
    gtk_widget_destroy(window_);
    return Status::success();
}

void ShellWindow::close_as_user() {
    // The same path as the window manager's close button, but at once rather than from an
    // idle callback: the close request is handled, then the window is gone.
    GdkEvent* request = gdk_event_new(GDK_DELETE);
    gboolean kept = FALSE;
    g_signal_emit_by_name(window_, "delete-event", request, &kept);
    gdk_event_free(request);
    if (!kept && window_) gtk_widget_destroy(window_);
}

void ShellWindow::ask_page_to_close(shell::CloseWay way) {
    // A page whose process does not answer cannot keep the window: its user could not close it.
    if (!page_may_keep_ || !view_ || !webkit_web_view_get_is_web_process_responsive(view_)) {
        return close_for(way);
    }
    asked_ = way;  // the latest request decides what the close is for
    webkit_web_view_try_close(view_);
}

void ShellWindow::close_for(shell::CloseWay way) {
    auto keep = self();
    asked_.reset();
    if (!close_request_.raise(host_, *this, way)) return;
    if (window_) gtk_widget_destroy(window_);  // the handler has had its say
}

Status ShellWindow::reload_now() {
    webkit_web_view_reload(view_);
    return Status::success();
}

void ShellWindow::page_gone() {
    auto keep = self();
    // A close the page was asked about and could not answer: a dead page keeps nothing.
    if (asked_) return close_for(*asked_);
    page_dead_ = true;
    bridge_->page_gone();  // texts wait for the page loaded again
    auto pending = std::move(pending_);
    for (auto& p : pending) p->finish(Status::failure(shell::page_gone_error));
    if (host_.parts().window_events) {
        host_.parts().window_events(host_.app(), *this, {shell::WindowEventKind::page_gone});
    }
}

void ShellWindow::on_page_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                     gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    if (self->page_dead_) return;
    // Not from inside WebKit's signal: the handler may reload the view.
    post([weak = self->weak_self()] {
        if (auto window = weak.lock(); window && window->window_ && !window->page_dead_)
            window->page_gone();
    });
}

// A page that stops answering for good is ended, which comes back as its termination; one
// that answers again within the limit keeps running.
void ShellWindow::on_responsiveness(WebKitWebView* view, GParamSpec*, gpointer data) {
    if (webkit_web_view_get_is_web_process_responsive(view)) return;
    auto* self = static_cast<ShellWindow*>(data);
    auto* weak = new std::weak_ptr<ShellWindow>(self->weak_self());
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, shell::page_unresponsive_limit_ms,
        [](gpointer data) -> gboolean {
            auto window = static_cast<std::weak_ptr<ShellWindow>*>(data)->lock();
            if (window && window->view_ &&
                !webkit_web_view_get_is_web_process_responsive(window->view_)) {
                webkit_web_view_terminate_web_process(window->view_);
            }
            return G_SOURCE_REMOVE;
        },
        weak, [](gpointer data) { delete static_cast<std::weak_ptr<ShellWindow>*>(data); });
}

Status ShellWindow::request_close_now(shell::CloseWay way) {
    ask_page_to_close(way);
    return Status::success();
}

Status ShellWindow::set_focus_now() {
    GtkWindow* window = GTK_WINDOW(window_);
    if (!gtk_widget_get_visible(window_) || gtk_window_is_active(window)) {
        return Status::success();
    }
    GdkWindow* surface = gtk_widget_get_window(window_);
    if (surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED)) {
        return Status::success();
    }
    gtk_window_present(window);
    return Status::success();
}

Status ShellWindow::bring_to_front_now() {
    if (!gtk_widget_get_visible(window_)) return Status::failure("window not visible");
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_deiconify(window);
    gtk_window_present(window);
    return Status::success();
}

std::optional<shell::WindowPlace> ShellWindow::place_now() {
    shell::WindowPlace place = current_place(GTK_WINDOW(window_));
    place.zoom = webkit_web_view_get_zoom_level(view_);
    return place;
}

Status ShellWindow::set_title_now(const std::string& title) {
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    return Status::success();
}

void ShellWindow::start_eval(const std::string& script, shell::Completion done) {
    if (page_dead_) return done(Status::failure(shell::page_gone_error));
    std::erase_if(pending_, [](const auto& p) { return p->finished; });
    auto pending = std::make_shared<PendingEval>(PendingEval{std::move(done)});
    pending_.push_back(pending);
    // A trailing `void 0` keeps the result serialisable whatever the script's last value is.
    const std::string text = script + "\n;void 0;";
    webkit_web_view_evaluate_javascript(
        view_, text.c_str(), static_cast<gssize>(text.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<PendingEval>> pending(
                static_cast<std::shared_ptr<PendingEval>*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value) {
                g_object_unref(value);
                (*pending)->finish(Status::success());
            } else {
                (*pending)->finish(Status::failure(error ? error->message : "script failed"));
                if (error) g_error_free(error);
            }
        },
        new std::shared_ptr<PendingEval>(pending));
}

void ShellWindow::eval_detached_now(const std::string& script) {
    if (page_dead_) return;
    const std::string text = script + "\n;void 0;";
    webkit_web_view_evaluate_javascript(view_, text.c_str(), static_cast<gssize>(text.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

Status ShellWindow::emit_now(const std::string& event, const std::string& payload) {
    // Events reach the page in the order they are sent, but the sender does not wait for the
    // page to run them: a page that is still loading must not hold up the supervisor.
    // While the page's process is gone they wait for the next document, as during a load.
    bridge_->send_event(event, payload);
    return Status::success();
}

void ShellWindow::start_ask(const shell::Question& question, Answer answered) {
    // The dialog's only failure is its window going first: the question fails as every
    // operation on a closed window does, with the window's closed error.
    show_question(
        GTK_WINDOW(window_), question,
        [answered = std::move(answered), closed = closed_error()](Result<std::size_t> chosen) {
            answered(chosen ? std::move(chosen) : Result<std::size_t>::failure(closed.error()));
        });
}

void ShellWindow::on_destroyed() {
    auto keep = self();  // keeps this alive until the end of the handler
    g_signal_handlers_disconnect_by_data(window_, this);
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
    if (content_) {
        g_signal_handlers_disconnect_by_data(content_, this);
        g_object_unref(content_);
    }
    window_ = nullptr;
    view_ = nullptr;
    content_ = nullptr;
    if (bridge_) bridge_->view_gone();
    auto pending = std::move(pending_);
    for (auto& p : pending) p->finish(closed_error());
    host_.forget(*this);
    if (host_.parts().window_events) {
        host_.parts().window_events(host_.app(), *this, {shell::WindowEventKind::destroyed});
    }
}

gboolean ShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    auto keep = self->self();
    auto& host = self->host_;
    if (self->close_request_.handling()) return TRUE;  // that request decides
    if (self->page_may_keep_) {
        // The page answers first; the close goes on from its "close" signal.
        self->ask_page_to_close(shell::CloseWay::window);
        return TRUE;
    }
    (void)self->close_request_.raise(host, *self, shell::CloseWay::window);
    return FALSE;  // the handler has had its say: the window closes
}

// The page let the window go. Also raised by a page's own window.close(), which closes
// nothing: only a close the page was asked about goes on.
void ShellWindow::on_view_close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    if (!self->asked_) return;
    const shell::CloseWay way = *self->asked_;
    self->asked_.reset();
    // Not from inside WebKit's signal: the view must outlive its emission.
    post([weak = self->weak_self(), way] {
        if (auto window = weak.lock(); window && window->window_) window->close_for(way);
    });
}

void ShellWindow::on_destroy(GtkWidget*, gpointer data) {
    static_cast<ShellWindow*>(data)->on_destroyed();
}

gboolean ShellWindow::on_focus(GtkWidget*, GdkEventFocus* event, gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    auto keep = self->self();
    auto& host = self->host_;
    if (host.parts().window_events) {
        shell::WindowEvent focus{shell::WindowEventKind::focus_changed, event->in != 0};
        host.parts().window_events(host.app(), *self, focus);
    }
    return FALSE;
}

void ShellWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    if (event == WEBKIT_LOAD_STARTED && self->first_page_loaded_) self->take_compositor();
    if (event == WEBKIT_LOAD_COMMITTED) {
        auto [scheme, host] = origin_of(webkit_web_view_get_uri(view));
        self->bridge_->document_committed(std::move(scheme), std::move(host));
        self->page_dead_ = false;
    } else if (event == WEBKIT_LOAD_FINISHED) {
        // Whatever the page is now (loaded, failed, or one without a bridge), texts waiting
        // for it go.
        self->bridge_->document_ready();
        self->first_page_loaded_ = true;
        if (bench_marker_wanted()) {
            std::fprintf(stderr, "zaltor-bench: load-finished %s\n", self->label().c_str());
            std::fflush(stderr);
        }
    }
}

gboolean ShellWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                        WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    auto keep = self->self();
    auto answer = std::make_shared<ScriptReply>(reply, jsc_value_get_context(value));
    if (!jsc_value_is_string(value) || !self->bridge_) return TRUE;  // undefined
    char* raw = jsc_value_to_string(value);
    std::string text = raw ? raw : "";
    g_free(raw);
    self->bridge_->receive(std::move(text), [answer](std::optional<bridge::SameTripAnswer> given) {
        answer->give(std::move(given));
    });
    return TRUE;
}

}  // namespace zaltor::platform::gtk
