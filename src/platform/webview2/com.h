// The little COM the WebView2 layer needs, without WRL (which MinGW-w64 does not ship): an
// owning interface pointer, completion and event handlers made from functions, and the texts
// WebView2 hands out in task memory.
#pragma once

#include "platform/webview2/layer.h"

#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace zaltor::platform::webview2 {

// Holds one reference to a COM object.
template <typename T>
class ComPtr {
  public:
    ComPtr() = default;
    // Converts from nullptr as a raw pointer would.
    ComPtr(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
    // Takes a new reference to `p`.
    explicit ComPtr(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~ComPtr() { reset(); }

    // Adopts a reference the caller already owns (an out-parameter's).
    static ComPtr adopt(T* p) {
        ComPtr ptr;
        ptr.p_ = p;
        return ptr;
    }
    void reset() {
        if (p_) std::exchange(p_, nullptr)->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For an out-parameter: releases what is held first.
    T** put() {
        reset();
        return &p_;
    }
    // Another interface of the same object; empty when it has none.
    template <typename U>
    ComPtr<U> query(const IID& iid) const {
        U* out = nullptr;
        if (!p_ || FAILED(p_->QueryInterface(iid, reinterpret_cast<void**>(&out)))) return {};
        return ComPtr<U>::adopt(out);
    }

  private:
    T* p_ = nullptr;
};

// Reference counting and QueryInterface for an object implementing one interface `I` (with
// its id) besides IUnknown.
template <typename I>
class ComObject : public I {
  public:
    explicit ComObject(const IID& iid) : iid_(iid) {}
    virtual ~ComObject() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
            *out = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

  private:
    const IID iid_;
    std::atomic<ULONG> refs_{1};
};

// A WebView2 handler interface (one Invoke method) calling a function.
template <typename I, typename Invoke = decltype(&I::Invoke)>
class Callback;

template <typename I, typename... Args>
class Callback<I, HRESULT (STDMETHODCALLTYPE I::*)(Args...)> final : public ComObject<I> {
  public:
    Callback(const IID& iid, std::function<HRESULT(Args...)> function)
        : ComObject<I>(iid), function_(std::move(function)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        return function_ ? function_(args...) : S_OK;
    }

  private:
    std::function<HRESULT(Args...)> function_;
};

// A new handler of interface `I` (id `iid`) calling `function`.
template <typename I, typename F>
ComPtr<I> make_callback(const IID& iid, F&& function) {
    return ComPtr<I>::adopt(new Callback<I>(iid, std::forward<F>(function)));
}

// A text WebView2 returned in task memory, taken and freed; empty for none.
inline std::wstring take_task_text(LPWSTR text) {
    if (text == nullptr) return {};
    std::wstring taken(text);
    ::CoTaskMemFree(text);
    return taken;
}

// A copy of `text` in task memory, for a getter that returns one.
inline LPWSTR task_text(const std::wstring& text) {
    auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy) std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
    return copy;
}

}  // namespace zaltor::platform::webview2
