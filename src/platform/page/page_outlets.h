// What the shell hands on for a window's page: addresses to open with the desktop's default
// handler, the question of where to save a download, and the lines that report what became of
// it. Each member left empty is the platform's own (its desktop handler, its save dialog) or,
// for the report, nothing. Every member is called on the event-loop thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/util/result.h"

namespace zaltor::shell {

// The question put to the user when a page's window starts a download.
struct SaveQuestion {
    std::string window_label;
    std::string suggested_name;  // a plain file name (downloads.h: safe_download_name)
    std::string folder;          // the folder shown first: the user's download folder
};

// The user's answer: where to save, and whether the dialog confirmed replacing a file that
// was there. A file found at `path` when the download ends is replaced only in that case.
struct SaveChoice {
    std::string path;
    bool replace_confirmed = false;
};

// Calls `chosen` once: the choice, or nothing when the user cancelled.
using SaveChooser = std::function<void(const SaveQuestion& question,
                                       std::function<void(std::optional<SaveChoice>)> chosen)>;

struct PageOutlets {
    std::function<Status(const std::string& url)> open_externally;
    SaveChooser choose_save_path;
    std::function<void(std::string_view line)> report;
};

}  // namespace zaltor::shell
