// Child processes on Windows: CreateProcessW with the environment additions, the working folder
// and CREATE_NO_WINDOW; with an output sink, standard output and error go to pipes that reader
// threads drain, and the child inherits those pipes' ends and nothing else. Each child is created
// suspended, placed in a Job Object of its own that ends every process in it when its last handle
// closes, and only then resumed: the child and everything it starts can never outlive the shell,
// even when the shell is killed.
#include "platform/process.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include "platform/os/os_services.h"
#include "platform/win32/child_output.h"
#include "platform/win32/cleanup_commands.h"
#include "platform/win32/command_line.h"
#include "platform/win32/process_identity.h"
#include "platform/win32/process_snapshot.h"
#include "platform/win32/wide.h"

namespace zaltor::platform {
namespace {

namespace fs = std::filesystem;
using win32::Handle;

bool same_name(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The inherited environment with each addition replacing a variable of the same name (names
// are case-insensitive on Windows) or appended, in the order given. A double-NUL-ended block.
std::wstring environment_block(
    const std::vector<std::pair<std::wstring, std::wstring>>& additions) {
    std::wstring block;
    wchar_t* inherited = ::GetEnvironmentStringsW();
    for (const wchar_t* e = inherited; e != nullptr && *e != L'\0'; e += wcslen(e) + 1) {
        std::wstring_view entry(e);
        // Entries such as "=C:=C:\dir" start with '=': the name is everything before the
        // second '='.
        const auto eq = entry.find(L'=', 1);
        const std::wstring_view name = entry.substr(0, eq);
        bool replaced = false;
        for (const auto& [key, value] : additions) {
            if (same_name(name, key)) replaced = true;
        }
        if (replaced) continue;
        block.append(entry);
        block.push_back(L'\0');
    }
    if (inherited != nullptr) ::FreeEnvironmentStringsW(inherited);
    for (const auto& [key, value] : additions) {
        block.append(key).append(L"=").append(value);
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

// A job that ends all its processes when its last handle closes.
Result<Handle> kill_on_close_job() {
    Handle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job.valid()) return Result<Handle>::failure(win32::error_text(::GetLastError()));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits)) {
        return Result<Handle>::failure(win32::error_text(::GetLastError()));
    }
    return Result<Handle>::success(std::move(job));
}

// A duplicate of this process's standard input that a child can inherit; none when this
// process has none.
Handle inheritable_standard_input() {
    HANDLE own = ::GetStdHandle(STD_INPUT_HANDLE);
    if (own == nullptr || own == INVALID_HANDLE_VALUE) return {};
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS)) {
        return {};
    }
    return Handle(copy);
}

class Win32Child : public ChildProcess {
  public:
    Win32Child(Handle job, Handle process, DWORD pid)
        : job_(std::move(job)), process_(std::move(process)), pid_(pid) {}

    int pid() const override { return static_cast<int>(pid_); }

    Status terminate() override {
        std::lock_guard lock(mutex_);
        if (::TerminateProcess(process_.get(), 1)) return Status::success();
        const DWORD error = ::GetLastError();
        DWORD code = 0;
        // An ended process refuses termination (access denied): that is not a failure.
        if (::GetExitCodeProcess(process_.get(), &code) && code != STILL_ACTIVE) {
            return Status::success();
        }
        return Status::failure(win32::error_text(error));
    }

    Status wait() override {
        if (::WaitForSingleObject(process_.get(), INFINITE) == WAIT_FAILED) {
            return Status::failure(win32::error_text(::GetLastError()));
        }
        return Status::success();
    }

    // The process handle stays open, so the answer stays the same once it has ended. Windows
    // has no signals: a forced end reads as its exit code.
    std::optional<ChildExit> exited() override {
        if (::WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        if (!::GetExitCodeProcess(process_.get(), &code)) return ChildExit{};
        return ChildExit{.signaled = false, .code = static_cast<int>(code)};
    }

  private:
    Handle job_;  // closing it (with this object, or by the end of this process) ends the tree
    Handle process_;
    DWORD pid_;
    std::mutex mutex_;
};

bool widen_all(const std::vector<std::string>& texts, std::vector<std::wstring>& out) {
    for (const std::string& t : texts) {
        auto w = win32::widen(t);
        if (!w) return false;
        out.push_back(std::move(*w));
    }
    return true;
}

// Every user's processes are in the snapshot; each entry says whether it is this user's. The
// stops run taskkill on process ids (cleanup_commands.h).
class ToolhelpTable : public ProcessTable {
  public:
    std::vector<ProcessEntry> list() override {
        const std::vector<PROCESSENTRY32W> snapshot = win32::process_snapshot();
        // Every process of the snapshot, this one included: a backend's parent is its shell.
        std::vector<win32::Lineage> lineage;
        std::vector<fs::path> images;
        lineage.reserve(snapshot.size());
        images.reserve(snapshot.size());
        for (const PROCESSENTRY32W& p : snapshot) {
            win32::Lineage l{.pid = p.th32ProcessID,
                             .parent = p.th32ParentProcessID,
                             .age = win32::process_age(p.th32ProcessID),
                             .same_user = p.th32ProcessID != 0 && win32::same_user(p.th32ProcessID),
                             .inside_installation = false};
            images.push_back(p.th32ProcessID == 0 ? fs::path()
                                                  : win32::image_path(p.th32ProcessID));
            l.inside_installation = l.same_user && win32::inside_installation(images.back());
            lineage.push_back(l);
        }
        std::vector<ProcessEntry> out;
        for (std::size_t i = 0; i < snapshot.size(); ++i) {
            const PROCESSENTRY32W& p = snapshot[i];
            if (p.th32ProcessID == ::GetCurrentProcessId() || p.th32ProcessID == 0) continue;
            // The environments of other processes are not readable through documented calls: a
            // backend's mark comes from its place and its parent.
            ProcessEntry entry;
            entry.pid = static_cast<int>(p.th32ProcessID);
            entry.image_name = win32::narrow(p.szExeFile).value_or("");
            entry.image_path = images[i];
            entry.same_user = lineage[i].same_user;
            if (entry.same_user) {
                entry.command_line = win32::process_command_line(p.th32ProcessID);
                entry.shell = win32::shell_of(lineage[i], lineage, ::GetCurrentProcessId());
            }
            out.push_back(std::move(entry));
        }
        return out;
    }

