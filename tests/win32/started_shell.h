// The end of a shell a Windows test started itself.
#pragma once

#include <windows.h>

#include <optional>

namespace zaltor::testing {

// Waits up to `limit_ms` for the shell this test started (`process`) to end and gives its exit
// code; a shell still running then is ended (it is the test's own) and nothing is given.
inline std::optional<DWORD> exit_code_of_started_shell(HANDLE process, DWORD limit_ms) {
    if (::WaitForSingleObject(process, limit_ms) != WAIT_OBJECT_0) {
        ::TerminateProcess(process, 9);
        return std::nullopt;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process, &code);
    return code;
}

}  // namespace zaltor::testing
