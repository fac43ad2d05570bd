/*
 * Builds the services that tests hand to shell code, and recorders that keep output for later
 * checks. TestContext starts from the operating system's platform and then replaces its port and
 * single-instance members. RecordedConsole and RecordingTrace append under a mutex and return
 * copies, so a test can read them while other threads still write.
 */
#include "support/test_context.h"

namespace zaltor::testing {
namespace {

std::optional<std::filesystem::path> folder_of(const platform::Platform& platform) {
    auto exe = platform.executable_path();
    if (!exe) return std::nullopt;
    return exe->parent_path();
}

}  // namespace

TestContext::TestContext()
    : platform(platform::os_platform()),
      trace(platform.console),
      context{platform, trace, fallback_edition(), folder_of(platform), BackendAddress{}} {
    // Replaced only after the initializers ran, so the executable's folder is looked up through
    // the platform as the system gave it.
    platform.port_listener = [](int, int) {
        return std::optional<zaltor::platform::PortListener>();
    };
    platform.port_listeners = [](int, int) {
        return std::vector<zaltor::platform::PortListener>();
    };
    // Nothing is bound: the hold is taken as if it had been.
    platform.reserve_port = [](int, zaltor::platform::IpFamily) {
        return zaltor::platform::PortReserve{.outcome = zaltor::platform::ReserveOutcome::reserved,
                                             .socket = nullptr};
    };
    platform.claim_single_instance = nullptr;
}

BootTrace& echo_trace() {
    // Created on the first call and kept until the program ends, so the reference stays usable
    // across tests.
    static BootTrace trace(platform::os_platform().console);
    return trace;
}

platform::Console RecordedConsole::console() {
    return platform::Console{
        .out =
            [this](std::string_view line) {
                std::lock_guard lock(mutex_);
                // Stores a copy, since a string_view does not keep its characters alive.
                out_.emplace_back(line);
            },
        .err =
            [this](std::string_view line) {
                std::lock_guard lock(mutex_);
                err_.emplace_back(line);
            },
    };
}

std::vector<std::string> RecordedConsole::out() const {
    std::lock_guard lock(mutex_);
    return out_;
}

std::vector<std::string> RecordedConsole::err() const {
    std::lock_guard lock(mutex_);
    return err_;
}

void RecordingTrace::step(std::string_view text) {
    std::lock_guard lock(mutex_);
    steps_.emplace_back(text);
}

void RecordingTrace::timed(std::string_view text, std::uint64_t duration_ms) {
    std::lock_guard lock(mutex_);
    // Shares the list with step(), so the order is kept: "load" with 12 gives "load (took 12 ms)".
    steps_.push_back(std::string(text) + " (took " + std::to_string(duration_ms) + " ms)");
}

std::vector<std::string> RecordingTrace::steps() const {
    std::lock_guard lock(mutex_);
    return steps_;
}

}  // namespace zaltor::testing
