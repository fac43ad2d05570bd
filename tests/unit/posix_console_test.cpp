// The process's console on POSIX, seen from a child process of the test's own: a terminal that
// stops background writers never stops the shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/os/os_services.h"

namespace {

// In a session of its own whose terminal stops background writers (TOSTOP), a process of a
// background group writes one console line to it. 0: it ended on its own; 1: the line stopped it;
// other: the set-up failed.
int background_writer_outcome(bool prepared) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return 10;
    const char* slave_name = ::ptsname(master);
    if (!slave_name) return 11;
    const pid_t leader = ::fork();
    if (leader < 0) return 12;
    if (leader == 0) {
        ::setsid();
        const int slave = ::open(slave_name, O_RDWR);  // the session's terminal
        termios modes{};
        if (slave < 0 || ::tcgetattr(slave, &modes) != 0) ::_exit(13);
        modes.c_lflag |= TOSTOP;
        if (::tcsetattr(slave, TCSANOW, &modes) != 0) ::_exit(14);
        const pid_t writer = ::fork();
        if (writer == 0) {
            // Only async-signal-safe calls: the test program runs several threads. The line is
            // written as the console's writer thread writes it.
            ::setpgid(0, 0);             // a background group of the session
            ::signal(SIGTTOU, SIG_DFL);  // as a process starts, whatever the test program set
            if (prepared) zaltor::platform::prepare_process();
            const char line[] = "[App] une ligne\n";
            ::_exit(::write(slave, line, sizeof line - 1) == sizeof line - 1 ? 0 : 18);
        }
        int status = 0;
        if (::waitpid(writer, &status, WUNTRACED) != writer) ::_exit(15);
        if (WIFSTOPPED(status)) {
            ::kill(writer, SIGKILL);
            ::waitpid(writer, &status, 0);
            ::_exit(1);
        }
        ::_exit(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 16);
    }
    int status = 0;
    ::waitpid(leader, &status, 0);
    ::close(master);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 17;
}

TEST(PosixConsole, ALineToATerminalThatStopsBackgroundWritersNeverStopsTheProcess) {
    // Without the process's preparation the terminal does stop the writer: the check holds.
    ASSERT_EQ(background_writer_outcome(false), 1);
    EXPECT_EQ(background_writer_outcome(true), 0);
}

}  // namespace
