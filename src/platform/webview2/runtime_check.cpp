/*
 * Words a failed runtime probe for the user and shows it in a plain Win32 message box, which works
 * without WebView2. The wording is kept apart from the display, so the same text can also go to
 * the trace.
 */
#include "platform/webview2/runtime_check.h"

#include "platform/win32/wide.h"

namespace zaltor::platform::webview2 {
namespace {

// Wrapped in std::string where it is joined below, since + does not take a string and a
// string_view before C++26.
constexpr std::string_view install_page =
    "https://developer.microsoft.com/microsoft-edge/webview2/";

}  // namespace

// The comparison is exact: "en" gives English, while "en-US", "EN" or an empty language gives
// French.
std::string runtime_failure_text(const RuntimeProbe& probe, std::string_view language) {
    const bool english = language == "en";
    switch (probe.outcome) {
        case RuntimeProbe::Outcome::present:
            return {};
        case RuntimeProbe::Outcome::missing:
            if (english) {
                return "The Microsoft Edge WebView2 Runtime is not installed, and Zaltor needs it "
                       "to show its windows. Install it (the \"Evergreen Bootstrapper\" from " +
                       std::string(install_page) + "), then start Zaltor again.";
            }
            return "Le composant Microsoft Edge WebView2 Runtime est introuvable ; Zaltor en a "
                   "besoin pour afficher ses fenêtres. Installez-le (programme « Evergreen "
                   "Bootstrapper » sur " +
                   std::string(install_page) + "), puis relancez Zaltor.";
        case RuntimeProbe::Outcome::no_loader:
            if (english) {
                return "WebView2Loader.dll is missing from Zaltor's installation folder. "
                       "Reinstall Zaltor.";
            }
            return "Le fichier WebView2Loader.dll est absent du dossier d'installation de "
                   "Zaltor. Réinstallez Zaltor.";
    }
    // Reached only by a value outside the enumeration. Having no default label lets the compiler
    // warn when an outcome is added without a text.
    return {};
}

void show_error_box(std::string_view title, std::string_view text) {
    // A text that cannot be converted is replaced by a fixed word, so a box still appears. With no
    // owner window, MB_TASKMODAL is what disables the thread's other top-level windows meanwhile.
    const std::wstring wide_title = win32::widen(title).value_or(L"Zaltor");
    const std::wstring wide_text = win32::widen(text).value_or(L"WebView2");
    ::MessageBoxW(nullptr, wide_text.c_str(), wide_title.c_str(),
                  MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TASKMODAL);
}

}  // namespace zaltor::platform::webview2
