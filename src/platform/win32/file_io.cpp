// Whole-file reads and atomic replacement on Windows: CreateFileW, and ReplaceFileW (or
// MoveFileExW with write-through for a new file) for the rename over the target; a write in
// place, after the room is reserved, where that rename would change the file.
#include "platform/os/os_services.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/util/in_place_write.h"
#include "platform/util/temporary_name.h"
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
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
        DWORD written = 0;
        if (!::WriteFile(h, bytes.data(), chunk, &written, nullptr)) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool has_nul(const std::filesystem::path& path) {
    return path.native().find(L'\0') != std::wstring::npos;
}

// Whether the process `pid` has ended (or never was). One that cannot be asked is taken as
// running.
bool process_gone(DWORD pid) {
    Handle h(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!h.valid()) return ::GetLastError() == ERROR_INVALID_PARAMETER;
    return ::WaitForSingleObject(h.get(), 0) == WAIT_OBJECT_0;
}

// Removes temporary files that an interrupted write of `path` left beside it: only names of
// our own pattern for this very file, only plain files (no folder, no link), only when the
// process that wrote them is gone.
void remove_leftover_temporaries(const std::filesystem::path& path) {
    for (const LeftoverTemporary& left : leftover_temporaries(path, 0xFFFFFFFFULL)) {
        const auto pid = static_cast<DWORD>(left.owner);
        if (pid == ::GetCurrentProcessId() || !process_gone(pid)) continue;
        const DWORD attributes = ::GetFileAttributesW(left.path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES ||
            (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
            continue;
        }
        ::DeleteFileW(left.path.c_str());
    }
}

// "\\?\C:\dir\f" as "C:\dir\f" and "\\?\UNC\host\share\f" as "\\host\share\f" while the
// short form fits the classic path limit; the long form otherwise.
std::filesystem::path without_long_prefix(std::wstring final_path) {
    if (final_path.size() >= MAX_PATH || final_path.rfind(LR"(\\?\)", 0) != 0) return final_path;
    if (final_path.rfind(LR"(\\?\UNC\)", 0) == 0) return LR"(\\)" + final_path.substr(8);
    if (final_path.size() >= 7 && final_path[5] == L':' && final_path[6] == L'\\') {
        return final_path.substr(4);
    }
    return final_path;
}

// Where a write of `path` lands: the final target when `path` is a symbolic link, or lies
// below one (so that the link keeps pointing at the new content), else `path` itself. The
// system resolves it through a handle of the existing file; a missing file, or a link to
// nothing, is written at `path`.
std::filesystem::path write_target(const std::filesystem::path& path) {
    // A device is never opened (it is refused by the caller).
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        return path;
    }
    Handle h(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) return path;
    std::wstring final_path(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD n = ::GetFinalPathNameByHandleW(h.get(), final_path.data(),
                                                    static_cast<DWORD>(final_path.size()),
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return path;
        if (n < final_path.size()) {
            final_path.resize(n);
            return without_long_prefix(std::move(final_path));
        }
        final_path.resize(n);  // n counts the terminating NUL when the buffer was too small
    }
    return path;
}

// Renames the finished temporary file over `path`. An existing file is replaced with
// ReplaceFileW, which gives the new file the replaced one's attributes and access control
// list; a new file is moved into place.
DWORD replace_with(const std::filesystem::path& temp, const std::filesystem::path& path) {
    if (::ReplaceFileW(path.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                       nullptr, nullptr)) {
        return ERROR_SUCCESS;
    }
    const DWORD error = ::GetLastError();
    // No file to replace (anymore), or the replaced one is gone and only the last rename
    // failed: the temporary file is moved into place.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_UNABLE_TO_MOVE_REPLACEMENT) return error;
    if (!::MoveFileExW(temp.c_str(), path.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return ::GetLastError();
    }
    return ERROR_SUCCESS;
}

// A folder keeps the system's reason, and a pipe or device is refused without being opened.
Status refuse_non_file(DWORD attributes) {
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Status::failure(folder_as_file_error_text());
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        return Status::failure("not a regular file");
    }
    return Status::success();
}

// Whether the file at `path` belongs to the user this process runs as. False when either
// cannot be told.
bool owned_by_this_user(const std::filesystem::path& path) {
    DWORD needed = 0;
    ::GetFileSecurityW(path.c_str(), OWNER_SECURITY_INFORMATION, nullptr, 0, &needed);
    if (needed == 0) return false;
    std::vector<std::uint8_t> descriptor(needed);
    if (!::GetFileSecurityW(path.c_str(), OWNER_SECURITY_INFORMATION, descriptor.data(), needed,
                            &needed)) {
        return false;
    }
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!::GetSecurityDescriptorOwner(descriptor.data(), &owner, &defaulted) || owner == nullptr) {
        return false;
    }
    HANDLE raw_token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw_token)) return false;
    Handle token(raw_token);
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &needed);
    if (needed == 0) return false;
    std::vector<std::uint8_t> user(needed);
    if (!::GetTokenInformation(token.get(), TokenUser, user.data(), needed, &needed)) return false;
    return ::EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid) != FALSE;
}

