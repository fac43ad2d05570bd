/*
 * Runs a private accessibility bus for a test and looks at it through a separate reader program.
 * The constructor starts the bus daemon, reads the address it prints, then starts the registry
 * with that address; address_ is set last, so a non-empty value means both were started. Looks and
 * actions alike spawn the reader anew through start(), gather its output from a pipe and judge it
 * by its exit status. nodes() turns that output into nodes, and the waits repeat nodes() until a
 * match or the deadline.
 */
#include "support/accessibility.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <thread>

extern char** environ;

namespace zaltor::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kBusConfig = "/usr/share/defaults/at-spi2/accessibility.conf";
constexpr const char* kRegistry = "/usr/libexec/at-spi2-registryd";

// Starts `argv` with this process's environment, its variables named in `extra` ("NAME=value")
// replaced; its standard output goes to `out_fd` (or /dev/null when negative). Returns its pid,
// 0 when it could not start.
int start(std::vector<std::string> argv, const std::vector<std::string>& extra, int out_fd) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        // The name keeps its '=', so replacing "HOME=" leaves a variable such as "HOMEPAGE=x"
        // alone.
        const std::string_view name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const auto& x : extra) replaced |= x.starts_with(name);
        if (!replaced) env.emplace_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    // The pointers lead into the strings of `argv` and `env`, so neither vector may change from
    // here until the spawn.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<char*> vars;
    for (auto& v : env) vars.push_back(v.data());
    vars.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0) {
        // The duplicate made by dup2 does not inherit close-on-exec, so the child keeps its
        // standard output while the pipe ends opened with O_CLOEXEC close in it.
        posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), vars.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : 0;
}

// Reads `fd` until its end or the deadline.
std::string read_until_end(int fd, Clock::time_point deadline, bool first_line_only = false) {
    std::string text;
    char buffer[4096];
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Waits at least 1 ms: 0.4 ms left is cut to 0, which would return at once, and a negative
        // timeout would wait without limit. A timeout or an interrupted poll goes back to the
        // deadline check.
        if (::poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 1))) <= 0) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        // The text may run past the first line, since a whole chunk is appended; the caller cuts
        // it.
        if (first_line_only && text.find('\n') != std::string::npos) break;
    }
    return text;
}

void end_process(int pid) {
    // start() gives 0 on failure, and kill() with 0 would signal the test's own process group.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// Runs the tree reader with `args` on the bus; its output and exit status (-1: it did not end
// in time and was ended).
std::pair<std::string, int> run_reader(const std::string& address,
                                       const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {"", -1};
    std::vector<std::string> argv{ZALTOR_ACCESSIBLE_TREE_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    // The accessibility library keeps allocations until the end: no leak report from the
    // reader under AddressSanitizer (it would make every look fail).
    const int pid =
        start(argv, {"AT_SPI_BUS_ADDRESS=" + address, "ASAN_OPTIONS=detect_leaks=0"}, fds[1]);
    ::close(fds[1]);
    if (pid == 0) {
        ::close(fds[0]);
        return {"", -1};
    }
    const auto deadline = Clock::now() + 30s;
    // The end of the output is seen only because this process closed its own copy of the write end
    // above.
    std::string out = read_until_end(fds[0], deadline);
    ::close(fds[0]);
    // Its output has ended (or the deadline passed): it ends now, or is ended.
    int status = 0;
    // Reading and exiting share one deadline: output that ends after 29 s leaves the reader 1 s to
    // exit.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return {out, -1};
        }
        std::this_thread::sleep_for(10ms);
    }
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace

AccessibilityBus::AccessibilityBus(const std::filesystem::path& folder) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    daemon_ = start({"/usr/bin/dbus-daemon", std::string("--config-file=") + kBusConfig, "--nofork",
                     "--print-address", "--address=unix:dir=" + folder.string()},
                    {}, fds[1]);
    ::close(fds[1]);
    // Stops at the first line because the daemon keeps running with its output open, so the end
    // would not come.
    std::string line = daemon_ ? read_until_end(fds[0], Clock::now() + 10s, true) : "";
    ::close(fds[0]);
    if (const auto end = line.find('\n'); end != std::string::npos) line.resize(end);
    // An early return leaves address_ empty, so running() is false, while the destructor still
    // ends whatever was started.
    if (line.empty()) return;
    registry_ = start({kRegistry}, {"AT_SPI_BUS_ADDRESS=" + line}, -1);
    if (registry_ == 0) return;
    address_ = line;
}

AccessibilityBus::~AccessibilityBus() {
    end_process(registry_);
    end_process(daemon_);
}

std::vector<AccessibleNode> AccessibilityBus::nodes() const {
    std::vector<AccessibleNode> nodes;
    if (!running()) return nodes;
    const auto [out, status] = run_reader(address_, {});
    // Output of a reader that failed is dropped whole, even if some lines arrived.
    if (status != 0) return nodes;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        AccessibleNode node;
        std::istringstream fields(line);
        std::string depth;
        std::getline(fields, depth, '\t');
        std::getline(fields, node.role, '\t');
        std::getline(fields, node.name, '\t');
        // Without a delimiter the last field takes the rest of the line, tabs included. "2\tpush
        // button\tOK\t" gives depth 2, that role, the name "OK" and an empty text.
        std::getline(fields, node.text);
        node.depth = std::atoi(depth.c_str());
        nodes.push_back(std::move(node));
    }
    return nodes;
}

std::optional<std::vector<AccessibleNode>> AccessibilityBus::wait_for(
    const std::function<bool(const AccessibleNode&)>& match,
    std::chrono::milliseconds deadline) const {
    const auto end = Clock::now() + deadline;
    // Looks at least once, even with a zero deadline, which is checked only between looks; a slow
    // reader can therefore overrun it.
    do {
        auto now = nodes();
        for (const auto& node : now) {
            if (match(node)) return now;
        }
        std::this_thread::sleep_for(200ms);
    } while (Clock::now() < end);
    return std::nullopt;
}

bool AccessibilityBus::wait_for_text(std::string_view text,
                                     std::chrono::milliseconds deadline) const {
    return wait_for([text](const AccessibleNode& node) { return shows({node}, text); }, deadline)
        .has_value();
}

bool AccessibilityBus::press(const std::string& role, const std::string& name) const {
    // running() comes first so that no reader is started without an address.
    return running() && run_reader(address_, {"press", role, name}).second == 0;
}

bool AccessibilityBus::focus(const std::string& role) const {
    return running() && run_reader(address_, {"focus", role}).second == 0;
}

bool shows(const std::vector<AccessibleNode>& nodes, std::string_view text) {
    for (const auto& node : nodes) {
        if (node.name.find(text) != std::string::npos) return true;
        if (node.text.find(text) != std::string::npos) return true;
    }
    return false;
}

std::string describe(const std::vector<AccessibleNode>& nodes) {
    std::string text;
    for (const auto& node : nodes) {
        // Indents one space per level, so a node of depth 2 starts with two spaces.
        text += std::string(static_cast<std::size_t>(node.depth), ' ') + node.role + " [" +
                node.name + "] " + node.text + "\n";
    }
    return text;
}

}  // namespace zaltor::e2e
