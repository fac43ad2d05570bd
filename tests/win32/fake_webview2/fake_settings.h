// The fake web view's settings: every boolean the shell sets is recorded by its name. A
// runtime older than the SDK answers only the first settings interface.
#pragma once

#include <map>
#include <string>

#include "platform/webview2/com.h"
#include "webview2_stubs.h"

namespace zaltor::testing::fake_webview2 {

// One object stands for each version of the settings: it derives from the newest interface, and
// QueryInterface alone decides which versions a caller can reach.
class FakeSettings final : public platform::webview2::ComObject<StubICoreWebView2Settings9> {
  public:
    explicit FakeSettings(bool newest) : ComObject(IID_ICoreWebView2Settings), newest_(newest) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;

    // The values set, by the setting's name ("AreDevToolsEnabled").
    std::map<std::string, bool> values;

    // The key is the method's name without put_, so put_AreDevToolsEnabled(FALSE) leaves
    // values["AreDevToolsEnabled"] as false. The setters below follow the same pattern.
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override {
        return set("AreDevToolsEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) override {
        return set("AreDefaultContextMenusEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) override {
        return set("AreDefaultScriptDialogsEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) override {
        return set("IsStatusBarEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override {
        return set("IsZoomControlEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) override {
        return set("IsBuiltInErrorPageEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) override {
        return set("AreBrowserAcceleratorKeysEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL value) override {
        return set("IsGeneralAutofillEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL value) override {
        return set("IsPasswordAutosaveEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL value) override {
        return set("IsSwipeNavigationEnabled", value);
    }

  private:
    // A repeated put overwrites the earlier value, so the map holds the last one and no order. A
    // setting that was not put has no entry, which a test can tell from false with find() or
    // count(); reading through operator[] would add a false entry.
    HRESULT set(const char* name, BOOL value) {
        // BOOL is an int, so a non-zero value such as 2 is recorded as true.
        values[name] = value != FALSE;
        return S_OK;
    }
    const bool newest_;
};

}  // namespace zaltor::testing::fake_webview2
