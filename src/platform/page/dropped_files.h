// Files dropped on the main window: handed to the front end as an event, never to the
// window's address. Written once for every browser engine.
#pragma once

#include <string>
#include <vector>

namespace zaltor::shell {

// The event the main window's page gets for a drop of files; its payload is
// dropped_files_payload's JSON array.
inline constexpr const char* files_dropped_event = "files-dropped";

// The JSON array of the dropped files' absolute paths, in the order given. Paths that are not
// absolute are left out (a dropped address that is no local file names nothing to read).
std::string dropped_files_payload(const std::vector<std::string>& paths);

}  // namespace zaltor::shell