// The outcome of writing beside `path` and renaming over it; not attempted (when `optional`)
// if the folder refuses the temporary file.
struct BesideOutcome {
    bool attempted = true;
    Status outcome = Status::success();
};

BesideOutcome write_beside(const std::filesystem::path& path, std::string_view bytes,
                           DWORD attributes, bool optional) {
    // The new file starts with the old one's attributes (hidden, system, …), except read-only
    // which would forbid writing it; a read-only file is refused by the replacement below.
    constexpr DWORD kept_attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    DWORD initial = attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes & kept_attributes;
    if (initial == 0) initial = FILE_ATTRIBUTE_NORMAL;  // which only stands alone
    const std::filesystem::path temp = temporary_sibling(path, ::GetCurrentProcessId());
    Handle h(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, initial, nullptr));
    if (!h.valid()) return {!optional, last_failure()};
    DWORD error = ERROR_SUCCESS;
    if (!write_all(h.get(), bytes) || !::FlushFileBuffers(h.get())) error = ::GetLastError();
    h.reset();
    if (error == ERROR_SUCCESS) error = replace_with(temp, path);
    if (error != ERROR_SUCCESS) {
        // Kept only when it holds the sole copy: the replaced file was already gone.
        if (error != ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
            ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
            ::DeleteFileW(temp.c_str());
        }
        return {true, Status::failure(win32::error_text(error))};
    }
    return {true, Status::success()};
}

// Opens `path` for reading when it is a regular file; `info` gets its facts. A folder, device
// or pipe is refused ("not a regular file").
Status open_regular(const std::filesystem::path& path, Handle& h,
                    BY_HANDLE_FILE_INFORMATION& info) {
    if (has_nul(path)) return Status::failure(nul_in_path_text);
    // Backup semantics: a folder opens too, so that it is refused below like any non-file.
    h = Handle(::CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) return Status::failure(win32::error_text(::GetLastError()));
    if (::GetFileType(h.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Status::failure("not a regular file");
    }
    return Status::success();
}

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    using R = Result<std::string>;
    Handle h;
    BY_HANDLE_FILE_INFORMATION info{};
    if (auto opened = open_regular(path, h, info); !opened) return R::failure(opened.error());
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

Status read_regular_file_in_pieces(const std::filesystem::path& path, const PieceTaker& take) {
    Handle h;
    BY_HANDLE_FILE_INFORMATION info{};
    if (auto opened = open_regular(path, h, info); !opened) return opened;
    const auto buffer = std::make_unique<char[]>(file_piece_bytes);
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(h.get(), buffer.get(), static_cast<DWORD>(file_piece_bytes), &n, nullptr)) {
            return Status::failure(win32::error_text(::GetLastError()));
        }
        if (n == 0 || !take(std::string_view(buffer.get(), n))) break;
    }
    return Status::success();
}

