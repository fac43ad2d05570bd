#include "support/test_context.h"

namespace zaltor::testing {
namespace {

std::optional<std::filesystem::path> folder_of(const platform::Platform& platform) {
    auto exe = platform.executable_path();
    if (!exe) return std::nullopt;
    return exe->parent_path();
}

}  // namespace

TestContext::TestContext()
    : platform(platform::os_platform()),
      context{platform, fallback_edition(), folder_of(platform), BackendAddress{}} {
    platform.port_listener = [](int, int) {
        return std::optional<zaltor::platform::PortListener>();
    };
    platform.claim_single_instance = nullptr;
}

}  // namespace zaltor::testing
