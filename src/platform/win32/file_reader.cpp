// Reading a file in chunks on Windows: CreateFileW with every sharing mode, so a reader never
// keeps a writer (or the atomic rename over the file) out.
#include "platform/os/os_services.h"

#include "platform/win32/wide.h"

namespace zaltor::platform {
namespace {

class Win32FileReader final : public FileReader {
  public:
    explicit Win32FileReader(win32::Handle file) : file_(std::move(file)) {}

    Result<std::size_t> read(std::span<std::uint8_t> into) override {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1U << 30));
        DWORD n = 0;
        if (!::ReadFile(file_.get(), into.data(), chunk, &n, nullptr)) {
            return Result<std::size_t>::failure(win32::error_text(::GetLastError()));
        }
        return Result<std::size_t>::success(n);
    }

  private:
    win32::Handle file_;
};

}  // namespace

Result<std::unique_ptr<FileReader>> open_for_reading(const std::filesystem::path& path) {
    using R = Result<std::unique_ptr<FileReader>>;
    win32::Handle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return R::failure(win32::error_text(::GetLastError()));
    return R::success(std::make_unique<Win32FileReader>(std::move(file)));
}

}  // namespace zaltor::platform
