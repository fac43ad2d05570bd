// Whole-file reads and atomic whole-file writes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace zaltor::platform {

// The reason given when a path holds a NUL character: the system would cut the path there.
inline constexpr const char* nul_in_path_text = "the path contains a NUL character";

// Reads a regular file whole. Never blocks on special files: a FIFO, device or folder is
// refused ("not a regular file"), and so is a file larger than `max_bytes`. Other errors are
// the system's error text.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

// Replaces `path` with `bytes` atomically: the bytes go to a temporary file in the same folder,
// which is flushed to disk and renamed over `path`. A reader sees either the old or the new
// complete file, never a part, and a failed write (a full disk) leaves the old one intact.
// A symbolic link is followed and its final target replaced; the new file keeps the old one's
// permissions and owner. A folder, FIFO or device is refused without being opened. Temporary
// files of an earlier interrupted write of the same file (their writer gone) are removed.
// The folder must exist. The error is the system's error text.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Appends `bytes` with a single write on a handle opened for appending (the file is created
// when missing) and closes it. No lock is taken: concurrent appenders' writes land whole, one
// after the other.
Status append_to_file(const std::filesystem::path& path, std::string_view bytes);

// Creates `path` empty, replacing the content of an existing file.
Status create_empty_file(const std::filesystem::path& path);

}  // namespace zaltor::platform
