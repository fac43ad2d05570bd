// The test folders and environment on Windows: the variables are set through the UTF-16
// environment block that the platform layer reads, and paths are converted as UTF-8 text.
#include "support/temp_env.h"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "platform/os/os_services.h"
#include "platform/random.h"
#include "platform/win32/wide.h"
#include "support/win32/user_registry.h"

namespace zaltor::testing {
namespace {

using platform::win32::narrow;
using platform::win32::widen;

std::string utf8(const std::filesystem::path& p) {
    // A path that cannot be converted gives an empty string.
    return narrow(p.wstring()).value_or("");
}

// A null value pointer deletes the variable, which is how nullopt unsets it.
void put(const std::string& name, const std::optional<std::string>& value) {
    const std::wstring wide_name = widen(name).value_or(L"");
    if (value) {
        ::SetEnvironmentVariableW(wide_name.c_str(), widen(*value).value_or(L"").c_str());
    } else {
        ::SetEnvironmentVariableW(wide_name.c_str(), nullptr);
    }
}

}  // namespace

TempDir::TempDir() {
    // A name already in use costs one attempt; after 16 failures the constructor throws.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::uint8_t bytes[6];
        platform::secure_random_bytes(std::span(bytes));
        std::string name = "zaltor-test-";
        // Each byte gives one hex digit: 47 % 16 is 15, so "f". As 256 is a multiple of 16, no
        // digit is favoured.
        for (std::uint8_t b : bytes) name += "0123456789abcdef"[b % 16];
        std::filesystem::path candidate = platform::temp_dir() / name;
        std::error_code ec;
        // create_directory returns false for a folder that already exists, so another's folder is
        // never taken over and later deleted.
        if (std::filesystem::create_directory(candidate, ec) && !ec) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be created");
}

TempDir::~TempDir() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::~ScopedEnv() {
    for (const auto& [name, value] : saved_) put(name, value);
}

void ScopedEnv::set(const std::string& name, std::optional<std::string> value) {
    // Saved on the first set of a name only, so repeated sets still restore the value from before
    // this object.
    if (!saved_.count(name)) saved_[name] = platform::env_text(name.c_str());
    put(name, value);
}

struct IsolatedUserEnv::UserRegistry {
    ScopedUserRegistry scope;
};

IsolatedUserEnv::~IsolatedUserEnv() = default;

// The registry is mapped before any variable is set. registry_ is declared last, so it is also
// destroyed first, ahead of the variables and the folder.
IsolatedUserEnv::IsolatedUserEnv() : registry_(std::make_unique<UserRegistry>()) {
    env_.set("LOCALAPPDATA", utf8(local_app_data()));
    env_.set("APPDATA", utf8(app_data()));
    env_.set("XDG_CONFIG_HOME", utf8(config_home()));
    env_.set("XDG_DATA_HOME", utf8(root() / "xdg-data"));
    env_.set("HOME", utf8(root() / "home"));
}

}  // namespace zaltor::testing
