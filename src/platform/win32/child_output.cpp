#include "platform/win32/child_output.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace zaltor::platform::win32 {
namespace {

// The sink and the lock that keeps its calls one at a time across both readers.
struct SharedSink {
    std::mutex mutex;
    OutputSink sink;
};

void read_until_end(HANDLE pipe, OutputStream stream, SharedSink& shared) {
    char buffer[4096];
    for (;;) {
        DWORD n = 0;
        // Fails with ERROR_BROKEN_PIPE once every write end is closed. A zero-byte read is a
        // zero-byte write of the child, not the end.
        if (!::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr)) break;
        if (n == 0) continue;
        std::lock_guard lock(shared.mutex);
        shared.sink(stream, std::string_view(buffer, n));
    }
    std::lock_guard lock(shared.mutex);
    shared.sink(stream, {});
}

// A reader thread that owns `pipe`; without a thread the pipe is closed at once, so the
// child's writes fail rather than block.
void start_reader(Handle pipe, OutputStream stream, const std::shared_ptr<SharedSink>& shared) {
    try {
        std::thread([pipe = std::move(pipe), stream, shared]() mutable {
            read_until_end(pipe.get(), stream, *shared);
            pipe.reset();
        }).detach();
    } catch (const std::system_error&) {
        // The lambda, and with it the pipe's handle, is gone with the failed start.
    }
}

Result<std::pair<Handle, Handle>> open_pipe() {
    using R = Result<std::pair<Handle, Handle>>;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!::CreatePipe(&read, &write, &inheritable, 64 * 1024)) {
        return R::failure(error_text(::GetLastError()));
    }
    Handle read_end(read);
    Handle write_end(write);
    // Only the child's end is inheritable.
    if (!::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0)) {
        return R::failure(error_text(::GetLastError()));
    }
    return R::success({std::move(read_end), std::move(write_end)});
}

}  // namespace

bool create_process_inheriting(const wchar_t* program, std::wstring& command_line, DWORD flags,
                               void* environment, const wchar_t* working_dir,
                               const STARTUPINFOW& startup, std::vector<HANDLE> inherited,
                               PROCESS_INFORMATION& info) {
    // The list refuses a handle named twice (the same handle may serve several streams).
    std::sort(inherited.begin(), inherited.end());
    inherited.erase(std::unique(inherited.begin(), inherited.end()), inherited.end());

    STARTUPINFOEXW extended{};
    extended.StartupInfo = startup;
    extended.StartupInfo.cb = sizeof extended;
    if (inherited.empty()) {
        return ::CreateProcessW(program, command_line.data(), nullptr, nullptr, FALSE, flags,
                                environment, working_dir, &extended.StartupInfo, &info) != FALSE;
    }
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return false;
    bool started = false;
    if (::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                    inherited.data(), inherited.size() * sizeof(HANDLE), nullptr,
                                    nullptr)) {
        extended.lpAttributeList = attributes;
        started = ::CreateProcessW(program, command_line.data(), nullptr, nullptr, TRUE,
                                   flags | EXTENDED_STARTUPINFO_PRESENT, environment, working_dir,
                                   &extended.StartupInfo, &info) != FALSE;
    }
    const DWORD error = ::GetLastError();
    ::DeleteProcThreadAttributeList(attributes);
    ::SetLastError(error);
    return started;
}

Result<OutputPipes> open_output_pipes() {
    auto out = open_pipe();
    if (!out) return Result<OutputPipes>::failure(out.error());
    auto err = open_pipe();
    if (!err) return Result<OutputPipes>::failure(err.error());
    OutputPipes pipes;
    pipes.out_read = std::move(out.value().first);
    pipes.out_write = std::move(out.value().second);
    pipes.err_read = std::move(err.value().first);
    pipes.err_write = std::move(err.value().second);
    return Result<OutputPipes>::success(std::move(pipes));
}

void start_output_readers(Handle out_read, Handle err_read, OutputSink sink) {
    auto shared = std::make_shared<SharedSink>();
    shared->sink = std::move(sink);
    start_reader(std::move(out_read), OutputStream::out, shared);
    start_reader(std::move(err_read), OutputStream::err, shared);
}

}  // namespace zaltor::platform::win32
