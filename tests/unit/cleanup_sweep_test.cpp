// The clean-up sweep run for real against processes this test starts: a program named like the
// backend, and a python "uvicorn main:app" server, carrying the mark of a shell that has ended,
// of this process (the shell here), of a running "shell" (a process this test started), or no
// mark. The marked ones whose shell is this one or has ended are removed, and only those.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "backend/cleanup.h"
#include "platform/os/os_services.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "support/temp_env.h"

namespace {

namespace fs = std::filesystem;
using zaltor::platform::ChildProcess;
using zaltor::platform::ProcessEntry;
using zaltor::platform::SpawnOptions;

// The system's process table seen through the processes this test started: the sweep never
// reaches anything else (other tests may run real backends meanwhile).
class OwnProcessesTable : public zaltor::platform::ProcessTable {
  public:
    explicit OwnProcessesTable(std::set<int> pids) : pids_(std::move(pids)) {}
    std::vector<ProcessEntry> list() override {
        std::vector<ProcessEntry> out = zaltor::platform::system_process_table().list();
        std::erase_if(out, [&](const ProcessEntry& e) { return !pids_.count(e.pid); });
        return out;
    }
    std::optional<std::uint64_t> start_time(int pid) override {
        return zaltor::platform::system_process_table().start_time(pid);
    }
    int own_pid() override { return zaltor::platform::system_process_table().own_pid(); }
    std::uint64_t pid_space() override {
        return zaltor::platform::system_process_table().pid_space();
    }
    void kill(int pid) override {
        if (pids_.count(pid)) zaltor::platform::system_process_table().kill(pid);
    }
    void kill_group(int pgid) override {
        if (pids_.count(pgid)) zaltor::platform::system_process_table().kill_group(pgid);
    }

