// Stopping the backend: ask it to shut down, terminate it, sweep up what it left.
#pragma once

#include "platform/shell.h"

namespace zaltor {

// Takes the child out of the registered BackendProcess slot and stops it and its leftovers.
// Does nothing when no child is held. Never fails outwardly. Does not end the process.
void stop_backend(shell::App& app);

}  // namespace zaltor
