#include "platform/webview2/environment_failure.h"

#include <cstdio>

namespace zaltor::platform::webview2 {
namespace {

struct KnownFailure {
    HRESULT result;
    const char* why;
};

// What the loader and the runtime document for the environment's creation.
const KnownFailure known_failures[] = {
    {HRESULT_FROM_WIN32(ERROR_INVALID_STATE),
     "its user-data folder is held by another browser process"},
    {E_ACCESSDENIED, "its user-data folder cannot be written"},
    {HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION),
     "its user-data folder is held by another process"},
    {HRESULT_FROM_WIN32(ERROR_LOCK_VIOLATION), "its user-data folder is held by another process"},
    {HRESULT_FROM_WIN32(ERROR_DISK_FULL), "the disk of its user-data folder is full"},
    {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "no WebView2 runtime was found"},
    {HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), "the WebView2 runtime does not support it"},
};

}  // namespace

bool user_data_folder_held(HRESULT result) {
    return result == HRESULT_FROM_WIN32(ERROR_INVALID_STATE) || result == E_ACCESSDENIED ||
           result == HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION) ||
           result == HRESULT_FROM_WIN32(ERROR_LOCK_VIOLATION);
}

std::string environment_failure_reason(HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    std::string reason =
        std::string("the WebView2 environment could not be created (") + code + ")";
    for (const KnownFailure& known : known_failures) {
        if (known.result == result) return reason + ": " + known.why;
    }
    return reason;
}

}  // namespace zaltor::platform::webview2
