// Start-up speed and memory of the shell against the floor program, side by side in one run.
//
// For each program, several alternating runs: the time from starting the process to the
// splash page's load-finished (the shell writes "zaltor-bench: load-finished splashscreen"
// on standard error when ZALTOR_BENCH_LOAD_MARKER is set; the floor always writes its own
// line), then, 500 ms later, the resident memory of the whole process tree (the program and
// every WebKit process under it): RSS summed, and PSS summed (which shares shared pages out).
// Prints the medians and the ratios shell / floor, and shell / "page": the floor window given
// the shell's own splash page, which tells what the specified page costs from what the shell
// adds. Needs an X display (run it under xvfb-run). Usage: startup_bench [runs per program,
// default 7] [--cold]
//
// --cold: the first start after a boot or an install, as a user meets it each morning: before
// every run the kernel's page cache is written back and dropped (/proc/sys/vm/drop_caches), so
// the program, the engine's libraries and its page process all come from the disk. Needs the
// right to write that file (root, outside a container that hides it); without it the bench says
// why and ends with status 3 instead of measuring warm starts under a cold name.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Sample {
    double load_ms = 0;
    double rss_mib = 0;
    double pss_mib = 0;
};

// Value in kB of a "Name:   123 kB" line of a /proc file; 0 when absent.
long proc_kb(const fs::path& file, const std::string& name) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(name + ":", 0) == 0) return std::atol(line.c_str() + name.size() + 1);
    }
    return 0;
}

// Every process whose chain of parents leads to `root`, with `root` itself.
std::vector<int> process_tree(int root) {
    std::map<int, int> parent;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state;
        int ppid = 0;
        rest >> state >> ppid;
        parent[std::stoi(name)] = ppid;
    }
    std::vector<int> tree;
    for (const auto& [pid, ppid] : parent) {
        for (int p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
            if (p == root) {
                tree.push_back(pid);
                break;
            }
        }
    }
    return tree;
}

// Starts `program` in a process group of its own with its standard error on a pipe, waits for
// `marker` there, measures, and stops the whole group.
bool run_once(const std::string& program, const std::vector<std::string>& args,
              const std::string& marker, Sample& sample) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return false;
    const auto started = Clock::now();
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        setpgid(0, 0);
        dup2(pipe_fds[1], STDERR_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) dup2(null_fd, STDOUT_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    setpgid(child, child);
    close(pipe_fds[1]);
    FILE* err = fdopen(pipe_fds[0], "r");
    char line[4096];
    bool seen = false;
    while (!seen && std::fgets(line, sizeof line, err)) {
        if (std::string(line).find(marker) != std::string::npos) seen = true;
    }
    const auto loaded = Clock::now();
    if (seen) {
        // Keep draining standard error so the program never blocks on it.
        std::thread([err] {
            char rest[4096];
            while (std::fgets(rest, sizeof rest, err)) {
            }
            std::fclose(err);
        }).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        long rss = 0, pss = 0;
        for (int pid : process_tree(child)) {
            rss += proc_kb("/proc/" + std::to_string(pid) + "/status", "VmRSS");
            pss += proc_kb("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss");
        }
        sample.load_ms = std::chrono::duration<double, std::milli>(loaded - started).count();
        sample.rss_mib = static_cast<double>(rss) / 1024.0;
        sample.pss_mib = static_cast<double>(pss) / 1024.0;
    } else {
        std::fclose(err);
    }
    int ended = 0;
    if (!seen && waitpid(child, &ended, WNOHANG) == child) {
        std::fprintf(stderr, "%s ended before its page loaded (%s %d)\n", program.c_str(),
                     WIFSIGNALED(ended) ? "signal" : "status",
                     WIFSIGNALED(ended) ? WTERMSIG(ended) : WEXITSTATUS(ended));
        return false;
    }
    // The whole tree we started: the program and the WebKit processes under it.
    for (int pid : process_tree(child)) kill(pid, SIGKILL);
    kill(-child, SIGKILL);
    waitpid(child, nullptr, 0);
    return seen;
}

