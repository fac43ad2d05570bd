// The backend's supervision seen from outside: the real shell and the reference backend laid
// out like an installation, started in a process and network namespace of their own, so that
// the shell's clean-up sweep (which removes processes by name) and port 8001 reach only what
// the test started. When the namespace's first process ends, every process left in it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "backend/sha256_file.h"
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
using Strings = std::vector<std::string>;
using Settings = std::map<std::string, std::string>;

// The backend of most runs: it starts a grandchild, so that a stop must reach its whole tree,
// and answers ready after half a second.
const Settings kBackendTree = {{"ZALTOR_REF_GRANDCHILD", "1"},
                               {"ZALTOR_REF_READY_DELAY_MS", "500"}};

// What the shell prints when its main window closes and it stops the backend.
const Strings kWindowCloseLines = {"[App] Fermeture demandée - arrêt du backend...",
                                   "[App] Backend arrêté"};

// The first process of the namespace: brings loopback up, starts what a test asks for beside
// the shell, runs the shell, records its pid and exit status, then lists what is still alive in
// the namespace besides itself.
constexpr const char* kNamespaceInit = R"(PATH="$PATH:/usr/sbin:/sbin"
ip link set lo up
if [ -n "$ZT_UNRELATED" ]; then
    # Someone's own development server (no shell variables), and a leftover that carries the
    # mark of a shell that has ended (no process 999999 runs here).
    python3 -c 'import time; time.sleep(300)' uvicorn main:app --reload &
    echo $! > "$ZT_NS_DIR/unrelated.pid"
    env ZALTOR_EDITION=zaltor_essential ZALTOR_SHELL=999999:1:0:zaltor_essential \
        python3 -c 'import time; time.sleep(300)' uvicorn main:app &
    echo $! > "$ZT_NS_DIR/marked.pid"
fi
if [ -n "$ZT_PRESTART" ]; then
    # A server already listening on port 8001 (0x1F41) before the shell starts; with
    # $ZT_PRESTART_AS_SHELL, as the backend of another shell that still runs: its mark names
    # this process, which runs until the end, by its pid and start time.
    if [ -n "$ZT_PRESTART_AS_SHELL" ]; then
        started=$(sed 's/.*) //' /proc/$$/stat | cut -d' ' -f20)
        ZT_PRESTART_ENV="$ZT_PRESTART_ENV ZALTOR_EDITION=zaltor_essential ZALTOR_SHELL=$$:$started:0:zaltor_essential"
    fi
    env $ZT_PRESTART_ENV "$ZT_PRESTART" &
    echo $! > "$ZT_NS_DIR/prestart.pid"
    until grep -q ':1F41 00000000:0000 0A' /proc/net/tcp; do sleep 0.05; done
fi
if [ -n "$ZT_UNREAD_STDOUT" ]; then
    # The shell's standard output is a pipe that nobody reads until the test does: this process
    # holds it open on descriptor 3 and never reads it.
    mkfifo "$ZT_NS_DIR/stdout.fifo"
    exec 3<>"$ZT_NS_DIR/stdout.fifo"
    "$@" > "$ZT_NS_DIR/stdout.fifo" 3<&- &
else
    "$@" &
fi
shell=$!
echo "$shell" > "$ZT_NS_DIR/inner.pid"
if [ -n "$ZT_LATE_SERVER" ]; then
    # A server that starts listening on port 8001 while the shell waits for its backend.
    ( until grep -q 'wait_for_server_start' "$ZT_BOOT_LOG" 2>/dev/null; do sleep 0.05; done
      "$ZT_LATE_SERVER" &
      echo $! > "$ZT_NS_DIR/late.pid"
      wait ) &
fi
if [ -n "$ZT_SECOND_START" ]; then
    # A second start of the shell, once the test says so, with the variables of
    # $ZT_SECOND_ENV (other user folders) when given.
    ( until [ -e "$ZT_NS_DIR/second.go" ]; do sleep 0.05; done
      env $ZT_SECOND_ENV "$@" > "$ZT_NS_DIR/second.out" 2> "$ZT_NS_DIR/second.err" &
      echo $! > "$ZT_NS_DIR/second.pid"
      wait $!
      echo $? > "$ZT_NS_DIR/second.status" ) &
fi
wait "$shell"
status=$?
# What is left is listed after this many seconds.
sleep "${ZT_SETTLE:-2}"
for p in /proc/[0-9]*; do
    n=${p#/proc/}
    [ "$n" = 1 ] && continue
    read -r line < "$p/stat" 2>/dev/null && echo "$line"
done > "$ZT_NS_DIR/leftovers"
echo "$status" > "$ZT_NS_DIR/status"
exit "$status"
)";

// One run of the shell in its own namespaces.
class ShellRun {
  public:
    ShellRun() { inst.add_file("edition_manifest.json", kEssentialEditionManifest); }

    Installation inst;
    std::unique_ptr<ShellProcess> shell;
    // The main window, once start_to_main_window() saw it.
    X11Window main_window;

    fs::path record_path() const { return inst.root() / "backend.record"; }
    fs::path boot_log() const { return essential_boot_log(inst); }

    // The reference backend as the single-file backend, with its real digest and `settings`.
    void install_backend(const Settings& settings = {}) {
        install_reference_backend(inst);
        for (const auto& [name, value] : settings) backend_setting(name, value);
    }
    void install_manifest(const std::string& text) { inst.add_file("backend.manifest.json", text); }
    void backend_setting(const std::string& name, const std::string& value) {
        inst.environment()[name] = value;
    }

    // What the shell's windows show, read as a screen reader reads them (set up before start()).
    const AccessibilityBus& screen() {
        if (!screen_) {
            screen_ = std::make_unique<AccessibilityBus>(inst.root());
            EXPECT_TRUE(screen_->running()) << "no accessibility bus";
            inst.environment()["AT_SPI_BUS_ADDRESS"] = screen_->address();
            // With the bus, WebKit's page process takes longer than two seconds to end
            // after the shell: the list of what is left waits for it.
            inst.environment()["ZT_SETTLE"] = "5";
        }
        return *screen_;
    }

    // Commands run by the front end in the main window (set up before start()).
    PageDriver& page() {
        if (!page_) {
            page_ = std::make_unique<PageDriver>(inst.root() / "driver");
            inst.environment()["ZALTOR_REF_TEST_DRIVER"] = page_->folder().string();
        }
        return *page_;
    }
    // The value of a page command that must succeed.
    nlohmann::json page_value(const std::string& command,
                              const nlohmann::json& args = nlohmann::json::object()) {
        const nlohmann::json result = page().invoke(*shell, command, args);
        EXPECT_TRUE(result.is_object() && result.value("ok", false))
            << command << " " << args.dump() << " -> " << result.dump() << "\n"
            << transcript();
        return result.is_object() ? result.value("value", nlohmann::json()) : nlohmann::json();
    }

    void start() {
        inst.environment()["ZT_NS_DIR"] = inst.root().string();
        inst.environment()["ZT_BOOT_LOG"] = boot_log().string();
        inst.environment()["ZALTOR_REF_RECORD"] = record_path().string();
        shell = start_in_namespaces(inst, inst.add_file("../ns-init.sh", kNamespaceInit));
    }

    // The display, seen as a window manager sees it (connected on first use).
    X11Session& x() {
        if (!x_) x_ = std::make_unique<X11Session>();
        return *x_;
    }
    std::optional<X11Window> wait_for_splash() {
        return x().wait_for_window(inner_pid(), is_splash, 30s);
    }
    bool close_main_window() { return x().request_close(main_window.id); }

    // The shell's pid inside the namespace (what its windows carry in _NET_WM_PID).
    int inner_pid() {
        const fs::path file = inst.root() / "inner.pid";
        shell->wait_until([&] { return !read_file(file).empty(); }, 30s);
        return std::atoi(read_file(file).c_str());
    }

    // A pid the namespace's first process wrote to <root>/<name>.pid (0 when none).
    int recorded_pid(const std::string& name) {
        const fs::path file = inst.root() / (name + ".pid");
        shell->wait_until([&] { return !read_file(file).empty(); }, 30s);
        return std::atoi(read_file(file).c_str());
    }

    bool wait_for_trace(const std::string& step, std::chrono::milliseconds deadline = 60s) {
        return shell->wait_for_err("] " + step, deadline);
    }

    // The steps of boot.log, without their times.
    Strings trace_steps() const {
        Strings steps;
        for (const auto& line : lines_of(read_file(boot_log()))) {
            const auto at = line.find(" ms] ");
            if (at != std::string::npos) steps.push_back(line.substr(at + 5));
        }
        return steps;
    }

