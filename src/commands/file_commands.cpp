#include "commands/file_commands.h"

#include <filesystem>
#include <system_error>

#include "platform/console.h"
#include "platform/json_document.h"
#include "platform/utf8_path.h"

namespace zaltor::commands {
namespace {

// The largest file read_text_file returns. Laboratory text files (exports, logs, sequence data)
// stay far below it; a mistaken path (a disk image, a huge dump) is refused before it can
// exhaust memory, since the text is held once here and once more on its way to the page.
constexpr std::size_t max_text_file_bytes = std::size_t{256} << 20;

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
    return zaltor::read_text_file(platform.files, file, max_text_file_bytes);
}

Status write_whole_file(const platform::Platform& platform, const std::string& path,
                        const std::string& content) {
    if (holds_nul(path)) return Status::failure(platform::nul_in_path_text);
    // Written beside and renamed over: the old content stays whole when the new cannot be
    // written in full.
    return platform.files.write_file_atomically(path_from_utf8(path), content);
}

}  // namespace

shell::CommandReply read_text_file(const platform::Platform& platform, const std::string& path) {
    console::out("[Command] read_text_file: " + path);
    auto text = read_utf8_file(platform, path);
    if (!text) {
        console::out("  ❌ Error reading file: " + text.error());
        return shell::CommandReply::failure("Failed to read file: " + text.error());
    }
    console::out("  ✅ File read: " + std::to_string(text.value().size()) + " bytes");
    return shell::CommandReply::success(std::move(text).value());
}

shell::CommandReply write_text_file(const platform::Platform& platform, const std::string& path,
                                    const std::string& content) {
    console::out("[Command] write_text_file: " + path + " (" + std::to_string(content.size()) +
                 " bytes)");
    if (auto written = write_whole_file(platform, path, content); !written) {
        console::out("  ❌ Error writing file: " + written.error());
        return shell::CommandReply::failure("Failed to write file: " + written.error());
    }
    console::out("  ✅ File written successfully");
    return shell::CommandReply::success();
}

}  // namespace zaltor::commands
