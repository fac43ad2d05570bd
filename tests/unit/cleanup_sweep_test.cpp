// The clean-up sweep run for real against processes this test starts: a program named like the
// backend, and a python "uvicorn main:app" server, each once with the shell's backend variable
// and once without. Only the ones carrying the variable are removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "backend/cleanup.h"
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

TEST(CleanupSweep, RemovesOnlyWhatCarriesTheShellVariable) {
    zaltor::testing::TempDir dir;
    const fs::path backend = dir.path() / "zaltor_backend";
    fs::copy_file("/bin/sleep", backend);
    const std::vector<std::pair<std::string, std::string>> mark{{"ZALTOR_EDITION", "zaltor"}};
    const std::string python = "import time; time.sleep(30)";

    struct Started {
        const char* what;
        SpawnOptions options;
        std::string image;
        bool removed;
        std::unique_ptr<ChildProcess> child;
    };
    std::vector<Started> started;
    started.push_back({"backend with the variable",
                       {backend, {"31"}, mark, {}},
                       "zaltor_backend",
                       true,
                       nullptr});
    started.push_back(
        {"same name without it", {backend, {"32"}, {}, {}}, "zaltor_backend", false, nullptr});
    started.push_back({"uvicorn server with the variable",
                       {"/usr/bin/python3", {"-c", python, "uvicorn", "main:app"}, mark, {}},
                       "",
                       true,
                       nullptr});
    started.push_back(
        {"someone's own uvicorn server",
         {"/usr/bin/python3", {"-c", python, "uvicorn", "main:app", "--reload"}, {}, {}},
         "",
         false,
         nullptr});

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
}

TEST(CleanupSweep, TheTableReportsEnvironmentNamesWithoutValues) {
    auto child = zaltor::platform::spawn_process(
        {"/bin/sleep", {"33"}, {{"ZALTOR_EDITION", "secret-value"}}, {}});
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE(shows_image(child.value()->pid(), "sleep"));
    for (const ProcessEntry& e : zaltor::platform::system_process_table().list()) {
        if (e.pid != child.value()->pid()) continue;
        EXPECT_TRUE(zaltor::started_by_shell(e));
        for (const std::string& name : e.environment_names) {
            EXPECT_EQ(name.find("secret-value"), std::string::npos);
            EXPECT_EQ(name.find('='), std::string::npos);
        }
    }
    (void)child.value()->terminate();
    (void)child.value()->wait();
}

}  // namespace
