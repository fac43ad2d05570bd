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
sleep 15
import -window root -crop 636x456+2+22 +repage -strip docs/screenshots/msi_installed_folder.png
echo "docs/screenshots/msi_installed_folder.png"
