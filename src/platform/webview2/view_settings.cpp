#include "platform/webview2/view_settings.h"

#include <array>

#include "platform/webview2/com.h"

namespace zaltor::platform::webview2 {
namespace {

// Sets one boolean of the settings interface `I` (where the runtime has it).
template <typename I, const IID& iid, HRESULT (STDMETHODCALLTYPE I::*put)(BOOL)>
HRESULT put_setting(ICoreWebView2Settings* settings, BOOL value) {
    const auto versioned = ComPtr<ICoreWebView2Settings>(settings).query<I>(iid);
    if (!versioned) return E_NOINTERFACE;
    return (versioned.get()->*put)(value);
}

struct ViewSetting {
    const char* name;
    BOOL value;
    HRESULT (*put)(ICoreWebView2Settings*, BOOL);
};

// F12, Ctrl+Shift+I and the context menu's "Inspect".
constexpr ViewSetting dev_tools{"AreDevToolsEnabled", FALSE,
                                &put_setting<ICoreWebView2Settings, IID_ICoreWebView2Settings,
                                             &ICoreWebView2Settings::put_AreDevToolsEnabled>};

constexpr std::array view_settings{
    dev_tools,
    // alert, confirm, prompt and the leave-page question reach ScriptDialogOpening, which
    // shows them in the application's name (script_dialogs.h).
    ViewSetting{"AreDefaultScriptDialogsEnabled", FALSE,
                &put_setting<ICoreWebView2Settings, IID_ICoreWebView2Settings,
                             &ICoreWebView2Settings::put_AreDefaultScriptDialogsEnabled>},
    // The Ctrl+wheel zooms (the keys are the window's: zoom.h).
    ViewSetting{"IsZoomControlEnabled", TRUE,
                &put_setting<ICoreWebView2Settings, IID_ICoreWebView2Settings,
                             &ICoreWebView2Settings::put_IsZoomControlEnabled>},
    // F5 / Ctrl+R, Ctrl+P, Ctrl+F, Alt+Left / Right, the browser keys: the editing keys
    // (cut, copy, paste, select all, undo, redo, movement) are not among them.
    ViewSetting{"AreBrowserAcceleratorKeysEnabled", FALSE,
                &put_setting<ICoreWebView2Settings3, IID_ICoreWebView2Settings3,
                             &ICoreWebView2Settings3::put_AreBrowserAcceleratorKeysEnabled>},
    ViewSetting{"IsGeneralAutofillEnabled", FALSE,
                &put_setting<ICoreWebView2Settings4, IID_ICoreWebView2Settings4,
                             &ICoreWebView2Settings4::put_IsGeneralAutofillEnabled>},
    ViewSetting{"IsPasswordAutosaveEnabled", FALSE,
                &put_setting<ICoreWebView2Settings4, IID_ICoreWebView2Settings4,
                             &ICoreWebView2Settings4::put_IsPasswordAutosaveEnabled>},
    // A two-finger swipe is the browser's Back / Forward.
    ViewSetting{"IsSwipeNavigationEnabled", FALSE,
                &put_setting<ICoreWebView2Settings6, IID_ICoreWebView2Settings6,
                             &ICoreWebView2Settings6::put_IsSwipeNavigationEnabled>},
};

}  // namespace

void apply_view_settings(ICoreWebView2* view,
                         const std::function<void(const std::string&)>& missing) {
    ComPtr<ICoreWebView2Settings> settings;
    if (view == nullptr || FAILED(view->get_Settings(settings.put())) || !settings) {
        if (missing) missing("Settings");
        return;
    }
    for (const ViewSetting& setting : view_settings) {
        if (FAILED(setting.put(settings.get(), setting.value)) && missing) missing(setting.name);
    }
}

}  // namespace zaltor::platform::webview2
