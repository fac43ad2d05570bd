// Placeholder: replaced by the backend stop sequence.
#include "backend/backend_stop.h"

namespace zaltor {

void stop_backend(shell::App&) {}

}  // namespace zaltor
