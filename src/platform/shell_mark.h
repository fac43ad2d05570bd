// Which shell started a backend: the shell's process id and start time (together they name one
// process for as long as the system runs), the process-id space they belong to, and its
// edition. The shell hands it to its backend,
// whose own children inherit it; the clean-up sweep and the port check read it back from the
// process table to tell a backend of a running shell from one whose shell has ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zaltor::platform {

struct ShellMark {
    int pid = 0;
    // The shell's start time in the process table's own unit (see ProcessTable::start_time);
    // 0 when the shell is known to have ended.
    std::uint64_t started = 0;
    std::string edition;  // the shell's edition id; empty when the mark does not say
    // The process-id space of the pid (on Linux the shell's pid namespace, see
    // ProcessTable::pid_space); 0 when the system has only one or it is unknown. A pid of
    // another space names nothing that the process table can look at.
    std::uint64_t pid_space = 0;
};

// The environment variable that carries the mark on systems whose process table can read a
// process's environment: "<pid>:<start>:<pid space>:<edition id>".
inline constexpr const char* shell_mark_variable = "ZALTOR_SHELL";

std::string format_shell_mark(const ShellMark& mark);

// Nothing unless the text is three decimal numbers (a pid above 0) and an edition id, each
// followed by ':' but the last.
std::optional<ShellMark> parse_shell_mark(std::string_view text);

}  // namespace zaltor::platform
