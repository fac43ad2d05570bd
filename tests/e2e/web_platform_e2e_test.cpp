// What a front end expects of its window, through the real shell and the reference backend's
// page: web data that lasts in the edition's folder, desktop notifications, the clipboard,
// zoom and the editing keys, script dialogs and the application's name, and the shell's page
// for a front end that does not load. The page runs the tests' scripts through the backend's
// test driver; the shell runs in namespaces of its own (port 8001 is the test's).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/accessibility.h"
#include "support/essential_install.h"
#include "support/installation.h"
#include "support/page_driver.h"
#include "support/shell_process.h"
#include "support/x11_windows.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zaltor::e2e;
using nlohmann::json;

const fs::path kEditionFolder = "Zaltor Essential";

class WebRun {
  public:
    WebRun() {
        inst.add_file("edition_manifest.json", kEssentialEditionManifest);
        install_reference_backend(inst);
        auto& env = inst.environment();
        env["ZALTOR_REF_READY_DELAY_MS"] = "0";
        env["ZALTOR_REF_TEST_DRIVER"] = driver_dir().string();
        env["ZT_NS_DIR"] = test_dir().string();
        // No desktop session of the machine's: a test that wants one gives its own.
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (test_dir() / "no-bus").string();
        fs::create_directories(test_dir());
    }
    ~WebRun() {
        std::ofstream(test_dir() / "done").flush();
        if (shell) shell->wait_exit(10s);
    }

    Installation inst;
    std::unique_ptr<ShellProcess> shell;
    std::unique_ptr<AccessibilityBus> screen;
    X11Session x11;

    fs::path test_dir() const { return inst.root() / "test-only"; }
    fs::path driver_dir() const { return test_dir() / "driver"; }
    fs::path edition_dir() const { return inst.local_app_data() / kEditionFolder; }

    // Reads the windows' contents as a screen reader does, from the next start on.
    const AccessibilityBus& reader() {
        if (!screen) {
            screen = std::make_unique<AccessibilityBus>(inst.root());
            inst.environment()["AT_SPI_BUS_ADDRESS"] = screen->address();
        }
        return *screen;
    }

    // Starts the shell (anew when one ran before) and waits until the main window is shown.
    void start() {
        if (shell) {
            std::ofstream(test_dir() / "done").flush();
            shell->wait_exit(20s);
            fs::remove(test_dir() / "done");
        }
        fs::remove(test_dir() / "inner.pid");
        fs::remove(test_dir() / "status");
        driver = std::make_unique<PageDriver>(driver_dir() / std::to_string(++starts_));
        inst.environment()["ZALTOR_REF_TEST_DRIVER"] = driver->folder().string();
        const fs::path init = test_dir() / "ns-init.sh";
        std::ofstream(init) << kKeepNamespaceInit;
        shell = start_in_namespaces(inst, init);
        ASSERT_TRUE(shell->wait_for_err("] fastapi_thread: main_window_shown", 90s))
            << transcript();
    }
    int inner_pid() {
        const fs::path file = test_dir() / "inner.pid";
        shell->wait_until([&] { return !read_file(file).empty(); }, 30s);
        return std::atoi(read_file(file).c_str());
    }
    std::optional<X11Window> main_window() {
        return x11.wait_for_window(
            inner_pid(), [](const X11Window& w) { return w.viewable && w.width != 500; }, 30s);
    }
    // Closes the main window as the window manager's close button does; the shell then ends.
    void close() {
        auto main = main_window();
        ASSERT_TRUE(main) << transcript();
        ASSERT_TRUE(x11.request_close(main->id));
        ASSERT_TRUE(
            shell->wait_until([&] { return !read_file(test_dir() / "status").empty(); }, 60s))
            << transcript();
        EXPECT_EQ(read_file(test_dir() / "status"), "0\n") << transcript();
    }
    // Focuses the main window and presses `keys` (xdotool key's arguments) there.
    bool press(const std::string& keys) {
        auto main = main_window();
        if (!main) return false;
        const std::string command = "xdotool windowfocus --sync " + std::to_string(main->id) +
                                    " && xdotool key --delay 50 " + keys;
        return std::system(command.c_str()) == 0;
    }

