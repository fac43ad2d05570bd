// Text at the border of the Windows API: the core speaks UTF-8, Windows speaks UTF-16.
#pragma once

#include "platform/win32/layer.h"

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zaltor::platform::win32 {

// UTF-8 to UTF-16; nothing when `text` is not valid UTF-8.
std::optional<std::wstring> widen(std::string_view text);

// UTF-16 to UTF-8; nothing when `text` holds an unpaired surrogate.
std::optional<std::string> narrow(std::wstring_view text);

// A path from UTF-8 text, converted as a whole (never byte by byte through a code page).
std::filesystem::path path_from_utf8(std::string_view text);

// The system's text for a Windows error code, in UTF-8, followed by " (os error N)".
std::string error_text(DWORD code);

// Closes a handle when it goes out of scope.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept : h_(other.release()) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            h_ = other.release();
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return h_; }
    bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    HANDLE release() {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }
    void reset(HANDLE h = nullptr) {
        if (valid()) ::CloseHandle(h_);
        h_ = h;
    }

  private:
    HANDLE h_ = nullptr;
};

}  // namespace zaltor::platform::win32
