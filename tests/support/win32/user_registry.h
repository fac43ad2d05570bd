// HKEY_CURRENT_USER mapped onto a fresh key of the test's own for the length of a scope
// (RegOverridePredefKey), so code that writes the user's registry settings never reaches the
// real ones. Scopes nest: each one's key is made under the mapping in force, and its end
// brings that mapping back and deletes the key with everything in it.
#pragma once

#include <windows.h>

#include <string>

namespace zaltor::testing {

class ScopedUserRegistry {
  public:
    ScopedUserRegistry();
    ~ScopedUserRegistry();
    ScopedUserRegistry(const ScopedUserRegistry&) = delete;
    ScopedUserRegistry& operator=(const ScopedUserRegistry&) = delete;

  private:
    std::wstring name_;  // under the mapping in force before this scope
    HKEY key_ = nullptr;
    HKEY previous_ = nullptr;  // that mapping's key; null: the real HKEY_CURRENT_USER
};

}  // namespace zaltor::testing
