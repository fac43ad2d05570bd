/*
 * Loads the loader DLL, finds two of its exports by name, and uses one of them to learn whether a
 * runtime is installed. probe_runtime goes through load_loader and folds each failure into an
 * outcome with a detail text, so its caller has a single value to test.
 */
#include "platform/webview2/loader.h"

#include <objbase.h>

#include <cstdio>

#include "platform/win32/wide.h"

namespace zaltor::platform::webview2 {
namespace {

// The eight digits and "0x" take 10 characters plus the terminator, within the 16 of the buffer.
// 0x80070002 gives "HRESULT 0x80070002".
std::string hresult_text(HRESULT hr) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08lX", static_cast<unsigned long>(hr));
    return std::string("HRESULT ") + buffer;
}

}  // namespace

Result<Loader> load_loader() {
    HMODULE module =
        ::LoadLibraryExW(loader_file_name, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
    if (module == nullptr) {
        return Result<Loader>::failure(
            "WebView2Loader.dll could not be loaded from the "
            "application's folder: " +
            win32::error_text(::GetLastError()));
    }
    Loader loader;
    loader.available_browser_version =
        reinterpret_cast<Loader::VersionFunction>(reinterpret_cast<void*>(
            ::GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
    loader.create_environment =
        reinterpret_cast<Loader::CreateEnvironmentFunction>(reinterpret_cast<void*>(
            ::GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
    if (loader.available_browser_version == nullptr || loader.create_environment == nullptr) {
        return Result<Loader>::failure("WebView2Loader.dll lacks the loader's entry points");
    }
    // The module is not freed here, because the two pointers lead into its code.
    return Result<Loader>::success(loader);
}

RuntimeProbe probe_runtime() {
    auto loader = load_loader();
    if (!loader) return {RuntimeProbe::Outcome::no_loader, {}, loader.error()};
    LPWSTR version = nullptr;
    // A null folder asks for the installed runtime rather than a fixed-version copy. The version
    // comes back in task memory.
    const HRESULT hr = loader.value().available_browser_version(nullptr, &version);
    // Success without a version also counts as missing; the detail then reads "HRESULT
    // 0x00000000".
    if (FAILED(hr) || version == nullptr) {
        if (version != nullptr) ::CoTaskMemFree(version);
        return {RuntimeProbe::Outcome::missing, {}, hresult_text(hr)};
    }
    std::string text = win32::narrow(version).value_or("?");
    ::CoTaskMemFree(version);
    return {RuntimeProbe::Outcome::present, std::move(text), {}};
}

}  // namespace zaltor::platform::webview2
