// How long the shell's UI thread stops answering while the page waits on a command, side by
// side with the shell at rest. A probe thread asks the main window for a trivial operation (a
// title change, carried out on the UI thread) every 10 ms and times each; the longest time is
// the UI thread's longest stall, which is how late a menu or a close would be handled. Cases,
// each in a fresh shell process, with the shell's real bridge and command handler:
//   - at rest: the page waits a few seconds on a timer of its own;
//   - backend wait: get_api_access_config against a backend (a loopback server of the bench's
//     own) that answers after 8 s;
//   - file read: read_text_file of a 100 MiB UTF-8 file.
// Prints, per case, how long the page's call took, the longest and the median probe, and the
// number of probes. Needs a display (run it under xvfb-run). Goal: the longest stall at most
// 50 ms in every case.
//   ui_stall_bench [rest ms, default 3000] [file MiB, default 100] [backend wait ms, default 8000]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/backend_process.h"
#include "backend/security_token.h"
#include "bench_shell.h"
#include "commands/command_handler.h"
#include "platform/bridge/script_text.h"
#include "platform/platform.h"
#include "platform/shell.h"
#include "startup/context.h"

namespace {

using namespace zaltor;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The probe: times a title change of the main window every 10 ms until stopped.
class Probe {
  public:
    void start(shell::WindowHandle window) {
        std::thread([this, window] {
            while (!stop_.load()) {
                const auto start = Clock::now();
                {
                    std::lock_guard lock(mutex_);
                    in_flight_since_ = start;
                }
                (void)window->set_title("ui_stall_bench");
                const double ms =
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                {
                    std::lock_guard lock(mutex_);
                    in_flight_since_.reset();
                    if (!stop_.load()) times_.push_back(ms);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }).detach();  // the process ends without waiting for it
    }
    // Stops probing and gives the times so far (a probe still waiting is counted by what it
    // waited until now).
    std::vector<double> stop() {
        stop_.store(true);
        std::lock_guard lock(mutex_);
        std::vector<double> times = times_;
        if (in_flight_since_) {
            times.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - *in_flight_since_)
                    .count());
        }
        return times;
    }

  private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<double> times_;
    std::optional<Clock::time_point> in_flight_since_;
};

// A backend that answers every request with an empty JSON object after `wait_ms`, on `port`:
// the program run as the shell's backend child (`--slow-backend <port> <wait ms>`), so that the
// shell's check of who holds the port finds its own backend there.
int run_slow_backend(int port, int wait_ms) {
    httplib::Server server;
    server.Get(".*", [wait_ms](const httplib::Request&, httplib::Response& response) {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        response.set_content("{}", "application/json");
    });
    return server.listen("127.0.0.1", port) ? 0 : 1;
}

// A loopback port free at the moment.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

// Starts the slow backend as a child in a group of its own, as the shell starts its backend,
// and waits until it listens; nothing when it does not.
std::unique_ptr<platform::ChildProcess> start_slow_backend(const platform::Platform& platform,
                                                           int port, int wait_ms) {
    auto child = platform.spawn(platform::SpawnOptions{
        .program = std::filesystem::read_symlink("/proc/self/exe"),
        .args = {"--slow-backend", std::to_string(port), std::to_string(wait_ms)},
        .env_additions = {},
        .working_dir = {},
    });
    if (!child) return nullptr;
    // Every request waits: the port's listener is looked up instead.
    for (int i = 0; i < 500 && !platform.port_listener(port, 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::move(child).value();
}

std::string page_call(const std::string& kind, const std::string& arg) {
    if (kind == "rest") return "() => new Promise((done) => setTimeout(done, " + arg + "))";
    if (kind == "backend") return "() => window.zaltor.invoke('get_api_access_config', {})";
    const std::string args = json{{"path", arg}}.dump();
    return "() => window.zaltor.invoke('read_text_file', JSON.parse(" +
           script_string_literal(args) + ")).then((text) => text.length)";
}

int run_shell_side(const std::string& kind, const std::string& arg, int backend_wait_ms) {
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::minutes(5));
        std::fprintf(stderr, "ui_stall_bench: no result after 5 minutes\n");
        std::_Exit(2);
    }).detach();

    static BackendServices services = bench::shell_context();
    static auto backend = std::make_shared<BackendProcess>();
    if (kind == "backend") {
        services.address.port = free_port();
        backend->child =
            start_slow_backend(services.platform, services.address.port, backend_wait_ms);
    }

