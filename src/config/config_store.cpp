// Placeholder: replaced by the configuration store.
#include "config/config_store.h"

namespace zaltor {

AppConfig load_config() { return {}; }
Status save_config(const AppConfig&) { return Status::success(); }
std::filesystem::path config_path() { return "config.json"; }

}  // namespace zaltor
