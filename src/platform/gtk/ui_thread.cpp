#include "platform/gtk/ui_thread.h"

#include <glib.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace zaltor::gtk {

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

Status invoke(std::function<Status()> task) {
    if (on_ui_thread()) return task();
    auto promise = std::make_shared<std::promise<Status>>();
    auto outcome = promise->get_future();
    post([task = std::move(task), promise] { promise->set_value(task()); });
    return outcome.get();
}

Status invoke_async(std::function<void(Completion)> start) {
    if (on_ui_thread()) {
        struct Outcome {
            bool done = false;
            Status status = Status::success();
        };
        auto outcome = std::make_shared<Outcome>();
        start([outcome](Status status) {
            outcome->status = std::move(status);
            outcome->done = true;
        });
        while (!outcome->done) g_main_context_iteration(nullptr, TRUE);
        return outcome->status;
    }
    auto promise = std::make_shared<std::promise<Status>>();
    auto outcome = promise->get_future();
    post([start = std::move(start), promise] {
        start([promise](Status status) { promise->set_value(std::move(status)); });
    });
    return outcome.get();
}

}  // namespace zaltor::gtk
