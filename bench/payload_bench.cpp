// Large payloads from the page: read_text_file of 1, 10 and 100 MiB UTF-8 files and of one
// 100 MiB file of zero bytes (every byte escaped in JSON text), through the shell's real
// bridge and command handler, side by side with the floor, a bare WebKitGTK script-message
// echo of the same file (bench_floor_payload). Prints, per payload, the median time of a call
// on each side, their ratio, and the peak resident memory of each side's UI process against
// the payload. Each payload runs in fresh processes. Needs a display (run it under xvfb-run).
// A largest size above 100 MiB adds a row of that size (1024: a 1 GiB file), and the file of
// zero bytes takes that size too.
//   payload_bench [reps, default 3] [largest MiB, default 100]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_shell.h"
#include "commands/command_handler.h"
#include "payload_page.h"
#include "platform/platform.h"
#include "platform/script_text.h"
#include "platform/shell.h"
#include "startup/context.h"

namespace {

using namespace zaltor;
using nlohmann::json;

int run_shell_side(const std::string& path, int reps) {
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::minutes(10));
        std::fprintf(stderr, "payload_bench: no result after 10 minutes\n");
        std::_Exit(2);
    }).detach();

    const std::string args = json{{"path", path}}.dump();
    auto parts = bench::shell_parts_for_page(
        std::string(bench::payload_script) +
        "zaltorPayload(() => window.zaltor.invoke('read_text_file', JSON.parse(" +
        script_string_literal(args) +
        ")), (r) => window.zaltor.invoke('bench_report', {result: r}), " + std::to_string(reps) +
        ");");
    // Resolved before the shell starts, as the program does.
    const BackendServices& context = bench::shell_context();
    parts.commands = [&context](shell::App& app, const std::string& command,
                                const json& args) -> shell::CommandReply {
        if (command == "bench_report") {
            auto figures = json::parse(args.value("result", ""), nullptr, false);
            figures["peak_bytes"] = bench::peak_resident_bytes();
            std::printf("RESULT %s\n", figures.dump().c_str());
            std::fflush(stdout);
            app.exit(0);
        }
        return handle_command(context, app, command, args);
    };
    auto status = shell::run_shell(std::move(parts));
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

double median_ms(const json& result) {
    if (!result.is_object() || !result.contains("times")) return 0;
    std::vector<double> times = result["times"];
    if (times.empty()) return 0;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// `bytes` of UTF-8 text with one-, two- and three-byte characters and line ends, or of zero
// bytes.
void write_payload(const std::filesystem::path& path, std::size_t bytes, bool zeros) {
    std::string block;
    if (zeros) {
        block.assign(1 << 20, '\0');
    } else {
        const std::string line = "Échantillon 42; δ18O = −3.1 ‰ \"ok\" \\ <tag>\n";
        while (block.size() + line.size() <= (1 << 20)) block += line;
        block.append((1 << 20) - block.size(), 'x');
    }
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < bytes; written += block.size()) {
        out.write(block.data(),
                  static_cast<std::streamsize>(std::min(block.size(), bytes - written)));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 3 && std::string(argv[1]) == "--shell")
        return run_shell_side(argv[2], std::atoi(argv[3]));
    const int reps = argc > 1 ? std::atoi(argv[1]) : 3;
    const std::size_t largest = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 100;

    char folder_template[] = "/tmp/zaltor-payload-XXXXXX";
    if (!::mkdtemp(folder_template)) return 1;
    const std::filesystem::path folder = folder_template;

    struct Payload {
        std::string name;
        std::size_t mib;
        bool zeros;
    };
    std::vector<Payload> payloads;
    std::vector<std::size_t> sizes;
    for (std::size_t mib : {1, 10, 100}) {
        if (mib <= largest) sizes.push_back(mib);
    }
    if (largest > 100) sizes.push_back(largest);  // a row of its own: 1024 is a 1 GiB file
    for (std::size_t mib : sizes)
        payloads.push_back({std::to_string(mib) + " MiB UTF-8", mib, false});
    payloads.push_back({std::to_string(largest) + " MiB zero bytes", largest, true});

    std::printf("%-20s %12s %12s %8s %14s %14s %10s\n", "payload", "shell ms", "floor ms", "ratio",
                "shell peak MiB", "floor peak MiB", "shell/size");
    bool all = true;
    for (const auto& p : payloads) {
        const auto file = folder / ("payload-" + std::to_string(p.mib) + (p.zeros ? "-zero" : ""));
        write_payload(file, p.mib << 20, p.zeros);
        const std::string n = std::to_string(reps);
        const auto shell =
            result_of(std::string("'") + argv[0] + "' --shell '" + file.string() + "' " + n);
        const auto floor = result_of(std::string("'") + ZALTOR_BENCH_FLOOR_PAYLOAD_EXE + "' '" +
                                     file.string() + "' " + n);
        std::filesystem::remove(file);
        if (!shell.is_object() || !floor.is_object()) {
            std::printf("%-20s (no result: shell %s, floor %s)\n", p.name.c_str(),
                        shell.is_object() ? "ok" : "none", floor.is_object() ? "ok" : "none");
            all = false;
            continue;
        }
        const double shell_ms = median_ms(shell), floor_ms = median_ms(floor);
        const double mib = 1024.0 * 1024.0;
        const double shell_peak = shell.value("peak_bytes", 0.0) / mib;
        const double floor_peak = floor.value("peak_bytes", 0.0) / mib;
        std::printf(
            "%-20s %12.1f %12.1f %7.2fx %14.0f %14.0f %9.2fx%s\n", p.name.c_str(), shell_ms,
            floor_ms, floor_ms > 0 ? shell_ms / floor_ms : 0.0, shell_peak, floor_peak,
            shell_peak / static_cast<double>(p.mib),
            shell.value("length", -1) == floor.value("length", -2) ? "" : "  (lengths differ)");
    }
    std::filesystem::remove_all(folder);
    std::printf("goals: time within 1.5x of the floor; shell peak at most 4x the payload\n");
    return all ? 0 : 1;
}
