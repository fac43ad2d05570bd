// Where a window opens on the desktop, in the terms of the place the shell remembers: a frame
// in logical pixels, in workspace coordinates (those of GetWindowPlacement and
// SetWindowPlacement: screen coordinates from the top-left corner of the primary monitor's work
// area, so that a taskbar at the top or the left moves nothing). Each monitor's work area is
// scaled by that monitor's own DPI: a window saved on a 150 % monitor comes back there at the
// same logical size, which is the same physical size. Beside a monitor of another DPI, logical
// work areas may overlap: a place inside two goes on the first, the primary monitor first.
#pragma once

#include "platform/webview2/layer.h"

#include <windows.h>

#include <optional>
#include <vector>

#include "platform/shell.h"

namespace zaltor::platform::webview2 {

// A monitor's work area in workspace coordinates, physical pixels, and its DPI.
struct WorkArea {
    RECT physical{};
    UINT dpi = 96;
    shell::Rect logical() const;
};

// The monitor's effective DPI (96 when the system does not tell).
UINT monitor_dpi(HMONITOR monitor);

// The monitors' work areas, the primary monitor's first.
std::vector<WorkArea> work_areas();

// The physical frame, in workspace coordinates, of the logical `frame` placed on the first of
// `areas` whose logical work area holds it whole; nothing when none does.
std::optional<RECT> physical_frame(const shell::Rect& frame, const std::vector<WorkArea>& areas);

// Puts the hidden window `hwnd` at `place`, asked of `choose` with the monitors' work areas;
// false when the chooser gave nothing (or nothing that fits a monitor), the window then
// untouched. A maximised place leaves the window's normal frame at the place's frame and
// `maximized` true, for the window to be shown maximised.
bool open_at_chosen_place(HWND hwnd, const shell::PlaceChooser& choose, bool& maximized);

}  // namespace zaltor::platform::webview2