    std::vector<nlohmann::json> record() const { return json_lines(record_path()); }
    std::optional<nlohmann::json> first_event(const std::string& name) const {
        for (const auto& e : record()) {
            if (e.value("event", "") == name) return e;
        }
        return std::nullopt;
    }
    int count_events(const std::string& name) const {
        int count = 0;
        for (const auto& e : record()) count += e.value("event", "") == name;
        return count;
    }
    // The token the backend received at its first start ("" before it started).
    std::string first_token() const {
        const auto started = first_event("start");
        return started ? started->at("env").value("ZALTOR_SECURITY_TOKEN", "") : "";
    }

    // Processes left in the namespace after the shell ended, zombies aside. The list is the
    // evidence: without it nothing is proven, so its absence is a failure, not an empty list.
    Strings leftovers() const {
        Strings alive;
        const fs::path evidence = inst.root() / "leftovers";
        if (!fs::exists(evidence)) {
            ADD_FAILURE() << "no list of leftover processes at " << evidence << "\n"
                          << transcript();
            return alive;
        }
        for (const auto& line : lines_of(read_file(evidence))) {
            const auto close = line.rfind(')');
            if (close == std::string::npos || line.substr(close + 2, 1) != "Z") {
                alive.push_back(line);
            }
        }
        return alive;
    }

    std::string transcript() const { return shell ? shell->transcript() : std::string(); }

  private:
    std::unique_ptr<AccessibilityBus> screen_;
    std::unique_ptr<PageDriver> page_;
    std::unique_ptr<X11Session> x_;
};

class BackendE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under xvfb-run)";
#ifndef ZALTOR_REFERENCE_BACKEND_EXE
        GTEST_SKIP() << "no reference backend in this build";
#endif
        if (!fs::exists("/usr/bin/unshare")) GTEST_SKIP() << "unshare is not installed";
    }
};

// The normal start, up to the main window showing the front end (run.main_window).
void expect_normal_start(ShellRun& run) {
    ASSERT_TRUE(run.wait_for_trace("fastapi_thread: main_window_shown")) << run.transcript();

    // The sha256 steps end with a size and a duration; compare their names only.
    Strings steps;
    for (const auto& s : run.trace_steps())
        steps.push_back(s.substr(0, s.find_first_of(" (", s.find(": ") + 2)));
    EXPECT_TRUE(in_order(
        steps, {"boot_trace_init", "after_load_config", "fastapi_thread: enter",
                "fastapi_thread: before_integrity_resolution",
                "fastapi_thread: integrity_check_start", "verify_backend_integrity: sha256_start",
                "verify_backend_integrity: sha256_done", "fastapi_thread: integrity_check_ok",
                "fastapi_thread: before_spawn", "fastapi_thread: spawn_returned",
                "fastapi_thread: wait_for_server_start", "fastapi_thread: server_ready",
                "fastapi_thread: navigate_eval_ok", "fastapi_thread: main_window_shown"}))
        << read_file(run.boot_log());

    // What the backend received.
    const auto started = run.first_event("start");
    ASSERT_TRUE(started) << read_file(run.record_path());
    const auto& env = (*started)["env"];
    const std::string token = env.value("ZALTOR_SECURITY_TOKEN", "");
    EXPECT_TRUE(std::regex_match(token, std::regex("[A-Za-z0-9_-]{43}"))) << token;
    EXPECT_EQ(env.value("ZALTOR_NETWORK_MODE", ""), "standard");
    EXPECT_EQ(env.value("ZALTOR_EDITION", ""), "zaltor_essential");
    EXPECT_EQ(fs::path(started->value("cwd", "")), fs::canonical(run.inst.install_dir()));
    // The token never shows in the shell's lines or its trace.
    EXPECT_EQ(run.shell->out().find(token), std::string::npos);
    EXPECT_EQ(run.shell->err().find(token), std::string::npos);
    EXPECT_EQ(read_file(run.boot_log()).find(token), std::string::npos);

    // The main window is on screen and asked the backend for its root page; the splash is gone.
    auto main = run.x().wait_for_window(run.inner_pid(), is_main, 30s);
    ASSERT_TRUE(main) << run.transcript();
    EXPECT_EQ(main->title, "Zaltor Essential");
    bool root_page = false;
    for (const auto& e : run.record()) {
        root_page |= e.value("event", "") == "request" && e.value("path", "") == "/";
    }
    EXPECT_TRUE(root_page) << read_file(run.record_path());
    const bool splash_gone = run.shell->wait_until(
        [&] {
            for (const auto& w : run.x().windows_of(run.inner_pid())) {
                if (is_splash(w)) return false;
            }
            return true;
        },
        10s);
    EXPECT_TRUE(splash_gone);
    run.main_window = *main;
}

// Starts the shell and follows its normal start up to the main window.
void start_to_main_window(ShellRun& run) {
    run.start();
    ASSERT_TRUE(run.x().connected());
    expect_normal_start(run);
}

// Focuses `window` and presses `keys` (xdotool key's arguments) there.
bool press_keys(unsigned long window, const std::string& keys) {
    const std::string command =
        "xdotool windowfocus --sync " + std::to_string(window) + " && xdotool key " + keys;
    return std::system(command.c_str()) == 0;
}

// Nothing of the backend's tree (the backend and its grandchild) is left in the namespace.
void expect_no_backend_tree_left(const ShellRun& run) {
    const int backend = run.first_event("start")->value("pid", 0);
    const int grandchild = run.first_event("grandchild")->value("pid", 0);
    for (const auto& line : run.leftovers()) {
        const int pid = std::atoi(line.c_str());
        EXPECT_NE(pid, backend) << line;
        EXPECT_NE(pid, grandchild) << line;
        EXPECT_EQ(line.find("(zaltor_backend"), std::string::npos) << line;
    }
}

// After the shell ended: the backend was asked to stop by the window-close path, nothing of
// its tree is left, the shell ended with status 0.
void expect_backend_stopped(ShellRun& run, const Strings& closing_lines = kWindowCloseLines) {
    const auto status = run.shell->wait_exit(30s);
    ASSERT_TRUE(status) << run.transcript();
    EXPECT_EQ(*status, 0) << run.transcript();
    EXPECT_TRUE(in_order(run.shell->out_lines(), closing_lines)) << run.transcript();
    const auto shutdown = run.first_event("shutdown");
    ASSERT_TRUE(shutdown) << read_file(run.record_path());
    EXPECT_EQ(shutdown->value("source", ""), "window-close");
    EXPECT_TRUE(run.first_event("grandchild")) << read_file(run.record_path());
    // Nothing of the backend's tree is left (the shell's own web processes end by themselves).
    expect_no_backend_tree_left(run);
}

TEST_F(BackendE2e, NormalStartThenAWindowManagerCloseStopsTheWholeBackendTree) {
    ShellRun run;
    run.install_backend({{"ZALTOR_REF_GRANDCHILD", "1"}, {"ZALTOR_REF_READY_DELAY_MS", "1500"}});
    ASSERT_NO_FATAL_FAILURE(start_to_main_window(run));

    const auto err_before = run.shell->err_lines().size();
    ASSERT_TRUE(run.close_main_window());
    expect_backend_stopped(run);
    const auto err = run.shell->err_lines();
    ASSERT_GT(err.size(), err_before);
    EXPECT_TRUE(std::regex_search(run.shell->err(),
                                  std::regex("\\[Diagnostic\\] CloseRequested recu a [0-9]{18}\n")))
        << run.transcript();
}

