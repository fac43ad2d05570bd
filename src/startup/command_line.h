// The shell's command-line options. It is normally started with no argument; these options
// only print something and end the process.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/edition.h"
#include "platform/platform.h"

namespace zaltor {

enum class CommandLineAction { run_shell, print_version, print_help, usage_error };

struct CommandLineRequest {
    CommandLineAction action = CommandLineAction::run_shell;
    std::string bad_option;  // usage_error: the option as given
};

// Reads the arguments that follow the program name.
CommandLineRequest parse_command_line(std::span<const std::string_view> args);

// "Zaltor 1.2.0 — edition Zaltor Essential (zaltor_essential)".
std::string version_text(const EditionManifest& edition, std::string_view version);
std::string help_text(std::string_view program);
// The error line for an unknown option, and the hint that follows it.
std::string usage_error_text(std::string_view program, std::string_view option);

// Handles the options of main's arguments: prints the version (of the edition installed beside
// the platform's executable), the help or a usage error and returns the exit status (0, 0, 2);
// returns nothing when the shell should start.
std::optional<int> handle_command_line(const platform::Platform& platform, int argc,
                                       const char* const* argv);

}  // namespace zaltor
