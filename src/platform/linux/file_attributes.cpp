#include <sys/xattr.h>

#include <cerrno>

#include "platform/posix/system_facts.h"

namespace zaltor::platform::posix {

bool has_extended_attributes(int fd) {
    // The size of the list of names: 0 when there is none; a file system without extended
    // attributes says so with ENOTSUP.
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size >= 0) return size > 0;
    return errno != ENOTSUP;
}

}  // namespace zaltor::platform::posix
