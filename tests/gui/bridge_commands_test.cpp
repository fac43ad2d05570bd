// The page's commands in the running shell run off the UI thread: while one waits (as on a
// backend that is slow to answer), the window's menu and its page still answer, the commands
// behind it wait their turn, and the page gets every reply in the order it asked.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/gtk/ui_thread.h"
#include "shell_harness.h"

namespace zaltor::gui_test {
namespace {

using nlohmann::json;

std::string page_text(const std::string& expression) {
    auto text = page_json("main", expression);
    return text ? text.value() : "error: " + text.error();
}

const char* const kPage = R"(<!DOCTYPE html><html><body><script>
window.order = [];
window.ask = function () {
  [["slow", 0], ["quick", 1], ["quick", 2], ["quick", 3], ["quick", 4]].forEach(function (c) {
    window.zaltor.invoke(c[0], {n: c[1]}).then(function (v) { order.push(v); },
                                                function (e) { order.push("failed " + e); });
  });
  return true;
};
</script></body></html>)";

GtkWidget* menu_bar_in(GtkWidget* widget) {
    if (GTK_IS_MENU_BAR(widget)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* it = children; it && !found; it = it->next) {
        found = menu_bar_in(GTK_WIDGET(it->data));
    }
    g_list_free(children);
    return found;
}

// Chooses the only item of the main window's only menu, as Enter on it in the open menu does.
Status choose_the_item() {
    return platform::gtk::invoke([]() -> Status {
        GtkWidget* bar = menu_bar_in(GTK_WIDGET(find_toplevel("main")));
        if (!bar) return Status::failure("no menu bar");
        GList* titles = gtk_container_get_children(GTK_CONTAINER(bar));
        GtkWidget* menu = titles ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(titles->data)) : nullptr;
        g_list_free(titles);
        if (!menu) return Status::failure("no menu");
        GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
        if (items)
            gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), GTK_WIDGET(items->data), TRUE);
        const bool found = items != nullptr;
        g_list_free(items);
        return found ? Status::success() : Status::failure("no item");
    });
}

TEST(PageBridgeCommands, ACommandThatWaitsHoldsUpNeitherTheWindowNorTheOrderOfReplies) {
    auto calls = std::make_shared<Recorder>();
    auto chosen = std::make_shared<Recorder>();
    auto backend = std::make_shared<std::promise<void>>();
    std::shared_future<void> answered = backend->get_future().share();
    const int status = run_in_shell(
        [&] {
            auto parts = test_parts("zaltor://localhost/index.html");
            parts.config.assets = [](const std::string&) {
                shell::AssetResponse r;
                r.body = kPage;
                return r;
            };
            parts.config.main_window.application_menu = true;
            parts.menu = {shell::Menu{"Fichier", {shell::MenuEntry::command("try", "Essai")}}};
            parts.menu_handler = [chosen](shell::App&, shell::Window&, const std::string& id) {
                chosen->add(id);
            };
            parts.commands = [calls, answered](shell::App&, const std::string& command,
                                               const json& args) {
                calls->add(command + " " + args.dump());
                if (command == "slow") answered.wait();  // a backend slow to answer
                return shell::CommandReply::success(args["n"]);
            };
            return parts;
        },
        [&](shell::App& app) {
            ASSERT_TRUE(
                wait_for_page("main", "typeof window.ask === 'function' && !!window.zaltor"));
            ASSERT_EQ(page_text("ask()"), "true");
            wait_for_lines(*calls, 1);
            ASSERT_EQ(calls->lines(), std::vector<std::string>{R"(slow {"n":0})"});

            // The UI thread answers: a menu choice, a window operation, the page itself.
            EXPECT_TRUE(choose_the_item());
            wait_for_lines(*chosen, 1);
            EXPECT_EQ(chosen->lines(), std::vector<std::string>{"try"});
            EXPECT_TRUE(app.get_window("main")->set_title("main"));
            EXPECT_EQ(page_text("order.length"), "0");
            // One command at a time: those behind the waiting one have not run.
            EXPECT_EQ(calls->lines().size(), 1u);

            backend->set_value();
            EXPECT_TRUE(wait_for_page("main", "order.length === 5"));
            EXPECT_EQ(page_text("order"), "[0,1,2,3,4]");
            EXPECT_EQ(calls->lines().size(), 5u);
        });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace zaltor::gui_test
