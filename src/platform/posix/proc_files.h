// Small readers of a process's entries under /proc.
#pragma once

#include <filesystem>
#include <string>

namespace zaltor::platform::posix {

// The whole file, or empty when it cannot be read.
std::string read_small_file(const std::filesystem::path& path);

// The file name of the process's executable (without a " (deleted)" mark), else its "comm".
std::string image_name_of(const std::filesystem::path& proc_dir);

// The process group from <proc_dir>/stat; 0 when it cannot be read.
int process_group_of(const std::filesystem::path& proc_dir);

}  // namespace zaltor::platform::posix
