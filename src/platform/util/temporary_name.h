// The names of the temporary files an atomic write leaves beside its target until it renames
// them over it: "." + file name + ".tmp-" + writer's process id + "-" + counter. No two writers
// (of this process or another) pick the same name at once, and a leftover of an interrupted
// write can be told from any other file, with the process that wrote it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace zaltor::platform {

// A fresh temporary name beside `path` for the writer `pid`.
std::filesystem::path temporary_sibling(const std::filesystem::path& path, std::uint64_t pid);

// The writer's process id when `entry_name` (a file name, no folder) is a temporary name of
// this form for `file_name`, and the id lies in 1..max_pid.
std::optional<std::uint64_t> temporary_owner(const std::filesystem::path& entry_name,
                                             const std::filesystem::path& file_name,
                                             std::uint64_t max_pid);

// A temporary file of this form found beside its target, with its writer.
struct LeftoverTemporary {
    std::filesystem::path path;
    std::uint64_t owner = 0;
};

// The entries beside `path` whose names are temporary names for it (writers in 1..max_pid),
// whatever their kind: the caller removes those whose writer is gone and that are plain files.
// A folder that cannot be read, or that changes under the walk, ends it: never throws.
std::vector<LeftoverTemporary> leftover_temporaries(const std::filesystem::path& path,
                                                    std::uint64_t max_pid);

}  // namespace zaltor::platform