    // Runs `script` (the body of an async function) in the front end; its outcome.
    json eval(const std::string& script, std::chrono::milliseconds deadline = 60s) {
        return driver->outcome(*shell, post_eval(script), deadline);
    }
    std::string post_eval(const std::string& script) {
        return driver->post("test_eval", {{"script", script}});
    }
    json outcome(const std::string& id) { return driver->outcome(*shell, id); }
    // The value of a script that must succeed.
    json value(const std::string& script) {
        json result = eval(script);
        EXPECT_TRUE(result.is_object() && result.value("ok", false))
            << script << " -> " << result.dump() << "\n"
            << transcript();
        return result.is_object() ? result.value("value", json()) : json();
    }
    // Polls `script` until it gives `expected`; the last value.
    json value_until(const std::string& script, const json& expected) {
        json last;
        for (int i = 0; i < 100; ++i) {
            last = value(script);
            if (last == expected) break;
            std::this_thread::sleep_for(100ms);
        }
        return last;
    }

    std::string transcript() const { return shell ? shell->transcript() : std::string(); }

    std::unique_ptr<PageDriver> driver;

  private:
    int starts_ = 0;
};

class WebPlatformE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under xvfb-run)";
        if (!fs::exists("/usr/bin/unshare")) GTEST_SKIP() << "unshare is not installed";
    }
};

// Every path under `root` whose name holds `text`.
std::vector<fs::path> paths_named(const fs::path& root, const std::string& text) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().filename().string().find(text) != std::string::npos)
            found.push_back(entry.path());
    }
    return found;
}

constexpr const char* kKeepData = R"(
document.cookie = "kept=an-annee; max-age=31536000; path=/";
const db = await new Promise((ok, fail) => {
  const open = indexedDB.open("zaltor-test", 1);
  open.onupgradeneeded = () => open.result.createObjectStore("records", { keyPath: "id" });
  open.onsuccess = () => ok(open.result);
  open.onerror = () => fail(open.error);
});
await new Promise((ok, fail) => {
  const tx = db.transaction("records", "readwrite");
  tx.objectStore("records").put({ id: 1, text: "échantillon gardé" });
  tx.oncomplete = ok;
  tx.onerror = () => fail(tx.error);
});
db.close();
localStorage.setItem("kept", "oui");
return document.cookie;
)";

constexpr const char* kReadData = R"(
const db = await new Promise((ok, fail) => {
  const open = indexedDB.open("zaltor-test", 1);
  open.onupgradeneeded = () => open.result.createObjectStore("records", { keyPath: "id" });
  open.onsuccess = () => ok(open.result);
  open.onerror = () => fail(open.error);
});
const record = await new Promise((ok, fail) => {
  const get = db.transaction("records").objectStore("records").get(1);
  get.onsuccess = () => ok(get.result);
  get.onerror = () => fail(get.error);
});
return { cookie: document.cookie, record: record ? record.text : null,
         local: localStorage.getItem("kept") };
)";

TEST_F(WebPlatformE2e, CookiesAndStoredDataOutliveARestartInTheEditionsFolder) {
    WebRun run;
    ASSERT_NO_FATAL_FAILURE(run.start());
    EXPECT_EQ(run.value(kKeepData), "kept=an-annee");
    ASSERT_NO_FATAL_FAILURE(run.close());

    // The web data lies in the edition's folder, beside config.json, and nowhere else.
    const fs::path webdata = run.edition_dir() / "webdata";
    EXPECT_TRUE(fs::is_regular_file(webdata / "cookies.sqlite"));
    EXPECT_FALSE(paths_named(webdata, "indexeddb").empty());
    EXPECT_EQ(paths_named(run.inst.root(), "com.zaltor"), std::vector<fs::path>{});
    EXPECT_EQ(paths_named(run.inst.root(), "webkitgtk"), std::vector<fs::path>{});

    ASSERT_NO_FATAL_FAILURE(run.start());
    EXPECT_EQ(
        run.value(kReadData),
        json({{"cookie", "kept=an-annee"}, {"record", "échantillon gardé"}, {"local", "oui"}}));
}

