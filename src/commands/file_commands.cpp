#include "commands/file_commands.h"

#include <filesystem>
#include <system_error>

#include "platform/console.h"
#include "platform/env.h"
#include "platform/file_io.h"
#include "platform/utf8.h"
#include "platform/utf8_path.h"

namespace zaltor::commands {
namespace {

// Far beyond any text file the front end works with; keeps a mistaken path (a disk image, a
// huge log) from exhausting memory.
constexpr std::size_t max_text_file_bytes = std::size_t{1} << 30;

constexpr const char* invalid_utf8_text = "stream did not contain valid UTF-8";

Result<std::string> read_utf8_file(const std::string& path) {
    // A folder has the system's own text; other special files are refused by the reader.
    const std::filesystem::path file = path_from_utf8(path);
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec))
        return Result<std::string>::failure(platform::folder_as_file_error_text());
    auto bytes = platform::read_regular_file(file, max_text_file_bytes);
    if (!bytes) return bytes;
    if (!is_valid_utf8(bytes.value())) return Result<std::string>::failure(invalid_utf8_text);
    return bytes;
}

Status write_whole_file(const std::string& path, const std::string& content) {
    const std::filesystem::path file = path_from_utf8(path);
    if (auto created = platform::create_empty_file(file); !created) return created;
    if (content.empty()) return Status::success();
    return platform::append_to_file(file, content);
}

}  // namespace

shell::CommandReply read_text_file(const std::string& path) {
    console::out("[Command] read_text_file: " + path);
    auto text = read_utf8_file(path);
    if (!text) {
        console::out("  ❌ Error reading file: " + text.error());
        return shell::CommandReply::failure("Failed to read file: " + text.error());
    }
    console::out("  ✅ File read: " + std::to_string(text.value().size()) + " bytes");
    return shell::CommandReply::success(std::move(text).value());
}

shell::CommandReply write_text_file(const std::string& path, const std::string& content) {
    console::out("[Command] write_text_file: " + path + " (" + std::to_string(content.size()) +
                 " bytes)");
    if (auto written = write_whole_file(path, content); !written) {
        console::out("  ❌ Error writing file: " + written.error());
        return shell::CommandReply::failure("Failed to write file: " + written.error());
    }
    console::out("  ✅ File written successfully");
    return shell::CommandReply::success();
}

}  // namespace zaltor::commands
