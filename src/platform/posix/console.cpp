#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os/os_services.h"

namespace zaltor::platform {
namespace {

void write_all(int fd, std::string_view text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // closed or unusable stream: the line is dropped
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void write_line(int fd, std::string_view line) {
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole.push_back('\n');
    write_all(fd, whole);
}

}  // namespace

void console_out(std::string_view line) {
    write_line(STDOUT_FILENO, line);
}
void console_err(std::string_view line) {
    write_line(STDERR_FILENO, line);
}

void prepare_process() {
    // A closed console must never end the process: writes to it just fail (write_all drops
    // the line).
    ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace zaltor::platform
