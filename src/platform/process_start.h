// What the process does before anything else: the entry point calls it first, before any
// library of the system is loaded on demand. On Windows it restricts the DLL search to the
// system folder and the program's own folder, so that a copy run from a folder the user can
// write to (Downloads, a USB stick) never loads a DLL planted beside it or in the current
// folder; the libraries that are not KnownDLLs are delay-loaded (cmake/delay_load.cmake), so
// that their first load comes after this. Nothing on POSIX, where the dynamic loader never
// searches the current folder.
#pragma once

namespace zaltor::platform {

// False when the system could not restrict the search (then the defaults stay).
bool secure_process_start();

}  // namespace zaltor::platform
