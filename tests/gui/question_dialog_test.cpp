// A question over a window of the real shell: a modal message dialog with the question's texts
// and buttons, answered by a button only; a window that closes under it fails the question.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/gtk/ui_thread.h"
#include "shell_harness.h"

namespace zaltor::gui_test {
namespace {

const shell::Question kQuestion{
    .title = "Zaltor Essential",
    .message = "Le serveur s'est arrêté (code 3).",
    .detail = "Redémarrez-le pour reprendre votre travail, ou quittez l'application.",
    .choices = {"Redémarrer", "Quitter"},
};

// Event-loop thread: the open message dialog, or null.
GtkDialog* open_dialog() {
    GtkDialog* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* it = toplevels; it; it = it->next) {
        if (GTK_IS_MESSAGE_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) {
            found = GTK_DIALOG(it->data);
        }
    }
    g_list_free(toplevels);
    return found;
}

std::string text_property(GtkDialog* dialog, const char* name) {
    gchar* value = nullptr;
    g_object_get(dialog, name, &value, nullptr);
    std::string text = value ? value : "";
    g_free(value);
    return text;
}

// Polls (from the test's thread) until a message dialog is open.
bool wait_for_dialog() {
    for (int i = 0; i < 300; ++i) {
        bool open = false;
        (void)platform::gtk::invoke([&open]() -> Status {
            open = open_dialog() != nullptr;
            return Status::success();
        });
        if (open) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(QuestionDialog, OnlyAButtonAnswersAndAWindowClosedUnderItFailsTheQuestion) {
    int status = run_in_shell(
        [] { return test_parts("zaltor://localhost/index.html"); },
        [](shell::App& app) {
            shell::WindowHandle main = app.get_window("main");
            ASSERT_TRUE(main);
            auto answer = std::async(std::launch::async, [main] { return main->ask(kQuestion); });
            ASSERT_TRUE(wait_for_dialog());

            // Escape and the window manager's close come as the "delete" answer: the dialog
            // stays and the question waits. The second button answers 1.
            EXPECT_TRUE(platform::gtk::invoke([&answer]() -> Status {
                GtkDialog* dialog = open_dialog();
                EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(dialog))), kQuestion.title);
                EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), find_toplevel("main"));
                EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
                EXPECT_EQ(text_property(dialog, "text"), kQuestion.message);
                EXPECT_EQ(text_property(dialog, "secondary-text"), kQuestion.detail);
                for (int i = 0; i < 2; ++i) {
                    GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, i);
                    EXPECT_TRUE(button && GTK_IS_BUTTON(button));
                    if (button) {
                        EXPECT_EQ(std::string(gtk_button_get_label(GTK_BUTTON(button))),
                                  kQuestion.choices[static_cast<std::size_t>(i)]);
                    }
                }
                gtk_dialog_response(dialog, GTK_RESPONSE_DELETE_EVENT);
                EXPECT_EQ(open_dialog(), dialog);
                // The title bar's close, as the window manager sends it.
                gtk_window_close(GTK_WINDOW(dialog));
                return Status::success();
            }));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_TRUE(platform::gtk::invoke([&answer]() -> Status {
                GtkDialog* dialog = open_dialog();
                EXPECT_NE(dialog, nullptr) << "the dialog was dismissed without an answer";
                if (!dialog) return Status::success();
                EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
                gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(dialog, 1)));
                return Status::success();
            }));
            const Result<std::size_t> chosen = answer.get();
            ASSERT_TRUE(chosen) << chosen.error();
            EXPECT_EQ(chosen.value(), 1u);

            auto unanswered =
                std::async(std::launch::async, [main] { return main->ask(kQuestion); });
            ASSERT_TRUE(wait_for_dialog());
            ASSERT_TRUE(main->close());
            const Result<std::size_t> gone = unanswered.get();
            EXPECT_FALSE(gone);
            EXPECT_FALSE(main->ask(kQuestion));  // a closed window asks nothing
        });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace zaltor::gui_test
