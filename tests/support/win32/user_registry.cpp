/*
 * Redirects HKEY_CURRENT_USER to a new key and undoes it at the scope's end. The mapping belongs
 * to the whole process, so a mutex guards the record of the key in force. Each scope remembers its
 * predecessor's key, which means nested scopes must end in reverse order.
 */
#include "support/win32/user_registry.h"

#include <cstdint>
#include <mutex>
#include <span>
#include <stdexcept>

#include "platform/random.h"

namespace zaltor::testing {
namespace {

// The key HKEY_CURRENT_USER is mapped onto now; null: none.
std::mutex current_mutex;
HKEY current = nullptr;

}  // namespace

ScopedUserRegistry::ScopedUserRegistry() {
    std::uint8_t bytes[6];
    platform::secure_random_bytes(std::span(bytes));
    // The process id keeps concurrent test programs apart, and six random hex digits separate
    // scopes within one.
    name_ = L"Software\\ZaltorTests\\user-" + std::to_wstring(::GetCurrentProcessId()) + L"-";
    for (std::uint8_t b : bytes) name_ += L"0123456789abcdef"[b % 16];
    std::lock_guard lock(current_mutex);
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_ALL_ACCESS, nullptr, &key_, nullptr) != ERROR_SUCCESS) {
        throw std::runtime_error("the test's registry key could not be made");
    }
    if (::RegOverridePredefKey(HKEY_CURRENT_USER, key_) != ERROR_SUCCESS) {
        ::RegCloseKey(key_);
        // The key is closed by hand above because a constructor that throws gets no destructor
        // call.
        throw std::runtime_error("HKEY_CURRENT_USER could not be mapped");
    }
    previous_ = current;
    current = key_;
}

ScopedUserRegistry::~ScopedUserRegistry() {
    std::lock_guard lock(current_mutex);
    ::RegOverridePredefKey(HKEY_CURRENT_USER, previous_);
    // The earlier mapping is back by now, so name_ resolves where the key was created and the
    // deletions below find it.
    current = previous_;
    ::RegDeleteTreeW(key_, nullptr);
    ::RegCloseKey(key_);
    ::RegDeleteKeyW(HKEY_CURRENT_USER, name_.c_str());
    // The parent goes too when no other scope or program uses it.
    ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\ZaltorTests");
}

}  // namespace zaltor::testing
