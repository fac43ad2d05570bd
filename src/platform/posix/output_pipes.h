// The pipes that carry a child's standard output and error to a reader thread.
#pragma once

#include "platform/posix/layer.h"

#include "platform/process.h"
#include "platform/util/result.h"

namespace zaltor::platform::posix {

// Both ends of both pipes, close-on-exec (the child's ends are duplicated onto its 1 and 2,
// which clears the flag there only).
struct OutputPipes {
    int out_read = -1;
    int out_write = -1;
    int err_read = -1;
    int err_write = -1;
};

Result<OutputPipes> open_output_pipes();

// Closes the child's ends (after the spawn, or when it failed).
void close_write_ends(OutputPipes& pipes);
void close_read_ends(OutputPipes& pipes);

// Reads both read ends on a detached thread until each ends, handing every piece to `sink`
// and an empty piece at each end; closes the read ends when done.
void start_output_reader(const OutputPipes& pipes, OutputSink sink);

}  // namespace zaltor::platform::posix
