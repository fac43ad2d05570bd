#include "platform/util/utf8_path.h"

namespace zaltor {

std::filesystem::path path_from_utf8(std::string_view text) {
    // char8_t text is UTF-8 by definition: the path converts it to its native form.
    std::u8string utf8(text.size(), u8'\0');
    for (std::size_t i = 0; i < text.size(); ++i) utf8[i] = static_cast<char8_t>(text[i]);
    return std::filesystem::path(utf8);
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    std::string text(utf8.size(), '\0');
    for (std::size_t i = 0; i < utf8.size(); ++i) text[i] = static_cast<char>(utf8[i]);
    return text;
}

}  // namespace zaltor