TEST_F(WebPlatformE2e, TheFrontEndsNotificationReachesTheDesktopsService) {
    WebRun run;
    const fs::path record = run.test_dir() / "notifications.jsonl";
    fs::create_directories(run.test_dir() / "bus");
    auto service = ShellProcess::start_command(
        run.inst, "notifications",
        {ZALTOR_NOTIFICATION_RECORDER_EXE, (run.test_dir() / "bus").string(), record.string()});
    ASSERT_TRUE(service->wait_for_out("unix:", 20s)) << service->transcript();
    run.inst.environment()["DBUS_SESSION_BUS_ADDRESS"] = lines_of(service->out()).front();
    ASSERT_NO_FATAL_FAILURE(run.start());

    EXPECT_EQ(run.value("return Notification.permission;"), "granted");
    EXPECT_EQ(run.value("return (await navigator.permissions.query({name: 'notifications'}))"
                        ".state;"),
              "granted");
    run.value(R"(new Notification("Analyse terminée", { body: "12 échantillons" }); return 1;)");
    ASSERT_TRUE(run.shell->wait_until([&] { return !read_file(record).empty(); }, 20s))
        << run.transcript();
    const json shown = json::parse(lines_of(read_file(record)).front());
    EXPECT_EQ(shown.value("summary", ""), "Analyse terminée");
    EXPECT_EQ(shown.value("body", ""), "12 échantillons");
    EXPECT_EQ(shown.value("app_name", ""), "Zaltor Essential");
}

TEST_F(WebPlatformE2e, TheFrontEndReadsTheClipboardsText) {
    WebRun run;
    ASSERT_NO_FATAL_FAILURE(run.start());
    // Copied as a user would: the text selected in a field, then the edit menu's Ctrl+C.
    run.value(R"(
const field = document.createElement("input");
field.id = "copied";
field.value = "δ18O = -4,2 ‰";
document.body.prepend(field);
field.focus();
field.select();
return 1;)");
    ASSERT_TRUE(run.press("ctrl+c"));
    EXPECT_EQ(run.value("return await navigator.clipboard.readText();"), "δ18O = -4,2 ‰");
    EXPECT_EQ(run.value_until("return await navigator.clipboard.readText();", "δ18O = -4,2 ‰"),
              "δ18O = -4,2 ‰");
}

TEST_F(WebPlatformE2e, ZoomKeysZoomThePageAndTheZoomIsRestoredEditingKeysUndo) {
    WebRun run;
    ASSERT_NO_FATAL_FAILURE(run.start());
    // The page's width in CSS pixels, once it is within a pixel of `expected`.
    auto width_near = [&](double expected) {
        int width = 0;
        for (int i = 0; i < 100; ++i) {
            width = run.value("return window.innerWidth;").get<int>();
            if (std::abs(width - expected) <= 1) break;
            std::this_thread::sleep_for(100ms);
        }
        return width;
    };
    const int width = run.value("return window.innerWidth;").get<int>();
    ASSERT_GT(width, 0);
    ASSERT_TRUE(run.press("ctrl+plus"));
    const int zoomed = width_near(width / 1.1);
    EXPECT_NEAR(zoomed, width / 1.1, 1) << width;
    ASSERT_TRUE(run.press("ctrl+minus ctrl+minus"));
    EXPECT_NEAR(width_near(width / 0.9), width / 0.9, 1);
    ASSERT_TRUE(run.press("ctrl+0"));
    EXPECT_EQ(width_near(width), width);
    ASSERT_TRUE(run.press("ctrl+plus"));
    EXPECT_EQ(width_near(zoomed), zoomed);

    // Undo and redo in a text field.
    run.value(R"(
const field = document.createElement("input");
field.id = "typed";
document.body.prepend(field);
field.focus();
return 1;)");
    ASSERT_TRUE(run.press("a b c"));
    const std::string value_script = "return document.getElementById('typed').value;";
    // (The first key may reach the window before its focus does: what was typed is compared.)
    const json typed = run.value_until(value_script, "abc");
    ASSERT_TRUE(typed == "abc" || typed == "bc") << typed;
    ASSERT_TRUE(run.press("ctrl+z"));
    EXPECT_EQ(run.value_until(value_script, ""), "");
    ASSERT_TRUE(run.press("ctrl+shift+z"));
    EXPECT_EQ(run.value_until(value_script, typed), typed);
    // A page that takes a key itself keeps it: no zoom behind its back.
    run.value(R"(
window.addEventListener("keydown", (e) => { if (e.key === "+" || e.key === "=") e.preventDefault(); });
return 1;)");
    ASSERT_TRUE(run.press("ctrl+plus"));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(width_near(zoomed), zoomed);

    ASSERT_NO_FATAL_FAILURE(run.close());
    const json place = json::parse(read_file(run.edition_dir() / "window.json"), nullptr, false);
    EXPECT_DOUBLE_EQ(place.value("zoom", 0.0), 1.1) << place.dump();
    ASSERT_NO_FATAL_FAILURE(run.start());
    EXPECT_EQ(run.value("return window.innerWidth;"), zoomed);

    // The wheel with Ctrl held: down zooms out, a step at a time.
    auto main = run.main_window();
    ASSERT_TRUE(main);
    const std::string wheel = "xdotool windowfocus --sync " + std::to_string(main->id) +
                              " mousemove --window " + std::to_string(main->id) +
                              " 400 400 keydown ctrl click 5 keyup ctrl";
    ASSERT_EQ(std::system(wheel.c_str()), 0);
    EXPECT_EQ(width_near(width), width);
}

