// What the user's pointer does to the main window's page: files dragged from elsewhere and
// dropped on it reach the page's files-dropped listener and the address stays; a right click
// offers only editing items, and on a link or the page's background nothing at all. The real
// GTK shell under the virtual display, the pointer moved by xdotool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/gtk/ui_thread.h"
#include "shell_harness.h"

namespace zaltor::gui_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// The elements sit at fixed places with no body margin, which leaves the area to the right and
// below bare for the background click. Each files-dropped event adds one entry to `dropped`,
// itself the parsed list of paths.
constexpr const char* page_html = R"HTML(<!DOCTYPE html><html>
<body style="margin:0">
<textarea id=field style="position:absolute;left:40px;top:40px;width:300px;height:80px">some words</textarea>
<p id=plain style="position:absolute;left:40px;top:200px">Plain text of the front end.</p>
<a id=link href="zaltor://localhost/other.html" style="position:absolute;left:40px;top:300px">a link</a>
<script>
window.dropped = [];
window.zaltor.listen("files-dropped", function (p) { dropped.push(JSON.parse(p)); });
</script></body></html>)HTML";

shell::ShellParts input_parts() {
    auto parts = test_parts("zaltor://localhost/index.html");
    parts.config.assets = [](const std::string&) {
        shell::AssetResponse r;
        r.body = page_html;
        return r;
    };
    // Centering is turned off because the tests put the window at a place of their own.
    parts.config.main_window.centered = false;
    return parts;
}

// Evaluates a page expression and parses its JSON. A failed evaluation is recorded and gives null,
// and text that does not parse gives a discarded value instead of an exception, so the caller's
// comparison fails normally.
json value(const std::string& expression) {
    auto text = page_json("main", expression);
    EXPECT_TRUE(text) << text.error();
    return text ? json::parse(text.value(), nullptr, false) : json();
}

struct Point {
    int x = 0;
    int y = 0;
};

// The main window moved to a known place of the screen, and where its view starts.
Point place_main_window(int x, int y) {
    // Works in two visits to the event loop, because a move is a request that takes effect later.
    // The pause between them is on the calling thread, which leaves the loop free to carry the
    // move out.
    Point origin;
    EXPECT_TRUE(platform::gtk::invoke([&]() -> Status {
        GtkWindow* window = find_toplevel("main");
        if (!window) return Status::failure("no main window");
        gtk_window_move(window, x, y);
        return Status::success();
    }));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(platform::gtk::invoke([&]() -> Status {
        GtkWindow* window = find_toplevel("main");
        GtkWidget* view = GTK_WIDGET(find_view(window));
        int left = 0, top = 0;
        // This is the window's origin on the screen. The view may start lower or further right
        // inside it, so its offset is added: an origin of (400, 40) with a view 30 pixels down
        // gives (400, 70).
        gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window)), &left, &top);
        int dx = 0, dy = 0;
        gtk_widget_translate_coordinates(view, GTK_WIDGET(window), 0, 0, &dx, &dy);
        origin = {left + dx, top + dy};
        return Status::success();
    }));
    return origin;
}

// The screen point at the middle of the page's element `id`.
Point middle_of(Point view, const std::string& id) {
    // The rectangle is relative to the visible page, so adding the view's origin gives a screen
    // point. A box at left 40, top 200, 100 wide and 20 high has its middle at [90, 210]; with the
    // view at (300, 40) that is (390, 250). This takes one CSS pixel as one screen pixel.
    const json rect = value(
        "(r => [r.left + r.width / 2, r.top + r.height / 2])("
        "document.getElementById('" +
        id + "').getBoundingClientRect())");
    return {view.x + static_cast<int>(rect[0].get<double>()),
            view.y + static_cast<int>(rect[1].get<double>())};
}

// Blocks until the whole pointer sequence has run and returns 0 on success. It must be called off
// the event-loop thread, or the shell could not react to the pointer meanwhile.
int xdotool(const std::string& arguments) {
    return std::system(("xdotool " + arguments).c_str());
}

std::string at(Point p) {
    return std::to_string(p.x) + " " + std::to_string(p.y);
}

// Answers the drop target's request for data. The list must end in null, and GTK copies the text,
// so the string stays with the signal connection.
void give_uri(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer text) {
    gchar* uris[] = {static_cast<gchar*>(text), nullptr};
    gtk_selection_data_set_uris(data, uris);
}

// Runs when the signal connection is released, and frees the copy made when it was connected.
void forget_uri(gpointer text, GClosure*) {
    g_free(text);
}

// A window of the test's own that offers `uri` to whoever takes a drag from it.
void open_drag_source(const std::string& uri, int x, int y) {
    ASSERT_TRUE(platform::gtk::invoke([&]() -> Status {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), "drag source");
        gtk_window_set_default_size(GTK_WINDOW(window), 150, 150);
        gtk_window_move(GTK_WINDOW(window), x, y);
        // An event box has its own window for input, so the button press that starts the drag
        // arrives at it.
        GtkWidget* box = gtk_event_box_new();
        gtk_container_add(GTK_CONTAINER(window), box);
        static GtkTargetEntry targets[] = {{const_cast<char*>("text/uri-list"), 0, 0}};
        gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
        // The handler outlives this call, so it gets its own copy of the URI and the function that
        // frees it.
        g_signal_connect_data(box, "drag-data-get", G_CALLBACK(give_uri), g_strdup(uri.c_str()),
                              forget_uri, static_cast<GConnectFlags>(0));
        gtk_widget_show_all(window);
        return Status::success();
    }));
}

