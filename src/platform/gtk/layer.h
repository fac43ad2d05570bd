// Guard of src/platform/gtk/, the GTK + WebKitGTK shell: every header of this folder includes it.
// Only zaltor_shell_gtk and its tests (zaltor_layer_access(<target> GTK) in CMake) may include
// the folder's headers; the core and the other layers reach it through platform/shell.h.
#pragma once

#ifndef ZALTOR_LAYER_GTK
#error \
    "src/platform/gtk/ is private to the GTK + WebKitGTK shell: include its headers only from that layer or its tests; elsewhere use platform/shell.h"
#endif
