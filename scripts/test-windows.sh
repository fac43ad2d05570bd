#!/usr/bin/env bash
# Cross-builds the Windows half with MinGW-w64 and runs its tests under Wine: the operating-system
# layer headless, the Win32 window and menu bar, the WebView2 shell against the fake engine and
# the runtime-missing path under a virtual display. ZALTOR_JOBS limits the build's jobs. The Wine prefix lives in
# the build folder. One wineserver serves the whole run; it is started here, before ctest,
# because Wine's helper processes would otherwise keep ctest's output pipe open.
# Arguments are passed to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${ZALTOR_JOBS:-$(nproc)}
if [ -z "${ZALTOR_IN_XVFB:-}" ]; then
    # The pinned WebView2 SDK (header and loader), restored and checked before configuring.
    bash scripts/restore-webview2-sdk.sh
    cmake --preset windows >/dev/null
    cmake --build --preset windows -j "$jobs"
    # Wine's desktop process starts with the wineserver and keeps the display it found.
    xvfb=(xvfb-run -a -s "-screen 0 1280x800x24 -noreset" "$0" "$@")
    # The start test's backend listens on port 8001, which another program of this machine may
    # hold: the wineserver, whose sockets every Wine process uses, runs in a network namespace
    # of its own with only the loopback interface.
    namespace=(unshare --net)
    [ "$(id -u)" -eq 0 ] || namespace=(unshare --user --map-root-user --net)
    if "${namespace[@]}" true 2>/dev/null; then
        ZALTOR_IN_XVFB=1 exec "${namespace[@]}" sh -c \
            'PATH="$PATH:/usr/sbin:/sbin"; ip link set lo up && exec "$@"' test-windows "${xvfb[@]}"
    fi
    echo "note: no network namespace could be made; the Windows tests use this machine's port 8001" >&2
    ZALTOR_IN_XVFB=1 exec "${xvfb[@]}"
fi

export WINEPREFIX="$PWD/build/windows/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

"$wineserver" -p </dev/null >/dev/null 2>&1 || true
stop_wineserver() { "$wineserver" -k </dev/null >/dev/null 2>&1 || true; }
trap stop_wineserver EXIT
# Creates the prefix on the first run and starts Wine's own services, outside ctest.
"$wine" wineboot -i </dev/null >/dev/null 2>&1

# The tests run side by side (each Wine program mostly waits); those that show windows on Wine's
# one desktop take turns (the resource lock wine_desktop).
ctest --test-dir build/windows --output-on-failure --parallel "$jobs" "$@"