// Writes every dirty page back and drops the page cache, the dentries and the inodes; the
// error text when the kernel refuses.
std::string drop_caches() {
    sync();
    const int fd = open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    const bool written = write(fd, "3\n", 2) == 2;
    const int error = errno;
    close(fd);
    return written ? std::string() : std::strerror(error);
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7;
    bool cold = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cold") == 0) {
            cold = true;
        } else {
            runs = std::max(1, std::atoi(argv[i]));
        }
    }
    if (cold) {
        if (const std::string error = drop_caches(); !error.empty()) {
            std::fprintf(stderr,
                         "startup_bench --cold: the page cache cannot be dropped (%s): writing "
                         "/proc/sys/vm/drop_caches needs root, outside a container that hides "
                         "it; no cold figures\n",
                         error.c_str());
            return 3;
        }
        std::printf("cold: the page cache dropped before each run\n");
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "startup_bench needs an X display (run it under xvfb-run)\n");
        return 2;
    }
    // The shell's per-user files go to a scratch folder; no backend is installed beside it,
    // so its splash page shows the start-up error, which does not change the page's load.
    const fs::path scratch =
        fs::temp_directory_path() / ("zaltor-bench-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    for (const char* name : {"LOCALAPPDATA", "APPDATA", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
        setenv(name, scratch.c_str(), 1);
    }
    setenv("ZALTOR_BENCH_LOAD_MARKER", "1", 1);

    struct Program {
        const char* name;
        std::string path;
        std::vector<std::string> args;
        std::string marker;
        std::vector<Sample> samples;
    };
    // "page": the floor window given the splash page that the shell shows (no edition manifest
    // beside it: the default edition's), painted in software as the shell paints it. What the
    // shell costs beyond it is the shell's own; what "page" costs beyond "floor" is the page's.
    Program programs[] = {
        {"shell", ZALTOR_BENCH_SHELL_EXE, {}, "zaltor-bench: load-finished splashscreen", {}},
        {"floor", ZALTOR_BENCH_FLOOR_EXE, {}, "zaltor-bench: load-finished floor", {}},
        {"page",
         ZALTOR_BENCH_FLOOR_EXE,
         {ZALTOR_BENCH_SPLASH_PAGE, "software"},
         "zaltor-bench: load-finished floor",
         {}},
    };
    for (int i = 0; i < runs; ++i) {
        for (auto& p : programs) {
            Sample s;
            if (cold) drop_caches();
            if (run_once(p.path, p.args, p.marker, s)) {
                p.samples.push_back(s);
            } else {
                std::fprintf(stderr, "%s: no load-finished line (run %d)\n", p.name, i + 1);
            }
        }
    }
    fs::remove_all(scratch);

    auto medians = [](const Program& p) {
        std::vector<double> load, rss, pss;
        for (const auto& s : p.samples) {
            load.push_back(s.load_ms);
            rss.push_back(s.rss_mib);
            pss.push_back(s.pss_mib);
        }
        return Sample{median(load), median(rss), median(pss)};
    };
    const Sample shell = medians(programs[0]), floor = medians(programs[1]),
                 page = medians(programs[2]);
    std::printf("%-6s %5s %16s %14s %14s\n", "", "runs", "load-finished ms", "tree RSS MiB",
                "tree PSS MiB");
    for (const auto& p : programs) {
        const Sample m = medians(p);
        std::printf("%-6s %5zu %16.0f %14.1f %14.1f\n", p.name, p.samples.size(), m.load_ms,
                    m.rss_mib, m.pss_mib);
    }
    if (floor.load_ms > 0 && floor.rss_mib > 0 && floor.pss_mib > 0) {
        std::printf("%-6s %5s %16.2f %14.2f %14.2f   (goals: time 1.05, RSS 1.10 or less)\n",
                    "ratio", "", shell.load_ms / floor.load_ms, shell.rss_mib / floor.rss_mib,
                    shell.pss_mib / floor.pss_mib);
    }
    if (page.load_ms > 0 && page.rss_mib > 0 && page.pss_mib > 0) {
        std::printf("%-6s %5s %16.2f %14.2f %14.2f   (shell / floor with the splash page)\n",
                    "ratio", "", shell.load_ms / page.load_ms, shell.rss_mib / page.rss_mib,
                    shell.pss_mib / page.pss_mib);
    }
    return 0;
}