TEST_F(BackendE2e, QuitFromTheMenuStopsTheBackendToo) {
    if (!fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
    ShellRun run;
    run.install_backend(kBackendTree);
    ASSERT_NO_FATAL_FAILURE(start_to_main_window(run));

    // Fichier › Quitter with the keyboard: F10 opens the first menu, Up wraps round to its last
    // item.
    ASSERT_TRUE(press_keys(run.main_window.id, "--delay 300 F10 Up Return"));
    ASSERT_TRUE(run.shell->wait_for_out("Menu: Quitter", 20s)) << run.transcript();
    expect_backend_stopped(run, {"Menu: Quitter", "[App] Backend arrêté"});
}

// The splash window stays on screen showing the failure; the main window is never shown.
void expect_stuck_on_splash(ShellRun& run) {
    ASSERT_TRUE(run.x().connected());
    EXPECT_TRUE(run.wait_for_splash()) << run.transcript();
    for (const auto& w : run.x().windows_of(run.inner_pid())) EXPECT_FALSE(is_main(w)) << w.title;
    EXPECT_TRUE(run.shell->running());
    EXPECT_EQ(run.shell->out().find("[App]"), std::string::npos);
}

struct FailureCase {
    const char* name;
    std::function<void(ShellRun&)> install;
    std::string trace_step;
    std::function<std::string(const ShellRun&)> stderr_text;
    // The error as the splash page shows it (its line breaks collapse to spaces), or its start.
    std::function<std::string(const ShellRun&)> splash_text;
};

// The splash page shows `text` (as a screen reader reads it) in its French frame: the
// Essential edition's French subtitle, the header's tag, the footer's session label and the
// close button. The page writes the subtitle, header and footer in capitals, and a screen reader
// reads them so.
void expect_splash_error(ShellRun& run, const std::string& text) {
    const auto seen =
        run.screen().wait_for([&](const AccessibleNode& node) { return shows({node}, text); }, 60s);
    ASSERT_TRUE(seen) << text << "\n" << describe(run.screen().nodes()) << run.transcript();
    for (const char* frame :
         {"STOCKER, GÉRER, PARTAGER, CERTIFIER", "DÉMARRAGE", "SESSION SÉCURISÉE", "Fermer"}) {
        EXPECT_TRUE(shows(*seen, frame)) << frame << "\n" << describe(*seen);
    }
}

TEST_F(BackendE2e, EachStartFailureEndsOnTheSplashWithItsText) {
    const std::string digest_of_backend =
        zaltor::sha256_file(zaltor::platform::os_platform(), ZALTOR_REFERENCE_BACKEND_EXE).value();
    std::string upper = digest_of_backend;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    const std::vector<FailureCase> cases{
        {"nothing installed", [](ShellRun&) {}, "fastapi_thread: spawn_failed",
         [](const ShellRun& r) {
             const std::string text = "Backend introuvable (ni standalone ni onefile) dans \"" +
                                      r.inst.install_dir().string() + "\"";
             // Two lines, with the spawn_failed trace between them.
             return "[ERREUR] " + text + "\n\nErreur au lancement de FastAPI: " + text + "\n";
         },
         [](const ShellRun& r) {
             return "Impossible de démarrer le serveur: Backend introuvable (ni standalone ni "
                    "onefile) dans \"" +
                    r.inst.install_dir().string() + "\"";
         }},
        {"executable without manifest",
         [](ShellRun& r) { r.inst.add_copy(ZALTOR_REFERENCE_BACKEND_EXE, kBackendFileName); },
         "fastapi_thread: integrity_check_failed",
         [](const ShellRun& r) {
             const std::string a = r.inst.install_dir().string();
             return "[Integrity] backend.manifest.json introuvable.\n  Cherché dans :\n    " + a +
                    "/backend.manifest.json\n    " + a +
                    "/resources/backend.manifest.json\n  Réinstallez Zaltor.\n";
         },
         [](const ShellRun& r) {
             const std::string a = r.inst.install_dir().string();
             return "[Integrity] backend.manifest.json introuvable. Cherché dans : " + a +
                    "/backend.manifest.json " + a +
                    "/resources/backend.manifest.json Réinstallez Zaltor.";
         }},
        {"digest in upper case",
         [&](ShellRun& r) {
             r.inst.add_copy(ZALTOR_REFERENCE_BACKEND_EXE, "binaries/" + kBackendFileName);
             r.install_manifest(R"({"sha256": ")" + upper + R"("})");
         },
         "fastapi_thread: integrity_check_failed",
         [&](const ShellRun&) {
             return "[Integrity] HASH INVALIDE — backend modifié ou corrompu.\n  Attendu : " +
                    upper + "\n  Calculé : " + digest_of_backend + "\n";
         },
         [&](const ShellRun&) {
             return "[Integrity] HASH INVALIDE — backend modifié ou corrompu. Attendu : " + upper +
                    " Calculé : " + digest_of_backend;
         }},
        {"manifest a JSON array",
         [&](ShellRun& r) {
             r.inst.add_copy(ZALTOR_REFERENCE_BACKEND_EXE, kBackendFileName);
             r.inst.add_file("resources/backend.manifest.json", "[\"" + digest_of_backend + "\"]");
         },
         "fastapi_thread: integrity_check_failed",
         [](const ShellRun&) { return std::string("[Integrity] Champ sha256 absent\n"); },
         [](const ShellRun&) { return std::string("[Integrity] Champ sha256 absent"); }},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        ShellRun run;
        c.install(run);
        run.screen();
        run.start();
        ASSERT_TRUE(run.wait_for_trace(c.trace_step)) << run.transcript();
        expect_splash_error(run, c.splash_text(run));
        // Each block of whole lines (blocks split at an empty line) appears on standard error.
        const std::string text = c.stderr_text(run);
        for (std::size_t from = 0; from < text.size();) {
            auto to = text.find("\n\n", from);
            if (to == std::string::npos) to = text.size() - 1;
            const std::string block = text.substr(from, to + 1 - from);
            EXPECT_TRUE(run.shell->wait_for_err(block, 10s)) << block << run.transcript();
            from = to + 2;
        }
        expect_stuck_on_splash(run);
        EXPECT_FALSE(run.first_event("start")) << "the backend must not start";
    }
}

TEST_F(BackendE2e, ABackendThatStaysNotReadyIsGivenUpAfterFortyAttempts) {
    ShellRun run;
    run.install_backend();
    run.backend_setting("ZALTOR_REF_BEHAVIOUR", "ready_false");
    run.start();
    ASSERT_TRUE(run.wait_for_trace("fastapi_thread: wait_for_server_failed", 90s))
        << run.transcript();
    EXPECT_TRUE(run.shell->wait_for_err(
        "Erreur au démarrage du serveur: Le serveur n'a pas pu démarrer dans le temps imparti\n",
        10s))
        << run.transcript();

    std::vector<int> still_waiting;
    int attempts = 0;
    for (const auto& step : run.trace_steps()) {
        const std::string mark = "wait_for_server: still_waiting attempt=";
        if (step.rfind(mark, 0) == 0) still_waiting.push_back(std::stoi(step.substr(mark.size())));
    }
    for (const auto& e : run.record()) {
        attempts += e.value("event", "") == "request" && e.value("path", "") == "/api/ready";
    }
    EXPECT_EQ(still_waiting, (std::vector<int>{4, 8, 12, 16, 20, 24, 28, 32, 36, 40}));
    // The still-waiting lines prove the forty attempts; the backend sees fewer when the first
    // ones come before it listens (a slow start under the sanitizers), never more.
    EXPECT_GE(attempts, 1);
    EXPECT_LE(attempts, 40);
    expect_stuck_on_splash(run);
}

// Pids (as this test sees them) of the running, non-zombie processes whose executable is
// `exe`. Looked up, never signalled.
std::vector<int> running_from(const fs::path& path) {
    const fs::path exe = fs::weakly_canonical(path);
    std::vector<int> pids;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code link_ec;
        if (fs::read_symlink(it->path() / "exe", link_ec) != exe) continue;
        const std::string stat = read_file(it->path() / "stat");
        const auto close = stat.rfind(')');
        if (close != std::string::npos && stat.substr(close + 2, 1) != "Z") {
            pids.push_back(std::stoi(name));
        }
    }
    return pids;
}

