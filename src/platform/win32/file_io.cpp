// Whole-file reads and atomic replacement on Windows: CreateFileW, and MoveFileExW with
// replace + write-through for the rename over the target.
#include "platform/file_io.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <system_error>

#include "platform/env.h"
#include "platform/win32/wide.h"

namespace zaltor::platform {
namespace {

using win32::Handle;

Status last_failure() {
    return Status::failure(win32::error_text(::GetLastError()));
}

std::string too_large(std::size_t max_bytes) {
    return "file too large (more than " + std::to_string(max_bytes) + " bytes)";
}

bool write_all(HANDLE h, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(h, bytes.data(), chunk, &written, nullptr)) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// A name for the temporary file beside the target that no other writer picks at the same time.
std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
    static std::atomic<std::uint64_t> counter{0};
    std::wstring name = L".";
    name += path.filename().wstring();
    name += L".tmp-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(counter.fetch_add(1));
    return path.parent_path() / name;
}

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool has_nul(const std::filesystem::path& path) {
    return path.native().find(L'\0') != std::wstring::npos;
}

// Where a write of `path` lands: the final target when `path` is a symbolic link (so that the
// link keeps pointing at the new content), else `path` itself.
std::filesystem::path write_target(const std::filesystem::path& path) {
    std::filesystem::path target = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(target, ec)) break;
        std::filesystem::path next = std::filesystem::read_symlink(target, ec);
        if (ec) break;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target;
}

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    using R = Result<std::string>;
    if (has_nul(path)) return R::failure(nul_in_path_text);
    // Backup semantics: a folder opens too, so that it is refused below like any non-file.
    Handle h(::CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) return R::failure(win32::error_text(::GetLastError()));
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(h.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return R::failure("not a regular file");
    }
    const std::uint64_t size =
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > max_bytes) return R::failure(too_large(max_bytes));
    std::string data;
    data.reserve(static_cast<std::size_t>(size));
    std::array<char, 16384> buffer{};
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(h.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
            return R::failure(win32::error_text(::GetLastError()));
        }
        if (n == 0) break;
        data.append(buffer.data(), n);
        if (data.size() > max_bytes) return R::failure(too_large(max_bytes));  // grew meanwhile
    }
    return R::success(std::move(data));
}

Status write_file_atomically(const std::filesystem::path& requested, std::string_view bytes) {
    if (has_nul(requested)) return Status::failure(nul_in_path_text);
    const std::filesystem::path path = write_target(requested);
    // Only a regular file is replaced: a folder, pipe or device is refused without being opened.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Status::failure(folder_as_file_error_text());
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        return Status::failure("not a regular file");
    }
    const std::filesystem::path temp = temporary_sibling(path);
    Handle h(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return last_failure();
    DWORD error = ERROR_SUCCESS;
    if (!write_all(h.get(), bytes) || !::FlushFileBuffers(h.get())) error = ::GetLastError();
    h.reset();
    if (error == ERROR_SUCCESS &&
        !::MoveFileExW(temp.c_str(), path.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = ::GetLastError();
    }
    if (error != ERROR_SUCCESS) {
        ::DeleteFileW(temp.c_str());
        return Status::failure(win32::error_text(error));
    }
    return Status::success();
}

Status append_to_file(const std::filesystem::path& path, std::string_view bytes) {
    // FILE_APPEND_DATA alone: every write lands at the current end of the file. Wine finds that
    // end for each write without a lock, so two threads' appends could overlap there; this
    // process's appends go one at a time (measured: lines of two threads were lost under Wine).
    static std::mutex appending;
    std::lock_guard lock(appending);
    Handle h(::CreateFileW(path.c_str(), FILE_APPEND_DATA, share_all, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return last_failure();
    if (bytes.size() > 0xFFFFFFFFu) return Status::failure("short write");
    DWORD written = 0;
    if (!::WriteFile(h.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
        return last_failure();
    }
    if (written != bytes.size()) return Status::failure("short write");
    return Status::success();
}

Status create_empty_file(const std::filesystem::path& path) {
    Handle h(::CreateFileW(path.c_str(), GENERIC_WRITE, share_all, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return last_failure();
    return Status::success();
}

}  // namespace zaltor::platform
