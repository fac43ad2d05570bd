/*
 * Does no work at process start on POSIX and reports success.
 */
#include "platform/process_start.h"

namespace zaltor::platform {

bool secure_process_start() {
    return true;
}

}  // namespace zaltor::platform