// A program holding port 8001 that the shell did not start answers ready: the shell never
// hands over to it, says which program holds the port, and stops nothing.
TEST_F(BackendE2e, AForeignServerOnThePortIsNeverHandedOver) {
    const struct {
        const char* name;
        bool before_start;  // else it starts listening during the readiness wait
    } cases[] = {{"listening before the start", true}, {"listening during the wait", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShellRun run;
        // The foreign server: the reference backend (it answers {"ready": true}) under a name
        // of its own, without the shell's variables, recording to a file of its own.
        const fs::path foreign = run.inst.add_copy(ZALTOR_REFERENCE_BACKEND_EXE, "../web-server");
        run.backend_setting("ZALTOR_REF_READY_DELAY_MS", "0");
        if (c.before_start) {
            // The installed backend ends at once; the foreign server listens already.
            run.inst.add_copy("/bin/true", "backend/zaltor_backend");
            run.backend_setting("ZT_PRESTART", foreign.string());
            run.backend_setting(
                "ZT_PRESTART_ENV",
                "ZALTOR_REF_RECORD=" + (run.inst.root() / "foreign.record").string());
        } else {
            // The installed backend is slow to listen; the foreign server comes first.
            run.inst.add_file(
                "backend/zaltor_backend",
                "#!/bin/sh\nsleep 6\nexec '" + std::string(ZALTOR_REFERENCE_BACKEND_EXE) + "'\n");
            fs::permissions(run.inst.install_dir() / "backend/zaltor_backend",
                            fs::perms::owner_all);
            run.backend_setting("ZT_LATE_SERVER", foreign.string());
        }
        run.screen();
        run.start();
        const int holder = run.recorded_pid(c.before_start ? "prestart" : "late");
        const std::string text =
            "Le port 8001 est déjà utilisé par un autre programme (web-server, pid " +
            std::to_string(holder) + ")";
        ASSERT_TRUE(run.shell->wait_for_err(text + "\n", 60s)) << run.transcript();
        expect_splash_error(run, text);
        expect_stuck_on_splash(run);
        EXPECT_EQ(run.shell->out().find("Ancien backend"), std::string::npos);
        for (const auto& step : run.trace_steps()) {
            EXPECT_EQ(step.find("server_ready"), std::string::npos) << step;
        }
        if (c.before_start) {
            // Checked once the backend is found, and nothing launched.
            EXPECT_TRUE(in_order(
                run.trace_steps(),
                {"fastapi_thread: before_spawn", "fastapi_thread: port_in_use_by_other_program"}))
                << read_file(run.boot_log());
            EXPECT_NE(run.shell->out().find("[FastAPI] Mode STANDALONE (legacy) detecte"),
                      std::string::npos)
                << run.transcript();
            for (const auto& step : run.trace_steps()) {
                EXPECT_EQ(step.find("spawn_returned"), std::string::npos) << step;
            }
        }
        // The foreign server still runs.
        EXPECT_EQ(running_from(foreign).size(), 1u);
    }
}

// With nothing installed, a missing backend is what the user reads, even while another running
// shell's backend holds port 8001; that backend is asked nothing and keeps running.
TEST_F(BackendE2e, NothingInstalledIsReportedWhateverHoldsThePort) {
    ShellRun run;
    const fs::path other =
        run.inst.add_copy(ZALTOR_REFERENCE_BACKEND_EXE, "../other/" + kBackendFileName);
    const fs::path other_record = run.inst.root() / "other.record";
    run.backend_setting("ZT_PRESTART", other.string());
    run.backend_setting("ZT_PRESTART_AS_SHELL", "1");
    run.backend_setting("ZT_PRESTART_ENV", "ZALTOR_REF_RECORD=" + other_record.string());
    run.screen();
    run.start();
    ASSERT_TRUE(run.wait_for_trace("fastapi_thread: spawn_failed")) << run.transcript();
    const std::string text = "Backend introuvable (ni standalone ni onefile) dans \"" +
                             run.inst.install_dir().string() + "\"";
    expect_splash_error(run, "Impossible de démarrer le serveur: " + text);
    EXPECT_TRUE(run.shell->wait_for_err("[ERREUR] " + text + "\n", 10s)) << run.transcript();
    EXPECT_TRUE(run.shell->wait_for_err("Erreur au lancement de FastAPI: " + text + "\n", 10s))
        << run.transcript();
    EXPECT_TRUE(in_order(run.trace_steps(),
                         {"fastapi_thread: before_spawn", "fastapi_thread: spawn_failed"}))
        << read_file(run.boot_log());
    EXPECT_TRUE(in_order(run.shell->out_lines(), {"[FastAPI] Repertoire application: \"" +
                                                      run.inst.install_dir().string() + "\"",
                                                  "[FastAPI] Mode PRODUCTION (release build)"}))
        << run.transcript();
    EXPECT_EQ(run.shell->err().find("Le port 8001"), std::string::npos) << run.transcript();
    expect_stuck_on_splash(run);
    EXPECT_EQ(read_file(other_record).find("\"shutdown\""), std::string::npos)
        << read_file(other_record);
    EXPECT_EQ(running_from(other).size(), 1u);
}

// A backend left running by an earlier shell holds port 8001: it is stopped, and the new
// backend starts and serves the front end.
TEST_F(BackendE2e, ALeftoverBackendOnThePortIsStoppedFirst) {
    ShellRun run;
    run.install_backend();
    const fs::path leftover =
        run.inst.add_copy(ZALTOR_REFERENCE_BACKEND_EXE, "../old/" + kBackendFileName);
    const fs::path old_record = run.inst.root() / "old.record";
    run.backend_setting("ZT_PRESTART", leftover.string());
    run.backend_setting("ZT_PRESTART_ENV",
                        "ZALTOR_EDITION=zaltor_essential ZALTOR_SHELL=999999:1:0:zaltor_essential "
                        "ZALTOR_REF_RECORD=" +
                            old_record.string());
    run.backend_setting("ZALTOR_REF_PENDING", "lab-client");
    run.page();
    ASSERT_NO_FATAL_FAILURE(start_to_main_window(run));
    const int old_pid = run.recorded_pid("prestart");
    // Stopped once the new backend is found, before it starts.
    EXPECT_TRUE(in_order(run.shell->out_lines(),
                         {"[FastAPI] Mode ONEFILE detecte: \"" +
                              (run.inst.install_dir() / kBackendFileName).string() + "\"",
                          "[FastAPI] Ancien backend sur le port 8001 (pid " +
                              std::to_string(old_pid) + ") : arrêt"}))
        << run.transcript();
    EXPECT_TRUE(in_order(run.trace_steps(),
                         {"fastapi_thread: before_spawn",
                          "fastapi_thread: leftover_backend_stopped pid=" + std::to_string(old_pid),
                          "fastapi_thread: spawn_returned"}))
        << read_file(run.boot_log());
    EXPECT_NE(read_file(old_record).find("\"shutdown\""), std::string::npos)
        << read_file(old_record);
    EXPECT_TRUE(running_from(leftover).empty());

    // The page talks to the new backend with the new token: an API-access grant succeeds.
    const std::string token = run.first_token();
    EXPECT_EQ(run.page_value("get_security_token"), token);
    EXPECT_EQ(
        run.page_value("resolve_authorization",
                       {{"clientId", "lab-client"}, {"authorized", true}, {"remember", true}}),
        true);
    bool granted = false;
    for (const auto& e : run.record()) {
        granted |=
            e.value("path", "") == "/api/local/authorize-client" && e.value("status", 0) == 200 &&
            e.value("headers", nlohmann::json::object()).value("X-Zaltor-Token", "") == token;
    }
    EXPECT_TRUE(granted) << read_file(run.record_path());
}

// The process running `exe` whose pid in the test's namespace is `inner`, as this test sees
// it (its pid outside the namespace); 0 when there is none.
int outer_pid_of(const fs::path& exe, int inner) {
    int outer = 0;
    for (int pid : running_from(exe)) {
        const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
        const auto at = status.find("NSpid:");
        if (at == std::string::npos) continue;
        std::istringstream ids(status.substr(at + 6, status.find('\n', at) - at - 6));
        int id = 0, last = 0;
        while (ids >> id) last = id;
        if (last == inner) outer = pid;
    }
    return outer;
}

// The shell (which this test started) as this test sees it.
int outer_shell_pid(ShellRun& run) {
    return outer_pid_of(run.inst.exe(), run.inner_pid());
}

// kill -9 of the shell after the hand-over: nothing of the backend's tree survives it.
TEST_F(BackendE2e, AKilledShellTakesTheWholeBackendTreeWithIt) {
    ShellRun run;
    run.install_backend(kBackendTree);
    ASSERT_NO_FATAL_FAILURE(start_to_main_window(run));
    ASSERT_TRUE(run.first_event("grandchild")) << read_file(run.record_path());

    const int shell = outer_shell_pid(run);
    ASSERT_GT(shell, 0);
    ASSERT_EQ(::kill(shell, SIGKILL), 0);

    // The namespace's first process lists what is left two seconds after the shell's end.
    ASSERT_TRUE(run.shell->wait_exit(30s)) << run.transcript();
    expect_no_backend_tree_left(run);
    EXPECT_EQ(run.shell->out().find("[App] Backend arrêté"), std::string::npos);
}

// A second start while the shell runs: it ends with status 0 at once, the running shell's
// window comes to the front, and the running backend is left alone.
TEST_F(BackendE2e, ASecondStartBringsTheRunningShellForward) {
    ShellRun run;
    run.install_backend(kBackendTree);
    run.backend_setting("ZT_SECOND_START", "1");
    ASSERT_NO_FATAL_FAILURE(start_to_main_window(run));

    const unsigned long main = run.main_window.id;
    run.x().push_back(main);
    ASSERT_NE(run.x().focused_top_level(), main);
    const auto asked = std::chrono::steady_clock::now();
    run.inst.add_file("../second.go", "");
    const fs::path status = run.inst.root() / "second.status";
    ASSERT_TRUE(run.shell->wait_until([&] { return !read_file(status).empty(); }, 20s))
        << run.transcript();
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_LT(took, 5s) << "a second start must end at once";
    EXPECT_EQ(read_file(status), "0\n") << read_file(run.inst.root() / "second.err");
    EXPECT_EQ(read_file(run.inst.root() / "second.out"),
              "[Startup] Zaltor est déjà ouvert : sa fenêtre est mise au premier plan\n");
    EXPECT_TRUE(run.shell->wait_until([&] { return run.x().focused_top_level() == main; }, 5s));

    // Nothing was launched, stopped or swept: one start, no shutdown, and the first backend
    // is the one the close stops.
    EXPECT_EQ(run.count_events("start"), 1);
    EXPECT_FALSE(run.first_event("shutdown"));
    ASSERT_TRUE(run.close_main_window());
    expect_backend_stopped(run);
}

// The API-access grant that the page asks for reached the backend with `token` and was accepted.
bool granted_with(const ShellRun& run, const std::string& token, int times) {
    int granted = 0;
    for (const auto& e : run.record()) {
        granted +=
            e.value("path", "") == "/api/local/authorize-client" && e.value("status", 0) == 200 &&
            e.value("headers", nlohmann::json::object()).value("X-Zaltor-Token", "") == token;
    }
    return granted == times;
}

// Two shells of different user folders in one network namespace: the second finds port 8001
// held by the first one's backend, says so on its splash and stops nothing; the first's backend
// keeps running and keeps accepting its token; closing the second leaves it alone, and closing
// the first still stops everything.
TEST_F(BackendE2e, ASecondShellOfOtherUserFoldersLeavesTheRunningBackendAlone) {
    ShellRun run;
    run.install_backend({{"ZALTOR_REF_READY_DELAY_MS", "500"}});
    // One pending client per authenticated request the test makes.
    run.backend_setting("ZALTOR_REF_PENDING", "lab-a,lab-b,lab-c");
    std::string second_env;
    for (const char* name :
         {"LOCALAPPDATA", "APPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const fs::path folder = run.inst.root() / "second-user" / name;
        fs::create_directories(folder);
        second_env += std::string(name) + "=" + folder.string() + " ";
    }
    run.backend_setting("ZT_SECOND_START", "1");
    run.backend_setting("ZT_SECOND_ENV", second_env);
    run.screen();
    run.page();
    ASSERT_NO_FATAL_FAILURE(start_to_main_window(run));
    const int backend = run.first_event("start")->value("pid", 0);
    const std::string token = run.first_token();
    EXPECT_EQ(run.page_value("resolve_authorization",
                             {{"clientId", "lab-a"}, {"authorized", true}, {"remember", true}}),
              true);

    run.inst.add_file("../second.go", "");
    const int second = run.recorded_pid("second");
    const fs::path second_err = run.inst.root() / "second.err";
    const std::string text =
        "Le port 8001 est déjà utilisé par un autre programme (Zaltor Essential, pid " +
        std::to_string(backend) + ")";
    ASSERT_TRUE(run.shell->wait_until(
        [&] { return read_file(second_err).find(text + "\n") != std::string::npos; }, 60s))
        << read_file(second_err) << run.transcript();
    expect_splash_error(run, text);
    const auto splash = run.x().wait_for_window(second, is_splash, 30s);
    ASSERT_TRUE(splash) << read_file(second_err);
    // The second found its backend, then the port held, and started nothing.
    EXPECT_NE(read_file(run.inst.root() / "second.out").find("[FastAPI] Mode ONEFILE detecte"),
              std::string::npos);
    EXPECT_EQ(read_file(second_err).find("spawn_returned"), std::string::npos);

    // Nothing was asked of the first backend; it still serves the first shell with its token.
    EXPECT_EQ(run.count_events("start"), 1);
    EXPECT_FALSE(run.first_event("shutdown"));
    EXPECT_EQ(run.page_value("resolve_authorization",
                             {{"clientId", "lab-b"}, {"authorized", true}, {"remember", true}}),
              true);
    EXPECT_TRUE(granted_with(run, token, 2)) << read_file(run.record_path());

    // Closing the second's splash ends it (status 1, a failed start) and leaves the first alone.
    ASSERT_TRUE(run.x().request_close(splash->id));
    const fs::path second_status = run.inst.root() / "second.status";
    ASSERT_TRUE(run.shell->wait_until([&] { return !read_file(second_status).empty(); }, 30s))
        << read_file(second_err);
    EXPECT_EQ(read_file(second_status), "1\n") << read_file(second_err);
    EXPECT_EQ(read_file(run.inst.root() / "second.out").find("[App]"), std::string::npos);
    EXPECT_FALSE(run.first_event("shutdown"));
    EXPECT_EQ(run.page_value("resolve_authorization",
                             {{"clientId", "lab-c"}, {"authorized", true}, {"remember", true}}),
              true);
    EXPECT_TRUE(granted_with(run, token, 3)) << read_file(run.record_path());

    // Closing the first is still clean.
    ASSERT_TRUE(run.close_main_window());
    const auto status = run.shell->wait_exit(30s);
    ASSERT_TRUE(status) << run.transcript();
    EXPECT_EQ(*status, 0) << run.transcript();
    EXPECT_TRUE(in_order(run.shell->out_lines(), kWindowCloseLines)) << run.transcript();
    ASSERT_TRUE(run.first_event("shutdown")) << read_file(run.record_path());
    for (const auto& line : run.leftovers()) {
        EXPECT_NE(std::atoi(line.c_str()), backend) << line;
        EXPECT_EQ(line.find("(zaltor_backend"), std::string::npos) << line;
        EXPECT_EQ(line.find("(zaltor_essentia"), std::string::npos) << line;
    }
}

// The sweep after the close removes a leftover that carries the mark of an ended shell and
// leaves a same-named development server of the user alone.
TEST_F(BackendE2e, TheSweepLeavesAnUnrelatedUvicornServerRunning) {
    ShellRun run;
    run.install_backend(kBackendTree);
    run.backend_setting("ZT_UNRELATED", "1");
    ASSERT_NO_FATAL_FAILURE(start_to_main_window(run));
    const int unrelated = run.recorded_pid("unrelated");
    const int marked = run.recorded_pid("marked");
    ASSERT_TRUE(run.close_main_window());
    expect_backend_stopped(run);
    bool unrelated_left = false;
    for (const auto& line : run.leftovers()) {
        const int pid = std::atoi(line.c_str());
        unrelated_left |= pid == unrelated;
        EXPECT_NE(pid, marked) << line;
    }
    EXPECT_TRUE(unrelated_left) << "someone's own server was removed";
}

fs::path backend_log_of(const ShellRun& run) {
    return run.boot_log().parent_path() / "backend.log";
}

// The milliseconds of a trace step in boot.log, when it is there.
std::optional<long> trace_ms(const ShellRun& run, const std::string& step) {
    for (const auto& line : lines_of(read_file(run.boot_log()))) {
        const auto at = line.find(" ms] ");
        if (at != std::string::npos && line.compare(at + 5, std::string::npos, step) == 0) {
            return std::atol(line.c_str() + 1);
        }
    }
    return std::nullopt;
}

// A backend that prints a line and ends with code 3: the wait ends at once with the reason on
// the splash page and standard error, the trace holds the step, backend.log keeps the line.
// Each way out of the splash then ends the shell with status 1 and leaves nothing running.
TEST_F(BackendE2e, ABackendThatEndsAtOnceFailsFastKeepsItsOutputAndEachWayOutEndsWithOne) {
    enum class WayOut { window_manager, escape, button };
    const struct {
        const char* name;
        WayOut way;
    } cases[] = {{"window-manager close", WayOut::window_manager},
                 {"Escape", WayOut::escape},
                 {"close button", WayOut::button}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShellRun run;
        run.install_backend();
        run.backend_setting("ZALTOR_REF_BEHAVIOUR", "exit_at_once");
        run.screen();
        run.start();
        ASSERT_TRUE(run.wait_for_trace("wait_for_server: backend_exited code=3"))
            << run.transcript();
        const std::string text =
            "Le serveur s'est arrêté pendant le démarrage (code 3). Journal du serveur : " +
            backend_log_of(run).string();
        EXPECT_TRUE(run.shell->wait_for_err("Erreur au démarrage du serveur: " + text + "\n", 10s))
            << run.transcript();
        expect_splash_error(run, text);

        // Within 2 s of the backend's end (measured from its start: an upper bound).
        const auto spawned = trace_ms(run, "fastapi_thread: spawn_returned");
        const auto exited = trace_ms(run, "wait_for_server: backend_exited code=3");
        ASSERT_TRUE(spawned && exited) << read_file(run.boot_log());
        EXPECT_LT(*exited - *spawned, 2000) << read_file(run.boot_log());

        const std::string log = read_file(backend_log_of(run));
        EXPECT_TRUE(std::regex_search(
            log,
            std::regex(
                R"((^|\n)\[ *\d+ ms\] \[RefBackend\] exiting at once \(test behaviour\)\r\n)")))
            << log;
        EXPECT_TRUE(
            in_order(run.shell->out_lines(), {"[RefBackend] exiting at once (test behaviour)"}))
            << run.transcript();

        ASSERT_TRUE(run.x().connected());
        const auto splash = run.wait_for_splash();
        ASSERT_TRUE(splash) << run.transcript();
        switch (c.way) {
            case WayOut::window_manager:
                ASSERT_TRUE(run.x().request_close(splash->id));
                break;
            case WayOut::escape:
                ASSERT_TRUE(press_keys(splash->id, "Escape"));
                break;
            case WayOut::button:
                ASSERT_TRUE(run.screen().press("push button", "Fermer"))
                    << describe(run.screen().nodes());
                break;
        }
        const auto status = run.shell->wait_exit(30s);
        ASSERT_TRUE(status) << run.transcript();
        EXPECT_EQ(*status, 1) << run.transcript();
        EXPECT_TRUE(run.leftovers().empty()) << read_file(run.inst.root() / "leftovers");
    }
}

// A window-manager close of the splash while the shell waits for the backend: the backend is
// asked to shut down, nothing is left, and a cancelled start ends with status 0.
TEST_F(BackendE2e, ClosingTheSplashDuringTheWaitStopsTheBackendAndEndsWithZero) {
    ShellRun run;
    run.install_backend();
    run.backend_setting("ZALTOR_REF_BEHAVIOUR", "never_ready");
    run.backend_setting("ZALTOR_REF_GRANDCHILD", "1");
    run.start();
    // The backend's own line, echoed by the shell: it listens.
    ASSERT_TRUE(run.shell->wait_for_out("[RefBackend] listening on")) << run.transcript();
    ASSERT_TRUE(run.wait_for_trace("fastapi_thread: wait_for_server_start")) << run.transcript();

    ASSERT_TRUE(run.x().connected());
    const auto splash = run.wait_for_splash();
    ASSERT_TRUE(splash) << run.transcript();
    ASSERT_TRUE(run.x().request_close(splash->id));
    expect_backend_stopped(run);
    EXPECT_TRUE(run.leftovers().empty()) << read_file(run.inst.root() / "leftovers");
}

// SIGTERM once the main window has taken over: the same stop as closing it, status 0. The
// backend prints its whole environment meanwhile: the token is masked in backend.log and in
// what the shell echoes.
TEST_F(BackendE2e, TerminationAfterTheHandOverStopsTheBackendAndTheTokenNeverShows) {
    ShellRun run;
    run.install_backend(kBackendTree);
    run.backend_setting("ZALTOR_REF_PRINT_ENV", "1");
    ASSERT_NO_FATAL_FAILURE(start_to_main_window(run));

    const int shell = outer_shell_pid(run);
    ASSERT_GT(shell, 0) << "the shell's process was not found";
    ASSERT_EQ(::kill(shell, SIGTERM), 0);
    expect_backend_stopped(run);

    const std::string token = run.first_token();
    ASSERT_FALSE(token.empty());
    const std::string log = read_file(backend_log_of(run));
    EXPECT_NE(log.find("] ZALTOR_SECURITY_TOKEN=***\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(token), std::string::npos);
    EXPECT_EQ(run.shell->out().find(token), std::string::npos);
    EXPECT_EQ(run.shell->err().find(token), std::string::npos);
    EXPECT_TRUE(in_order(run.shell->out_lines(), {"ZALTOR_SECURITY_TOKEN=***"}));
    EXPECT_TRUE(in_order(run.shell->err_lines(), {"ZALTOR_SECURITY_TOKEN=***"}));
}

// The backend dies after the hand-over (the test kills it by the pid its record gives): the
// shell says so in a dialog over the main window, in the menu's language. Restart brings the
// front end back on a new backend with the run's one token; Quit ends with status 0 and leaves
// nothing.
TEST_F(BackendE2e, ABackendThatDiesAfterTheHandOverCanBeRestartedOrLeft) {
    const struct {
        const char* name;
        const char* button;
    } cases[] = {{"restart", "Redémarrer"}, {"quit", "Quitter"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShellRun run;
        run.install_backend(kBackendTree);
        run.screen();
        run.page();
        ASSERT_NO_FATAL_FAILURE(start_to_main_window(run));
        const std::string first_token = run.first_token();
        EXPECT_EQ(run.page_value("get_security_token"), first_token);

        const int backend = outer_pid_of(run.inst.install_dir() / kBackendFileName,
                                         run.first_event("start")->value("pid", 0));
        ASSERT_GT(backend, 0) << "the backend's process was not found";
        ASSERT_EQ(::kill(backend, SIGKILL), 0);
        ASSERT_TRUE(run.wait_for_trace("backend_watch: backend_exited signal=9"))
            << run.transcript();
        EXPECT_TRUE(
            run.shell->wait_for_err("[App] Le backend s'est arrêté de lui-même (signal 9)\n", 10s))
            << run.transcript();
        const auto dialog = run.screen().wait_for(
            [](const zaltor::e2e::AccessibleNode& node) {
                return node.role == "push button" && node.name == "Redémarrer";
            },
            60s);
        ASSERT_TRUE(dialog) << describe(run.screen().nodes()) << run.transcript();
        EXPECT_TRUE(shows(*dialog, "Le serveur s'est arrêté (signal 9).")) << describe(*dialog);
        EXPECT_TRUE(shows(*dialog, "Quitter")) << describe(*dialog);
        ASSERT_TRUE(run.screen().press("push button", c.button)) << describe(*dialog);

        if (std::string(c.name) == "restart") {
            const auto handed_over = [&] {
                const Strings steps = run.trace_steps();
                return std::count(steps.begin(), steps.end(),
                                  "fastapi_thread: main_window_shown") == 2;
            };
            ASSERT_TRUE(run.shell->wait_until(handed_over, 60s)) << run.transcript();
            std::string second_token;
            int starts = 0;
            for (const auto& e : run.record()) {
                if (e.value("event", "") != "start") continue;
                ++starts;
                second_token = e.at("env").value("ZALTOR_SECURITY_TOKEN", "");
            }
            EXPECT_EQ(starts, 2);
            EXPECT_EQ(second_token, first_token);
            EXPECT_EQ(run.page_value("get_security_token"), first_token);
            // The restarted backend takes the shell's calls with that token (401 otherwise).
            const nlohmann::json access = run.page_value("get_api_access_config");
            EXPECT_TRUE(access.is_object()) << access.dump() << run.transcript();
            ASSERT_TRUE(run.close_main_window());
            expect_backend_stopped(run);
        } else {
            // The normal stop, with no backend left to ask.
            const auto status = run.shell->wait_exit(30s);
            ASSERT_TRUE(status) << run.transcript();
            EXPECT_EQ(*status, 0) << run.transcript();
            EXPECT_TRUE(in_order(run.shell->out_lines(), kWindowCloseLines)) << run.transcript();
            expect_no_backend_tree_left(run);
        }
    }
}

// The items of the context menu on screen ("-" for a separator), as a screen reader reads
// them: the unnamed menu of a window of its own (the menu bar's menus have names, a page's
// list boxes lie deep inside the page).
Strings context_menu_items(const std::vector<AccessibleNode>& nodes) {
    Strings items;
    std::optional<int> popup;
    for (const auto& node : nodes) {
        if (popup && node.depth <= *popup) popup.reset();
        if (node.role == "menu" && node.name.empty() && node.depth <= 3) {
            popup = node.depth;
            continue;
        }
        if (!popup || node.depth != *popup + 1) continue;
        if (node.role == "separator") items.push_back("-");
        if (node.role == "menu item") items.push_back(node.name);
    }
    return items;
}

TEST_F(BackendE2e, TheContextMenuOfTheFrontEndOffersOnlyEditingItems) {
    if (!fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
    ShellRun run;
    run.install_backend();
    const AccessibilityBus& screen = run.screen();
    ASSERT_NO_FATAL_FAILURE(start_to_main_window(run));
    ASSERT_TRUE(screen.wait_for_text("Commandes natives", 30s)) << describe(screen.nodes());
    EXPECT_EQ(context_menu_items(screen.nodes()), Strings{});

    // On the page's title, with the pointer: none of the engine's Back, Forward, Stop, Reload,
    // no menu at all. (First: a menu once shown stays in the tree, hidden.) The title lies at
    // the left of the page's header, below the menu bar.
    const X11Window& main = run.main_window;
    const std::string point = std::to_string(main.x + 25) + " " + std::to_string(main.y + 50);
    ASSERT_EQ(std::system(("xdotool mousemove " + point + " click 3").c_str()), 0);
    std::this_thread::sleep_for(1500ms);
    const auto after = screen.nodes();
    EXPECT_EQ(context_menu_items(after), Strings{}) << describe(after);
    for (const char* engine_item : {"Back", "Forward", "Stop", "Reload", "Inspect Element"}) {
        EXPECT_FALSE(shows(after, engine_item)) << engine_item;
    }

    // In a text field of the front end, asked for from the keyboard: the editing items only.
    ASSERT_TRUE(screen.focus("entry")) << describe(screen.nodes());
    ASSERT_TRUE(press_keys(run.main_window.id, "shift+F10"));
    const Strings editing = {"Cut", "Copy", "Paste", "Delete", "-", "Select All"};
    const auto shown = screen.wait_for(
        [&](const AccessibleNode& node) { return node.role == "menu item" && node.name == "Cut"; },
        10s);
    ASSERT_TRUE(shown) << describe(screen.nodes());
    EXPECT_EQ(context_menu_items(*shown), editing) << describe(*shown);

    // The menu holds the pointer and keyboard until it goes.
    ASSERT_TRUE(press_keys(run.main_window.id, "Escape"));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(run.close_main_window());
    EXPECT_TRUE(run.shell->wait_exit(30s)) << run.transcript();
}

// Reads a FIFO from a thread of its own once started, as a reader that comes back would.
class FifoReader {
  public:
    explicit FifoReader(const fs::path& fifo)
        : fd_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
        if (fd_ < 0) return;
        thread_ = std::thread([this] {
            char buffer[65536];
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                const ssize_t n = ::read(fd_, buffer, sizeof buffer);
                if (n <= 0) continue;
                std::lock_guard lock(mutex_);
                text_.append(buffer, static_cast<std::size_t>(n));
            }
        });
    }
    ~FifoReader() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    bool opened() const { return fd_ >= 0; }
    Strings lines() {
        std::lock_guard lock(mutex_);
        return lines_of(text_);
    }

  private:
    int fd_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string text_;
    std::thread thread_;
};

// Standard output is a pipe that nobody reads. Commands that print more than the pipe and the
// shell's own queue hold still answer, the menu and the window's close still work, and boot.log
// keeps every step; when a reader comes back it gets the lines kept, then how many were lost.
TEST_F(BackendE2e, AStandardOutputNobodyReadsNeverStopsTheShell) {
    const struct {
        const char* name;
        bool reader_comes_back;
    } cases[] = {{"Quitter while nobody reads", false}, {"a reader, then the close", true}};
    for (const auto& c : cases) {
        if (!c.reader_comes_back && !fs::exists("/usr/bin/xdotool")) continue;
        SCOPED_TRACE(c.name);
        ShellRun run;
        run.install_backend(kBackendTree);
        run.backend_setting("ZT_UNREAD_STDOUT", "1");
        run.page();
        ASSERT_NO_FATAL_FAILURE(start_to_main_window(run));

        // Each call prints its path: 300 KB a line, far more than a pipe's 64 KiB and the
        // shell's 1 MiB queue all told.
        const std::string path = "/" + std::string(300'000, 'x');
        for (int call = 0; call < 6; ++call) {
            const auto id = run.page().post("read_text_file", {{"path", path}});
            const nlohmann::json outcome = run.page().outcome(*run.shell, id, 30s);
            ASSERT_TRUE(outcome.is_object()) << "call " << call << " never answered\n"
                                             << run.transcript();
            EXPECT_FALSE(outcome.value("ok", true));
            EXPECT_EQ(outcome.value("error", "").rfind("Failed to read file: ", 0), 0u)
                << outcome.dump().substr(0, 200);
        }

        std::unique_ptr<FifoReader> reader;
        if (c.reader_comes_back) {
            reader = std::make_unique<FifoReader>(run.inst.root() / "stdout.fifo");
            ASSERT_TRUE(reader->opened());
            const bool reported = run.shell->wait_until(
                [&] {
                    for (const auto& line : reader->lines()) {
                        if (std::regex_match(
                                line,
                                std::regex(R"(\[Diagnostic\] [0-9]+ lignes de console perdues)")))
                            return true;
                    }
                    return false;
                },
                30s);
            EXPECT_TRUE(reported) << run.transcript();
            ASSERT_TRUE(run.close_main_window());
        } else {
            // Fichier › Quitter with the keyboard, as in the test of the menu's way out.
            ASSERT_TRUE(press_keys(run.main_window.id, "--delay 300 F10 Up Return"));
        }
        const auto status = run.shell->wait_exit(30s);
        ASSERT_TRUE(status) << run.transcript();
        EXPECT_EQ(*status, 0) << run.transcript();
        const auto shutdown = run.first_event("shutdown");
        ASSERT_TRUE(shutdown) << read_file(run.record_path());
        expect_no_backend_tree_left(run);
        if (reader) {
            // The kept lines came whole, then the count, then the lines of the close.
            const Strings lines = reader->lines();
            EXPECT_TRUE(in_order(
                lines, {"[Command] read_text_file: " + path,
                        "[App] Fermeture demandée - arrêt du backend...", "[App] Backend arrêté"}))
                << lines.size() << " lines";
            for (const auto& line : lines) {
                if (line.rfind("[Command] read_text_file: ", 0) == 0) {
                    EXPECT_EQ(line.size(), 26 + path.size());
                }
            }
        }
        // boot.log has every step its echo on standard error shows, in the same order.
        Strings echoed;
        for (const auto& line : run.shell->err_lines()) {
            const auto at = line.find(" ms] ");
            if (line.rfind("[BOOT] ", 0) == 0 && at != std::string::npos)
                echoed.push_back(line.substr(at + 5));
        }
        EXPECT_EQ(run.trace_steps(), echoed);
        EXPECT_TRUE(
            in_order(run.trace_steps(), {"boot_trace_init", "fastapi_thread: main_window_shown"}));
    }
}

}  // namespace

namespace {

// A worker that the backend starts in a session of its own (outside the backend's process
// group, as a daemon leaves it) ends with the backend: at the window's close and when the
// shell itself is killed.
TEST_F(BackendE2e, ADescendantInASessionOfItsOwnEndsWithTheBackend) {
    for (const char* way : {"close", "kill"}) {
        SCOPED_TRACE(way);
        ShellRun run;
        run.install_backend(
            {{"ZALTOR_REF_GRANDCHILD", "session"}, {"ZALTOR_REF_READY_DELAY_MS", "500"}});
        ASSERT_NO_FATAL_FAILURE(start_to_main_window(run));
        const auto worker = run.first_event("grandchild");
        ASSERT_TRUE(worker && worker->value("session", false)) << read_file(run.record_path());
        if (std::string(way) == "close") {
            ASSERT_TRUE(run.close_main_window());
            expect_backend_stopped(run);
        } else {
            const int shell = outer_shell_pid(run);
            ASSERT_GT(shell, 0);
            ASSERT_EQ(::kill(shell, SIGKILL), 0);
            ASSERT_TRUE(run.shell->wait_exit(30s)) << run.transcript();
            expect_no_backend_tree_left(run);
        }
    }
}

// The shell's own page processes: WebKit's web processes among its descendants.
std::vector<int> web_processes_of(int shell) {
    std::map<int, int> parent;
    std::map<int, std::string> name;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = read_file(it->path() / "stat");
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        if (stat.substr(close + 2, 1) == "Z") continue;
        std::istringstream rest(stat.substr(close + 4));
        int ppid = 0;
        rest >> ppid;
        parent[std::stoi(pid)] = ppid;
        name[std::stoi(pid)] = stat.substr(open + 1, close - open - 1);
    }
    std::vector<int> found;
    for (const auto& [pid, ppid] : parent) {
        if (name[pid].rfind("WebKitWebProces", 0) != 0) continue;
        for (int up = ppid; up > 1; up = parent.count(up) ? parent[up] : 0) {
            if (up == shell) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

// The main window's page process killed while the user works: the user is told and the front
// end comes back; a second end within a minute asks Recharger / Quitter, and Quitter stops
// the shell as a close does.
TEST_F(BackendE2e, AKilledPageProcessIsToldReloadedAndTheSecondTimeAskedAbout) {
    ShellRun run;
    run.install_backend(kBackendTree);
    run.screen();
    run.page();
    ASSERT_NO_FATAL_FAILURE(start_to_main_window(run));
    const std::string token = run.first_token();
    const int shell = outer_shell_pid(run);
    ASSERT_GT(shell, 0);

    const auto kill_page = [&] {
        const std::vector<int> pages = web_processes_of(shell);
        ASSERT_FALSE(pages.empty()) << "no page process under the shell";
        for (int pid : pages) ASSERT_EQ(::kill(pid, SIGKILL), 0);
    };
    ASSERT_NO_FATAL_FAILURE(kill_page());
    EXPECT_TRUE(run.shell->wait_for_err("[App] Le processus de la page de main s'est arrêté", 20s))
        << run.transcript();
    const auto told = run.screen().wait_for(
        [](const AccessibleNode& node) { return node.role == "push button" && node.name == "OK"; },
        60s);
    ASSERT_TRUE(told) << describe(run.screen().nodes()) << run.transcript();
    EXPECT_TRUE(shows(*told, "La page de l'application s'est arrêtée ; elle a été rechargée."))
        << describe(*told);
    ASSERT_TRUE(run.screen().press("push button", "OK"));
    // The front end is back and answers, with the same token.
    EXPECT_EQ(run.page_value("get_security_token"), token);

    ASSERT_NO_FATAL_FAILURE(kill_page());
    const auto asked = run.screen().wait_for(
        [](const AccessibleNode& node) {
            return node.role == "push button" && node.name == "Recharger";
        },
        60s);
    ASSERT_TRUE(asked) << describe(run.screen().nodes()) << run.transcript();
    EXPECT_TRUE(shows(*asked, "La page de l'application s'est de nouveau arrêtée."))
        << describe(*asked);
    ASSERT_TRUE(run.screen().press("push button", "Quitter"));
    expect_backend_stopped(run);
}

// The restart question closed from its title bar is no dead end: the dialog stays, and its
// Quitter still stops the shell.
TEST_F(BackendE2e, TheRestartQuestionClosedFromItsTitleBarStaysOnScreen) {
    ShellRun run;
    run.install_backend(kBackendTree);
    run.screen();
    ASSERT_NO_FATAL_FAILURE(start_to_main_window(run));
    const int backend = outer_pid_of(run.inst.install_dir() / kBackendFileName,
                                     run.first_event("start")->value("pid", 0));
    ASSERT_GT(backend, 0);
    ASSERT_EQ(::kill(backend, SIGKILL), 0);
    const auto button = [](const AccessibleNode& node) {
        return node.role == "push button" && node.name == "Redémarrer";
    };
    ASSERT_TRUE(run.screen().wait_for(button, 60s)) << run.transcript();

    // The dialog is the shell's window that is neither the main window nor the splash.
    std::optional<X11Window> dialog;
    for (const auto& w : run.x().windows_of(run.inner_pid())) {
        if (w.viewable && w.id != run.main_window.id && w.width != 500) dialog = w;
    }
    ASSERT_TRUE(dialog) << run.transcript();
    ASSERT_TRUE(run.x().request_close(dialog->id));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(run.shell->err().find("[App] Question impossible"), std::string::npos)
        << run.transcript();
    ASSERT_TRUE(run.screen().wait_for(button, 10s)) << "the question went away";
    ASSERT_TRUE(run.screen().press("push button", "Quitter"));
    const auto status = run.shell->wait_exit(30s);
    ASSERT_TRUE(status) << run.transcript();
    EXPECT_EQ(*status, 0);
    expect_no_backend_tree_left(run);
}

// Work the page has not saved keeps the window: a close, Fichier > Quitter and relaunch_app
// each let the page's beforeunload answer; "Stay" keeps everything running, "Leave" lets the
// close's stop run.
TEST_F(BackendE2e, UnsavedWorkInThePageIsAskedAboutBeforeTheWindowGoes) {
    ShellRun run;
    run.install_backend(kBackendTree);
    run.page();
    ASSERT_NO_FATAL_FAILURE(start_to_main_window(run));
    if (!fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
    const std::string token = run.first_token();
    run.page_value("test_keep_unsaved_work", {{"keep", true}});
    // A page asks about unsaved work only once its user has worked in it: a click.
    const std::string click =
        "xdotool mousemove --window " + std::to_string(run.main_window.id) + " 400 400 click 1";
    ASSERT_EQ(std::system(click.c_str()), 0);

    // The engine's question is drawn inside the page's view, where a screen reader does not
    // see it: it is answered from the keyboard once it had the time to show (Escape stays on
    // the page, Return leaves it).
    const auto answer = [&](const char* key) {
        std::this_thread::sleep_for(2s);
        ASSERT_TRUE(press_keys(run.main_window.id, key));
    };
    // The user closes the window and stays on the page: nothing stops.
    ASSERT_TRUE(run.close_main_window());
    ASSERT_NO_FATAL_FAILURE(answer("Escape"));
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(run.shell->running());
    EXPECT_EQ(run.shell->out().find("[App] Fermeture demandée"), std::string::npos)
        << run.transcript();
    EXPECT_FALSE(run.first_event("shutdown"));
    EXPECT_EQ(run.page_value("get_security_token"), token);

    // A relaunch asked by the page is kept the same way; the page is answered.
    const std::string relaunch = run.page().post("relaunch_app", nlohmann::json::object());
    ASSERT_NO_FATAL_FAILURE(answer("Escape"));
    EXPECT_TRUE(run.page().outcome(*run.shell, relaunch).value("ok", false)) << run.transcript();
    EXPECT_TRUE(run.shell->running());
    EXPECT_FALSE(run.first_event("shutdown"));

    // The user closes again and leaves: the close's stop runs.
    ASSERT_TRUE(run.close_main_window());
    ASSERT_NO_FATAL_FAILURE(answer("Return"));
    expect_backend_stopped(run);
}

}  // namespace

namespace {

// The page process killed while the splash shows the start: the splash page comes back with
// the start where it is, and the hand-over goes through (no navigation failure).
TEST_F(BackendE2e, AKilledPageProcessDuringTheStartIsLoadedAgainAndTheStartGoesOn) {
    ShellRun run;
    run.install_backend({{"ZALTOR_REF_READY_DELAY_MS", "8000"}});
    run.screen();
    run.start();
    ASSERT_TRUE(run.x().connected());
    ASSERT_TRUE(run.wait_for_splash()) << run.transcript();
    ASSERT_TRUE(run.wait_for_trace("fastapi_thread: wait_for_server_start")) << run.transcript();
    ASSERT_TRUE(run.screen().wait_for_text("Démarrage du serveur... (", 20s))
        << describe(run.screen().nodes());
    const int shell = outer_shell_pid(run);
    ASSERT_GT(shell, 0);
    const std::vector<int> pages = web_processes_of(shell);
    ASSERT_FALSE(pages.empty());
    for (int pid : pages) ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_TRUE(
        run.shell->wait_for_err("[App] Le processus de la page de splashscreen s'est arrêté", 20s))
        << run.transcript();
    // The splash page loaded again shows where the start is.
    EXPECT_TRUE(run.screen().wait_for_text("Démarrage du serveur... (", 20s))
        << describe(run.screen().nodes());
    ASSERT_TRUE(run.wait_for_trace("fastapi_thread: main_window_shown")) << run.transcript();
    const std::string log = read_file(run.boot_log());
    EXPECT_EQ(log.find("navigate_eval_failed"), std::string::npos) << log;
    auto main = run.x().wait_for_window(run.inner_pid(), is_main, 30s);
    ASSERT_TRUE(main);
    run.main_window = *main;
    ASSERT_TRUE(run.close_main_window());
    const auto status = run.shell->wait_exit(30s);
    ASSERT_TRUE(status) << run.transcript();
    EXPECT_EQ(*status, 0);
}

}  // namespace
