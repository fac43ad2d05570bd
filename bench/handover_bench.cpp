// Hand-over time: from the backend's first ready answer to the main window showing the front
// end. The pauses of the hand-over (200 ms before navigating, 800 ms before closing the
// splash window) make 1.0 s its floor.
//
// Each run lays out an installation (the shell, the reference backend as its single-file
// backend with a matching backend.manifest.json) in a temporary folder and starts the shell
// in a process and network namespace of its own (so port 8001 and the clean-up sweep stay
// inside). From boot.log it takes the shell's own times of "wait_for_server: ready" (written
// right after the ready answer) and "fastapi_thread: main_window_shown" (navigation done,
// splash closed, main window focused); it also notes, on its own clock, when the front end's
// root page reached the backend. Prints every run and the medians. Needs an X display (run it
// under xvfb-run) and unshare(1).
//
// Usage: handover_bench [runs, default 7]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backend/sha256_file.h"
#include "platform/platform.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The elapsed milliseconds of the boot.log line holding `step`, or -1.
long trace_ms(const std::string& log, const std::string& step) {
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find("] " + step) != std::string::npos) return std::atol(line.c_str() + 1);
    }
    return -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct RunResult {
    double ready_to_shown_ms = -1;      // shell's clock
    double ready_to_root_page_ms = -1;  // this program's clock
};

RunResult one_run(const fs::path& root) {
    const fs::path inst = root / "install";
    fs::create_directories(inst);
    fs::copy_file(ZALTOR_BENCH_SHELL_EXE, inst / "zaltor_essential");
    const fs::path backend =
        inst / ("zaltor_backend-" + zaltor::platform::os_platform().target_triple);
    fs::copy_file(ZALTOR_BENCH_BACKEND_EXE, backend);
    std::ofstream(inst / "backend.manifest.json")
        << "{\"sha256\": \""
        << zaltor::sha256_file(zaltor::platform::os_platform(), backend).value() << "\"}";

    const fs::path local = root / "localappdata";
    const fs::path record = root / "backend.record";
    const fs::path log = local / "Zaltor" / "logs" / "boot.log";
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    for (const char* name :
         {"LOCALAPPDATA", "APPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "HOME"}) {
        const fs::path dir = root / name;
        fs::create_directories(dir);
        env_text.push_back(std::string(name) + "=" +
                           (name == std::string("LOCALAPPDATA") ? local : dir).string());
    }
    env_text.push_back("ZALTOR_REF_RECORD=" + record.string());
    env_text.push_back("ZALTOR_REF_READY_DELAY_MS=1500");
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> args{"/usr/bin/unshare",
                                  "--user",
                                  "--map-root-user",
                                  "--pid",
                                  "--net",
                                  "--fork",
                                  "--mount-proc",
                                  "--kill-child",
                                  "/bin/sh",
                                  "-c",
                                  "PATH=\"$PATH:/usr/sbin:/sbin\"; ip link set lo up; exec \"$0\"",
                                  (inst / "zaltor_essential").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, inst.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data()) != 0) {
        std::perror("posix_spawn");
        std::exit(1);
    }

    RunResult r;
    Clock::time_point ready_seen{}, root_page_seen{};
    const auto deadline = Clock::now() + 90s;
    while (Clock::now() < deadline) {
        const auto now = Clock::now();
        if (ready_seen == Clock::time_point{} &&
            read_file(log).find("] wait_for_server: ready") != std::string::npos) {
            ready_seen = now;
        }
        if (ready_seen != Clock::time_point{} && root_page_seen == Clock::time_point{} &&
            read_file(record).find("\"path\":\"/\"") != std::string::npos) {
            root_page_seen = now;
        }
        const std::string text = read_file(log);
        if (text.find("] fastapi_thread: main_window_shown") != std::string::npos) {
            const long ready = trace_ms(text, "wait_for_server: ready");
            const long shown = trace_ms(text, "fastapi_thread: main_window_shown");
            r.ready_to_shown_ms = static_cast<double>(shown - ready);
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    if (root_page_seen != Clock::time_point{}) {
        r.ready_to_root_page_ms =
            std::chrono::duration<double, std::milli>(root_page_seen - ready_seen).count();
    }
    ::kill(-pid, SIGKILL);  // the namespace ends with its first process
    int status = 0;
    waitpid(pid, &status, 0);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "handover_bench needs an X display (run it under xvfb-run)\n");
        return 2;
    }
    std::vector<double> shown, root_page;
    std::printf("hand-over bench: %d runs (floor 1000 ms)\n", runs);
    for (int i = 0; i < runs; ++i) {
        char pattern[] = "/tmp/zaltor-handover-bench-XXXXXX";
        const fs::path root = mkdtemp(pattern);
        const RunResult r = one_run(root);
        fs::remove_all(root);
        std::printf(
            "  run %d: ready -> main window shown %6.0f ms;  ready -> root page requested %6.0f "
            "ms\n",
            i + 1, r.ready_to_shown_ms, r.ready_to_root_page_ms);
        if (r.ready_to_shown_ms >= 0) shown.push_back(r.ready_to_shown_ms);
        if (r.ready_to_root_page_ms >= 0) root_page.push_back(r.ready_to_root_page_ms);
    }
    std::printf(
        "median: ready -> main window shown %.0f ms (%.3f x the 1.0 s floor); "
        "ready -> root page requested %.0f ms\n",
        median(shown), median(shown) / 1000.0, median(root_page));
    return 0;
}
