#!/usr/bin/env bash
# Cross-builds the Windows shell (the windows preset) and makes the Windows Installer package of
# every edition (or of the editions named), in build/windows/packages/:
#
#   scripts/build-windows-packages.sh --backend <backend .exe> [--shell <zaltor_essential.exe>]
#       [--webview2-loader <WebView2Loader.dll> [--webview2-license <its licence>]]
#       [--config <config.json to ship>]
#       [--certificate <cert.pem> --key <key.pem> [--timestamp-url <url>]] [edition id...]
#
# The packages are named zaltor-<id>-<version>-x64.msi, the version being the build's own
# (project(VERSION) in CMakeLists.txt). With a certificate and its key (PEM) the shell's
# executable and each MSI are signed with osslsigncode, time-stamped when a URL is given;
# without them the packages are unsigned, and the script says so. WebView2Loader.dll is shipped
# as it came (default: the one the WebView2 SDK restore lays out in build/webview2-sdk/x64/).
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"

usage() {
    sed -n '5,7p' "$0" | sed 's/^# *//' >&2
    exit 2
}
absolute() { [ -e "$1" ] || { echo "build-windows-packages: '$1' does not exist" >&2; exit 2; }; realpath "$1"; }
backend="" shell_exe="" config="" certificate="" key="" timestamp="" loader_license=""
loader="$repo/build/webview2-sdk/x64/WebView2Loader.dll"
editions=()
while [ $# -gt 0 ]; do
    case "$1" in
        --backend) backend="$(absolute "${2:?--backend needs a file}")"; shift 2 ;;
        --shell) shell_exe="$(absolute "${2:?--shell needs a file}")"; shift 2 ;;
        --webview2-loader) loader="$(absolute "${2:?--webview2-loader needs a file}")"; shift 2 ;;
        --webview2-license) loader_license="$(absolute "${2:?--webview2-license needs a file}")"; shift 2 ;;
        --config) config="$(absolute "${2:?--config needs a file}")"; shift 2 ;;
        --certificate) certificate="$(absolute "${2:?--certificate needs a file}")"; shift 2 ;;
        --key) key="$(absolute "${2:?--key needs a file}")"; shift 2 ;;
        --timestamp-url) timestamp="${2:?--timestamp-url needs a URL}"; shift 2 ;;
        -*) echo "build-windows-packages: unknown option '$1'" >&2; usage ;;
        *) editions+=("$1"); shift ;;
    esac
done
[ -n "$backend" ] || { echo "build-windows-packages: --backend <backend .exe> is required" >&2; usage; }
if { [ -n "$certificate" ] && [ -z "$key" ]; } || { [ -z "$certificate" ] && [ -n "$key" ]; }; then
    echo "build-windows-packages: signing needs both --certificate and --key" >&2
    exit 2
fi
[ -f "$loader" ] || loader=""

bash scripts/install-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)"
[ -n "$version" ] || { echo "build-windows-packages: no version in build/windows/CMakeCache.txt" >&2; exit 1; }
if [ -z "$shell_exe" ]; then
    shell_exe="$repo/build/windows/zaltor_essential.exe"
    [ -f "$shell_exe" ] || {
        echo "build-windows-packages: the Windows build made no zaltor_essential.exe; give one with --shell" >&2
        exit 1
    }
fi
if [ ${#editions[@]} -eq 0 ]; then
    # The ids of the edition table's rows.
    mapfile -t editions < <(sed -n 's/^ *"\([a-z_]*\)|.*/\1/p' packaging/editions.cmake)
fi
if [ -z "$certificate" ]; then
    echo "build-windows-packages: no certificate given: the executables and packages are NOT signed"
fi
[ -n "$loader" ] || echo "build-windows-packages: no WebView2Loader.dll: the packages ship without it"

out="$repo/build/windows/packages"
mkdir -p "$out"
for edition in "${editions[@]}"; do
    cmake -DEDITION="$edition" -DVERSION="$version" -DSHELL="$shell_exe" -DBACKEND="$backend" \
        -DWEBVIEW2_LOADER="$loader" -DWEBVIEW2_LICENSE="$loader_license" -DCONFIG="$config" -DCERT="$certificate" -DKEY="$key" \
        -DTIMESTAMP_URL="$timestamp" -DOUTPUT="$out/zaltor-$edition-$version-x64.msi" \
        -DWORK="$repo/build/windows/packaging/$edition" \
        -P packaging/windows_installer.cmake
done
ls -1 "$out"/zaltor-*-"$version"-x64.msi
