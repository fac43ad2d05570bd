/*
 * Lets one flag decide whether a query for a newer settings interface succeeds.
 */
#include "fake_webview2/fake_settings.h"

#include <array>

namespace zaltor::testing::fake_webview2 {

HRESULT FakeSettings::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr) return E_POINTER;
    static const std::array<const IID*, 8> newer{
        &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3, &IID_ICoreWebView2Settings4,
        &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6, &IID_ICoreWebView2Settings7,
        &IID_ICoreWebView2Settings8, &IID_ICoreWebView2Settings9};
    for (const IID* iid : newer) {
        // With newest_ false no entry can match, so a query for Settings2 to Settings9 falls
        // through to the base class, which was constructed with the first interface's IID.
        if (newest_ && IsEqualIID(riid, *iid)) {
            *out = static_cast<ICoreWebView2Settings9*>(this);
            AddRef();
            return S_OK;
        }
    }
    return ComObject::QueryInterface(riid, out);
}

}  // namespace zaltor::testing::fake_webview2
