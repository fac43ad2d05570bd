// What sets Linux apart in the platform object: OpenSSL's digest and Base64, executables
// without a suffix, and image names matched as they are.
#include <openssl/evp.h>

#include <cstdlib>

#include "platform/os/os_services.h"

namespace zaltor::platform {
namespace {

class OpenSslSha256 final : public Sha256 {
  public:
    OpenSslSha256() : ctx_(EVP_MD_CTX_new()) {
        // Without a digest context there is no safe way on: the check it serves must not pass.
        if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) std::abort();
    }
    ~OpenSslSha256() override { EVP_MD_CTX_free(ctx_); }
    OpenSslSha256(const OpenSslSha256&) = delete;
    OpenSslSha256& operator=(const OpenSslSha256&) = delete;

    void update(std::span<const std::uint8_t> bytes) override {
        if (!bytes.empty()) EVP_DigestUpdate(ctx_, bytes.data(), bytes.size());
    }
    std::array<std::uint8_t, 32> finish() override {
        std::array<std::uint8_t, 32> digest{};
        unsigned length = 0;
        EVP_DigestFinal_ex(ctx_, digest.data(), &length);
        return digest;
    }

  private:
    EVP_MD_CTX* ctx_;
};

}  // namespace

std::string base64(std::span<const std::uint8_t> bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::unique_ptr<Sha256> new_sha256() {
    return std::make_unique<OpenSslSha256>();
}

// Executables carry no suffix here.
std::string executable_name(std::string_view stem) {
    return std::string(stem);
}

// An interpreter family is every image whose name starts with the family's name (python,
// python3, python3.11).
bool image_matches(std::string_view image_name, std::string_view wanted, ImageRule rule) {
    if (rule == ImageRule::interpreter) return image_name.starts_with(wanted);
    return image_name == wanted;
}

}  // namespace zaltor::platform
