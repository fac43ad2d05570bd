// A desktop notification service that records what it is asked to show, on a session bus of
// its own, for the end-to-end tests:
//
//   e2e_notification_recorder <folder> <record file>
//
// starts a bus daemon listening in <folder>, prints the bus's address on a line, takes the name
// org.freedesktop.Notifications and appends one JSON object a line to <record file> for each
// Notify call: {"app_name", "summary", "body"}. It ends on SIGTERM or SIGINT, ending its daemon.
#include <gio/gio.h>
#include <glib-unix.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

// GDBus checks each incoming call against this description before on_call runs, so a Notify with
// other argument types is turned away and the child indexes read there always fit. Replies are
// checked against the "out" types too, so a changed signature here needs the matching change in
// on_call.
constexpr const char* kInterface = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>)";

std::string g_record;
// Incremented before use, so the first notification gets id 1.
guint32 g_next_id = 0;

// Runs from the main loop on the main thread, so the globals need no lock. Every branch has to
// answer the invocation exactly once: returning a value gives up the invocation, and a caller left
// without an answer would wait until its timeout.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    const std::string name = method;
    if (name == "Notify") {
        const gchar* app = nullptr;
        const gchar* summary = nullptr;
        const gchar* body = nullptr;
        // The "&s" format lends pointers into the parameters instead of copying, so nothing is
        // freed here. Children 1 and 2, the u and the s between the application name and the
        // summary, are skipped.
        g_variant_get_child(parameters, 0, "&s", &app);
        g_variant_get_child(parameters, 3, "&s", &summary);
        g_variant_get_child(parameters, 4, "&s", &body);
        // The temporary stream is closed at the end of this statement, before the reply goes out,
        // so a caller that has its id can already read the line. dump() without an indent escapes
        // line breaks inside the strings, which keeps one object to a line.
        std::ofstream(g_record, std::ios::app)
            << nlohmann::json{{"app_name", app}, {"summary", summary}, {"body", body}}.dump()
            << "\n";
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++g_next_id));
    } else if (name == "GetCapabilities") {
        const gchar* capabilities[] = {"body", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else if (name == "GetServerInformation") {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(ssss)", "recorder", "zaltor-tests", "1", "1.2"));
    } else {
        // Of the declared methods only CloseNotification gets here. A null value answers with no
        // arguments, and nothing is recorded.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

// Called by the loop as an ordinary source, not inside a signal handler, so it may use GLib
// freely. Quitting lets main go on to end the daemon.
gboolean on_signal(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <folder> <record file>\n", argv[0]);
        return 2;
    }
    g_record = argv[2];
    // With unix:dir= the daemon chooses the socket's name inside the folder, so the address is
    // known only once the daemon has printed it.
    const std::string listen = std::string("--address=unix:dir=") + argv[1];
    // --nofork keeps the daemon in the spawned process, so the pid received below is the one to
    // signal.
    const gchar* daemon_argv[] = {"/usr/bin/dbus-daemon", "--session",    "--nofork",
                                  "--print-address",      listen.c_str(), nullptr};
    GPid daemon = 0;
    gint out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(daemon_argv), nullptr,
                                  G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &daemon, nullptr,
                                  &out, nullptr, &error)) {
        std::fprintf(stderr, "cannot start the bus: %s\n", error->message);
        return 1;
    }
    GIOChannel* channel = g_io_channel_unix_new(out);
    gchar* line = nullptr;
    // Blocks until the daemon has written its address, which also means that its socket exists by
    // then.
    g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr);
    std::string address = line ? line : "";
    g_free(line);
    // The line read keeps its terminator, which is no part of the address.
    while (!address.empty() && (address.back() == '\n' || address.back() == '\r'))
        address.pop_back();

    // The message bus flag makes GDBus send the bus's opening Hello call, without which the daemon
    // would accept no other call.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // The daemon is a separate process that would outlive this one, so the failure paths from here
    // on end it before returning.
    if (!bus) {
        std::fprintf(stderr, "cannot join the bus: %s\n", error->message);
        ::kill(daemon, SIGTERM);
        return 1;
    }
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
    // The object is registered before the name is requested, so no client can find the name
    // without the object behind it. Calls that arrive before the loop runs wait in the main
    // context.
    g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", info->interfaces[0],
                                      &vtable, nullptr, nullptr, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, &error);
    if (!owned) {
        std::fprintf(stderr, "cannot take the name: %s\n", error->message);
        ::kill(daemon, SIGTERM);
        return 1;
    }
    g_variant_unref(owned);
    // The address is printed once the service answers: a test may use it at once.
    std::printf("%s\n", address.c_str());
    // Standard output is fully buffered when it is a pipe, and the loop below blocks, so without
    // the flush the test would never see the address.
    std::fflush(stdout);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGTERM, on_signal, loop);
    g_unix_signal_add(SIGINT, on_signal, loop);
    g_main_loop_run(loop);
    ::kill(daemon, SIGTERM);
    g_spawn_close_pid(daemon);
    return 0;
}
