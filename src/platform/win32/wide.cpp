/*
 * Converts text between UTF-8 and UTF-16 and turns Windows error codes into readable UTF-8. Both
 * conversions are strict and call the system twice, first to measure and then to fill, so
 * malformed input gives nothing rather than replacement characters. The path and error helpers
 * build on them and have fallbacks of their own, so their callers see no conversion failure.
 */
#include "platform/win32/wide.h"

#include <climits>

namespace zaltor::platform::win32 {

std::optional<std::wstring> widen(std::string_view text) {
    // The system call fails on a zero length, so empty text is answered here and stays distinct
    // from invalid text.
    if (text.empty()) return std::wstring();
    if (text.size() > INT_MAX) return std::nullopt;
    const int in = static_cast<int>(text.size());
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), in, nullptr, 0);
    if (n <= 0) return std::nullopt;
    // Because the input length was explicit, n counts no terminator: "é" goes in as 2 bytes and
    // comes out as 1 character.
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), in, out.data(), n);
    return out;
}

std::optional<std::string> narrow(std::wstring_view text) {
    if (text.empty()) return std::string();
    if (text.size() > INT_MAX) return std::nullopt;
    const int in = static_cast<int>(text.size());
    const int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), in, nullptr, 0,
                                        nullptr, nullptr);
    if (n <= 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), in, out.data(), n, nullptr,
                          nullptr);
    return out;
}

std::filesystem::path path_from_utf8(std::string_view text) {
    if (auto wide = widen(text)) return std::filesystem::path(std::move(*wide));
    // Not UTF-8: keep the bytes as they are rather than lose the path.
    return std::filesystem::path(std::string(text));
}

std::string error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (n > 0 && buffer != nullptr) {
        std::wstring_view message(buffer, n);
        // System messages usually end in a period and a line break, which would otherwise stand
        // before the suffix added below.
        while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                                    message.back() == L' ' || message.back() == L'.')) {
            message.remove_suffix(1);
        }
        text = narrow(message).value_or("");
    }
    // FormatMessageW allocated this buffer, so LocalFree releases it, and only after `message`,
    // which views it, has been read.
    if (buffer != nullptr) ::LocalFree(buffer);
    if (text.empty()) text = "system error";
    return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace zaltor::platform::win32