Status write_file_atomically(const std::filesystem::path& requested, std::string_view bytes) {
    if (has_nul(requested)) return Status::failure(nul_in_path_text);
    const std::filesystem::path path = write_target(requested);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (auto refused = refuse_non_file(attributes); !refused) return refused;
    remove_leftover_temporaries(path);
    return write_beside(path, bytes, attributes, false).outcome;
}

Status replace_content(const std::filesystem::path& requested, std::string_view bytes) {
    if (has_nul(requested)) return Status::failure(nul_in_path_text);
    const std::filesystem::path path = write_target(requested);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (auto refused = refuse_non_file(attributes); !refused) return refused;
    remove_leftover_temporaries(path);
    // A new file: written beside and moved into place, so that a full disk leaves nothing.
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return write_beside(path, bytes, attributes, false).outcome;
    // Opened for writing as an in-place write opens it: a read-only file, or one whose access
    // list denies writing, is refused with the system's reason.
    Handle h(::CreateFileW(path.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return last_failure();
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(h.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h.get(), &info)) {
        return Status::failure("not a regular file");
    }
    // ReplaceFileW carries the access list, attributes and named streams over to the new file,
    // but not the other names of the file nor its owner.
    const ExistingFile facts{
        .links = info.nNumberOfLinks,
        .owned_by_writer = owned_by_this_user(path),
        .has_extended_attributes = false,
    };
    if (rename_keeps(facts)) {
        // The folder may still refuse the new file: then the file is written in place.
        h.reset();
        if (auto beside = write_beside(path, bytes, attributes, true); beside.attempted) {
            return beside.outcome;
        }
        h.reset(::CreateFileW(path.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h.valid()) return last_failure();
    }
    HANDLE f = h.get();
    const auto failure = [] { return last_failure(); };
    const InPlaceFile file{
        .reserve =
            [f, failure](std::uint64_t size) {
                // Room for `size` bytes, the file's size unchanged; a smaller allocation than
                // the size would cut the file, so only growth is reserved.
                LARGE_INTEGER current{};
                if (!::GetFileSizeEx(f, &current)) return failure();
                if (size <= static_cast<std::uint64_t>(current.QuadPart)) return Status::success();
                FILE_ALLOCATION_INFO allocation{};
                allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
                if (::SetFileInformationByHandle(f, FileAllocationInfo, &allocation,
                                                 sizeof allocation)) {
                    return Status::success();
                }
                const DWORD error = ::GetLastError();
                // A file system that cannot reserve room: the tail is written first instead.
                if (error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
                    error == ERROR_INVALID_FUNCTION) {
                    return Status::success();
                }
                return Status::failure(win32::error_text(error));
            },
        .write_at =
            [f, failure](std::uint64_t offset, std::string_view part) {
                LARGE_INTEGER at{};
                at.QuadPart = static_cast<LONGLONG>(offset);
                if (!::SetFilePointerEx(f, at, nullptr, FILE_BEGIN) || !write_all(f, part)) {
                    return failure();
                }
                return Status::success();
            },
        .set_size =
            [f, failure](std::uint64_t size) {
                FILE_END_OF_FILE_INFO end{};
                end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
                if (!::SetFileInformationByHandle(f, FileEndOfFileInfo, &end, sizeof end)) {
                    return failure();
                }
                return Status::success();
            },
        .flush = [f, failure] { return ::FlushFileBuffers(f) ? Status::success() : failure(); },
    };
    return overwrite_in_place(
        file, (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow, bytes);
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
    if (bytes.size() > 0xFFFFFFFFU) return Status::failure("short write");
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

// The per-user folders on Windows lie under the profile, whose access list keeps other users
// out; the folders are made where missing. (A junction planted by another user would need
// write access to the profile first.)
Status make_own_folder(const std::filesystem::path& base, const std::filesystem::path& relative) {
    std::error_code ec;
    std::filesystem::create_directories(base / relative, ec);
    if (ec) return Status::failure(system_error_text(ec.value()));
    return Status::success();
}

}  // namespace zaltor::platform