  private:
    std::set<int> pids_;
};

// Whether the child has ended (gone or a zombie), looking up to `tries` times 10 ms apart.
bool has_ended(int pid, int tries = 200) {
    for (int i = 0; i < tries; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        if (text.empty() || (close != std::string::npos && text.substr(close + 2, 1) == "Z")) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Waits until the child's process table entry shows `image` (after its exec).
bool shows_image(int pid, const std::string& image) {
    for (int i = 0; i < 200; ++i) {
        for (const ProcessEntry& e : zaltor::platform::system_process_table().list()) {
            if (e.pid == pid && e.image_name == image) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(CleanupSweep, RemovesOnlyThisShellsAndEndedShellsBackends) {
    zaltor::testing::TempDir dir;
    const fs::path backend = dir.path() / "zaltor_backend";
    fs::copy_file("/bin/sleep", backend);
    auto& system = zaltor::platform::system_process_table();

    // A running "shell" of another session: a process of this test, with its real start time.
    auto other_shell = zaltor::platform::spawn_process({"/bin/sleep", {"40"}, {}, {}});
    ASSERT_TRUE(other_shell) << other_shell.error();
    const int other_pid = other_shell.value()->pid();
    const auto other_started = system.start_time(other_pid);
    ASSERT_TRUE(other_started);
    const auto mark = [](zaltor::platform::ShellMark m) {
        return std::vector<std::pair<std::string, std::string>>{
            {"ZALTOR_EDITION", m.edition},
            {zaltor::platform::shell_mark_variable, zaltor::platform::format_shell_mark(m)}};
    };
    const std::uint64_t space = system.pid_space();
    const auto ended = mark({other_pid, *other_started + 1, "zaltor", space});  // that pid, reused
    const auto own =
        mark({system.own_pid(), system.start_time(system.own_pid()).value(), "z", space});
    const auto running = mark({other_pid, *other_started, "cavrel", space});
    // The same running shell, seen from a pid namespace of its own: not ours to judge.
    const auto elsewhere = mark({other_pid, *other_started + 1, "zaltor", space + 1});
    const std::string python = "import time; time.sleep(30)";

    struct Started {
        const char* what;
        SpawnOptions options;
        std::string image;
        bool removed;
        std::unique_ptr<ChildProcess> child;
    };
    std::vector<Started> started;
    started.push_back(
        {"leftover of an ended shell", {backend, {"31"}, ended, {}}, "zaltor_backend", true, {}});
    started.push_back({"this shell's own", {backend, {"34"}, own, {}}, "zaltor_backend", true, {}});
    started.push_back(
        {"a running shell's backend", {backend, {"35"}, running, {}}, "zaltor_backend", false, {}});
    started.push_back(
        {"same name without a mark", {backend, {"32"}, {}, {}}, "zaltor_backend", false, {}});
    started.push_back({"a mark of another pid namespace",
                       {backend, {"36"}, elsewhere, {}},
                       "zaltor_backend",
                       false,
                       {}});
    started.push_back({"uvicorn server of an ended shell",
                       {"/usr/bin/python3", {"-c", python, "uvicorn", "main:app"}, ended, {}},
                       "",
                       true,
                       {}});
    started.push_back(
        {"someone's own uvicorn server",
         {"/usr/bin/python3", {"-c", python, "uvicorn", "main:app", "--reload"}, {}, {}},
         "",
         false,
         {}});

    std::set<int> pids;
    for (Started& s : started) {
        auto child = zaltor::platform::spawn_process(s.options);
        ASSERT_TRUE(child) << s.what << ": " << child.error();
        s.child = std::move(child).value();
        pids.insert(s.child->pid());
        if (s.image.empty()) s.image = fs::canonical("/usr/bin/python3").filename().string();
        ASSERT_TRUE(shows_image(s.child->pid(), s.image)) << s.what;
    }

    OwnProcessesTable table(pids);
    zaltor::platform::Platform platform = zaltor::platform::os_platform();
    platform.processes = &table;
    platform.target_triple = "x86_64-unknown-linux-gnu";
    // Step one (the child's group) has no child here: only the name steps run.
    auto steps = zaltor::cleanup_steps(platform);
    steps.erase(steps.begin());
    zaltor::run_cleanup(platform, steps, 0);

    // The kills are sent before run_cleanup returns: once the removed ones are gone, the
    // others would be too had they been sent one.
    for (Started& s : started) {
        if (s.removed) {
            EXPECT_TRUE(has_ended(s.child->pid())) << s.what;
        }
    }
    for (Started& s : started) {
        if (!s.removed) {
            EXPECT_FALSE(has_ended(s.child->pid(), 1)) << s.what;
        }
    }
    for (Started& s : started) {
        (void)s.child->terminate();
        (void)s.child->wait();
    }
    (void)other_shell.value()->terminate();
    (void)other_shell.value()->wait();
}

TEST(CleanupSweep, TheTableReportsVariableNamesWithoutValuesAndTheMark) {
    auto child = zaltor::platform::spawn_process(
        {"/bin/sleep",
         {"33"},
         {{"ZALTOR_SECURITY_TOKEN", "secret-value"}, {"ZALTOR_SHELL", "123:456:789:cavrel"}},
         {}});
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE(shows_image(child.value()->pid(), "sleep"));
    bool seen = false;
    for (const ProcessEntry& e : zaltor::platform::system_process_table().list()) {
        if (e.pid != child.value()->pid()) continue;
        seen = true;
        ASSERT_TRUE(e.shell);
        EXPECT_EQ(e.shell->pid, 123);
        EXPECT_EQ(e.shell->started, 456u);
        EXPECT_EQ(e.shell->edition, "cavrel");
        EXPECT_EQ(e.shell->pid_space, 789u);
        EXPECT_TRUE(e.same_user);
        EXPECT_EQ(e.image_path, fs::canonical("/bin/sleep"));
        EXPECT_NE(std::find(e.environment_names.begin(), e.environment_names.end(),
                            "ZALTOR_SECURITY_TOKEN"),
                  e.environment_names.end());
        for (const std::string& name : e.environment_names) {
            EXPECT_EQ(name.find("secret-value"), std::string::npos);
            EXPECT_EQ(name.find('='), std::string::npos);
        }
    }
    EXPECT_TRUE(seen);
    // A start time is that of the running process, and nothing once it has ended.
    auto& table = zaltor::platform::system_process_table();
    EXPECT_TRUE(table.start_time(child.value()->pid()));
    (void)child.value()->terminate();
    (void)child.value()->wait();
    EXPECT_FALSE(table.start_time(child.value()->pid()));
}

}  // namespace
