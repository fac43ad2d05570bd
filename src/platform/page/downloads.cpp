#include "platform/page/downloads.h"

#include <nlohmann/json.hpp>

#include "platform/util/utf8.h"

namespace zaltor::shell {

namespace {

constexpr std::size_t longest_name = 255;

bool refused_in_a_name(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return true;
    return std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
}

// The longest prefix of `text` of at most `limit` bytes that ends on a character boundary.
std::string_view cut_at(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string shortened(const std::string& name) {
    if (name.size() <= longest_name) return name;
    const std::size_t dot = name.rfind('.');
    const bool short_extension = dot != std::string::npos && dot > 0 && name.size() - dot <= 16;
    if (!short_extension) return std::string(cut_at(name, longest_name));
    const std::string_view extension = std::string_view{name}.substr(dot);
    return std::string(cut_at(name.substr(0, dot), longest_name - extension.size())) +
           std::string(extension);
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
    if (const std::size_t slash = suggested.find_last_of("/\\"); slash != std::string_view::npos) {
        suggested.remove_prefix(slash + 1);
    }
    std::string name;
    for (char c : suggested) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
        name += refused_in_a_name(c) ? '_' : c;
    }
    if (!is_valid_utf8(name)) name.clear();
    const std::size_t first = name.find_first_not_of('.');
    name.erase(0, first == std::string::npos ? name.size() : first);
    const std::size_t last = name.find_last_not_of(". ");
    name.erase(last == std::string::npos ? 0 : last + 1);
    if (name.empty()) return "download";
    return shortened(name);
}

std::string download_event_payload(const DownloadOutcome& outcome) {
    nlohmann::ordered_json payload;
    switch (outcome.kind) {
        case DownloadOutcome::Kind::saved:
            payload = {{"outcome", "saved"}, {"name", outcome.name}, {"path", outcome.path}};
            break;
        case DownloadOutcome::Kind::cancelled:
            payload = {{"outcome", "cancelled"}, {"name", outcome.name}};
            break;
        case DownloadOutcome::Kind::failed:
            payload = {{"outcome", "failed"}, {"name", outcome.name}, {"error", outcome.error}};
            break;
    }
    return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string download_report_line(const DownloadOutcome& outcome) {
    switch (outcome.kind) {
        case DownloadOutcome::Kind::saved:
            return "[App] Téléchargement enregistré : " + outcome.path;
        case DownloadOutcome::Kind::cancelled:
            return "[App] Téléchargement annulé : " + outcome.name;
        case DownloadOutcome::Kind::failed:
            break;
    }
    return "[App] Echec du téléchargement de " + outcome.name + " : " + outcome.error;
}

}  // namespace zaltor::shell
