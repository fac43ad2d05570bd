// What pages get of the web platform beyond the engine's defaults, in the real shell: a front
// end whose load fails is explained by the shell's page, and a page that is not the front end
// gets neither notifications nor the clipboard.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "shell_harness.h"

namespace zaltor::gui_test {
namespace {

// A loopback port nothing listens on (bound, then let go).
int unused_port() {
    // A socket bound to port zero is given a free port by the kernel, getsockname reads that
    // number back, and closing the socket leaves the port without a listener, so a connection to
    // it is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialising leaves sin_port at 0, which is what asks the kernel to choose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The size goes in as the room available and getsockname overwrites it with the length it
    // filled, so it cannot be const.
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    // The port is stored in network byte order: 8080 is the bytes 1F 90, which a little-endian
    // machine would read as 36895 without ntohs.
    return ntohs(address.sin_port);
}

TEST(WebPlatformShell, AFrontEndThatCannotBeReachedIsExplainedByTheShellsPage) {
    // This is the bare origin; the page address adds a slash, which is why the expected text below
    // ends in one.
    const std::string front_end = "http://localhost:" + std::to_string(unused_port());
    auto parts = [front_end] {
        auto p = test_parts(front_end + "/");
        p.config.web.front_end_origin = front_end;
        p.config.web.load_failure_page = [](const shell::LoadFailure& failure) {
            // With no HTTP answer there is no status, so 0 is expected. The reason's wording is
            // not compared: the page shows only whether there was one.
            return "<!DOCTYPE html><p id=failure>" + std::to_string(failure.status) + " " +
                   failure.url +
                   "</p><p id=reason></p><script>document.getElementById("
                   "'reason').textContent = " +
                   (failure.reason.empty() ? "''" : "'given'") + "</script>";
        };
        return p;
    };
    const int status = run_in_shell(parts, [front_end](shell::App&) {
        ASSERT_TRUE(wait_for_page("main", "document.getElementById('failure') !== null"));
        // page_json gives the value as JSON, so a string arrives with its quotes and the expected
        // text must carry them too.
        EXPECT_EQ(page_json("main", "document.getElementById('failure').textContent").value(),
                  "\"0 " + front_end + "/\"");
        EXPECT_EQ(page_json("main", "document.getElementById('reason').textContent").value(),
                  "\"given\"");
    });
    EXPECT_EQ(status, 0);
}

TEST(WebPlatformShell, APageThatIsNotTheFrontEndGetsNoNotificationsNorTheClipboard) {
    auto parts = [] {
        auto p = test_parts("zaltor://localhost/index.html");
        // The path is ignored, so the shell's own address serves this page while the front end's
        // origin below names a different one.
        p.config.assets = [](const std::string&) {
            shell::AssetResponse r;
            r.body = "<!DOCTYPE html><p id=page>page</p>";
            return r;
        };
        p.config.web.front_end_origin = "http://localhost:8001";
        return p;
    };
    const int status = run_in_shell(parts, [](shell::App& app) {
        ASSERT_TRUE(wait_for_page("main", "document.getElementById('page') !== null"));
        auto main = app.get_window("main");
        ASSERT_TRUE(main);
        // All three requests answer through promises after eval has returned, so each stores its
        // outcome on window for the waits below to pick up.
        ASSERT_TRUE(main->eval(R"(
navigator.permissions.query({name: 'notifications'}).then((s) => { window.notifications = s.state; });
Notification.requestPermission().then((p) => { window.asked = p; });
navigator.clipboard.readText().then(() => { window.clipboard = 'read'; },
                                    (e) => { window.clipboard = e.name; });)"));
        EXPECT_TRUE(wait_for_page("main", "window.notifications !== undefined"));
        // The query may leave the permission undecided or denied; only a grant would break the
        // rule.
        EXPECT_NE(page_json("main", "window.notifications").value(), "\"granted\"");
        EXPECT_TRUE(wait_for_page("main", "window.notifications !== 'granted'"))
            << page_json("main", "window.notifications").value();
        EXPECT_TRUE(wait_for_page("main", "window.asked === 'denied'"))
            << page_json("main", "window.asked").value();
        // The rejection handler stores the error's name, while a successful read would store
        // 'read' and let this wait run out.
        EXPECT_TRUE(wait_for_page("main", "window.clipboard === 'NotAllowedError'"))
            << page_json("main", "window.clipboard").value();
        EXPECT_NE(page_json("main", "Notification.permission").value(), "\"granted\"");
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace zaltor::gui_test
