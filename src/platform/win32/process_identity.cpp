#include "platform/win32/process_identity.h"

// After windows.h (process_identity.h), whose types it uses.
#include <winternl.h>

#include <array>
#include <string>
#include <system_error>
#include <vector>

#include "platform/win32/wide.h"

namespace zaltor::platform::win32 {
namespace {

namespace fs = std::filesystem;

// Joining the halves lets two times compare as plain integers: high 1, low 0 gives 4294967296,
// above every time whose high half is 0.
std::uint64_t as_number(const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// The token's user SID, as bytes; empty when it cannot be read.
std::vector<std::uint8_t> user_sid(HANDLE process) {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
    Handle token(raw);
    // The call without a buffer is expected to fail; it serves only to fill in the size needed.
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<std::uint8_t> buffer(size);
    if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    if (!::IsValidSid(user->User.Sid)) return {};
    // The SID lies inside the buffer behind a pointer. Only its own bytes are copied out, so
    // results from two processes can be compared with ==.
    const auto* sid = static_cast<const std::uint8_t*>(user->User.Sid);
    return {sid, sid + ::GetLengthSid(user->User.Sid)};
}

bool holds_manifest(const fs::path& folder) {
    std::error_code ec;
    return fs::is_regular_file(folder / L"edition_manifest.json", ec) ||
           fs::is_regular_file(folder / L"backend.manifest.json", ec);
}

bool same_name(const fs::path& a, const wchar_t* b) {
    const std::wstring name = a.filename().wstring();
    return ::CompareStringOrdinal(name.c_str(), -1, b, -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

ProcessAge process_age(DWORD pid) {
    using State = ProcessAge::State;
    if (pid == 0) return {};
    Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid()) {
        // An id that names no process; any other refusal (access denied) says nothing.
        return {::GetLastError() == ERROR_INVALID_PARAMETER ? State::gone : State::unknown};
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(process.get(), &code)) return {};
    // A process that has ended stays openable while someone holds a handle on it.
    if (code != STILL_ACTIVE) return {State::gone};
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (!::GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) return {};
    return {State::running, as_number(created)};
}

std::optional<std::uint64_t> creation_time(DWORD pid) {
    const ProcessAge age = process_age(pid);
    if (age.state != ProcessAge::State::running) return std::nullopt;
    return age.created;
}

fs::path image_path(DWORD pid) {
    Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid()) return {};
    std::wstring buffer(32768, L'\0');
    DWORD size = static_cast<DWORD>(buffer.size());
    if (!::QueryFullProcessImageNameW(process.get(), 0, buffer.data(), &size)) return {};
    // On success size holds the length without the terminator, so this cuts off the unused rest of
    // the buffer.
    buffer.resize(size);
    return fs::path(buffer);
}

namespace {

using QueryInformationProcess = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

QueryInformationProcess query_information_process() {
    static const auto query = reinterpret_cast<QueryInformationProcess>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    return query;
}

// Not named by MinGW's headers.
constexpr auto kProcessCommandLineInformation = static_cast<PROCESSINFOCLASS>(60);

// The longest command line Windows accepts, in UTF-16 code units, with room for its header.
constexpr ULONG kCommandLineBytes = 32768 * sizeof(wchar_t) + sizeof(UNICODE_STRING);

std::optional<std::wstring> command_line_by_query(QueryInformationProcess query, DWORD pid) {
    Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid()) return std::nullopt;
    // Asked with no room, a system that knows the class says how much it needs.
    ULONG size = 0;
    (void)query(process.get(), kProcessCommandLineInformation, nullptr, 0, &size);
    if (size < sizeof(UNICODE_STRING) || size > kCommandLineBytes) return std::nullopt;
    std::vector<std::uint8_t> buffer(size);
    if (query(process.get(), kProcessCommandLineInformation, buffer.data(), size, &size) < 0) {
        return std::nullopt;
    }
    const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
    if (text->Buffer == nullptr) return std::wstring();
    return std::wstring(text->Buffer, text->Length / sizeof(wchar_t));
}

template <typename T>
bool read_remote(HANDLE process, const void* address, T& out) {
    SIZE_T read = 0;
    return ::ReadProcessMemory(process, address, &out, sizeof out, &read) && read == sizeof out;
}

std::optional<std::wstring> command_line_from_parameters(QueryInformationProcess query, DWORD pid) {
    Handle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    if (!process.valid()) return std::nullopt;
    PROCESS_BASIC_INFORMATION basic{};
    ULONG size = 0;
    if (query(process.get(), ProcessBasicInformation, &basic, sizeof basic, &size) < 0 ||
        basic.PebBaseAddress == nullptr) {
        return std::nullopt;
    }
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS parameters{};
    if (!read_remote(process.get(), basic.PebBaseAddress, peb) ||
        peb.ProcessParameters == nullptr ||
        !read_remote(process.get(), peb.ProcessParameters, parameters)) {
        return std::nullopt;
    }
    const UNICODE_STRING& line = parameters.CommandLine;
    if (line.Buffer == nullptr || line.Length == 0) return std::wstring();
    std::wstring text(line.Length / sizeof(wchar_t), L'\0');
    SIZE_T read = 0;
    if (!::ReadProcessMemory(process.get(), line.Buffer, text.data(), line.Length, &read) ||
        read != line.Length) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

std::string process_command_line(DWORD pid) {
    const QueryInformationProcess query = query_information_process();
    if (query == nullptr || pid == 0) return {};
    std::optional<std::wstring> line = command_line_by_query(query, pid);
    if (!line) line = command_line_from_parameters(query, pid);
    return line ? narrow(*line).value_or("") : std::string();
}

bool same_user(DWORD pid) {
    Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid()) return false;
    const std::vector<std::uint8_t> theirs = user_sid(process.get());
    // Two unreadable SIDs would both be empty and compare equal, hence the check first.
    return !theirs.empty() && theirs == user_sid(::GetCurrentProcess());
}

bool inside_installation(const fs::path& executable) {
    // The backend's folders below the installation, deepest first.
    static constexpr std::array<std::array<const wchar_t*, 3>, 5> layouts{{
        {L"backend", L"binaries", L"resources"},
        {L"backend", L"binaries", nullptr},
        {L"backend", nullptr, nullptr},
        {L"binaries", nullptr, nullptr},
        {nullptr, nullptr, nullptr},
    }};
    if (executable.empty()) return false;
    // Each layout is read from the executable upwards: root\resources\binaries\backend\app.exe
    // fits the first one and leaves root to be searched for a manifest. The all-null layout tests
    // the executable's own folder.
    for (const auto& layout : layouts) {
        fs::path folder = executable.parent_path();
        bool fits = true;
        for (const wchar_t* part : layout) {
            if (part == nullptr || !fits) break;
            fits = same_name(folder, part);
            folder = folder.parent_path();
        }
        if (fits && holds_manifest(folder)) return true;
    }
    return false;
}

std::optional<ShellMark> mark_from_parent(DWORD parent, std::optional<std::uint64_t> created,
                                          const ProcessAge& parent_age) {
    using State = ProcessAge::State;
    if (parent_age.state == State::unknown) return std::nullopt;
    ShellMark mark{.pid = static_cast<int>(parent), .started = 0, .edition = {}};
    // A parent created after the child is another process that was given the ended parent's id.
    // When the child's own time is unknown, a running parent is taken for its shell: the doubt
    // never makes a process a leftover.
    if (parent_age.state == State::running && (!created || parent_age.created <= *created)) {
        mark.started = parent_age.created;
    }
    return mark;
}

namespace {

const Lineage* find_lineage(const std::vector<Lineage>& all, DWORD pid) {
    for (const Lineage& l : all) {
        if (l.pid == pid) return &l;
    }
    return nullptr;
}

// How old process `pid` is, as the snapshot tells: an id absent from it has gone.
ProcessAge age_in(const std::vector<Lineage>& all, DWORD pid) {
    if (pid == 0) return {};
    const Lineage* l = find_lineage(all, pid);
    return l ? l->age : ProcessAge{ProcessAge::State::gone};
}

std::optional<std::uint64_t> created_if_running(const ProcessAge& age) {
    if (age.state != ProcessAge::State::running) return std::nullopt;
    return age.created;
}

}  // namespace

std::optional<ShellMark> shell_of(const Lineage& process, const std::vector<Lineage>& all,
                                  DWORD self) {
    using State = ProcessAge::State;
    if (!process.same_user) return std::nullopt;
    if (process.inside_installation) {
        return mark_from_parent(process.parent, created_if_running(process.age),
                                age_in(all, process.parent));
    }
    const Lineage* backend = find_lineage(all, process.parent);
    if (backend == nullptr || backend->pid == process.pid || !backend->same_user ||
        !backend->inside_installation) {
        return std::nullopt;
    }
    // Started by that backend only if both run and the backend is the older: otherwise the id
    // may have been reused, and whose the process is cannot be told.
    if (process.age.state != State::running || backend->age.state != State::running ||
        backend->age.created > process.age.created) {
        return std::nullopt;
    }
    // The shell lies in its installation too, and what it starts itself is its own.
    if (backend->pid == self) {
        return ShellMark{
            .pid = static_cast<int>(self), .started = backend->age.created, .edition = {}};
    }
    return mark_from_parent(backend->parent, backend->age.created, age_in(all, backend->parent));
}

}  // namespace zaltor::platform::win32
