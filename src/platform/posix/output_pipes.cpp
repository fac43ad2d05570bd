/*
 * Carries a child's two output streams through pipes to a sink. The caller opens both pipes,
 * spawns the child, closes its own write ends, then either starts the reader or closes the read
 * ends. The write ends must go first because a read reports end of file only when no writer is
 * left. The detached reader polls both pipes in one loop, so a child filling one is not held up
 * while the other is silent.
 */
#include "platform/posix/output_pipes.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/os/os_services.h"
#include "platform/posix/system_facts.h"

namespace zaltor::platform::posix {
namespace {

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    // The -1 makes a second close do nothing and takes the descriptor out of polling.
    fd = -1;
}

// One read from a readable pipe; false once the pipe has ended (or failed).
bool pump(int fd, OutputStream stream, const OutputSink& sink) {
    char buffer[4096];
    ssize_t n = 0;
    do {
        n = ::read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    sink(stream, std::string_view(buffer, static_cast<std::size_t>(n)));
    return true;
}

void read_until_both_end(int out_fd, int err_fd, const OutputSink& sink) {
    int fds[2] = {out_fd, err_fd};
    const OutputStream streams[2] = {OutputStream::out, OutputStream::err};
    while (fds[0] >= 0 || fds[1] >= 0) {
        pollfd polled[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        if (::poll(polled, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hangup sets revents even without POLLIN; pump then reads 0 bytes and reports the
            // end.
            if (fds[i] < 0 || polled[i].revents == 0) continue;
            if (pump(fds[i], streams[i], sink)) continue;
            sink(streams[i], {});
            close_fd(fds[i]);
        }
    }
    close_fd(fds[0]);
    close_fd(fds[1]);
}

}  // namespace

Result<OutputPipes> open_output_pipes() {
    OutputPipes pipes;
    int out[2];
    int err[2];
    if (open_private_pipe(out) != 0) {
        return Result<OutputPipes>::failure(system_error_text(errno));
    }
    if (open_private_pipe(err) != 0) {
        // Saved first, since close may overwrite errno.
        const int e = errno;
        ::close(out[0]);
        ::close(out[1]);
        return Result<OutputPipes>::failure(system_error_text(e));
    }
    pipes.out_read = out[0];
    pipes.out_write = out[1];
    pipes.err_read = err[0];
    pipes.err_write = err[1];
    return Result<OutputPipes>::success(pipes);
}

void close_write_ends(OutputPipes& pipes) {
    close_fd(pipes.out_write);
    close_fd(pipes.err_write);
}

void close_read_ends(OutputPipes& pipes) {
    close_fd(pipes.out_read);
    close_fd(pipes.err_read);
}

void start_output_reader(const OutputPipes& pipes, OutputSink sink) {
    // The reader owns these descriptors from here, though the caller's struct keeps their numbers,
    // so close_read_ends must not follow.
    const int out_fd = pipes.out_read;
    const int err_fd = pipes.err_read;
    try {
        std::thread([out_fd, err_fd, sink = std::move(sink)] {
            read_until_both_end(out_fd, err_fd, sink);
        }).detach();
    } catch (const std::system_error&) {
        // No reader: closing the read ends makes the child's writes fail rather than block.
        ::close(out_fd);
        ::close(err_fd);
    }
}

}  // namespace zaltor::platform::posix
