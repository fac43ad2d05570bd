// Large payloads from the page, through the shell's real bridge and command handler, side by
// side with the floor, a bare WebKitGTK script-message echo of the same payload
// (bench_floor_payload):
//   - read_text_file of 1, 10 and 100 MiB UTF-8 files and of one 100 MiB file of zero bytes
//     (every byte escaped in JSON text);
//   - write_text_file of the same texts, made by the page;
//   - read_text_file of a 3 GiB file (sparse, zero bytes) that the page cannot hold, which the
//     shell refuses (no floor: the bare echo would read it whole).
// Prints, per payload, the median time of a call on each side, their ratio, the peak resident
// memory of each side's UI process, the shell's peak against the payload, and how far the
// shell's peak rose above its peak at rest (measured when the page has loaded, before the first
// call) against the payload. Each payload runs in fresh processes. Needs a display (run it under
// xvfb-run). A largest size above 100 MiB adds rows of that size (1024: a 1 GiB file), and the
// text of zero bytes takes that size too.
//   payload_bench [reps, default 3] [largest MiB, default 100; 0: none] [refused GiB, default 3;
//                 0: none]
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
#include "platform/bridge/script_text.h"
#include "platform/platform.h"
#include "platform/shell.h"
#include "startup/context.h"

namespace {

using namespace zaltor;
using nlohmann::json;

enum class Op { read, write };

// The page's call: a read of `path`, or a write to it of a text of `bytes` made by the page.
// A refused call gives its error text as its outcome.
std::string page_call(Op op, const std::string& path, std::size_t bytes, bool zeros) {
    if (op == Op::read) {
        const std::string args = json{{"path", path}}.dump();
        return "() => window.zaltor.invoke('read_text_file', JSON.parse(" +
               script_string_literal(args) + ")).catch((e) => { window.zaltorError = String(e); " +
               "return String(e); })";
    }
    return "(() => { const text = zaltorText(" + std::to_string(bytes) + ", " +
           (zeros ? "true" : "false") +
           "); return () => window.zaltor.invoke('write_text_file', {path: " +
           script_string_literal(path) + ", content: text}); })()";
}

int run_shell_side(Op op, const std::string& path, int reps, std::size_t bytes, bool zeros) {
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::minutes(10));
        std::fprintf(stderr, "payload_bench: no result after 10 minutes\n");
        std::_Exit(2);
    }).detach();

    // The page says when it is at rest (loaded, the text to write made), then runs the calls.
    auto parts = bench::shell_parts_for_page(
        std::string(bench::payload_script) + "window.zaltor.invoke('bench_rest', {}).then(() => " +
        "zaltorPayload(" + page_call(op, path, bytes, zeros) +
        ", (r) => window.zaltor.invoke('bench_report', {result: r, error: window.zaltorError || " +
        "''}), " + std::to_string(reps) + "));");
    // Resolved before the shell starts, as the program does.
    const BackendServices& context = bench::shell_context();
    static long long rest_bytes = 0;
    parts.commands = [&context](shell::App& app, const std::string& command,
                                const json& args) -> shell::CommandReply {
        if (command == "bench_rest") {
            rest_bytes = bench::peak_resident_bytes();
            return shell::CommandReply::success();
        }
        if (command == "bench_report") {
            auto figures = json::parse(args.value("result", ""), nullptr, false);
            figures["peak_bytes"] = bench::peak_resident_bytes();
            figures["rest_bytes"] = rest_bytes;
            figures["error"] = args.value("error", "");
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
// bytes (the text the page makes for the write rows, byte for byte).
void write_payload(const std::filesystem::path& path, std::size_t bytes, bool zeros) {
    const std::string line =
        zeros ? std::string(1024, '\0') : "Échantillon 42; δ18O = −3.1 ‰ \"ok\" \\ <tag>\n";
    std::string block;
    while (block.size() + line.size() <= (1 << 20)) block += line;
    std::ofstream out(path, std::ios::binary);
    std::size_t written = 0;
    for (; written + block.size() <= bytes; written += block.size())
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    for (; written + line.size() <= bytes; written += line.size())
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out << std::string(bytes - written, zeros ? '\0' : 'x');
}

std::string shell_command(const char* self, Op op, const std::filesystem::path& file, int reps,
                          std::size_t bytes, bool zeros) {
    return std::string("'") + self + "' --shell " + (op == Op::read ? "read" : "write") + " '" +
           file.string() + "' " + std::to_string(reps) + " " + std::to_string(bytes) + " " +
           (zeros ? "1" : "0");
}

std::string floor_command(Op op, const std::filesystem::path& file, int reps, std::size_t bytes,
                          bool zeros) {
    std::string command = std::string("'") + ZALTOR_BENCH_FLOOR_PAYLOAD_EXE + "' '" +
                          file.string() + "' " + std::to_string(reps);
    if (op == Op::write) command += " write " + std::to_string(bytes) + (zeros ? " 1" : " 0");
    return command;
}

constexpr double mib = 1024.0 * 1024.0;

}  // namespace

int main(int argc, char** argv) {
    if (argc > 6 && std::string(argv[1]) == "--shell") {
        return run_shell_side(std::string(argv[2]) == "write" ? Op::write : Op::read, argv[3],
                              std::atoi(argv[4]), std::strtoull(argv[5], nullptr, 10),
                              std::string(argv[6]) == "1");
    }
    const int reps = argc > 1 ? std::atoi(argv[1]) : 3;
    const std::size_t largest = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 100;
    const std::size_t refused_gib = argc > 3 ? static_cast<std::size_t>(std::atoi(argv[3])) : 3;

    char folder_template[] = "/tmp/zaltor-payload-XXXXXX";
    if (!::mkdtemp(folder_template)) return 1;
    const std::filesystem::path folder = folder_template;

    struct Payload {
        std::string name;
        Op op;
        std::size_t mib;
        bool zeros;
    };
    std::vector<std::size_t> sizes;
    for (std::size_t size : {1, 10, 100}) {
        if (size <= largest) sizes.push_back(size);
    }
    if (largest > 100) sizes.push_back(largest);  // a row of its own: 1024 is a 1 GiB file
    std::vector<Payload> payloads;
    for (Op op : {Op::read, Op::write}) {
        const char* verb = op == Op::read ? "" : " written";
        for (std::size_t size : sizes)
            payloads.push_back({std::to_string(size) + " MiB UTF-8" + verb, op, size, false});
        if (largest > 0)
            payloads.push_back(
                {std::to_string(largest) + " MiB zero bytes" + verb, op, largest, true});
    }

    std::printf("%-26s %10s %10s %7s %11s %11s %10s %11s %10s\n", "payload", "shell ms", "floor ms",
                "ratio", "shell peak", "floor peak", "shell/size", "above rest", "above/size");
    bool all = true;
    for (const auto& p : payloads) {
        const auto file = folder / ("payload-" + std::to_string(p.mib) + (p.zeros ? "-zero" : ""));
        const std::size_t bytes = p.mib << 20;
        if (p.op == Op::read) write_payload(file, bytes, p.zeros);
        const auto shell = result_of(shell_command(argv[0], p.op, file, reps, bytes, p.zeros));
        bool same = true;
        if (p.op == Op::write) {
            // What the shell wrote is what the page made (the floor's file is compared below).
            std::error_code ec;
            same = std::filesystem::file_size(file, ec) == bytes;
            std::filesystem::remove(file);
        }
        const auto floor = result_of(floor_command(p.op, file, reps, bytes, p.zeros));
        if (p.op == Op::write) {
            std::error_code ec;
            same = same && std::filesystem::file_size(file, ec) == bytes;
        }
        std::filesystem::remove(file);
        if (!shell.is_object() || !floor.is_object()) {
            std::printf("%-26s (no result: shell %s, floor %s)\n", p.name.c_str(),
                        shell.is_object() ? "ok" : "none", floor.is_object() ? "ok" : "none");
            all = false;
            continue;
        }
        if (p.op == Op::read) same = shell.value("length", -1) == floor.value("length", -2);
        const double shell_ms = median_ms(shell), floor_ms = median_ms(floor);
        const double shell_peak = shell.value("peak_bytes", 0.0) / mib;
        const double floor_peak = floor.value("peak_bytes", 0.0) / mib;
        const double above = shell_peak - shell.value("rest_bytes", 0.0) / mib;
        const double size = static_cast<double>(p.mib);
        std::printf("%-26s %10.1f %10.1f %6.2fx %11.0f %11.0f %9.2fx %11.0f %9.2fx%s\n",
                    p.name.c_str(), shell_ms, floor_ms, floor_ms > 0 ? shell_ms / floor_ms : 0.0,
                    shell_peak, floor_peak, shell_peak / size, above, above / size,
                    same ? "" : (p.op == Op::read ? "  (lengths differ)" : "  (sizes differ)"));
    }

    if (refused_gib > 0) {
        // A file the page cannot hold: sparse, so it costs no disk.
        const auto file = folder / "refused";
        const std::uintmax_t bytes = static_cast<std::uintmax_t>(refused_gib) << 30;
        { std::ofstream(file, std::ios::binary); }
        std::error_code ec;
        std::filesystem::resize_file(file, bytes, ec);
        const auto shell =
            ec ? json() : result_of(shell_command(argv[0], Op::read, file, 1, 0, false));
        std::filesystem::remove(file);
        const std::string name = std::to_string(refused_gib << 10) + " MiB refused";
        if (!shell.is_object()) {
            std::printf("%-26s (no result)\n", name.c_str());
            all = false;
        } else {
            const double shell_peak = shell.value("peak_bytes", 0.0) / mib;
            const double above = shell_peak - shell.value("rest_bytes", 0.0) / mib;
            std::printf("%-26s %10.1f %10s %7s %11.0f %11s %10s %11.0f %10s\n", name.c_str(),
                        median_ms(shell), "-", "-", shell_peak, "-", "-", above, "-");
            std::printf("  refused with: %s\n", shell.value("error", "").c_str());
        }
    }
    std::filesystem::remove_all(folder);
    std::printf(
        "peaks in MiB; above rest: the shell's peak less its peak once the page had loaded\n"
        "goals: time within 1.5x of the floor; shell peak above rest at most 1.3x an accepted "
        "file read, 2x a payload written; a refused file at most 64 MiB above rest\n");
    return all ? 0 : 1;
}
