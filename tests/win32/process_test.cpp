// Child processes on Windows: arguments, environment and working folder reach the child;
// output through pipes to a sink; termination; the kill-on-close Job Object ends the backend's
// tree with the shell; the clean-up commands.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>

#include "backend/backend_log.h"
#include "backend/cleanup.h"
#include "backend/launch.h"
#include "backend/supervisor.h"
#include "platform/os/os_services.h"
#include "platform/process.h"
#include "platform/single_instance.h"
#include "platform/win32/cleanup_commands.h"
#include "platform/win32/command_line.h"
#include "platform/win32/process_identity.h"
#include "platform/win32/wide.h"
#include "support/temp_env.h"
#include "win32_test_util.h"

namespace zaltor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;
using testing::helper_program;
using testing::process_ends;
using testing::wait_for_file;

std::string utf8(const fs::path& p) {
    return platform::win32::narrow(p.wstring()).value();
}

std::pair<DWORD, DWORD> read_pids(const std::string& text) {
    std::istringstream in(text);
    DWORD a = 0, b = 0;
    in >> a >> b;
    return {a, b};
}

TEST(Win32ProcessTest, ChildGetsArgumentsEnvironmentAndFolder) {
    testing::TempDir dir;
    testing::ScopedEnv env;
    env.set("zaltor_test_var", "inherited");  // replaced whatever the case of its name
    const fs::path work = dir.path() / L"dossier \u00e9t\u00e9";
    fs::create_directory(work);
    const fs::path out = dir.path() / "echo.txt";

    auto child = platform::spawn_process({helper_program(),
                                          {"echo", utf8(out), "a b", "q\"uote", "trail\\", "Ça"},
                                          {{"ZALTOR_TEST_VAR", "valeur é"}},
                                          work});
    ASSERT_TRUE(child.ok()) << child.error();
    ASSERT_TRUE(child.value()->wait().ok());
    EXPECT_EQ(wait_for_file(out),
              "a b\nq\"uote\ntrail\\\nÇa\ncwd=" + utf8(work) + "\nvar=valeur é\n");
}

TEST(Win32ProcessTest, TerminateEndsWithCodeOneAndAnEndedChildIsNoFailure) {
    auto child = platform::spawn_process({helper_program(), {"sleep"}, {}, {}});
    ASSERT_TRUE(child.ok()) << child.error();
    HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                             static_cast<DWORD>(child.value()->pid()));
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(child.value()->terminate().ok());
    ASSERT_TRUE(child.value()->wait().ok());
    DWORD code = 0;
    ::GetExitCodeProcess(h, &code);
    ::CloseHandle(h);
    EXPECT_EQ(code, 1u);
    EXPECT_TRUE(child.value()->terminate().ok());
    EXPECT_TRUE(child.value()->wait().ok());
}

TEST(Win32ProcessTest, MissingProgramFailsWithTheSystemText) {
    testing::TempDir dir;
    auto child = platform::spawn_process({dir.path() / "absent.exe", {}, {}, {}});
    ASSERT_FALSE(child.ok());
    EXPECT_EQ(child.error(), platform::system_error_text(ERROR_FILE_NOT_FOUND));
}

