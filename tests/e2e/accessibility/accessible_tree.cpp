// Reads what the applications on an accessibility bus show, as a screen reader would, for the
// end-to-end tests (which run it as a separate process each time, so nothing is cached).
//
//   e2e_accessible_tree                    prints every node, one a line:
//                                          <depth> TAB <role> TAB <name> TAB <text>
//   e2e_accessible_tree press <role> <name>
//                                          does the first action (a button's "click") of the
//                                          first node with that role and name
//   e2e_accessible_tree focus <role>       gives the keyboard focus to the first node with
//                                          that role (a page's text field: "entry")
//
// The bus is the one AT_SPI_BUS_ADDRESS names. Tabs and line ends inside a name or a text are
// printed as spaces. Exit status: 0 done, 1 nothing to press or focus, 2 no bus.
#include <atspi/atspi.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

constexpr int kDeepest = 64;

std::string one_line(const char* text) {
    std::string line = text ? text : "";
    for (char& c : line) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    return line;
}

std::string take(gchar* text) {
    std::string copy = text ? text : "";
    g_free(text);
    return copy;
}

std::string name_of(AtspiAccessible* node) {
    GError* error = nullptr;
    std::string name = take(atspi_accessible_get_name(node, &error));
    g_clear_error(&error);
    return name;
}

std::string role_of(AtspiAccessible* node) {
    GError* error = nullptr;
    std::string role = take(atspi_accessible_get_role_name(node, &error));
    g_clear_error(&error);
    return role;
}

std::string text_of(AtspiAccessible* node) {
    AtspiText* text = atspi_accessible_get_text_iface(node);
    if (text == nullptr) return "";
    GError* error = nullptr;
    std::string all = take(atspi_text_get_text(text, 0, -1, &error));
    g_clear_error(&error);
    g_object_unref(text);
    return all;
}

// Visits `node` and its descendants, depth first, until `visit` returns false.
bool walk(AtspiAccessible* node, int depth,
          const std::function<bool(AtspiAccessible*, int)>& visit) {
    if (depth > kDeepest || !visit(node, depth)) return false;
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(node, &error);
    if (error != nullptr) {
        g_clear_error(&error);
        return true;
    }
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
        if (error != nullptr) {
            g_clear_error(&error);
            continue;
        }
        if (child == nullptr) continue;
        const bool go_on = walk(child, depth + 1, visit);
        g_object_unref(child);
        if (!go_on) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("AT_SPI_BUS_ADDRESS") == nullptr || atspi_init() < 0) return 2;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (desktop == nullptr) return 2;

    if (argc == 4 && std::string(argv[1]) == "press") {
        const std::string role = argv[2];
        const std::string name = argv[3];
        bool pressed = false;
        walk(desktop, 0, [&](AtspiAccessible* node, int) {
            if (role_of(node) != role || name_of(node) != name) return true;
            AtspiAction* action = atspi_accessible_get_action_iface(node);
            if (action == nullptr) return true;
            // The click may end the application before it answers: done all the same.
            GError* error = nullptr;
            (void)atspi_action_do_action(action, 0, &error);
            g_clear_error(&error);
            g_object_unref(action);
            pressed = true;
            return false;
        });
        g_object_unref(desktop);
        return pressed ? 0 : 1;
    }

    if (argc == 3 && std::string(argv[1]) == "focus") {
        const std::string role = argv[2];
        bool focused = false;
        walk(desktop, 0, [&](AtspiAccessible* node, int) {
            if (role_of(node) != role) return true;
            AtspiComponent* component = atspi_accessible_get_component_iface(node);
            if (component == nullptr) return true;
            GError* error = nullptr;
            focused = atspi_component_grab_focus(component, &error);
            g_clear_error(&error);
            g_object_unref(component);
            return !focused;
        });
        g_object_unref(desktop);
        return focused ? 0 : 1;
    }

    walk(desktop, 0, [](AtspiAccessible* node, int depth) {
        std::printf("%d\t%s\t%s\t%s\n", depth, one_line(role_of(node).c_str()).c_str(),
                    one_line(name_of(node).c_str()).c_str(),
                    one_line(text_of(node).c_str()).c_str());
        return true;
    });
    g_object_unref(desktop);
    return 0;
}
