// The text-file commands: whole-file UTF-8 reads and whole-file writes, with their console
// lines.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/shell.h"

namespace zaltor::commands {

// Replies with the file's text (read through `platform`), or fails with "Failed to read file: " and
// the reason. A text longer than the page's engine holds as one string
// (platform.longest_page_string), special files and paths holding a NUL are refused.
shell::CommandReply read_text_file(const platform::Platform& platform, const std::string& path);

// Creates the file or replaces its content (its folder must exist); replies null, or fails
// with "Failed to write file: " and the reason. The outcomes are those of a write in place
// (platform.files.replace_content): a file the user may not write is refused, links, owner and
// attributes stay; a failed write leaves the old content whole; a symbolic link is written
// through to its target; FIFOs and devices are refused without being opened.
shell::CommandReply write_text_file(const platform::Platform& platform, const std::string& path,
                                    std::string_view content);

}  // namespace zaltor::commands
