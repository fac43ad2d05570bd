#include "platform/gtk/ui_thread.h"

#include <glib.h>

#include <atomic>
#include <thread>

namespace zaltor::platform::gtk {

namespace {

std::atomic<std::thread::id> ui_thread_id{};

gboolean run_task(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void mark_ui_thread() {
    ui_thread_id.store(std::this_thread::get_id());
}

bool on_ui_thread() {
    return ui_thread_id.load() == std::this_thread::get_id();
}

void post(std::function<void()> task) {
    // An idle source on the global default context: safe from any thread, and never run on
    // the calling thread (g_main_context_invoke could, before the loop owns the context).
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)),
                    delete_task);
}

const shell::UiThread& ui_thread() {
    static const shell::UiThread thread({
        .post =
            [](std::function<void()> task) {
                post(std::move(task));
                return true;
            },
        .is_current = on_ui_thread,
        .run_once = [] { g_main_context_iteration(nullptr, TRUE); },
    });
    return thread;
}

Status invoke(std::function<Status()> task) {
    return ui_thread()
        .invoke(std::move(task))
        .value_or(Status::failure("the event loop has ended"));
}

Status invoke_async(std::function<void(Completion)> start) {
    return ui_thread()
        .invoke_async(std::move(start))
        .value_or(Status::failure("the event loop has ended"));
}

}  // namespace zaltor::platform::gtk