// With a sink, both streams arrive there through pipes, and each ends once: when the child ends
// by itself, and when it is released while it runs (its job ends it and the pipes close).
TEST(Win32ProcessTest, OutputGoesToTheSinkAndEachStreamEnds) {
    struct Collected {
        std::mutex mutex;
        std::condition_variable ended;
        std::string out, err;
        int ends = 0;
    };
    struct Case {
        const char* mode;
        bool release_while_running;
        std::string out, err;
    };
    const Case cases[] = {
        {"print", false, "sortie \xc3\xa9\n", "erreur \xc3\xa8\n"},
        {"sleep", true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        auto got = std::make_shared<Collected>();
        platform::SpawnOptions options{helper_program(), {c.mode}, {}, {}};
        options.output = [got](platform::OutputStream stream, std::string_view bytes) {
            std::lock_guard lock(got->mutex);
            if (bytes.empty()) {
                ++got->ends;
                got->ended.notify_all();
            }
            (stream == platform::OutputStream::out ? got->out : got->err).append(bytes);
        };
        auto child = platform::spawn_process(options);
        ASSERT_TRUE(child.ok()) << child.error();
        if (c.release_while_running) {
            EXPECT_FALSE(child.value()->exited().has_value());
            child.value().reset();
        } else {
            ASSERT_TRUE(child.value()->wait().ok());
            EXPECT_EQ(child.value()->exited()->code, 7);
        }
        std::unique_lock lock(got->mutex);
        EXPECT_TRUE(got->ended.wait_for(lock, 10s, [&] { return got->ends == 2; }));
        EXPECT_EQ(got->out, c.out);
        EXPECT_EQ(got->err, c.err);
    }
}

// A child with a sink inherits its pipes and nothing else, even a handle that this process has
// made inheritable for its own purposes: such a handle would keep open whatever it stands for
// (another child's pipe, a file) for as long as the backend runs.
TEST(Win32ProcessTest, AChildWithASinkInheritsOnlyItsPipes) {
    testing::TempDir dir;
    const std::wstring name = L"inheritable-" + std::to_wstring(::GetCurrentProcessId());
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    platform::win32::Handle file(::CreateFileW((dir.path() / name).c_str(), GENERIC_WRITE, 0,
                                               &inheritable, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                               nullptr));
    ASSERT_TRUE(file.valid());
    const std::string value = std::to_string(reinterpret_cast<std::uintptr_t>(file.get()));
    const std::string suffix = platform::win32::narrow(name).value();

    // The probe itself: a child started to inherit everything sees the handle.
    std::wstring line = platform::win32::command_line(
        helper_program().wstring(), {L"has-handle", platform::win32::widen(value).value(), name});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(::CreateProcessW(helper_program().c_str(), line.data(), nullptr, nullptr, TRUE,
                                 CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info));
    ::WaitForSingleObject(info.hProcess, 10'000);
    DWORD code = 99;
    ::GetExitCodeProcess(info.hProcess, &code);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    ASSERT_EQ(code, 0u);

    platform::SpawnOptions options{helper_program(), {"has-handle", value, suffix}, {}, {}};
    options.output = [](platform::OutputStream, std::string_view) {};
    auto child = platform::spawn_process(options);
    ASSERT_TRUE(child.ok()) << child.error();
    ASSERT_TRUE(child.value()->wait().ok());
    EXPECT_EQ(child.value()->exited()->code, 1);
}

// The backend's sink as the supervisor gives it: what the child prints ends up in backend.log,
// one line each with the secret masked, once the child has ended.
TEST(Win32ProcessTest, ChildOutputIsKeptInTheBackendLog) {
    testing::TempDir dir;
    const fs::path log = dir.path() / "backend.log";
    platform::SpawnOptions options{helper_program(), {"print"}, {}, {}};
    options.output = backend_log_sink(platform::os_platform(), StartClock{}, log, "sortie");
    auto child = platform::spawn_process(options);
    ASSERT_TRUE(child.ok()) << child.error();
    ASSERT_TRUE(child.value()->wait().ok());
    std::string kept;
    EXPECT_TRUE(eventually([&] {
        auto read = platform::read_regular_file(log, 4096);
        kept = read.ok() ? read.value() : "";
        return std::count(kept.begin(), kept.end(), '\n') == 2;
    })) << kept;
    EXPECT_NE(kept.find(" ms] *** \xc3\xa9\r\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find(" ms] erreur \xc3\xa8\r\n"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("sortie"), std::string::npos) << kept;
}

// The backend's process and the one it started end with the shell's process, however that ends.
TEST(Win32ProcessTest, KillingTheShellEndsTheBackendAndItsChild) {
    testing::TempDir dir;
    const fs::path pids_file = dir.path() / "pids.txt";
    // The "shell": started without any job, it starts the "backend" through the process layer.
    std::wstring line =
        platform::win32::command_line(helper_program().wstring(), {L"shell", pids_file.wstring()});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION shell{};
    ASSERT_TRUE(::CreateProcessW(helper_program().c_str(), line.data(), nullptr, nullptr, FALSE,
                                 CREATE_NO_WINDOW, nullptr, nullptr, &startup, &shell));
    ::CloseHandle(shell.hThread);
    const auto [backend, grandchild] = read_pids(wait_for_file(pids_file));
    ASSERT_NE(backend, 0u);
    ASSERT_NE(grandchild, 0u);
    EXPECT_FALSE(process_ends(backend, 200ms));
    EXPECT_FALSE(process_ends(grandchild, 10ms));

    ASSERT_TRUE(::TerminateProcess(shell.hProcess, 1));
    ::WaitForSingleObject(shell.hProcess, 10'000);
    ::CloseHandle(shell.hProcess);
    EXPECT_TRUE(process_ends(backend, 10s));
    EXPECT_TRUE(process_ends(grandchild, 10s));
}

TEST(Win32ProcessTest, ReleasingTheChildEndsItsTree) {
    testing::TempDir dir;
    const fs::path pids_file = dir.path() / "pids.txt";
    auto child = platform::spawn_process({helper_program(), {"tree", utf8(pids_file)}, {}, {}});
    ASSERT_TRUE(child.ok()) << child.error();
    const auto [backend, grandchild] = read_pids(wait_for_file(pids_file));
    ASSERT_EQ(backend, static_cast<DWORD>(child.value()->pid()));
    child.value().reset();
    EXPECT_TRUE(process_ends(backend, 10s));
    EXPECT_TRUE(process_ends(grandchild, 10s));
}

// The lock is held by another process, answers its bring-to-front request, and is free again
// once that process is killed.
TEST(Win32SingleInstanceTest, SecondStartReachesTheHolderAndAKilledHolderFreesTheLock) {
    testing::TempDir dir;
    const fs::path file = dir.path() / "holder.txt";
    const std::string name = "zaltor-test-" + std::to_string(::GetCurrentProcessId());
    auto holder = platform::spawn_process({helper_program(), {"hold", name, utf8(file)}, {}, {}});
    ASSERT_TRUE(holder.ok()) << holder.error();
    ASSERT_EQ(wait_for_file(file), "held\n");

    auto second = platform::claim_single_instance([] {}, name);
    EXPECT_EQ(second.claim, platform::InstanceClaim::already_running) << second.error;
    EXPECT_EQ(platform::read_regular_file(file, 100).value(), "held\nfront\n");

    ASSERT_TRUE(holder.value()->terminate().ok());
    ASSERT_TRUE(holder.value()->wait().ok());
    auto after = platform::claim_single_instance([] {}, name);
    EXPECT_EQ(after.claim, platform::InstanceClaim::first) << after.error;
    platform::release_single_instance();
}

// A redirected stream gets each console line whole, as UTF-8 bytes.
TEST(Win32ConsoleTest, RedirectedLinesAreUtf8) {
    testing::TempDir dir;
    const fs::path out = dir.path() / "out.txt";
    const fs::path err = dir.path() / "err.txt";
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    auto open = [&](const fs::path& p) {
        return ::CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    platform::win32::Handle out_file(open(out));
    platform::win32::Handle err_file(open(err));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out_file.get();
    startup.hStdError = err_file.get();
    std::wstring line = platform::win32::command_line(helper_program().wstring(), {L"print"});
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(::CreateProcessW(helper_program().c_str(), line.data(), nullptr, nullptr, TRUE,
                                 CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info));
    ::WaitForSingleObject(info.hProcess, 10'000);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    out_file.reset();
    err_file.reset();
    EXPECT_EQ(platform::read_regular_file(out, 100).value(), "sortie \xc3\xa9\n");
    EXPECT_EQ(platform::read_regular_file(err, 100).value(), "erreur \xc3\xa8\n");
}

// A pipe nobody reads holds none of the lines' writers: the program ends, its lines beyond the
// pipe and the queue dropped; the reader, coming late, finds the first lines.
TEST(Win32ConsoleTest, APipeNobodyReadsNeverKeepsTheProgramFromEnding) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(::CreatePipe(&read_end, &write_end, &inherit, 4096));
    platform::win32::Handle reader(read_end);
    platform::win32::Handle writer(write_end);
    ASSERT_TRUE(::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writer.get();
    startup.hStdError = writer.get();
    std::wstring line = platform::win32::command_line(helper_program().wstring(), {L"flood"});
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(::CreateProcessW(helper_program().c_str(), line.data(), nullptr, nullptr, TRUE,
                                 CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info));
    writer.reset();
    platform::win32::Handle process(info.hProcess);
    ::CloseHandle(info.hThread);
    ASSERT_EQ(::WaitForSingleObject(process.get(), 30'000), WAIT_OBJECT_0)
        << "the program waits on its standard output";
    DWORD code = 0;
    ASSERT_TRUE(::GetExitCodeProcess(process.get(), &code));
    EXPECT_EQ(code, 7u);
    std::string got;
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(reader.get(), buffer, sizeof buffer, &n, nullptr) && n > 0)
        got.append(buffer, n);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.rfind("line 0 " + std::string(90, 'x') + "\n", 0), 0u) << got.substr(0, 200);
    EXPECT_LT(got.size(), std::size_t{20000} * 98);
}

// Only process ids are named: never an image name or a where-clause over every process.
TEST(Win32CleanupTest, TheStopsNameProcessIdsOnly) {
    const auto line = [](const platform::win32::CleanupCommand& c) {
        return platform::win32::command_line(c.program, c.args);
    };
    EXPECT_EQ(line(platform::win32::tree_kill_command(4242)), L"\"taskkill\" /F /T /PID 4242");
    EXPECT_EQ(line(platform::win32::process_kill_command(4243)), L"\"taskkill\" /F /PID 4243");
}

TEST(Win32CleanupTest, AMarkFromTheParentSaysWhetherThatParentStillRuns) {
    using platform::win32::mark_from_parent;
    using Age = platform::win32::ProcessAge;
    using State = Age::State;
    const struct {
        const char* what;
        std::optional<std::uint64_t> created;
        Age parent;
        std::optional<std::uint64_t> started;  // nothing: no mark
    } cases[] = {
        {"parent created before the child", 500, {State::running, 400}, 400},
        {"parent created at the same tick", 500, {State::running, 500}, 500},
        {"parent's id reused by a later process", 500, {State::running, 600}, 0},
        {"parent gone", 500, {State::gone}, 0},
        {"child's time unknown, parent running", std::nullopt, {State::running, 400}, 400},
        {"parent that cannot be asked", 500, {State::unknown}, std::nullopt},
        {"neither time known", std::nullopt, {State::unknown}, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<platform::ShellMark> mark = mark_from_parent(77, c.created, c.parent);
        ASSERT_EQ(mark.has_value(), c.started.has_value()) << c.what;
        if (!mark) continue;
        EXPECT_EQ(mark->pid, 77) << c.what;
        EXPECT_EQ(mark->started, *c.started) << c.what;
        EXPECT_EQ(mark->edition, "") << c.what;
    }
}

// One snapshot: this shell is 100 (created at 10); another running shell 200 (at 20); 300 is an
// id that no process has any more; 400 a process whose age cannot be asked. Backends (inside an
// installation) are 1xxx, their servers 2xxx.
const std::vector<platform::win32::Lineage>& snapshot() {
    using platform::win32::Lineage;
    using State = platform::win32::ProcessAge::State;
    const auto process = [](DWORD pid, DWORD parent, State state, std::uint64_t created,
                            bool inside, bool same_user = true) {
        return Lineage{pid, parent, {state, created}, same_user, inside};
    };
    const State run = State::running;
    static const std::vector<Lineage> all{
        process(100, 1, run, 10, true),  // this shell (inside its installation)
        process(200, 1, run, 20, true),  // another running shell
        process(400, 1, State::unknown, 0, false),
        process(1001, 100, run, 30, true),  // this shell's backend
        process(1002, 200, run, 30, true),  // the other shell's backend
        process(1003, 300, run, 30, true),  // a leftover: its shell has gone
        process(1004, 400, run, 30, true),  // its shell cannot be asked
        process(1005, 200, run, 15, true),  // older than the process now holding its parent's id
        process(1006, 100, run, 30, true, false),  // another user's
        process(2001, 1001, run, 40, false),       // servers started by those backends
        process(2002, 1002, run, 40, false),
        process(2003, 1003, run, 40, false),
        process(2004, 1004, run, 40, false),
        process(2005, 1001, run, 25, false),  // older than its parent: the id was reused
        process(2006, 1001, State::unknown, 0, false),
        process(2007, 1009, run, 40, false),  // its parent has gone: whose it was is not known
        process(2008, 100, run, 40, false),   // started by this shell itself
        process(2009, 2008, run, 50, false),  // started by a process outside any installation
        process(2010, 1001, run, 40, false, false),
    };
    return all;
}

const platform::win32::Lineage& in_snapshot(DWORD pid) {
    const auto& all = snapshot();
    return *std::find_if(all.begin(), all.end(), [&](const auto& l) { return l.pid == pid; });
}

TEST(Win32CleanupTest, AProcessBelongsToTheShellItsBackendDescendsFrom) {
    const struct {
        DWORD pid;
        std::optional<platform::ShellMark> mark;
    } cases[] = {
        {1001, platform::ShellMark{100, 10, ""}},
        {1002, platform::ShellMark{200, 20, ""}},
        {1003, platform::ShellMark{300, 0, ""}},
        {1004, std::nullopt},
        {1005, platform::ShellMark{200, 0, ""}},
        {1006, std::nullopt},
        {2001, platform::ShellMark{100, 10, ""}},
        {2002, platform::ShellMark{200, 20, ""}},
        {2003, platform::ShellMark{300, 0, ""}},
        {2004, std::nullopt},
        {2005, std::nullopt},
        {2006, std::nullopt},
        {2007, std::nullopt},
        {2008, platform::ShellMark{100, 10, ""}},
        {2009, std::nullopt},
        {2010, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<platform::ShellMark> mark =
            platform::win32::shell_of(in_snapshot(c.pid), snapshot(), 100);
        ASSERT_EQ(mark.has_value(), c.mark.has_value()) << c.pid;
        if (!mark) continue;
        EXPECT_EQ(mark->pid, c.mark->pid) << c.pid;
        EXPECT_EQ(mark->started, c.mark->started) << c.pid;
    }
}

// The snapshot above as the process table lists it (this shell aside): the backends are
// zaltor_backend.exe, the servers python.exe or pythonw.exe running uvicorn, with the marks the
// Windows rule gives them; start times are the snapshot's.
class SnapshotTable : public platform::ProcessTable {
  public:
    std::vector<platform::ProcessEntry> list() override {
        std::vector<platform::ProcessEntry> out;
        for (const platform::win32::Lineage& l : snapshot()) {
            if (l.pid < 1000) continue;
            const bool server = l.pid >= 2000;
            out.push_back({.pid = static_cast<int>(l.pid),
                           .image_name = !server          ? "zaltor_backend.exe"
                                         : l.pid % 2 == 0 ? "pythonw.exe"
                                                          : "python.exe",
                           .command_line = server ? "python.exe -m uvicorn main:app" : "",
                           .environment_names = {},
                           .shell = platform::win32::shell_of(l, snapshot(), 100),
                           .same_user = l.same_user});
        }
        return out;
    }
    std::optional<std::uint64_t> start_time(int pid) override {
        const auto& all = snapshot();
        const auto it = std::find_if(all.begin(), all.end(), [&](const auto& l) {
            return l.pid == static_cast<DWORD>(pid);
        });
        if (it == all.end() || it->age.state != platform::win32::ProcessAge::State::running) {
            return std::nullopt;
        }
        return it->age.created;
    }
    int own_pid() override { return 100; }
    void kill(int pid) override { killed.push_back(pid); }
    void kill_group(int) override {}
    std::vector<int> killed;
};

// The sweep's name steps over that table remove, each by its pid, the backends and uvicorn
// servers of this shell and of the ended shell; those of a running shell, of a shell that cannot
// be asked, of no backend of ours, and another user's are left alone.
TEST(Win32CleanupTest, TheNameStepsRemoveByPidOnlyWhatBelongsToThisShellOrAnEndedOne) {
    SnapshotTable table;
    platform::Platform p = platform::os_platform();
    p.processes = &table;
    std::vector<CleanupStep> name_steps = cleanup_steps(p);
    name_steps.erase(name_steps.begin());  // the child's tree: none here
    run_cleanup(p, name_steps, 0);
    // zaltor_backend.exe (row 3), then python.exe (row 4), then pythonw.exe (row 5).
    EXPECT_EQ(table.killed, (std::vector<int>{1001, 1003, 1005, 2001, 2003, 2008}));

    // Another server of this shell's backend is no uvicorn server.
    platform::ProcessEntry other = table.list()[6];
    ASSERT_EQ(other.pid, 2001);
    other.command_line = "python.exe -m http.server 8001";
    for (const CleanupStep& step : name_steps)
        EXPECT_TRUE(cleanup_targets(p, step, {other}).empty());
}

TEST(Win32CleanupTest, AnInstallationIsAFolderOfALayoutHoldingAManifest) {
    testing::TempDir dir;
    const fs::path a = dir.path() / "A";
    fs::create_directories(a / "resources" / "binaries" / "backend");
    fs::create_directories(a / "other");
    (void)platform::write_file_atomically(a / "edition_manifest.json", "{}");
    const fs::path b = dir.path() / "B";
    fs::create_directories(b / "Backend");
    (void)platform::write_file_atomically(b / "backend.manifest.json", "{}");
    const struct {
        fs::path exe;
        bool inside;
    } cases[] = {
        {a / "zaltor_backend.exe", true},
        {a / "binaries" / "zaltor_backend.exe", true},
        {a / "backend" / "zaltor_backend.exe", true},
        {a / "binaries" / "backend" / "zaltor_backend.exe", true},
        {a / "resources" / "binaries" / "backend" / "zaltor_backend.exe", true},
        {b / "Backend" / "zaltor_backend.exe", true},  // folder names in any case
        {a / "other" / "zaltor_backend.exe", false},
        {a / "resources" / "zaltor_backend.exe", false},
        {dir.path() / "zaltor_backend.exe", false},
        {fs::path(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::win32::inside_installation(c.exe), c.inside) << c.exe.string();
    }
}

// The process table's view of the current user's processes filtered to the ones this test
// started: the sweep run through it stops nothing else.
class OwnProcessesTable : public platform::ProcessTable {
  public:
    explicit OwnProcessesTable(std::vector<int> pids) : pids_(std::move(pids)) {}
    std::vector<platform::ProcessEntry> list() override {
        std::vector<platform::ProcessEntry> out = platform::system_process_table().list();
        std::erase_if(out, [&](const platform::ProcessEntry& e) { return !ours(e.pid); });
        return out;
    }
    std::optional<std::uint64_t> start_time(int pid) override {
        return platform::system_process_table().start_time(pid);
    }
    int own_pid() override { return platform::system_process_table().own_pid(); }
    void kill(int pid) override {
        if (ours(pid)) platform::system_process_table().kill(pid);
    }
    void kill_group(int pid) override {
        if (ours(pid)) platform::system_process_table().kill_group(pid);
    }

  private:
    bool ours(int pid) const { return std::find(pids_.begin(), pids_.end(), pid) != pids_.end(); }
    std::vector<int> pids_;
};

// Backends recognised by their place in an installation and their parent, for real: this
// process's own, one whose parent still runs (another shell), one whose parent has ended (a
// leftover) and a namesake outside any installation. The sweep, through taskkill, ends the
// first and the third only.
TEST(Win32CleanupTest, BackendsAreKnownByPlaceAndParentAndOnlyOursAreStopped) {
    testing::TempDir dir;
    const fs::path install = dir.path() / "Zaltor Essential";
    fs::create_directories(install);
    (void)platform::write_file_atomically(install / "edition_manifest.json", "{}");
    const fs::path backend = install / "zaltor_backend.exe";
    fs::copy_file(helper_program(), backend);
    fs::create_directories(dir.path() / "elsewhere");
    const fs::path namesake = dir.path() / "elsewhere" / "zaltor_backend.exe";
    fs::copy_file(helper_program(), namesake);

    std::vector<std::unique_ptr<platform::ChildProcess>> children;
    const auto start = [&](const fs::path& program, std::vector<std::string> args) {
        auto child = platform::spawn_process({program, std::move(args), {}, {}});
        EXPECT_TRUE(child.ok()) << child.error();
        if (!child.ok()) return 0;
        children.push_back(std::move(child).value());
        return children.back()->pid();
    };
    // A backend started by a helper that stays (a running shell) or ends (an ended shell).
    const auto started_by = [&](const char* how, const std::string& name) {
        const fs::path file = dir.path() / (name + ".pid");
        start(helper_program(), {"start", how, utf8(file), utf8(backend), "sleep", name});
        return std::atoi(wait_for_file(file).c_str());
    };
    const int own = start(backend, {"sleep", "own"});
    const int running = started_by("stay", "running");
    const int leftover = started_by("exit", "leftover");
    const int other = start(namesake, {"sleep", "namesake"});
    ASSERT_TRUE(own && running && leftover && other);
    // The leftover's parent has ended.
    ASSERT_TRUE(process_ends(static_cast<DWORD>(children[2]->pid()), 10s));

    OwnProcessesTable table({own, running, leftover, other});
    platform::Platform p = platform::os_platform();
    p.processes = &table;
    const struct {
        int pid;
        BackendOwner owner;
        bool stopped;
    } cases[] = {
        {own, BackendOwner::this_shell, true},
        {running, BackendOwner::running_shell, false},
        {leftover, BackendOwner::ended_shell, true},
        {other, BackendOwner::nobody, false},
    };
    const std::vector<platform::ProcessEntry> entries = table.list();
    for (const auto& c : cases) {
        const auto entry = std::find_if(entries.begin(), entries.end(),
                                        [&](const auto& e) { return e.pid == c.pid; });
        ASSERT_NE(entry, entries.end()) << c.pid;
        EXPECT_TRUE(entry->same_user) << c.pid;
        EXPECT_EQ(backend_owner(table, *entry), c.owner) << c.pid;
        EXPECT_EQ(is_ours_to_stop(p, *entry), c.stopped) << c.pid;
    }

    auto steps = cleanup_steps(p);
    steps.erase(steps.begin());  // no child of the shell's here: the name steps only
    run_cleanup(p, steps, 0);
    EXPECT_TRUE(process_ends(static_cast<DWORD>(own), 10s));
    EXPECT_TRUE(process_ends(static_cast<DWORD>(leftover), 10s));
    EXPECT_FALSE(process_ends(static_cast<DWORD>(running), 10ms));
    EXPECT_FALSE(process_ends(static_cast<DWORD>(other), 10ms));
    // Releasing the children closes their jobs, which end the rest (the running backend too).
}

// Servers that a backend started (python.exe running uvicorn, outside any installation) belong
// to that backend's shell, for real: this process's own, a running shell's, an ended shell's,
// and one that no backend of ours started. Their command lines are read (the uvicorn rule needs
// them) and the uvicorn rows, through taskkill, end the first and the third only.
TEST(Win32CleanupTest, UvicornServersAreKnownThroughTheirBackendAndOnlyOursAreStopped) {
    testing::TempDir dir;
    const fs::path install = dir.path() / "Zaltor Essential";
    fs::create_directories(install);
    (void)platform::write_file_atomically(install / "edition_manifest.json", "{}");
    const fs::path backend = install / "zaltor_backend.exe";
    fs::copy_file(helper_program(), backend);
    fs::create_directories(dir.path() / "Python");
    const fs::path python = dir.path() / "Python" / "python.exe";
    fs::copy_file(helper_program(), python);
    const std::vector<std::string> server{utf8(python), "sleep", "-m", "uvicorn", "main:app"};

    std::vector<std::unique_ptr<platform::ChildProcess>> children;
    const auto start = [&](const fs::path& program, std::vector<std::string> args) {
        auto child = platform::spawn_process({program, std::move(args), {}, {}});
        EXPECT_TRUE(child.ok()) << child.error();
        if (!child.ok()) return 0;
        children.push_back(std::move(child).value());
        return children.back()->pid();
    };
    const auto pid_in = [&](const std::string& name) {
        return std::atoi(wait_for_file(dir.path() / (name + ".pid")).c_str());
    };
    const auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // "start <how> <file>": the helper starts the program that follows and writes its pid to
    // <name>.pid.
    const auto started = [&](const std::string& name, const char* how) {
        return std::vector<std::string>{"start", how, utf8(dir.path() / (name + ".pid"))};
    };
    // This process's backend and its server.
    start(backend, with(started("own", "stay"), server));
    // A backend started by a helper that stays (a running shell) or ends (an ended shell).
    start(helper_program(), with(started("running-backend", "stay"),
                                 with({utf8(backend)}, with(started("running", "stay"), server))));
    const int ended_shell = start(
        helper_program(), with(started("ended-backend", "exit"),
                               with({utf8(backend)}, with(started("ended", "stay"), server))));
    const int unrelated = start(python, {"sleep", "-m", "uvicorn", "main:app"});
    const int own = pid_in("own");
    const int running = pid_in("running");
    const int ended = pid_in("ended");
    ASSERT_TRUE(own && running && ended && unrelated);
    ASSERT_TRUE(process_ends(static_cast<DWORD>(ended_shell), 10s));

    OwnProcessesTable table({own, running, ended, unrelated});
    platform::Platform p = platform::os_platform();
    p.processes = &table;
    const struct {
        int pid;
        BackendOwner owner;
        bool stopped;
    } cases[] = {
        {own, BackendOwner::this_shell, true},
        {running, BackendOwner::running_shell, false},
        {ended, BackendOwner::ended_shell, true},
        {unrelated, BackendOwner::nobody, false},
    };
    const std::vector<platform::ProcessEntry> entries = table.list();
    for (const auto& c : cases) {
        const auto entry = std::find_if(entries.begin(), entries.end(),
                                        [&](const auto& e) { return e.pid == c.pid; });
        ASSERT_NE(entry, entries.end()) << c.pid;
        EXPECT_NE(entry->command_line.find("sleep -m uvicorn main:app"), std::string::npos)
            << entry->command_line;
        EXPECT_EQ(backend_owner(table, *entry), c.owner) << c.pid;
        EXPECT_EQ(is_ours_to_stop(p, *entry), c.stopped) << c.pid;
    }

    std::vector<CleanupStep> uvicorn_rows;
    for (const CleanupStep& step : cleanup_steps(p)) {
        if (step.action == CleanupAction::kill_uvicorn_main_app) uvicorn_rows.push_back(step);
    }
    run_cleanup(p, uvicorn_rows, 0);
    EXPECT_TRUE(process_ends(static_cast<DWORD>(own), 10s));
    EXPECT_TRUE(process_ends(static_cast<DWORD>(ended), 10s));
    EXPECT_FALSE(process_ends(static_cast<DWORD>(running), 10ms));
    EXPECT_FALSE(process_ends(static_cast<DWORD>(unrelated), 10ms));
    // Releasing the children closes their jobs, which end the rest.
}

// A trace that keeps nothing.
class NoTrace final : public TraceSink {
  public:
    void step(std::string_view) override {}
    void timed(std::string_view, std::uint64_t) override {}
    StartClock clock() const override { return {}; }
};

// The backend as the launch starts it on Windows: the shell's environment plus the three
// variables of the backend's interface, in their order, and no shell mark (nothing here reads
// it: a backend is known by its place and parent).
TEST(Win32ProcessTest, TheBackendGetsTheShellsEnvironmentAndTheThreeVariables) {
    testing::TempDir dir;
    testing::ScopedEnv env;
    const fs::path dump = dir.path() / "env.txt";
    env.set("ZALTOR_TEST_ENV_DUMP", utf8(dump));
    const platform::Platform p = platform::os_platform();
    NoTrace trace;
    BackendServices services{p, trace, fallback_edition(), dir.path(), BackendAddress{}};
    services.edition.backend_name = "zb";
    services.edition.id = "zaltor_essential";
    const BackendCandidate folder_layout = backend_candidates(p, dir.path(), "zb")[4];
    fs::create_directories(folder_layout.working_dir);
    fs::copy_file(helper_program(), folder_layout.executable);

    ::testing::internal::CaptureStdout();
    auto child =
        launch_backend(p, backend_launch_request(services, "jeton-\u00e9t\u00e9", "lan"), p.spawn);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(child.ok()) << child.error();
    const std::string text = wait_for_file(dump);
    ASSERT_TRUE(child.value()->wait().ok());

    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The shell's own variables are inherited; what the backend has beyond them is the three,
    // in their order.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ZALTOR_TEST_ENV_DUMP=" + utf8(dump)),
              lines.end())
        << text;
    std::vector<std::string> added;
    for (const std::string& line : lines) {
        const std::string name = line.substr(0, line.find('=', 1));
        if (!platform::env_text(name.c_str())) added.push_back(line);
    }
    EXPECT_EQ(added, (std::vector<std::string>{"ZALTOR_SECURITY_TOKEN=jeton-\u00e9t\u00e9",
                                               "ZALTOR_NETWORK_MODE=lan",
                                               "ZALTOR_EDITION=zaltor_essential"}))
        << text;
}

// Only programs this test owns are run: the helper and a program that does not exist.
TEST(Win32CleanupTest, EachCommandIsWaitedForAndItsFailuresIgnored) {
    testing::TempDir dir;
    const fs::path out = dir.path() / "ran.txt";
    platform::win32::run_hidden_and_wait({helper_program().wstring(), {L"echo", out.wstring()}});
    EXPECT_TRUE(fs::exists(out));  // waited for: the file is there on return
    platform::win32::run_hidden_and_wait({helper_program().wstring(), {L"print"}});  // exit 7
    platform::win32::run_hidden_and_wait({L"zaltor-no-such-program", {L"/F"}});
}

}  // namespace
}  // namespace zaltor
