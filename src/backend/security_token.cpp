#include "backend/security_token.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace zaltor {

std::string generate_security_token(const platform::Platform& platform) {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    static_assert(alphabet.size() == 64);
    // 64 divides 256, so the low six bits of a uniform byte are uniform over 0..63: no
    // modulo bias.
    std::array<std::uint8_t, 43> bytes{};
    platform.random_bytes(bytes);
    std::string token;
    token.reserve(bytes.size());
    for (auto b : bytes) token.push_back(alphabet[b & 0x3F]);
    return token;
}

}  // namespace zaltor
