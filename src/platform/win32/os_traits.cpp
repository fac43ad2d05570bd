// What sets Windows apart in the platform object: the digest and Base64 of CNG, executables
// named with ".exe", and image names compared without regard to case. The windowing shell (the
// embedded browser) is not part of this build yet, so run_shell stays empty.
#include "platform/os/os_services.h"
#include "platform/win32/digest.h"
#include "platform/win32/wide.h"

namespace zaltor::platform {
namespace {

class Sha256OnBcrypt final : public Sha256 {
  public:
    void update(std::span<const std::uint8_t> bytes) override { hash_.update(bytes); }
    std::array<std::uint8_t, 32> finish() override { return hash_.finish(); }

  private:
    win32::BcryptSha256 hash_;
};

constexpr std::string_view exe_suffix = ".exe";

// File names compare without regard to case on Windows.
bool same_file_name(std::string_view a, std::string_view b) {
    auto wide_a = win32::widen(a);
    auto wide_b = win32::widen(b);
    if (!wide_a || !wide_b) return false;
    const auto length_a = static_cast<int>(wide_a->size());
    const auto length_b = static_cast<int>(wide_b->size());
    return ::CompareStringOrdinal(wide_a->data(), length_a, wide_b->data(), length_b, TRUE) ==
           CSTR_EQUAL;
}

bool has_exe_suffix(std::string_view name) {
    return name.size() >= exe_suffix.size() &&
           same_file_name(name.substr(name.size() - exe_suffix.size()), exe_suffix);
}

}  // namespace

std::string executable_name(std::string_view stem) {
    return std::string(stem) + std::string(exe_suffix);
}

std::unique_ptr<Sha256> new_sha256() {
    return std::make_unique<Sha256OnBcrypt>();
}

std::string base64(std::span<const std::uint8_t> bytes) {
    return win32::base64(bytes);
}

// A process snapshot names images with their suffix ("python.exe"). An exact image is the
// wanted name, given with or without its suffix; an interpreter is named exactly as the clean-up
// commands name it ("python" is python.exe, "pythonw" pythonw.exe), never a longer name.
bool image_matches(std::string_view image_name, std::string_view wanted, ImageRule rule) {
    if (wanted.empty()) return false;
    if (rule == ImageRule::exact && has_exe_suffix(wanted)) {
        return same_file_name(image_name, wanted);
    }
    return same_file_name(image_name, executable_name(wanted));
}

}  // namespace zaltor::platform
