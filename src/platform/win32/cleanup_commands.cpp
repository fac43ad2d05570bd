/*
 * Builds taskkill commands from a process id and runs a given command to its end. The two builders
 * only fill in a program name and its arguments; run_hidden_and_wait joins them into one quoted
 * string, starts it through create_process_inheriting and blocks the calling thread until that
 * process exits.
 */
#include "platform/win32/cleanup_commands.h"

#include "platform/win32/child_output.h"
#include "platform/win32/command_line.h"
#include "platform/win32/wide.h"

namespace zaltor::platform::win32 {

CleanupCommand tree_kill_command(int pid) {
    return {L"taskkill", {L"/F", L"/T", L"/PID", std::to_wstring(pid)}};
}

CleanupCommand process_kill_command(int pid) {
    return {L"taskkill", {L"/F", L"/PID", std::to_wstring(pid)}};
}

void run_hidden_and_wait(const CleanupCommand& command) {
    // TRUE makes the null device's handle inheritable, which the child's handle list requires.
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
    // Without a null device the list stays empty, and the child is started inheriting nothing.
    if (null_out.valid()) inherited.push_back(null_out.get());
    if (!create_process_inheriting(nullptr, line, CREATE_NO_WINDOW, nullptr, nullptr, startup,
                                   inherited, info)) {
        return;
    }
    // A started process hands over two handles to close; the thread's is held only for that.
    Handle process(info.hProcess);
    Handle thread(info.hThread);
    ::WaitForSingleObject(process.get(), INFINITE);
}

}  // namespace zaltor::platform::win32
