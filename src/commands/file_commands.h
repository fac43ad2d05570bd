// The text-file commands: whole-file UTF-8 reads and whole-file writes, with their console
// lines.
#pragma once

#include <string>

#include "platform/shell.h"

namespace zaltor::commands {

// Replies with the file's text, or fails with "Failed to read file: " and the reason.
shell::CommandReply read_text_file(const std::string& path);

// Creates the file or replaces its content (its folder must exist); replies null, or fails
// with "Failed to write file: " and the reason.
shell::CommandReply write_text_file(const std::string& path, const std::string& content);

}  // namespace zaltor::commands
