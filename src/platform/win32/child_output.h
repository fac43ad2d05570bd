// What a child process inherits, and the pipes that carry its standard output and error to
// reader threads.
#pragma once

#include "platform/win32/layer.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/util/result.h"
#include "platform/win32/wide.h"

namespace zaltor::platform::win32 {

// CreateProcessW where the child inherits exactly `inherited` (each must be inheritable) and no
// other handle of this process, whatever other threads have made inheritable meanwhile.
// `startup` carries the standard handles and flags; the rest is as for CreateProcessW.
// Failure: false, with the reason in GetLastError().
bool create_process_inheriting(const wchar_t* program, std::wstring& command_line, DWORD flags,
                               void* environment, const wchar_t* working_dir,
                               const STARTUPINFOW& startup, std::vector<HANDLE> inherited,
                               PROCESS_INFORMATION& info);

// Two pipes: the read ends stay in this process, the write ends (inheritable) go to the child.
struct OutputPipes {
    Handle out_read;
    Handle out_write;
    Handle err_read;
    Handle err_write;
};

Result<OutputPipes> open_output_pipes();

// Reads both read ends, each on a detached thread of its own, until the child's ends are all
// closed; hands every piece to `sink` (one call at a time) and an empty piece at each end,
// then closes the read end.
void start_output_readers(Handle out_read, Handle err_read, OutputSink sink);

}  // namespace zaltor::platform::win32
