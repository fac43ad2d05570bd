#include "platform/win32/process_identity.h"

#include <array>
#include <string>
#include <system_error>
#include <vector>

#include "platform/win32/wide.h"

namespace zaltor::platform::win32 {
namespace {

namespace fs = std::filesystem;

std::uint64_t as_number(const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// The token's user SID, as bytes; empty when it cannot be read.
std::vector<std::uint8_t> user_sid(HANDLE process) {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
    Handle token(raw);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<std::uint8_t> buffer(size);
    if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    if (!::IsValidSid(user->User.Sid)) return {};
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

std::optional<std::uint64_t> creation_time(DWORD pid) {
    if (pid == 0) return std::nullopt;
    Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid()) return std::nullopt;
    DWORD code = 0;
    // A process that has ended stays openable while someone holds a handle on it.
    if (!::GetExitCodeProcess(process.get(), &code) || code != STILL_ACTIVE) return std::nullopt;
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (!::GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) return std::nullopt;
    return as_number(created);
}

fs::path image_path(DWORD pid) {
    Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid()) return {};
    std::wstring buffer(32768, L'\0');
    DWORD size = static_cast<DWORD>(buffer.size());
    if (!::QueryFullProcessImageNameW(process.get(), 0, buffer.data(), &size)) return {};
    buffer.resize(size);
    return fs::path(buffer);
}

bool same_user(DWORD pid) {
    Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid()) return false;
    const std::vector<std::uint8_t> theirs = user_sid(process.get());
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

ShellMark mark_from_parent(DWORD parent, std::optional<std::uint64_t> created,
                           std::optional<std::uint64_t> parent_created) {
    ShellMark mark{.pid = static_cast<int>(parent), .started = 0, .edition = {}};
    // A parent created after the child is another process that was given the ended parent's id.
    // When the child's own time is unknown, a running parent is taken for its shell: the doubt
    // never makes a process a leftover.
    if (parent_created && (!created || *parent_created <= *created)) {
        mark.started = *parent_created;
    }
    return mark;
}

}  // namespace zaltor::platform::win32
