// The operating system's services on Windows, gathered into the platform object. The windowing
// shell (the embedded browser) is not part of this build yet, so run_shell stays empty.
#include <thread>

#include "platform/env.h"
#include "platform/platform.h"
#include "platform/random.h"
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
    return ::CompareStringOrdinal(wide_a->data(), static_cast<int>(wide_a->size()), wide_b->data(),
                                  static_cast<int>(wide_b->size()), TRUE) == CSTR_EQUAL;
}

bool has_exe_suffix(std::string_view name) {
    return name.size() >= exe_suffix.size() &&
           same_file_name(name.substr(name.size() - exe_suffix.size()), exe_suffix);
}

std::string exe_name(std::string_view stem) {
    return std::string(stem) + std::string(exe_suffix);
}

// A process snapshot names images with their suffix ("python.exe"). An exact image is the
// wanted name, given with or without its suffix; an interpreter is named exactly as the clean-up
// commands name it ("python" is python.exe, "pythonw" pythonw.exe), never a longer name.
bool image_matches_here(std::string_view image_name, std::string_view wanted, ImageRule rule) {
    if (wanted.empty()) return false;
    if (rule == ImageRule::exact && has_exe_suffix(wanted)) {
        return same_file_name(image_name, wanted);
    }
    return same_file_name(image_name, exe_name(wanted));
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
    p.executable_name = exe_name;
    p.target_triple = target_triple();
    p.image_matches = image_matches_here;
    p.sha256 = [] { return std::unique_ptr<Sha256>(std::make_unique<Sha256OnBcrypt>()); };
    p.base64 = win32::base64;
    p.random_bytes = secure_random_bytes;
    return p;
}

}  // namespace zaltor::platform
