// Guard of src/platform/webview2/, the WebView2 shell: every header of this folder includes it.
// Only zaltor_webview2 and its tests (zaltor_layer_access(<target> WEBVIEW2) in CMake) may
// include the folder's headers; the core and the other layers reach it through platform/shell.h.
#pragma once

#ifndef ZALTOR_LAYER_WEBVIEW2
#error \
    "src/platform/webview2/ is private to the WebView2 shell: include its headers only from that layer or its tests; elsewhere use platform/shell.h"
#endif
