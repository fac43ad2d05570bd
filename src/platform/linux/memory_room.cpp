// Linux's reservation of a file's room and reading of mapped pages in advance.
#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>

#include "platform/posix/system_facts.h"

namespace zaltor::platform::posix {

int reserve_file_room(int fd, off_t size) {
    return ::posix_fallocate(fd, 0, size);
}

// Kernels before 5.14 lack MADV_POPULATE_READ: they say EINVAL.
int populate_mapping(void* start, std::size_t size) {
#ifdef MADV_POPULATE_READ
    return ::madvise(start, size, MADV_POPULATE_READ) == 0 ? 0 : errno;
#else
    (void)start;
    (void)size;
    return ENOSYS;
#endif
}

}  // namespace zaltor::platform::posix
