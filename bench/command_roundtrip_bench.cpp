// Command round trip from the page: `count` awaited window.zaltor.invoke("is_dev_mode") calls
// through the shell's real bridge and command handler, side by side with the floor, a bare
// WebKitGTK script-message echo in the same kind of window (bench_floor_echo). Prints the
// median, 95th percentile and mean latency and the calls per second of each, and the ratio.
// Needs a display (run it under xvfb-run).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "bench_roundtrip_page.h"
#include "bench_shell.h"
#include "commands/command_handler.h"
#include "platform/platform.h"
#include "platform/shell.h"
#include "startup/context.h"

namespace {

using namespace zaltor;

int run_shell_side(int count) {
    // Never hang a benchmark run.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::minutes(5));
        std::fprintf(stderr, "command_roundtrip_bench: no result after 5 minutes\n");
        std::_Exit(2);
    }).detach();

    auto parts =
        bench::shell_parts_for_page(std::string(bench::roundtrip_script) +
                                    "zaltorRoundTrip(() => window.zaltor.invoke('is_dev_mode', {}),"
                                    " (r) => window.zaltor.invoke('bench_report', {result: r}), " +
                                    std::to_string(count) + ");");
    auto clock = std::make_shared<bench::RoundTripClock>();
    // Resolved before the shell starts, as the program does.
    const BackendServices& context = bench::shell_context();
    parts.commands = [clock, count, &context](shell::App& app, const std::string& command,
                                              const nlohmann::json& args) -> shell::CommandReply {
        clock->tick();
        if (command == "bench_report") {
            auto figures =
                clock->figures(args.value("result", ""), static_cast<std::size_t>(count));
            std::printf("RESULT %s\n", figures.dump().c_str());
            std::fflush(stdout);
            app.exit(0);
        }
        return handle_command(context, app, command, args);
    };
    parts.process = platform::process_services(context.platform);
    auto status = context.platform.run_shell(std::move(parts));
    std::fprintf(stderr, "shell failed: %s\n", status.error().c_str());
    return 1;
}

// Runs `command` and returns the JSON after "RESULT " on its output, or null.
nlohmann::json result_of(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return nullptr;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get())) {
        std::string text = line;
        if (text.rfind("RESULT ", 0) == 0)
            return nlohmann::json::parse(text.substr(7), nullptr, false);
    }
    return nullptr;
}

void print_row(const char* name, const nlohmann::json& r) {
    if (!r.is_object()) {
        std::printf("%-28s (no result)\n", name);
        return;
    }
    std::printf("%-28s %8d %12.1f %12.1f %12.1f %12.0f\n", name, r.value("calls", 0),
                r.value("median_us", 0.0), r.value("p95_us", 0.0), r.value("mean_us", 0.0),
                r.value("calls_per_s", 0.0));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--shell") return run_shell_side(std::atoi(argv[2]));
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const std::string n = std::to_string(count);
    const auto shell = result_of(std::string("'") + argv[0] + "' --shell " + n);
    const auto floor = result_of(std::string("'") + ZALTOR_BENCH_FLOOR_ECHO_EXE + "' " + n);
    std::printf("%-28s %8s %12s %12s %12s %12s\n", "round trip", "calls", "median µs", "p95 µs",
                "mean µs", "calls/s");
    print_row("shell is_dev_mode", shell);
    print_row("floor: WebKitGTK echo", floor);
    if (shell.is_object() && floor.is_object() && floor.value("median_us", 0.0) > 0) {
        std::printf("ratio shell/floor: median %.2fx, mean %.2fx (goal: median within 1.10x)\n",
                    shell.value("median_us", 0.0) / floor.value("median_us", 1.0),
                    shell.value("mean_us", 0.0) / floor.value("mean_us", 1.0));
    }
    return shell.is_object() && floor.is_object() ? 0 : 1;
}
