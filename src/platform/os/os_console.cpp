// The process's console on its standard streams, as the system shows them.
#include "platform/os/os_services.h"
#include "platform/util/queued_console.h"

namespace zaltor::platform {
namespace {

// What is queued at a normal end of the process gets a short while to reach its stream.
void flush_at_exit() {
    flush_console();
}

// Never destroyed: a writer waiting on a stream nobody reads must not hold the end of the
// process.
StandardStreams& standard_streams() {
    static auto* const made = [] {
        StandardStreamSystem system = standard_stream_system();
        system.at_exit = flush_at_exit;
        return new StandardStreams(std::move(system));
    }();
    return *made;
}

}  // namespace

void console_out(std::string_view line) {
    standard_streams().line(0, line);
}

void console_err(std::string_view line) {
    standard_streams().line(1, line);
}

void flush_console() {
    (void)standard_streams().flush(console_flush_limit);
}

}  // namespace zaltor::platform
