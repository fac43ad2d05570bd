#!/usr/bin/env bash
# Saves docs/screenshots/webview2_missing_fr.png and webview2_missing_en.png: the Windows shell
# started under Wine as a user starts it, where the WebView2 runtime is not installed (Wine has
# none), showing its message box in each language. The executable and the loader are copied
# into a fresh folder with a temporary LOCALAPPDATA; the box is answered with Enter and the
# shell must then end with a non-zero status, leaving nothing behind. Runs under a virtual
# display of its own, with a wineserver of its own that it stops. Needs the Windows build
# (scripts/test-windows.sh configures it).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${ZALTOR_IN_XVFB:-}" ]; then
    ZALTOR_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x640x24 -noreset" "$0" "$@"
fi

build=build/windows
cmake --build "$build" -j 2 --target zaltor_essential
export WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
"$wineserver" -p </dev/null >/dev/null 2>&1 || true
stop_wineserver() { "$wineserver" -k </dev/null >/dev/null 2>&1 || true; }
work=$(mktemp -d)
cleanup() { stop_wineserver; rm -rf "$work"; }
trap cleanup EXIT
"$wine" wineboot -i </dev/null >/dev/null 2>&1

for language in fr en; do
    app="$work/$language/Zaltor"
    mkdir -p "$app" "$work/$language/local"
    cp "$build/zaltor_essential.exe" "$build/WebView2Loader.dll" "$app/"
    # A first start takes the language from the configuration shipped beside the executable.
    printf '{\n  "language": "%s",\n  "network_mode": "standard"\n}' "$language" >"$app/config.json"
    printf '{"id": "zaltor_essential", "display_name": "Zaltor Essential", "appdata_subdir": "ZaltorShot%s", "hkcu_key": "Software\\\\ZaltorScreenshot\\\\%s"}' \
        "$language" "$language" >"$app/edition_manifest.json"
    local_dir="Z:$work/$language/local"
    LOCALAPPDATA="${local_dir//\//\\}" "$wine" "$app/zaltor_essential.exe" \
        >/dev/null 2>"$work/$language/stderr.txt" &
    shell=$!
    out=docs/screenshots/webview2_missing_$language.png
    if window=$(timeout 60 xdotool search --sync --onlyvisible --name "^Zaltor Essential$" | head -1); then
        sleep 1
        import -window root "$out"
        # Only the box with its title bar (above the client area xdotool reports) and a margin.
        eval "$(xdotool getwindowgeometry --shell "$window")"
        top=$((Y > 50 ? Y - 50 : 0))
        convert "$out" -crop "$((WIDTH + 40))x$((HEIGHT + Y - top + 20))+$((X > 20 ? X - 20 : 0))+$top" +repage "$out"
        echo "saved $out"
        xdotool key --window "$window" Return
    else
        echo "no message box appeared" >&2
        cat "$work/$language/stderr.txt" >&2
    fi
    status=0
    wait "$shell" || status=$?
    echo "the shell ended with status $status"
    "$wine" reg delete "HKCU\\Software\\ZaltorScreenshot" /f >/dev/null 2>&1 || true
done
