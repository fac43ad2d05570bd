// Reading memory that maps a file, safely: when the file is shortened (or its disk fails) while
// it is mapped, touching the pages past its new end raises SIGBUS, which would end the process.
// A guarded call turns such a fault inside the range it names into a false return.
#pragma once

#include "platform/posix/layer.h"

#include <cstddef>

namespace zaltor::platform::posix {

// Runs `call(context)` on this thread; false when it touched a page of
// [`base`, `base` + `length`) that the system could not provide. The call is then left where
// the fault stopped it, so it must own nothing that needs destroying (no C++ objects with
// destructors, no locks). Faults elsewhere, and on other threads, keep their usual handling
// (a handler installed before the first guarded call is chained to).
bool run_guarding_bus_errors(const void* base, std::size_t length, void (*call)(void*),
                             void* context);

}  // namespace zaltor::platform::posix
