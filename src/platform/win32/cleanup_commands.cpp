#include "platform/win32/cleanup_commands.h"

#include "platform/win32/child_output.h"
#include "platform/win32/command_line.h"
#include "platform/win32/wide.h"

namespace zaltor::platform::win32 {

std::vector<CleanupCommand> cleanup_commands(int child_pid) {
    const std::wstring where_python =
        L"commandline like '%uvicorn%main:app%' and name='python.exe'";
    const std::wstring where_pythonw =
        L"commandline like '%uvicorn%main:app%' and name='pythonw.exe'";
    return {
        {L"taskkill", {L"/F", L"/T", L"/PID", std::to_wstring(child_pid)}},
        {L"taskkill", {L"/F", L"/IM", L"zaltor_backend-x86_64-pc-windows-msvc.exe"}},
        {L"taskkill", {L"/F", L"/IM", L"zaltor_backend.exe"}},
        {L"wmic", {L"process", L"where", where_python, L"delete"}},
        {L"wmic", {L"process", L"where", where_pythonw, L"delete"}},
    };
}

void run_hidden_and_wait(const CleanupCommand& command) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle null_out(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                  nullptr));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_out.get();
    startup.hStdOutput = null_out.get();
    startup.hStdError = null_out.get();
    std::wstring line = command_line(command.program, command.args);
    PROCESS_INFORMATION info{};
    // The null device is all it inherits: never the pipes of a backend being started.
    std::vector<HANDLE> inherited;
    if (null_out.valid()) inherited.push_back(null_out.get());
    if (!create_process_inheriting(nullptr, line, CREATE_NO_WINDOW, nullptr, nullptr, startup,
                                   inherited, info)) {
        return;
    }
    Handle process(info.hProcess);
    Handle thread(info.hThread);
    ::WaitForSingleObject(process.get(), INFINITE);
}

void run_cleanup_commands(int child_pid, const std::function<void(const CleanupCommand&)>& run) {
    for (const CleanupCommand& command : cleanup_commands(child_pid)) run(command);
}

}  // namespace zaltor::platform::win32
