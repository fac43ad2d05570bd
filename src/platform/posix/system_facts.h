// What each POSIX system's own folder (linux/) supplies to the code all POSIX systems share,
// beyond the services of platform/os/os_services.h: the calls that POSIX leaves out or that
// systems spell each their own way. Another POSIX system (macOS) supplies its own file of
// these and builds posix/ unchanged.
#pragma once

#include "platform/posix/layer.h"

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zaltor::platform::posix {

// The user's home folder: $HOME, else the account database's entry for this user (never a
// shared temporary folder); nothing when neither gives one.
std::optional<std::filesystem::path> home_folder();

// The arguments this process was started with, its program name first; empty when unknown.
std::vector<std::string> own_arguments();

// Whether the open file `fd` carries extended attributes (an access list is one), which a new
// file written to replace it would not have. True when it cannot be told.
bool has_extended_attributes(int fd);

// Descriptors closed on exec from their creation, so that no process started meanwhile by
// another thread inherits them. Each returns as the call it stands for: -1 with errno set.
// A pipe: fds[0] its read end, fds[1] its write end; 0 on success.
int open_private_pipe(int fds[2]);
// A socket of `domain` and `type` (SOCK_STREAM...).
int open_private_socket(int domain, int type);
// The next connection waiting on the listening socket `listener`.
int accept_private(int listener);

// The user id of the process at the other end of the connected Unix socket `fd`, as the system
// vouches for it; nothing when it cannot be told.
std::optional<uid_t> peer_user(int fd);

// Reserves the room of the first `size` bytes of the open file `fd`, so that writing them
// cannot fail for want of room: 0, EOPNOTSUPP or EINVAL when the file system cannot reserve
// room (the caller writes without), else the error.
int reserve_file_room(int fd, off_t size);

// Asks the system to read the mapped pages of [start, start + size) in now, waiting for them:
// 0 once they are; ENOSYS or EINVAL when the system cannot (the caller asks for read-ahead
// instead), else the error.
int populate_mapping(void* start, std::size_t size);

// For a forked child with one thread, before it execs or while it serves: async-signal-safe and
// without allocation.
// The name of the calling process in the system's process list, best effort.
void name_process(const char* name);
// Closes every descriptor from `first` on.
void close_descriptors_from(int first);
// Calls `visit` with the id of each process the system lists (this one included), while it
// returns true; false when the list cannot be read.
bool for_each_process(bool (*visit)(pid_t pid, void* context), void* context);
// Hands the environment of the process `pid` (its entries, each ended by a NUL) to `feed` in
// pieces, while it returns true; false when it cannot be read (the process is gone, or is
// another user's).
bool read_process_environment(pid_t pid,
                              bool (*feed)(const char* bytes, std::size_t n, void* context),
                              void* context);

}  // namespace zaltor::platform::posix
