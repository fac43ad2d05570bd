// Downloads of a window's page, written once for every browser engine: the name offered in
// the save dialog, and the outcome sent to the page and written to standard output. A download
// is written to a partial name beside the chosen file and renamed over it only once complete
// (the old file replaced only when the dialog confirmed it); a failed or cancelled one leaves
// nothing behind.
#pragma once

#include <string>
#include <string_view>

namespace zaltor::shell {

// The event the page's listeners get for each download's end; its payload is
// download_event_payload's JSON.
inline constexpr const char* download_event = "download-finished";

// A plain file name from the name a server or a page suggests: its last path component
// (after "/" or "\"), without control characters, the characters Windows refuses in a name
// (< > : " | ? *, each turned into "_"), leading dots and trailing dots or spaces; at most
// 255 bytes, cut on a character boundary before the extension is lost where it can be kept.
// "download" when nothing is left.
std::string safe_download_name(std::string_view suggested);

struct DownloadOutcome {
    enum class Kind { saved, cancelled, failed };
    Kind kind = Kind::failed;
    std::string name;   // the suggested file name
    std::string path;   // saved: where the file is
    std::string error;  // failed: the system's text
};

// {"outcome": "saved", "name", "path"} | {"outcome": "cancelled", "name"} |
// {"outcome": "failed", "name", "error"}.
std::string download_event_payload(const DownloadOutcome& outcome);

// "[App] Téléchargement enregistré : <path>", "[App] Téléchargement annulé : <name>" or
// "[App] Echec du téléchargement de <name> : <error>".
std::string download_report_line(const DownloadOutcome& outcome);

}  // namespace zaltor::shell
