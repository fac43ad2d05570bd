#include "commands/file_commands.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/util/json_document.h"
#include "platform/util/utf8.h"
#include "platform/util/utf8_path.h"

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

// The UTF-16 code units of UTF-8 bytes, counted without decoding, so that a piece may end
// inside a sequence: one per byte that starts a sequence, one more for each four-byte
// sequence. Exact for valid text; a file that is not valid UTF-8 is refused by the reading
// anyway.
std::uint64_t utf16_units_of(std::string_view bytes) {
    std::uint64_t units = 0;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        units +=
            static_cast<std::uint64_t>((b & 0xC0) != 0x80) + static_cast<std::uint64_t>(b >= 0xF0);
    }
    return units;
}

// Whether the text of `file` fits in `longest` UTF-16 code units, read piece by piece: a
// failure with the page's text as soon as the count passes it, or the reader's own failure.
Status fits_the_page(const platform::Files& files, const std::filesystem::path& file,
                     std::size_t longest) {
    if (!files.read_regular_file_in_pieces) return Status::success();  // read whole, then counted
    std::uint64_t units = 0;
    auto read = files.read_regular_file_in_pieces(file, [&](std::string_view piece) {
        units += utf16_units_of(piece);
        return units <= longest;
    });
    if (!read) return read;
    if (units > longest) return Status::failure(too_long_for_page_text(longest));
    return Status::success();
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
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (!ec && size > most_bytes) return R::failure(too_long_for_page_text(longest));
    if (!ec && longest != 0 && size > longest) {
        // Its text may or may not fit: counted first, piece by piece, and refused as soon as it
        // certainly does not, without holding it.
        if (auto fits = fits_the_page(platform.files, file, longest); !fits)
            return R::failure(fits.error());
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
                        std::string_view content) {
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
                                    std::string_view content) {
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
