#include "platform/platform.h"

namespace zaltor::platform {

Platform desktop_platform() {
    Platform p = os_platform();
    p.run_shell = shell::run_shell;
    return p;
}

}  // namespace zaltor::platform
