/*
 * Computes SHA-256 digests piece by piece and turns bytes into Base64 text, both through Windows.
 * A digest object takes its input over successive update calls and is finished once; a system call
 * that fails on the way to a result aborts the process.
 */
#include "platform/win32/digest.h"

#include <wincrypt.h>

#include <cstdlib>

namespace zaltor::platform::win32 {
namespace {

// The algorithm provider is opened once and shared by every hash object (BCrypt allows it).
BCRYPT_ALG_HANDLE sha256_provider() {
    // Initialised once even when several threads start their first digest together; the handle is
    // not closed, so it outlives every hash object.
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE h = nullptr;
        if (::BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) {
            std::abort();
        }
        return h;
    }();
    return provider;
}

}  // namespace

BcryptSha256::BcryptSha256() {
    // With no buffer given, BCrypt allocates the hash object's memory itself, and the destructor's
    // BCryptDestroyHash frees it.
    if (::BCryptCreateHash(sha256_provider(), &hash_, nullptr, 0, nullptr, 0, 0) < 0) {
        std::abort();
    }
}

BcryptSha256::~BcryptSha256() {
    ::BCryptDestroyHash(hash_);
}

void BcryptSha256::update(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // BCrypt takes a ULONG length, so 2.5 GiB goes in as 1, 1 and 0.5 GiB.
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1U << 30));
        if (::BCryptHashData(hash_, const_cast<PUCHAR>(bytes.data()), chunk, 0) < 0) std::abort();
        bytes = bytes.subspan(chunk);
    }
}

std::array<std::uint8_t, 32> BcryptSha256::finish() {
    std::array<std::uint8_t, 32> digest{};
    if (::BCryptFinishHash(hash_, digest.data(), static_cast<ULONG>(digest.size()), 0) < 0) {
        std::abort();
    }
    return digest;
}

std::string base64(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return {};
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD size = 0;
    const auto input = static_cast<DWORD>(bytes.size());
    // Without a buffer, size becomes the room needed, terminating NUL included; the second call
    // sets it to the characters written: 3 bytes give 5, then 4.
    if (!::CryptBinaryToStringA(bytes.data(), input, flags, nullptr, &size)) std::abort();
    std::string out(size, '\0');
    if (!::CryptBinaryToStringA(bytes.data(), input, flags, out.data(), &size)) std::abort();
    out.resize(size);  // without the terminating NUL
    return out;
}

}  // namespace zaltor::platform::win32
