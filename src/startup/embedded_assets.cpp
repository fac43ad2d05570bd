// Placeholder until the embedded pages exist.
#include "startup/embedded_assets.h"

namespace zaltor {

shell::AssetResponse serve_embedded_asset(const std::string&) {
    shell::AssetResponse r;
    r.body = "<!DOCTYPE html><html><body>Loading Zaltor...<br></body></html>";
    return r;
}

}  // namespace zaltor
