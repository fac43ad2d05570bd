// SHA-256 and Base64 through the operating system (BCrypt, CryptBinaryToString).
#pragma once

#include "platform/win32/layer.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace zaltor::platform::win32 {

// An incremental SHA-256 digest on a BCrypt hash object. Aborts the process when BCrypt
// cannot provide one: a digest that silently hashed nothing would pass any comparison.
class BcryptSha256 {
  public:
    BcryptSha256();
    ~BcryptSha256();
    BcryptSha256(const BcryptSha256&) = delete;
    BcryptSha256& operator=(const BcryptSha256&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    // The digest of everything given; the object is not used afterwards.
    std::array<std::uint8_t, 32> finish();

  private:
    BCRYPT_HASH_HANDLE hash_ = nullptr;
};

// Standard Base64 with padding, on one line.
std::string base64(std::span<const std::uint8_t> bytes);

}  // namespace zaltor::platform::win32
