#include "platform/posix/bus_error_guard.h"

#include <setjmp.h>
#include <signal.h>

#include <cstdint>
#include <mutex>

namespace zaltor::platform::posix {
namespace {

struct Guard {
    std::uintptr_t first = 0;
    std::uintptr_t end = 0;
    sigjmp_buf resume{};
};

// The guard of the call running on this thread, if any. Read by the signal handler, which runs
// on the faulting thread.
thread_local Guard* active_guard = nullptr;

struct sigaction previous_action;

void on_bus_error(int signal_number, siginfo_t* info, void* context) {
    Guard* guard = active_guard;
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (guard != nullptr && address >= guard->first && address < guard->end) {
        siglongjmp(guard->resume, 1);
    }
    // Not ours: whoever handled SIGBUS before handles it, or the system's default ends the
    // process when the faulting instruction runs again.
    if ((previous_action.sa_flags & SA_SIGINFO) != 0 && previous_action.sa_sigaction != nullptr) {
        previous_action.sa_sigaction(signal_number, info, context);
    } else if (previous_action.sa_handler != SIG_DFL && previous_action.sa_handler != SIG_IGN) {
        previous_action.sa_handler(signal_number);
    } else {
        ::signal(SIGBUS, SIG_DFL);
    }
}

void install_handler_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = on_bus_error;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &previous_action);
    });
}

}  // namespace

bool run_guarding_bus_errors(const void* base, std::size_t length, void (*call)(void*),
                             void* context) {
    install_handler_once();
    Guard guard;
    guard.first = reinterpret_cast<std::uintptr_t>(base);
    guard.end = guard.first + length;
    // The saved signal mask is restored on the way back, so SIGBUS, blocked while its handler
    // runs, is unblocked again after a fault.
    if (sigsetjmp(guard.resume, 1) != 0) {
        active_guard = nullptr;
        return false;
    }
    active_guard = &guard;
    call(context);
    active_guard = nullptr;
    return true;
}

}  // namespace zaltor::platform::posix