    std::optional<std::uint64_t> start_time(int pid) override {
        if (pid <= 0) return std::nullopt;
        return win32::creation_time(static_cast<DWORD>(pid));
    }

    int own_pid() override { return static_cast<int>(::GetCurrentProcessId()); }

    // A backend is known by its place and parent; no shell reads another process's environment.
    bool reads_marks_from_environment() override { return false; }

    void kill(int pid) override {
        if (pid <= 0 || static_cast<DWORD>(pid) == ::GetCurrentProcessId()) return;
        win32::run_hidden_and_wait(win32::process_kill_command(pid));
    }

    // The process and its descendants.
    void kill_group(int pid) override {
        if (pid <= 0 || static_cast<DWORD>(pid) == ::GetCurrentProcessId()) return;
        win32::run_hidden_and_wait(win32::tree_kill_command(pid));
    }
};

}  // namespace

Result<std::unique_ptr<ChildProcess>> spawn_process(const SpawnOptions& options) {
    using R = Result<std::unique_ptr<ChildProcess>>;

    std::error_code ec;
    const fs::path program = fs::absolute(options.program, ec);
    if (ec) return R::failure(ec.message());

    std::vector<std::wstring> args;
    std::vector<std::pair<std::wstring, std::wstring>> additions;
    if (!widen_all(options.args, args)) return R::failure("argument is not valid UTF-8");
    for (const auto& [key, value] : options.env_additions) {
        auto k = win32::widen(key);
        auto v = win32::widen(value);
        if (!k || !v) return R::failure("environment variable is not valid UTF-8");
        additions.emplace_back(std::move(*k), std::move(*v));
    }
    std::wstring line = win32::command_line(program.wstring(), args);
    std::wstring env = environment_block(additions);

    auto job = kill_on_close_job();
    if (!job) return R::failure(job.error());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::vector<HANDLE> inherited;
    win32::OutputPipes pipes;
    Handle input;
    if (options.output) {
        auto opened = win32::open_output_pipes();
        if (!opened) return R::failure(opened.error());
        pipes = std::move(opened).value();
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = pipes.out_write.get();
        startup.hStdError = pipes.err_write.get();
        // Standard input stays this process's own: an inheritable duplicate of it, when there
        // is one.
        input = inheritable_standard_input();
        startup.hStdInput = input.get();
        inherited = {pipes.out_write.get(), pipes.err_write.get()};
        if (input.valid()) inherited.push_back(input.get());
    }
    PROCESS_INFORMATION info{};
    const DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
    const bool started = win32::create_process_inheriting(
        program.c_str(), line, flags, env.data(),
        options.working_dir.empty() ? nullptr : options.working_dir.c_str(), startup, inherited,
        info);
    const DWORD spawn_error = ::GetLastError();
    // The child holds its own copies now: with these closed, its end closes the pipes and the
    // readers see the end.
    pipes.out_write.reset();
    pipes.err_write.reset();
    input.reset();
    if (!started) return R::failure(win32::error_text(spawn_error));
    if (options.output) {
        win32::start_output_readers(std::move(pipes.out_read), std::move(pipes.err_read),
                                    options.output);
    }
    Handle process(info.hProcess);
    Handle thread(info.hThread);
    // In the job before it runs a single instruction, so nothing it starts escapes it.
    if (!::AssignProcessToJobObject(job.value().get(), process.get())) {
        const DWORD error = ::GetLastError();
        ::TerminateProcess(process.get(), 1);
        return R::failure(win32::error_text(error));
    }
    if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        const DWORD error = ::GetLastError();
        ::TerminateProcess(process.get(), 1);
        return R::failure(win32::error_text(error));
    }
    return R::success(
        std::make_unique<Win32Child>(std::move(job).value(), std::move(process), info.dwProcessId));
}

Status spawn_self_detached() {
    auto self = executable_path();
    if (!self) return Status::failure(win32::error_text(::GetLastError()));
    std::wstring line = ::GetCommandLineW();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Out of any job this process is in, when the job allows it, so the new instance does not
    // end with this one.
    for (DWORD extra : {DWORD{CREATE_BREAKAWAY_FROM_JOB}, DWORD{0}}) {
        if (::CreateProcessW(self->c_str(), line.data(), nullptr, nullptr, FALSE,
                             DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | extra, nullptr, nullptr,
                             &startup, &info)) {
            ::CloseHandle(info.hThread);
            ::CloseHandle(info.hProcess);
            return Status::success();
        }
    }
    return Status::failure(win32::error_text(::GetLastError()));
}

void exit_now(int code) {
    flush_console();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

ProcessTable& system_process_table() {
    static ToolhelpTable table;
    return table;
}

}  // namespace zaltor::platform
