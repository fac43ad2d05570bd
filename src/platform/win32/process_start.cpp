#include "platform/process_start.h"

#include <windows.h>

namespace zaltor::platform {

bool secure_process_start() {
    // LoadLibrary and the delay-loaded imports search System32 and the program's folder only:
    // not the current folder, not PATH.
    return ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 |
                                      LOAD_LIBRARY_SEARCH_APPLICATION_DIR) != 0;
}

}  // namespace zaltor::platform
