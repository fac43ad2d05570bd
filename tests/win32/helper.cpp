// Started by the process tests under Wine:
//   echo <file> <args...>   writes its arguments, working folder and ZALTOR_TEST_VAR to <file>
//   print                   writes two lines to standard output and standard error
//   sleep [tag]             sleeps (at most a minute); the tag only marks its command line
//   tree <file>             starts "sleep <file>" (in its own job, if any), writes
//                           "<own pid> <child pid>" to <file>, then sleeps
//   shell <file>            starts "tree <file>" through the shell's process layer, then sleeps
//   hold <name> <file>      takes the single-instance lock <name>, writes "held" to <file>,
//                           appends "front" to it on each bring-to-front request, sleeps
//   listen <file>           listens on an ephemeral port of 127.0.0.1, writes the port to
//                           <file>, sleeps
//   listen-below <file>     starts "listen <file>" as its own child, then sleeps
//   has-handle <value> <name>  ends with 0 when handle <value> is open here on a file whose
//                           path ends with <name>, else 1
//   start <exit|stay> <file> <program> [args...]  starts <program> with [args] as its own
//                           child, writes the child's pid to <file>, then ends or sleeps
//   (no arguments)          as a backend is started: writes its environment, one NAME=value a
//                           line in the block's order, to the file ZALTOR_TEST_ENV_DUMP names
//   load <restricted|default> <dll>  restricts the DLL search as the shell's start does (or
//                           not), then loads <dll> by name: 0 when it loaded, 1 when it did
//                           not, 4 when the search could not be restricted
#include <windows.h>
#include <winsock2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/os_services.h"
#include "platform/process.h"
#include "platform/process_start.h"
#include "platform/single_instance.h"
#include "platform/win32/command_line.h"
#include "platform/win32/wide.h"

namespace {

using namespace zaltor;
using platform::win32::narrow;

constexpr DWORD max_sleep_ms = 60'000;

int write_text(const std::wstring& file, const std::string& text) {
    return platform::write_file_atomically(file, text).ok() ? 0 : 3;
}

int start_sleeping_child(const std::wstring& file) {
    const auto self = platform::executable_path();
    if (!self) return 4;
    std::wstring line = platform::win32::command_line(self->wstring(), {L"sleep", file});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(self->c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &info)) {
        return 5;
    }
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    const std::string pids =
        std::to_string(::GetCurrentProcessId()) + " " + std::to_string(info.dwProcessId);
    if (int rc = write_text(file, pids)) return rc;
    ::Sleep(max_sleep_ms);
    return 0;
}

int listen_on_loopback(const std::wstring& file) {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return 10;
    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (listener == INVALID_SOCKET ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return 11;
    }
    if (int rc = write_text(file, std::to_string(ntohs(address.sin_port)))) return rc;
    ::Sleep(max_sleep_ms);
    return 0;
}

int start_listening_child(const std::wstring& file) {
    const auto self = platform::executable_path();
    if (!self) return 4;
    std::wstring line = platform::win32::command_line(self->wstring(), {L"listen", file});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(self->c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &info)) {
        return 5;
    }
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    ::Sleep(max_sleep_ms);
    return 0;
}

int start_backend_tree(const std::wstring& file) {
    const auto self = platform::executable_path();
    if (!self) return 4;
    auto child = platform::spawn_process({*self, {"tree", narrow(file).value_or("")}, {}, {}});
    if (!child) return 6;
    ::Sleep(max_sleep_ms);
    return 0;
}

// Starts `program` with `args`, writes its pid to `file`, then ends (`stay` false) or sleeps.
int start_program(bool stay, const std::wstring& file, const std::wstring& program,
                  const std::vector<std::wstring>& args) {
    std::wstring line = platform::win32::command_line(program, args);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &info)) {
        return 5;
    }
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    if (int rc = write_text(file, std::to_string(info.dwProcessId))) return rc;
    if (stay) ::Sleep(max_sleep_ms);
    return 0;
}

int dump_environment() {
    const auto file = platform::env_text("ZALTOR_TEST_ENV_DUMP");
    if (!file) return 2;
    std::string text;
    wchar_t* block = ::GetEnvironmentStringsW();
    for (const wchar_t* e = block; e != nullptr && *e != L'\0'; e += wcslen(e) + 1) {
        text += narrow(e).value_or("?") + "\n";
    }
    if (block != nullptr) ::FreeEnvironmentStringsW(block);
    return write_text(platform::win32::widen(*file).value_or(L""), text);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::wstring> args(argv + 1, argv + argc);
    if (args.empty()) return dump_environment();
    const std::wstring& mode = args[0];
    if (mode == L"echo" && args.size() >= 2) {
        std::string text;
        for (std::size_t i = 2; i < args.size(); ++i) text += narrow(args[i]).value_or("?") + "\n";
        text += "cwd=" + narrow(std::filesystem::current_path().wstring()).value_or("?") + "\n";
        text += "var=" + platform::env_text("ZALTOR_TEST_VAR").value_or("<unset>") + "\n";
        return write_text(args[1], text);
    }
    if (mode == L"print") {
        platform::console_out("sortie é");
        platform::console_err("erreur è");
        return 7;
    }
    if (mode == L"flood") {
        // Far more than a pipe holds: a stream nobody reads must not keep this from ending.
        for (int i = 0; i < 20000; ++i) {
            platform::console_out("line " + std::to_string(i) + " " + std::string(90, 'x'));
        }
        return 7;
    }
    if (mode == L"sleep") {
        ::Sleep(max_sleep_ms);
        return 0;
    }
    if (mode == L"tree" && args.size() == 2) return start_sleeping_child(args[1]);
    if (mode == L"shell" && args.size() == 2) return start_backend_tree(args[1]);
    if (mode == L"listen" && args.size() == 2) return listen_on_loopback(args[1]);
    if (mode == L"listen-below" && args.size() == 2) return start_listening_child(args[1]);
    if (mode == L"start" && args.size() >= 4) {
        return start_program(args[1] == L"stay", args[2], args[3],
                             std::vector<std::wstring>(args.begin() + 4, args.end()));
    }
    if (mode == L"load" && args.size() == 3) {
        if (args[1] == L"restricted" && !platform::secure_process_start()) return 4;
        return ::LoadLibraryW(args[2].c_str()) != nullptr ? 0 : 1;
    }
    if (mode == L"has-handle" && args.size() == 3) {
        const auto value = static_cast<std::uintptr_t>(std::stoull(args[1]));
        wchar_t path[1024] = {};
        const DWORD n = ::GetFinalPathNameByHandleW(reinterpret_cast<HANDLE>(value), path, 1024,
                                                    FILE_NAME_NORMALIZED);
        const std::wstring found(path, n < 1024 ? n : 0);
        return found.ends_with(args[2]) ? 0 : 1;
    }
    if (mode == L"hold" && args.size() == 3) {
        const std::wstring file = args[2];
        auto claim = platform::claim_single_instance(
            [file] { (void)platform::append_to_file(file, "front\n"); },
            narrow(args[1]).value_or(""));
        if (claim.claim != platform::InstanceClaim::first) return 8;
        if (!platform::append_to_file(file, "held\n")) return 9;
        ::Sleep(max_sleep_ms);
        return 0;
    }
    return 2;
}
