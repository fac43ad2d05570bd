// Guard of src/platform/os/, the assembly of the operating-system layers: every header of this
// folder includes it. Only the operating-system libraries and their tests
// (zaltor_layer_access(<target> OS) in CMake), and the browser shells built on them (for the
// process's own end and relaunch), may include the folder's headers; the core reaches it
// through the platform object (platform/platform.h).
#pragma once

#ifndef ZALTOR_LAYER_OS
#error \
    "src/platform/os/ is private to the assembly of the operating-system layers: include its headers only from that layer or its tests; elsewhere use the platform object (platform/platform.h)"
#endif
