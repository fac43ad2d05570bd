/*
 * Finds each monitor's usable area and turns a remembered logical frame into the physical
 * rectangle a window is given. Opening runs one way: the work areas are collected, offered to the
 * chooser in logical pixels, and the chosen frame is matched against the same list and scaled back
 * with the DPI of the monitor that holds it. Nothing is kept between calls, so a changed monitor
 * layout is seen at the next one.
 */
#include "platform/webview2/desktop_place.h"

#include <shellscalingapi.h>

#include <algorithm>

namespace zaltor::platform::webview2 {
namespace {

struct Monitors {
    POINT workspace_origin{};  // the primary monitor's work area, in screen coordinates
    std::vector<WorkArea> areas;
};

}  // namespace

UINT monitor_dpi(HMONITOR monitor) {
    UINT x = 96;
    UINT y = 96;
    if (FAILED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) || x == 0) return 96;
    return x;
}

namespace {

// Runs once per monitor during the enumeration, with `data` pointing at the caller's vector. A
// monitor that gives no information is left out, and TRUE keeps the enumeration going to the next.
BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    auto& found = *reinterpret_cast<std::vector<std::pair<MONITORINFO, UINT>>*>(data);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (::GetMonitorInfoW(monitor, &info)) found.emplace_back(info, monitor_dpi(monitor));
    return TRUE;
}

// MulDiv rounds to the nearest integer and multiplies in 64 bits: 100 from 96 to 144 DPI gives
// 150, and 2560 from 144 to 96 gives 1707.
int scaled(int value, UINT from, UINT to) {
    return ::MulDiv(value, static_cast<int>(to), static_cast<int>(from));
}

}  // namespace

shell::Rect WorkArea::logical() const {
    return {scaled(physical.left, dpi, 96), scaled(physical.top, dpi, 96),
            scaled(physical.right - physical.left, dpi, 96),
            scaled(physical.bottom - physical.top, dpi, 96)};
}

std::vector<WorkArea> work_areas() {
    std::vector<std::pair<MONITORINFO, UINT>> found;
    ::EnumDisplayMonitors(nullptr, nullptr, &add_monitor, reinterpret_cast<LPARAM>(&found));
    // The primary monitor must come first before the origin is read from the front. With its work
    // area starting at (0, 40) under a top taskbar, that area moves to top 0 and a neighbour's top
    // of 0 becomes -40.
    std::stable_partition(found.begin(), found.end(), [](const auto& m) {
        return (m.first.dwFlags & MONITORINFOF_PRIMARY) != 0;
    });
    std::vector<WorkArea> areas;
    if (found.empty()) return areas;
    areas.reserve(found.size());
    const POINT origin{found.front().first.rcWork.left, found.front().first.rcWork.top};
    for (const auto& [info, dpi] : found) {
        RECT r = info.rcWork;
        ::OffsetRect(&r, -origin.x, -origin.y);
        areas.push_back({r, dpi});
    }
    return areas;
}

std::optional<RECT> physical_frame(const shell::Rect& frame, const std::vector<WorkArea>& areas) {
    for (const WorkArea& area : areas) {
        const shell::Rect a = area.logical();
        const bool inside = frame.x >= a.x && frame.y >= a.y &&
                            frame.x + frame.width <= a.x + a.width &&
                            frame.y + frame.height <= a.y + a.height;
        if (!inside || frame.width <= 0 || frame.height <= 0) continue;
        const int left = scaled(frame.x, 96, area.dpi);
        const int top = scaled(frame.y, 96, area.dpi);
        // Width and height are scaled on their own, so rounding of the position never changes the
        // size: at 144 DPI, x 101 and width 800 give left 152 and right 1352.
        return RECT{left, top, left + scaled(frame.width, 96, area.dpi),
                    top + scaled(frame.height, 96, area.dpi)};
    }
    return std::nullopt;
}

bool open_at_chosen_place(HWND hwnd, const shell::PlaceChooser& choose, bool& maximized) {
    if (!choose) return false;
    const std::vector<WorkArea> areas = work_areas();
    std::vector<shell::Rect> logical;
    logical.reserve(areas.size());
    for (const WorkArea& area : areas) logical.push_back(area.logical());
    const std::optional<shell::WindowPlace> place = choose(logical);
    if (!place) return false;
    const std::optional<RECT> frame = physical_frame(place->frame, areas);
    if (!frame) return false;
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    // Read first so that the fields not set below keep the window's current values.
    if (!::GetWindowPlacement(hwnd, &placement)) return false;
    placement.rcNormalPosition = *frame;
    placement.showCmd = SW_HIDE;  // shown later, as the window's options say
    placement.flags = 0;
    if (!::SetWindowPlacement(hwnd, &placement)) return false;
    maximized = place->maximized;
    return true;
}

}  // namespace zaltor::platform::webview2