TEST(PageInput, FilesDroppedOnTheMainWindowReachThePageAndTheAddressStays) {
    // Pointer input needs the tool at this exact path; without it the test is skipped, not failed.
    if (!fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
    int status = run_in_shell(input_parts, [](shell::App&) {
        // An empty array counts as true in JavaScript. The listener is registered in the same
        // script run, so it is there too once this holds.
        ASSERT_TRUE(wait_for_page("main", "window.dropped"));
        // mkdtemp writes the final name into this array, so it has to be writable.
        char folder_template[] = "/tmp/zaltor-drop-XXXXXX";
        ASSERT_TRUE(::mkdtemp(folder_template));
        // The space and the accented letter are percent-encoded in the URI, so the page gets the
        // right path only if it is decoded on the way.
        const fs::path file = fs::path(folder_template) / "a note \xC3\xA9.txt";
        std::ofstream(file) << "dropped";
        gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
        // The source covers about 20 to 170 on both axes, so it stays clear of the main window
        // placed at 400.
        open_drag_source(uri, 20, 20);
        g_free(uri);
        const Point view = place_main_window(400, 40);
        std::this_thread::sleep_for(300ms);

        const Point target = middle_of(view, "plain");
        // Presses in the source's middle, then moves 15 pixels each way, past GTK's default drag
        // threshold of 8. The pauses let the event loop follow, and the last small move gives the
        // page one more motion before the release.
        ASSERT_EQ(xdotool("mousemove 95 95 mousedown 1 sleep 0.1 mousemove 110 110 sleep 0.1 "
                          "mousemove 250 200 sleep 0.1 mousemove " +
                          at(target) + " sleep 0.3 mousemove " + at({target.x + 4, target.y}) +
                          " sleep 0.3 mouseup 1"),
                  0);
        ASSERT_TRUE(wait_for_page("main", "dropped.length === 1", 10000ms));
        // One drop gives one event, holding a list with the single decoded path.
        EXPECT_EQ(value("dropped[0]"), json::array({file.string()}));
        EXPECT_EQ(value("location.href"), "zaltor://localhost/index.html");
        fs::remove_all(folder_template);
    });
    EXPECT_EQ(status, 0);
}

// The labels of the context menu on screen ("-" for a separator), without mnemonics; empty
// when none is shown. Event-loop thread.
std::vector<std::string> shown_menu() {
    std::vector<std::string> labels;
    GList* all = gtk_window_list_toplevels();
    for (GList* it = all; it; it = it->next) {
        // GTK puts a popup menu in a toplevel of its own, as that window's child.
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(it->data));
        // A closed menu can keep its toplevel, so being mapped is what tells the one on screen.
        if (!child || !GTK_IS_MENU(child) || !gtk_widget_get_mapped(child)) continue;
        GList* items = gtk_container_get_children(GTK_CONTAINER(child));
        for (GList* item = items; item; item = item->next) {
            if (!gtk_widget_get_visible(GTK_WIDGET(item->data))) continue;
            if (GTK_IS_SEPARATOR_MENU_ITEM(item->data)) {
                labels.emplace_back("-");
                continue;
            }
            std::string label = gtk_menu_item_get_label(GTK_MENU_ITEM(item->data));
            // Mnemonic marks go, so "Cu_t" is compared as "Cut".
            std::erase(label, '_');
            labels.push_back(label);
        }
        g_list_free(items);
        // Reading also closes the menu: an open one holds the pointer and would swallow the next
        // case's click.
        gtk_menu_popdown(GTK_MENU(child));
    }
    g_list_free(all);
    return labels;
}

TEST(PageInput, TheContextMenuOffersOnlyEditingItems) {
    if (!fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
    int status = run_in_shell(input_parts, [](shell::App&) {
        ASSERT_TRUE(wait_for_page("main", "window.dropped"));
        const Point view = place_main_window(300, 40);
        // `prepare` is script run before the click, an empty `element` means the bare background,
        // and an empty `menu` means that no menu may appear.
        struct Case {
            std::string what;
            std::string prepare;
            std::string element;
            std::vector<std::string> menu;
        };
        // The cases share one page and run in order, so the later ones first clear the selection
        // or focus left by those before.
        const Case cases[] = {
            {"a text field with its text selected",
             "const f = document.getElementById('field'); f.focus(); f.select()",
             "field",
             {"Cut", "Copy", "Paste", "Delete", "-", "Select All"}},
            {"selected plain text",
             "getSelection().selectAllChildren(document.getElementById('plain'))",
             "plain",
             {"Copy"}},
            {"a link",
             "getSelection().removeAllRanges(); document.activeElement.blur()",
             "link",
             {}},
            {"the page's background", "getSelection().removeAllRanges()", "", {}},
        };
        for (const Case& c : cases) {
            // The function wrapper keeps each `const` local, and its return value shows that the
            // script ran to its end.
            ASSERT_TRUE(value("(() => { " + c.prepare + "; return true; })()") == true) << c.what;
            // The offset (600, 500) lies beyond all the elements, and needs a view larger than
            // that.
            const Point p =
                c.element.empty() ? Point{view.x + 600, view.y + 500} : middle_of(view, c.element);
            // The double click selects the word under the pointer, so the right click lands on
            // selected text.
            const std::string select = c.element == "plain" ? "click --repeat 2 1 sleep 0.3 " : "";
            ASSERT_EQ(xdotool("mousemove " + at(p) + " " + select + "click 3"), 0);
            // A fixed wait, because the cases without a menu have no event to wait for.
            std::this_thread::sleep_for(800ms);
            std::vector<std::string> menu;
            EXPECT_TRUE(platform::gtk::invoke([&]() -> Status {
                menu = shown_menu();
                return Status::success();
            }));
            EXPECT_EQ(menu, c.menu) << c.what;
            EXPECT_EQ(value("location.href"), "zaltor://localhost/index.html") << c.what;
        }
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace zaltor::gui_test
