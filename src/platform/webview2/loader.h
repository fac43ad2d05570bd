// The WebView2 loader (WebView2Loader.dll from the official SDK), shipped beside the executable
// and loaded from the application's folder only, never from the search path. It finds the
// installed WebView2 runtime and creates its environments.
#pragma once

#include "platform/webview2/layer.h"

#include <windows.h>

#include <string>

#include "WebView2.h"
#include "platform/util/result.h"

namespace zaltor::platform::webview2 {

inline constexpr const wchar_t* loader_file_name = L"WebView2Loader.dll";

// The loader's two entry points the shell uses. The module stays loaded for the process's life.
struct Loader {
    using VersionFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);
    using CreateEnvironmentFunction = HRESULT(STDAPICALLTYPE*)(
        PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
    VersionFunction available_browser_version = nullptr;
    CreateEnvironmentFunction create_environment = nullptr;
};

// Loads WebView2Loader.dll from the executable's folder (LOAD_LIBRARY_SEARCH_APPLICATION_DIR)
// and finds its entry points; the error names the file and the system's reason.
Result<Loader> load_loader();

// What the loader says of the installed runtime.
struct RuntimeProbe {
    enum class Outcome { present, missing, no_loader } outcome = Outcome::missing;
    std::string version;  // present: the runtime's version, e.g. "120.0.2210.91"
    std::string detail;   // missing or no_loader: the system's reason, for the trace
};
RuntimeProbe probe_runtime();

}  // namespace zaltor::platform::webview2
