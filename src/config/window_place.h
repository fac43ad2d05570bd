// The remembered place of the main window: its position, size and maximised state, kept in
// window.json beside config.json (never in config.json, whose format is fixed).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/shell.h"
#include "platform/util/result.h"
#include "platform/window/window_minimum.h"

namespace zaltor {

// The main window is never smaller than this (or the screen, when that is smaller): below it
// the page has no room to work in.
inline constexpr shell::Size main_window_minimum{800, 500};

// window.json beside config.json in the per-user folder named `appdata_subdir`.
std::filesystem::path window_place_path_for(const platform::Environment& environment,
                                            const std::string& appdata_subdir);

// {"x", "y", "width", "height", "maximized"}, then "zoom" when the page is zoomed; two-space
// indent.
std::string serialize_window_place(const shell::WindowPlace& place);
// Integers for the four numbers (sizes at least 1), a boolean for "maximized"; anything else
// makes the text unusable. "zoom" is optional: missing or not a usable level, 1.
Result<shell::WindowPlace> parse_window_place(std::string_view text);

// The stored place when its frame lies wholly within one monitor's work area and is no smaller
// than the main window's usable minimum; otherwise nothing, and the window opens at its
// default size, centred.
std::optional<shell::WindowPlace> place_that_fits(const shell::WindowPlace& stored,
                                                  std::span<const shell::Rect> work_areas);

// The place to open the main window at: the one stored in `file` when it is readable and
// still fits a monitor.
std::optional<shell::WindowPlace> remembered_place(const platform::Files& files,
                                                   const std::filesystem::path& file,
                                                   std::span<const shell::Rect> work_areas);

// The page zoom stored in `file`, whether or not its place still fits a monitor; 1 when there
// is none.
double remembered_zoom(const platform::Files& files, const std::filesystem::path& file);

// Writes `place` to `file` atomically (creating its folder).
Status remember_place(const platform::Files& files, const std::filesystem::path& file,
                      const shell::WindowPlace& place);

}  // namespace zaltor
