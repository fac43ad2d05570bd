// The per-user registry store's file: any content either opens as a key whose text values can
// be read, or is refused; a key that opens can be written and read back.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "fuzz_check.h"
#include "platform/os/os_services.h"

namespace {

namespace fs = std::filesystem;

// The key's file, under a folder of this process's own that XDG_CONFIG_HOME points to. The
// folder goes when the process ends normally (libFuzzer's end of the run, the replay's end).
class KeyFolder {
  public:
    KeyFolder()
        : home_(fs::temp_directory_path() /
                ("zaltor-fuzz-registry-" + std::to_string(::getpid()))) {
        fs::create_directories(home_ / "hkcu" / "Fuzz");
        ::setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
    }
    ~KeyFolder() {
        std::error_code ec;
        fs::remove_all(home_, ec);
    }
    KeyFolder(const KeyFolder&) = delete;
    KeyFolder& operator=(const KeyFolder&) = delete;
    fs::path file() const { return home_ / "hkcu" / "Fuzz" / "values.json"; }

  private:
    fs::path home_;
};

const fs::path& key_file() {
    static const KeyFolder folder;
    static const fs::path file = folder.file();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream(key_file(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    auto key = zaltor::platform::open_user_key_for_read("Fuzz");
    if (!key) return 0;
    for (const char* name : {"Language", "NetworkMode", "", "Missing"}) (void)key->read_text(name);
    FUZZ_CHECK(zaltor::platform::write_user_text("Fuzz", "Language", "fr").ok());
    auto again = zaltor::platform::open_user_key_for_read("Fuzz");
    FUZZ_CHECK(again && again->read_text("Language") == std::optional<std::string>("fr"));
    return 0;
}
