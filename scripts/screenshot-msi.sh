#!/usr/bin/env bash
# Installs an edition's MSI silently into a Wine prefix of its own under a virtual display, opens
# the installed folder in Wine's explorer and saves docs/screenshots/msi_installed_folder.png.
#
#   scripts/screenshot-msi.sh <zaltor-<id>-<version>-x64.msi>
set -euo pipefail
cd "$(dirname "$0")/.."
msi="$(realpath "${1:?usage: scripts/screenshot-msi.sh <msi>}")"
name="$(msiinfo export "$msi" Property | sed -n 's/^ProductName\t//p' | tr -d '\r')"
if [ -z "${ZALTOR_IN_XVFB:-}" ]; then
    ZALTOR_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x700x24 -noreset" "$0" "$@"
fi
export WINEPREFIX="$PWD/build/windows/msi-screenshot/prefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=/usr/lib/wine/wine64 wineserver=/usr/lib/wine/wineserver
[ -d "$WINEPREFIX" ] && "$wineserver" -k </dev/null >/dev/null 2>&1 || true
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
trap '"$wineserver" -k </dev/null >/dev/null 2>&1 || true' EXIT
"$wineserver" -p20 </dev/null >/dev/null 2>&1
"$wine" wineboot -i </dev/null >/dev/null 2>&1
"$wine" msiexec /i "Z:${msi//\//\\}" /qn </dev/null >/dev/null 2>&1
"$wine" explorer "C:\\Program Files\\Zaltor\\$name" </dev/null >/dev/null 2>&1 &
# Wine's explorer takes a while to come up the first time: wait for its window, then for its
# contents to be drawn.
for _ in $(seq 120); do
    xdotool search --onlyvisible --name "$name" >/dev/null 2>&1 && break
    sleep 0.5
done
xdotool search --onlyvisible --name "$name" >/dev/null 2>&1 || { echo "screenshot-msi: no explorer window" >&2; exit 1; }
sleep 3
import -window root -crop 636x456+2+22 +repage -strip docs/screenshots/msi_installed_folder.png
echo "docs/screenshots/msi_installed_folder.png"
