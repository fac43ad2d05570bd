// Guard of src/platform/win32/, the Windows operating-system layer: every header of this folder
// includes it. Only zaltor_os_win32 and zaltor_win32_window and their tests
// (zaltor_layer_access(<target> WIN32) in CMake) may include the folder's headers; the core and the
// other layers reach it through the platform object (platform/platform.h).
#pragma once

#ifndef ZALTOR_LAYER_WIN32
#error \
    "src/platform/win32/ is private to the Windows operating-system layer: include its headers only from that layer or its tests; elsewhere use the platform object (platform/platform.h)"
#endif
