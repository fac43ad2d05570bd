#include "commands/file_commands.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "platform/json_document.h"
#include "platform/utf8.h"
#include "platform/utf8_path.h"

namespace zaltor::commands {
namespace {

// A UTF-8 text of n bytes is n/3 (three-byte sequences) to n (ASCII) UTF-16 code units in
// the page: a file of more than three times the page's longest string cannot fit whatever it
// holds, and is refused without being read.
std::uint64_t most_bytes_for(std::size_t longest_string) {
    if (longest_string == 0 || longest_string > UINT64_MAX / 3) return UINT64_MAX;
    return std::uint64_t{3} * longest_string;
}

std::string too_long_for_page_text(std::size_t longest_string) {
    return "file too large: its text is longer than the page can hold as one string (" +
           std::to_string(longest_string) + " UTF-16 code units at most)";
}

bool holds_nul(const std::string& path) {
    return path.find('\0') != std::string::npos;
}

Result<std::string> read_utf8_file(const platform::Platform& platform, const std::string& path) {
    using R = Result<std::string>;
    // A NUL would cut the path short: another file would be read.
    if (holds_nul(path)) return R::failure(platform::nul_in_path_text);
    // A folder has the system's own text; other special files are refused by the reader.
    const std::filesystem::path file = path_from_utf8(path);
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec))
        return R::failure(platform.environment.folder_as_file_error_text());
    // Read whole, as long as the page's engine can hold the text as one string.
    const std::size_t longest = platform.longest_page_string;
    const std::uint64_t most_bytes = most_bytes_for(longest);
    if (auto size = std::filesystem::file_size(file, ec); !ec && size > most_bytes) {
        return R::failure(too_long_for_page_text(longest));
    }
    auto text = zaltor::read_text_file(
        platform.files, file,
        static_cast<std::size_t>(std::min<std::uint64_t>(most_bytes, SIZE_MAX)));
    if (text && longest != 0 && text.value().size() > longest &&
        utf16_length(text.value()) > longest) {
        return R::failure(too_long_for_page_text(longest));
    }
    return text;
}

Status write_whole_file(const platform::Platform& platform, const std::string& path,
                        const std::string& content) {
    if (holds_nul(path)) return Status::failure(platform::nul_in_path_text);
    // As a write in place: a read-only file is refused, a writable one in a read-only folder
    // is written, links, owner and attributes stay; the old content stays whole when the new
    // cannot be written in full.
    return platform.files.replace_content(path_from_utf8(path), content);
}

}  // namespace

shell::CommandReply read_text_file(const platform::Platform& platform, const std::string& path) {
    platform.console.out("[Command] read_text_file: " + path);
    auto text = read_utf8_file(platform, path);
    if (!text) {
        platform.console.out("  ❌ Error reading file: " + text.error());
        return shell::CommandReply::failure("Failed to read file: " + text.error());
    }
    platform.console.out("  ✅ File read: " + std::to_string(text.value().size()) + " bytes");
    return shell::CommandReply::success(std::move(text).value());
}

shell::CommandReply write_text_file(const platform::Platform& platform, const std::string& path,
                                    const std::string& content) {
    platform.console.out("[Command] write_text_file: " + path + " (" +
                         std::to_string(content.size()) + " bytes)");
    if (auto written = write_whole_file(platform, path, content); !written) {
        platform.console.out("  ❌ Error writing file: " + written.error());
        return shell::CommandReply::failure("Failed to write file: " + written.error());
    }
    platform.console.out("  ✅ File written successfully");
    return shell::CommandReply::success();
}

}  // namespace zaltor::commands
