// Integrity check speed and memory: the shell's verification of a backend file against
// `openssl dgst -sha256` on the same file, and against the bare digest speed of this machine
// (`openssl speed -evp sha256 -bytes 65536`: hashing from memory, no file), side by side.
//
// Writes a file of the given size (default 512 MiB) into a temporary installation folder
// (beside a backend.manifest.json holding its digest), then runs, alternately and several
// times, a fresh process of this program that runs the shell's verify_backend_integrity on
// it, and `openssl dgst -sha256` on it. Each run's wall time and peak resident memory (from
// wait4) are recorded; the medians, the throughputs and the ratio are printed. The same is
// done with a file of 1/8 of the size, to show that the peak memory does not grow with it.
// Besides the process's wall time, the verifying process reports the time of the verification
// alone (what the shell spends, its process being started already).
// The file is read from the page cache in every run (it was just written). The three
// measurements alternate, so a change of the machine's load touches all of them alike.
//
// Usage: integrity_bench [size in MiB, default 512] [runs, default 5]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backend/integrity.h"
#include "backend/sha256_file.h"
#include "platform/platform.h"
#include "startup/boot_trace.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Sample {
    double seconds = 0;
    double peak_mib = 0;
};

// Runs `argv` with its standard output to `output` and its errors discarded; wall time and
// peak RSS of that process.
Sample run_measured(const std::vector<std::string>& args, const char* output = "/dev/null") {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output, O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::perror("posix_spawn");
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", args[0].c_str());
        std::exit(1);
    }
    return {seconds, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// The digest speed of `openssl speed` on 65 536-byte blocks, in MiB/s.
double openssl_speed_mib_s() {
    FILE* out =
        popen("/usr/bin/openssl speed -mr -seconds 2 -evp sha256 -bytes 65536 2>/dev/null", "r");
    if (out == nullptr) {
        std::perror("popen");
        std::exit(1);
    }
    double bytes_per_second = 0;
    char line[256];
    while (std::fgets(line, sizeof line, out) != nullptr) {
        // "+F:<n>:sha256:<bytes per second>"
        const std::string text(line);
        if (text.rfind("+F:", 0) == 0) {
            bytes_per_second = std::strtod(text.substr(text.rfind(':') + 1).c_str(), nullptr);
        }
    }
    if (pclose(out) != 0 || bytes_per_second <= 0) {
        std::fprintf(stderr, "openssl speed failed\n");
        std::exit(1);
    }
    return bytes_per_second / (1024.0 * 1024.0);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A folder laid out with the single-file backend of `mib` MiB and its manifest.
fs::path lay_out(const fs::path& root, std::size_t mib) {
    const fs::path app = root / ("app_" + std::to_string(mib));
    fs::create_directories(app);
    const fs::path exe = app / ("zaltor_backend-" + zaltor::platform::os_platform().target_triple);
    std::vector<char> block(1 << 20);
    unsigned state = 12345;
    for (char& c : block) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 16);
    {
        std::ofstream out(exe, std::ios::binary);
        for (std::size_t i = 0; i < mib; ++i) {
            block[0] = static_cast<char>(i);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    std::ofstream(app / "backend.manifest.json")
        << "{\"sha256\": \"" << zaltor::sha256_file(zaltor::platform::os_platform(), exe).value()
        << "\"}";
    return app;
}

struct Figures {
    double shell_s, verify_s, shell_mib, openssl_s, openssl_mib, speed_mib_s;
};

// The verification's own time that a --verify run wrote to `output`.
double verification_seconds(const fs::path& output) {
    // The verification's own console lines come before it.
    std::ifstream in(output);
    std::string word;
    while (in >> word) {
        double seconds = 0;
        if (word == "verification-seconds" && in >> seconds) return seconds;
    }
    return 0;
}

Figures measure(const std::string& self, const fs::path& app, int runs) {
    const fs::path exe = app / ("zaltor_backend-" + zaltor::platform::os_platform().target_triple);
    const fs::path output = app.parent_path() / "verify.out";
    std::vector<double> st, vt, sm, ot, om, speed;
    for (int i = 0; i < runs; ++i) {
        const Sample s = run_measured({self, "--verify", app.string()}, output.c_str());
        vt.push_back(verification_seconds(output));
        const Sample o = run_measured({"/usr/bin/openssl", "dgst", "-sha256", exe.string()});
        st.push_back(s.seconds);
        sm.push_back(s.peak_mib);
        ot.push_back(o.seconds);
        om.push_back(o.peak_mib);
        speed.push_back(openssl_speed_mib_s());
    }
    return {median(st), median(vt), median(sm), median(ot), median(om), median(speed)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--verify") {
        // The verification alone, as the shell runs it in its already started process: its
        // time goes to standard output (the process's own start is in the wall time).
        const zaltor::platform::Platform& platform = zaltor::platform::os_platform();
        zaltor::BootTrace trace(platform.console);
        const auto started = Clock::now();
        const auto r = zaltor::verify_backend_integrity(platform, trace, argv[2], "zaltor_backend");
        const double took = std::chrono::duration<double>(Clock::now() - started).count();
        std::printf("verification-seconds %.6f\n", took);
        return r.status == zaltor::IntegrityStatus::verified ? 0 : 1;
    }
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 512;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::string self = fs::read_symlink("/proc/self/exe").string();

    char pattern[] = "/tmp/zaltor-integrity-bench-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    std::printf("integrity bench: %zu MiB file, %d alternating runs each, medians\n", mib, runs);

    for (const std::size_t size : {mib / 8, mib}) {
        const fs::path app = lay_out(root, size);
        const Figures f = measure(self, app, runs);
        const double shell_rate = static_cast<double>(size) / f.shell_s;
        const double verify_rate = static_cast<double>(size) / f.verify_s;
        const double openssl_rate = static_cast<double>(size) / f.openssl_s;
        std::printf(
            "%5zu MiB  shell verification: %7.3f s  %7.1f MiB/s  peak RSS %6.1f MiB"
            "  (process start to end)\n"
            "           the verification alone: %7.3f s  %7.1f MiB/s\n"
            "           openssl dgst -sha256: %7.3f s  %7.1f MiB/s  peak RSS %6.1f MiB\n"
            "           openssl speed -evp sha256 -bytes 65536:  %7.1f MiB/s\n"
            "           throughput shell / openssl dgst: %.3f   shell / openssl speed: %.3f"
            "   verification alone / openssl speed: %.3f\n",
            size, f.shell_s, shell_rate, f.shell_mib, f.verify_s, verify_rate, f.openssl_s,
            openssl_rate, f.openssl_mib, f.speed_mib_s, shell_rate / openssl_rate,
            shell_rate / f.speed_mib_s, verify_rate / f.speed_mib_s);
        fs::remove_all(app);
    }
    fs::remove_all(root);
    return 0;
}
