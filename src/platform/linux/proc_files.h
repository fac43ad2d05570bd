// Small readers of a process's entries under /proc.
#pragma once

#include "platform/linux/layer.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zaltor::platform::procfs {

// The whole file; empty when it cannot be opened or a read fails (a folder, or the entry of a
// process that ended meanwhile). Never throws.
std::string read_small_file(const std::filesystem::path& path);

// The file name of the process's executable (without a " (deleted)" mark), else its "comm".
std::string image_name_of(const std::filesystem::path& proc_dir);

// The process group from <proc_dir>/stat; 0 when it cannot be read.
int process_group_of(const std::filesystem::path& proc_dir);

// When the process started (field 22 of <proc_dir>/stat, clock ticks since boot); nothing when
// it cannot be read (the process has ended).
std::optional<std::uint64_t> start_time_of(const std::filesystem::path& proc_dir);

}  // namespace zaltor::platform::procfs
