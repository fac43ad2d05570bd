/*
 * Hands the given id to the Windows shell and returns its HRESULT unchanged.
 */
#include "platform/webview2/app_identity.h"

#include <shlobj.h>
#include <windows.h>

namespace zaltor::platform::webview2 {

HRESULT set_process_application_id(const std::wstring& id) {
    return ::SetCurrentProcessExplicitAppUserModelID(id.c_str());
}

}  // namespace zaltor::platform::webview2
