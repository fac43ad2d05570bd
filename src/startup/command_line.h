// The shell's command line. The shell is started with no argument; the two identity options,
// each given alone, only print something and end the process. Any other argument (a file
// handed over by a file association, what a launcher appends) is ignored, with one line on
// standard error, and the shell starts as usual.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/edition.h"
#include "platform/platform.h"

namespace zaltor {

enum class CommandLineAction { run_shell, print_version, print_help };

struct CommandLineRequest {
    CommandLineAction action = CommandLineAction::run_shell;
    std::vector<std::string> ignored;  // run_shell: the arguments given, none of which is read
};

// Reads the arguments that follow the program name.
CommandLineRequest parse_command_line(std::span<const std::string_view> args);

// "Zaltor 1.2.0 — edition Zaltor Essential (zaltor_essential)".
std::string version_text(const EditionManifest& edition, std::string_view version);
std::string help_text(std::string_view program);
// The line that says which arguments were ignored, each in quoted form (a file name may hold
// any character, a line break included).
std::string ignored_arguments_text(const std::vector<std::string>& ignored);

// Handles the options of main's arguments: prints the version (of the edition installed beside
// the platform's executable) or the help and returns the exit status 0; returns nothing when
// the shell should start, after saying on standard error which arguments it ignores.
std::optional<int> handle_command_line(const platform::Platform& platform, int argc,
                                       const char* const* argv);

}  // namespace zaltor
