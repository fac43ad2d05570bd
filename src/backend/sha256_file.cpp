#include "backend/sha256_file.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/env.h"

namespace zaltor {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
struct DigestFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

std::string to_hex(const unsigned char* bytes, unsigned length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned i = 0; i < length; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return out;
}

}  // namespace

Result<std::string> sha256_file(const std::filesystem::path& path) {
    using R = Result<std::string>;
    std::vector<unsigned char> buffer(kHashBufferSize, 0);

    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return R::failure("[Integrity] Ouverture binaire : " + platform::system_error_text(errno));
    }
    // Reads go straight into our buffer: no second buffer inside the stream.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);

    std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        return R::failure("[Integrity] Lecture binaire : SHA-256 unavailable");
    }
    for (;;) {
        errno = 0;
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (n > 0) EVP_DigestUpdate(ctx.get(), buffer.data(), n);
        if (n < buffer.size()) {
            if (std::ferror(file.get())) {
                return R::failure("[Integrity] Lecture binaire : " +
                                  platform::system_error_text(errno));
            }
            if (std::feof(file.get())) break;
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return R::success(to_hex(digest, length));
}

}  // namespace zaltor