TEST_F(WebPlatformE2e, ScriptDialogsAndTheAccessibleApplicationBearTheDisplayName) {
    WebRun run;
    const AccessibilityBus& screen = run.reader();
    ASSERT_TRUE(screen.running());
    ASSERT_NO_FATAL_FAILURE(run.start());
    EXPECT_TRUE(screen.wait_for(
        [](const AccessibleNode& n) {
            return n.depth == 1 && n.role == "application" && n.name == "Zaltor Essential";
        },
        30s))
        << describe(screen.nodes());

    // While a dialog waits, the page cannot be read (its process waits for the answer): the
    // dialog is found as a window manager finds it, and answered from the keyboard.
    const auto main = run.main_window();
    ASSERT_TRUE(main);
    struct Case {
        const char* script;
        const char* keys;  // Return: OK; Escape: the dialog is dismissed
        json value;
    };
    const Case cases[] = {
        {"alert('Analyse terminée'); return 'closed';", "Return", "closed"},
        {"return confirm('Supprimer le projet ?');", "Escape", false},
        {"return confirm('Supprimer le projet ?');", "Return", true},
        {"return prompt('Nom du projet', 'Basaltes');", "Return", "Basaltes"},
        {"return prompt('Nom du projet', 'Basaltes');", "Escape", nullptr},
    };
    std::vector<unsigned long> answered;
    for (const Case& c : cases) {
        const std::string id = run.post_eval(c.script);
        const auto dialog = run.x11.wait_for_window(
            run.inner_pid(),
            [&](const X11Window& w) {
                return w.viewable && w.id != main->id &&
                       std::find(answered.begin(), answered.end(), w.id) == answered.end();
            },
            30s);
        ASSERT_TRUE(dialog) << c.script << "\n" << run.transcript();
        EXPECT_EQ(dialog->title, "Zaltor Essential") << c.script;
        answered.push_back(dialog->id);
        const std::string keys = "xdotool windowfocus --sync " + std::to_string(dialog->id) +
                                 " && xdotool key " + c.keys;
        ASSERT_EQ(std::system(keys.c_str()), 0);
        const json outcome = run.outcome(id);
        EXPECT_TRUE(outcome.value("ok", false)) << c.script << " -> " << outcome.dump();
        EXPECT_EQ(outcome.value("value", json("none")), c.value) << c.script;
    }
}

TEST_F(WebPlatformE2e, AnErrorStatusShowsTheShellsPageAndRetryLoadsTheFrontEnd) {
    WebRun run;
    const AccessibilityBus& screen = run.reader();
    ASSERT_TRUE(screen.running());
    // The driver's folder of the first start: the backend reads the status from it.
    const fs::path status_file = run.driver_dir() / "1" / "front-status";
    fs::create_directories(status_file.parent_path());
    std::ofstream(status_file) << "500\n";
    ASSERT_NO_FATAL_FAILURE(run.start());

    const auto page = screen.wait_for(
        [](const AccessibleNode& n) { return n.role == "push button" && n.name == "Réessayer"; },
        60s);
    ASSERT_TRUE(page) << describe(screen.nodes()) << run.transcript();
    EXPECT_TRUE(shows(*page, "HTTP 500")) << describe(*page);
    EXPECT_TRUE(shows(*page, (run.edition_dir() / "logs" / "backend.log").string()))
        << describe(*page);
    EXPECT_FALSE(shows(*page, "Internal Server Error")) << describe(*page);

    // Still failing: the same page again.
    ASSERT_TRUE(screen.press("push button", "Réessayer"));
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(screen.wait_for(
        [](const AccessibleNode& n) { return n.role == "push button" && n.name == "Réessayer"; },
        30s));

    // Once the backend answers, Réessayer brings the front end: its page runs the driver.
    fs::remove(status_file);
    ASSERT_TRUE(screen.press("push button", "Réessayer"));
    EXPECT_EQ(run.value("return location.href;"), "http://localhost:8001/");
}

}  // namespace
