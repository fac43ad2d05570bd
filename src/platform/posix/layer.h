// Guard of src/platform/posix/, the POSIX part of the operating-system layer: every header of this
// folder includes it. Only zaltor_os_posix and its tests (zaltor_layer_access(<target> POSIX) in
// CMake) may include the folder's headers; the core and the other layers reach it through the
// platform object (platform/platform.h).
#pragma once

#ifndef ZALTOR_LAYER_POSIX
#error \
    "src/platform/posix/ is private to the POSIX part of the operating-system layer: include its headers only from that layer or its tests; elsewhere use the platform object (platform/platform.h)"
#endif
