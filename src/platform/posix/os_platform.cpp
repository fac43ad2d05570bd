// The operating system's services on Linux, gathered into the platform object.
#include <openssl/evp.h>

#include <cstdlib>
#include <thread>

#include "platform/env.h"
#include "platform/platform.h"
#include "platform/random.h"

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

std::string base64_of(std::span<const std::uint8_t> bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Executables carry no suffix here; an interpreter family is every image whose name starts
// with the family's name (python, python3, python3.11).
bool image_matches_here(std::string_view image_name, std::string_view wanted, ImageRule rule) {
    if (rule == ImageRule::interpreter) return image_name.starts_with(wanted);
    return image_name == wanted;
}

}  // namespace

Platform os_platform() {
    Platform p;
    p.http = http_send;
    p.spawn = spawn_process;
    p.processes = &system_process_table();
    p.port_listener = [](int port, int group) { return find_port_listener(port, group); };
    p.claim_single_instance = [](std::function<void()> on_bring_to_front, const std::string& name) {
        return platform::claim_single_instance(std::move(on_bring_to_front), name);
    };
    p.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    p.wall_clock = [] { return std::chrono::system_clock::now(); };
    p.executable_path = executable_path;
    p.executable_name = [](std::string_view stem) { return std::string(stem); };
    p.target_triple = target_triple();
    p.image_matches = image_matches_here;
    p.sha256 = [] { return std::unique_ptr<Sha256>(std::make_unique<OpenSslSha256>()); };
    p.base64 = base64_of;
    p.random_bytes = secure_random_bytes;
    return p;
}

}  // namespace zaltor::platform
