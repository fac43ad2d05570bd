/*
 * Creates the temporary folder and changes the process environment for a test, undoing both in
 * destructors. IsolatedUserEnv joins the two: it makes its folder first, then points the user
 * variables below it. Members are destroyed in reverse order, so the variables are back before the
 * folder goes.
 */
#include "support/temp_env.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace zaltor::testing {

TempDir::TempDir() {
    // mkdtemp overwrites the six X characters in place, hence a mutable string that is copied to
    // path_ only after success.
    std::string pattern = (std::filesystem::temp_directory_path() / "zaltor-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken permissions away from the folder; without them its entries could not
    // be removed.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
}

void ScopedEnv::set(const std::string& name, std::optional<std::string> value) {
    // Only the first set of a name records the old value: setting A to 1 and then 2 still restores
    // what A held before 1.
    if (!saved_.count(name)) {
        const char* old = std::getenv(name.c_str());
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

struct IsolatedUserEnv::UserRegistry {};

IsolatedUserEnv::~IsolatedUserEnv() = default;

IsolatedUserEnv::IsolatedUserEnv() {
    env_.set("LOCALAPPDATA", local_app_data().string());
    env_.set("APPDATA", app_data().string());
    env_.set("XDG_CONFIG_HOME", config_home().string());
    env_.set("XDG_DATA_HOME", (root() / "xdg-data").string());
    env_.set("HOME", (root() / "home").string());
}

}  // namespace zaltor::testing
