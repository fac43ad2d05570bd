/*
 * Implements the COM objects that the WebView2 runtime queries while it creates an environment.
 * The factory makes an options object already holding one custom-scheme registration, and the
 * runtime reads both through their getters. Strings and arrays go out as newly allocated copies,
 * while registrations go out as counted references to the same objects. The setters replace the
 * stored values, so a later getter answers with what was last set.
 */
#include "platform/webview2/environment_options.h"

#include <vector>

namespace zaltor::platform::webview2 {
namespace {

// Gives the caller its own copy of the text, and reports a failed allocation as E_OUTOFMEMORY
// instead of success with a null string.
HRESULT give_text(const std::wstring& text, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = task_text(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// A text property set by its caller: no text is an empty one.
HRESULT take_text(LPCWSTR value, std::wstring& into) {
    into = value ? value : L"";
    return S_OK;
}

// One custom scheme as the runtime sees it: its name, the origins that may request it, and two
// flags that both start as TRUE.
class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
  public:
    explicit SchemeRegistration(std::wstring scheme)
        : ComObject(IID_ICoreWebView2CustomSchemeRegistration),
          scheme_(std::move(scheme)),
          origins_{scheme_ + L"://localhost"} {}

    HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
        return give_text(scheme_, name);
    }
    HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override {
        *secure = secure_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL secure) override {
        secure_ = secure;
        return S_OK;
    }
    // The array and each string in it are separate allocations. The count is written only once the
    // array is filled, and a failed array allocation returns before it.
    HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
        if (count == nullptr || origins == nullptr) return E_POINTER;
        *origins = static_cast<LPWSTR*>(::CoTaskMemAlloc(origins_.size() * sizeof(LPWSTR)));
        if (*origins == nullptr) return E_OUTOFMEMORY;
        for (std::size_t i = 0; i < origins_.size(); ++i) (*origins)[i] = task_text(origins_[i]);
        *count = static_cast<UINT32>(origins_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
        // Replaces the whole list, the default localhost origin included; the texts are copied
        // into strings of this object.
        origins_.assign(origins, origins + count);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) override {
        *has = authority_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL has) override {
        authority_ = has;
        return S_OK;
    }

  private:
    std::wstring scheme_;
    std::vector<std::wstring> origins_;
    BOOL secure_ = TRUE;
    BOOL authority_ = TRUE;
};

// The options object answers for the first options interface and the fourth (custom schemes).
class Options final : public ComObject<ICoreWebView2EnvironmentOptions>,
                      public ICoreWebView2EnvironmentOptions4 {
  public:
    explicit Options(const std::wstring& scheme) : ComObject(IID_ICoreWebView2EnvironmentOptions) {
        schemes_.push_back(
            ComPtr<ICoreWebView2CustomSchemeRegistration>::adopt(new SchemeRegistration(scheme)));
    }

    // ComObject is constructed with the first interface's id alone, so the fourth is answered
    // here. The cast matters: that interface is a second base with its own address inside the
    // object, and a plain `this` would give the wrong method table.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out != nullptr && IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions4)) {
            *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
            // The pointer handed out carries its own reference, which the caller releases.
            AddRef();
            return S_OK;
        }
        return ComObject::QueryInterface(riid, out);
    }
    // Both interface bases declare AddRef and Release. Overriding them here sends calls through
    // either one to the same count, so the object lives until the last reference of both kinds is
    // gone.
    ULONG STDMETHODCALLTYPE AddRef() override { return ComObject::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ComObject::Release(); }

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return give_text(arguments_, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        return take_text(value, arguments_);
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
        return give_text(language_, value);
    }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
        return take_text(value, language_);
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return give_text(target_version_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        return take_text(value, target_version_);
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        *allow = FALSE;
        return S_OK;
    }
    // Accepts the call but stores nothing: the getter keeps answering FALSE, whatever is put.
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
        UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
        if (count == nullptr || registrations == nullptr) return E_POINTER;
        *registrations = static_cast<ICoreWebView2CustomSchemeRegistration**>(
            ::CoTaskMemAlloc(schemes_.size() * sizeof(void*)));
        if (*registrations == nullptr) return E_OUTOFMEMORY;
        for (std::size_t i = 0; i < schemes_.size(); ++i) {
            (*registrations)[i] = schemes_[i].get();
            // Each pointer in the array is a reference of the caller's own, added to the one
            // `schemes_` holds.
            schemes_[i]->AddRef();
        }
        *count = static_cast<UINT32>(schemes_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
        UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) override {
        // The registration made by the constructor is dropped too, so a caller that sets a list
        // must include the asset scheme to keep it.
        schemes_.clear();
        for (UINT32 i = 0; i < count; ++i) schemes_.emplace_back(registrations[i]);
        return S_OK;
    }

  private:
    std::wstring arguments_;
    std::wstring language_;
    std::wstring target_version_ = ZALTOR_WEBVIEW2_TARGET_VERSION;
    std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

}  // namespace

// The new object's first reference passes to the returned pointer through `adopt`.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(const std::wstring& asset_scheme) {
    return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new Options(asset_scheme));
}

}  // namespace zaltor::platform::webview2
