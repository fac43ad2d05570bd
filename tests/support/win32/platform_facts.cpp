/*
 * Gives tests the same facts on Windows, several of them fixed answers because the system has no
 * counterpart. UnusableStdout works on the process's standard output handle: the constructor notes
 * the original, close() and broken_pipe() put something else in its place, and the destructor sets
 * the original again.
 */
#include "support/platform_facts.h"

#include <winsock2.h>

#include <stdexcept>

#include "platform/win32/wide.h"

namespace zaltor::testing {

std::string system_error_for(SystemFault fault) {
    // Windows has separate codes for a missing file and a missing folder, so each fault has its
    // own text.
    switch (fault) {
        case SystemFault::missing_file:
            return platform::win32::error_text(ERROR_FILE_NOT_FOUND);
        case SystemFault::missing_folder:
            return platform::win32::error_text(ERROR_PATH_NOT_FOUND);
    }
    return {};
}

bool has_fifos() {
    return false;
}

bool make_fifo(const std::filesystem::path&) {
    return false;
}

std::filesystem::path special_file_in(const std::filesystem::path&) {
    return std::filesystem::path(L"\\\\.\\NUL");
}

std::filesystem::path running_executable() {
    wchar_t buffer[32768];
    // n is the length without the terminator; on failure it is 0 and the path comes out empty.
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer, 32768);
    return std::filesystem::path(std::wstring(buffer, n));
}

bool permissions_stop_reading() {
    return false;
}

int closed_loopback_port() {
    // Winsock must be started before the socket calls; startups are counted per process, so the
    // matching cleanup leaves other users of it running.
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::closesocket(s);
    ::WSACleanup();
    return ntohs(addr.sin_port);
}

// The console layer writes through the standard handle, so replacing the handle is what the
// code under test sees.
struct UnusableStdout::Saved {
    HANDLE out = nullptr;
};

UnusableStdout::UnusableStdout() : saved_(std::make_unique<Saved>()) {
    // The handle is borrowed, not duplicated, so the code below takes care not to close it.
    saved_->out = ::GetStdHandle(STD_OUTPUT_HANDLE);
}

UnusableStdout::~UnusableStdout() {
    // Read before the original is set again, as afterwards a pipe end left by broken_pipe() could
    // no longer be found.
    HANDLE current = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ::SetStdHandle(STD_OUTPUT_HANDLE, saved_->out);
    if (current != nullptr && current != INVALID_HANDLE_VALUE && current != saved_->out) {
        ::CloseHandle(current);
    }
}

// The original handle stays open in saved_; only the process's reference to it is cleared.
void UnusableStdout::close() {
    ::SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
}

void UnusableStdout::broken_pipe() {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, nullptr, 0)) {
        throw std::runtime_error("CreatePipe failed");
    }
    ::CloseHandle(read_end);
    HANDLE previous = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ::SetStdHandle(STD_OUTPUT_HANDLE, write_end);
    // Closes the pipe end of an earlier broken_pipe() call, but never the original handle, which
    // the destructor still needs.
    if (previous != nullptr && previous != INVALID_HANDLE_VALUE && previous != saved_->out) {
        ::CloseHandle(previous);
    }
}

}  // namespace zaltor::testing
