#include "platform/webview2/environment_failure.h"

#include <algorithm>
#include <cstdio>

namespace zaltor::platform::webview2 {
namespace {

// HRESULT_FROM_WIN32 of a Win32 error code (winerror.h's codes, written out here).
constexpr HRESULT from_win32(unsigned code) {
    return static_cast<HRESULT>(0x80070000U | (code & 0xFFFFU));
}

struct KnownFailure {
    HRESULT result;
    bool held;  // another process holds the folder: worth one more try
    const char* why;
};

// What the loader and the runtime document for the environment's creation.
constexpr KnownFailure known_failures[] = {
    {from_win32(5023U), true,  // ERROR_INVALID_STATE
     "its user-data folder is held by another browser process"},
    {from_win32(5U), true, "its user-data folder cannot be written"},  // E_ACCESSDENIED
    {from_win32(32U), true,                                            // ERROR_SHARING_VIOLATION
     "its user-data folder is held by another process"},
    {from_win32(33U), true,  // ERROR_LOCK_VIOLATION
     "its user-data folder is held by another process"},
    {from_win32(112U), false, "the disk of its user-data folder is full"},  // ERROR_DISK_FULL
    {from_win32(2U), false, "no WebView2 runtime was found"},               // ERROR_FILE_NOT_FOUND
    {from_win32(50U), false, "the WebView2 runtime does not support it"},   // ERROR_NOT_SUPPORTED
};

const KnownFailure* known_failure(HRESULT result) {
    const auto* found = std::ranges::find(known_failures, result, &KnownFailure::result);
    return found == std::ranges::end(known_failures) ? nullptr : found;
}

}  // namespace

bool user_data_folder_held(HRESULT result) {
    const KnownFailure* known = known_failure(result);
    return known != nullptr && known->held;
}

std::string environment_failure_reason(HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    std::string reason =
        std::string("the WebView2 environment could not be created (") + code + ")";
    const KnownFailure* known = known_failure(result);
    return known == nullptr ? reason : reason + ": " + known->why;
}

}  // namespace zaltor::platform::webview2