    auto parts = bench::shell_parts_for_page(
        "const call = " + page_call(kind, arg) +
        ";\n"
        "window.zaltor.invoke('bench_start', {}).then(async () => {\n"
        "  const start = performance.now();\n"
        "  let outcome = 'ok';\n"
        "  try { await call(); } catch (error) { outcome = String(error); }\n"
        "  const ms = performance.now() - start;\n"
        "  window.zaltor.invoke('bench_report', {call_ms: ms, outcome: outcome});\n"
        "});\n");
    parts.setup = [](shell::App& app) {
        (void)app.state().manage(std::make_shared<SecurityToken>(SecurityToken{"bench-token"}));
        (void)app.state().manage(backend);
        return Status::success();
    };
    static Probe probe;
    parts.commands = [](shell::App& app, const std::string& command,
                        const json& args) -> shell::CommandReply {
        if (command == "bench_start") {
            probe.start(app.get_window("main"));
            return shell::CommandReply::success();
        }
        if (command == "bench_report") {
            std::vector<double> times = probe.stop();
            std::sort(times.begin(), times.end());
            json figures{{"call_ms", args.value("call_ms", 0.0)},
                         {"outcome", args.value("outcome", "").substr(0, 120)},
                         {"probes", times.size()},
                         {"longest_ms", times.empty() ? 0.0 : times.back()},
                         {"median_ms", times.empty() ? 0.0 : times[times.size() / 2]}};
            std::printf("RESULT %s\n", figures.dump().c_str());
            std::fflush(stdout);
            // The backend child this run started.
            if (backend->child) (void)backend->child->terminate();
            app.exit(0);
        }
        return handle_command(services, app, command, args);
    };
    const BackendServices& context = bench::shell_context();
    parts.process = platform::process_services(context.platform);
    auto status = context.platform.run_shell(std::move(parts));
    std::fprintf(stderr, "shell failed: %s\n", status.error().c_str());
    return 1;
}

// Runs `command` and returns the JSON after "RESULT " on its output, or null.
json result_of(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return nullptr;
    char line[1 << 16];
    while (std::fgets(line, sizeof line, pipe.get())) {
        std::string text = line;
        if (text.rfind("RESULT ", 0) == 0) return json::parse(text.substr(7), nullptr, false);
    }
    return nullptr;
}

void write_text(const std::filesystem::path& path, std::size_t bytes) {
    const std::string line = "Échantillon 42; δ18O = −3.1 ‰ \"ok\" \\ <tag>\n";
    std::string block;
    while (block.size() + line.size() <= (1 << 20)) block += line;
    block.append((1 << 20) - block.size(), 'x');
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < bytes; written += block.size()) {
        out.write(block.data(),
                  static_cast<std::streamsize>(std::min(block.size(), bytes - written)));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 3 && std::string(argv[1]) == "--slow-backend")
        return run_slow_backend(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc > 4 && std::string(argv[1]) == "--shell")
        return run_shell_side(argv[2], argv[3], std::atoi(argv[4]));
    const std::string rest_ms = argc > 1 ? argv[1] : "3000";
    const std::size_t file_mib = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 100;
    const int backend_wait_ms = argc > 3 ? std::atoi(argv[3]) : 8000;

    char folder_template[] = "/tmp/zaltor-ui-stall-XXXXXX";
    if (!::mkdtemp(folder_template)) return 1;
    const std::filesystem::path folder = folder_template;
    const auto file = folder / "text.txt";
    write_text(file, file_mib << 20);

    struct Case {
        std::string name, kind, arg;
    };
    const Case cases[] = {
        {"at rest (" + rest_ms + " ms)", "rest", rest_ms},
        {"backend answers after " + std::to_string(backend_wait_ms) + " ms", "backend", "-"},
        {"read_text_file " + std::to_string(file_mib) + " MiB", "read", file.string()},
    };
    std::printf("%-34s %10s %12s %11s %7s\n", "case", "call ms", "longest ms", "median ms",
                "probes");
    bool all = true;
    for (const auto& c : cases) {
        const auto result = result_of(std::string("'") + argv[0] + "' --shell " + c.kind + " '" +
                                      c.arg + "' " + std::to_string(backend_wait_ms));
        if (!result.is_object()) {
            std::printf("%-34s (no result)\n", c.name.c_str());
            all = false;
            continue;
        }
        const std::string outcome = result.value("outcome", "");
        std::printf("%-34s %10.0f %12.1f %11.1f %7d%s\n", c.name.c_str(),
                    result.value("call_ms", 0.0), result.value("longest_ms", 0.0),
                    result.value("median_ms", 0.0), result.value("probes", 0),
                    outcome == "ok" ? "" : ("  (" + outcome + ")").c_str());
    }
    std::filesystem::remove_all(folder);
    std::printf("goal: the longest stall at most 50 ms in every case\n");
    return all ? 0 : 1;
}
