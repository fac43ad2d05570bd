// The services of the running shell, for tests: the operating system's services (replace
// members of `platform` to fake them), a start-up trace that only echoes on standard error,
// the fallback edition, the test program's folder and the standard backend address. The
// machine-wide services are inert: nothing listens on any port, no loopback address is bound
// (a hold on one succeeds without a socket), and no one-shell-per-user lock is taken.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "backend/backend_services.h"
#include "startup/boot_trace.h"

namespace zaltor::testing {

struct TestContext {
    TestContext();
    TestContext(const TestContext&) = delete;
    TestContext& operator=(const TestContext&) = delete;

    platform::Platform platform;
    BootTrace trace;
    BackendServices context;
};

// A start-up trace that only echoes its lines on standard error, for the whole test program.
BootTrace& echo_trace();

// Console lines kept instead of written, from any thread.
class RecordedConsole {
  public:
    // A console that keeps the lines here; it must not outlive this object.
    platform::Console console();
    std::vector<std::string> out() const;
    std::vector<std::string> err() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> out_;
    std::vector<std::string> err_;
};

// A trace that keeps its steps, for tests that look at them.
class RecordingTrace final : public TraceSink {
  public:
    void step(std::string_view text) override;
    void timed(std::string_view text, std::uint64_t duration_ms) override;
    StartClock clock() const override { return clock_; }
    std::vector<std::string> steps() const;

  private:
    const StartClock clock_;
    mutable std::mutex mutex_;
    std::vector<std::string> steps_;
};

}  // namespace zaltor::testing
