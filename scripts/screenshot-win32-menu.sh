#!/usr/bin/env bash
# Saves docs/screenshots/win32_menu_fr.png: the Win32 window with the French Essential menu bar
# under Wine, the menu holding a label with "&" opened. Runs under a virtual display when there
# is none. Needs the Windows build (scripts/test-windows.sh configures it).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${ZALTOR_IN_XVFB:-}" ]; then
    ZALTOR_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

build=build/windows
cmake --build "$build" -j 2 --target win32_menu_demo
export WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
out=docs/screenshots/win32_menu_fr.png

/usr/lib/wine/wine64 "$build/tests/win32/win32_menu_demo.exe" 30 &
demo=$!
# The window appears once Wine has started; the demo opens its menu 1.5 s later.
if xdotool search --sync --onlyvisible --name "Zaltor Essential" >/dev/null; then
    sleep 3
    import -window root -crop 1000x560+0+0 "$out"
    echo "saved $out"
fi
wait "$demo" || true
