// Placeholder until the backend supervisor exists.
#include "backend/supervisor.h"

namespace zaltor {

void fastapi_thread(SupervisorInputs) {}

}  // namespace zaltor
