#!/usr/bin/env bash
# Restores the pinned Microsoft.Web.WebView2 SDK package through the machine's configured NuGet
# source (the .NET SDK's `dotnet restore` of cmake/webview2-sdk/webview2-sdk.csproj), checks the
# package's SHA-512 against cmake/webview2-sdk/webview2-sdk.pin, and lays out what the Windows
# build uses in build/webview2-sdk/:
#   include/WebView2.h          the COM interfaces
#   x64/WebView2Loader.dll      the loader shipped beside the executable
#   LICENSE.txt                 the package's licence, shipped with the loader
#   target-browser-version      the oldest runtime this SDK's interfaces are meant for
# The windows preset reads that folder (cache variable ZALTOR_WEBVIEW2_SDK). Nothing of the SDK
# is kept in the repository. A second run with the package in place only checks it.
# ZALTOR_WEBVIEW2_SDK_OUT names another folder to lay out (the script's own test uses one).
set -euo pipefail
cd "$(dirname "$0")/.."

pin_file=cmake/webview2-sdk/webview2-sdk.pin
version=$(sed -n 's/^version=//p' "$pin_file")
expected=$(sed -n 's/^sha512=//p' "$pin_file")
out=${ZALTOR_WEBVIEW2_SDK_OUT:-build/webview2-sdk}
restore=$out/restore
packages=$out/packages
lower=microsoft.web.webview2
nupkg=$packages/$lower/$version/$lower.$version.nupkg

if [ ! -f "$nupkg" ]; then
    if ! command -v dotnet >/dev/null 2>&1; then
        echo "error: the Windows build needs the WebView2 SDK (NuGet package Microsoft.Web.WebView2" \
             "$version), restored with the .NET SDK, and 'dotnet' is not on the PATH." >&2
        echo "Install the .NET SDK (any version from 6 on), then run $0 again;" \
             "or skip the Windows half with ZALTOR_SKIP_WINDOWS=1." >&2
        exit 2
    fi
    major=$(dotnet --version | cut -d. -f1)
    mkdir -p "$restore"
    cp cmake/webview2-sdk/webview2-sdk.csproj "$restore/"
    export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
    if ! dotnet restore "$restore/webview2-sdk.csproj" --packages "$packages" --nologo \
            -p:ZaltorTargetFramework="net$major.0" -p:ZaltorWebView2Version="$version" \
            >"$restore/restore.log" 2>&1; then
        cat "$restore/restore.log" >&2
        echo "error: dotnet restore could not fetch Microsoft.Web.WebView2 $version from the" \
             "configured NuGet source (log above)." >&2
        exit 1
    fi
fi

actual=$(sha512sum "$nupkg" | cut -d' ' -f1)
if [ "$actual" != "$expected" ]; then
    echo "error: $nupkg does not have the SHA-512 pinned in $pin_file" >&2
    echo "  pinned: $expected" >&2
    echo "  found:  $actual" >&2
    exit 1
fi

# The files are taken from the checked package itself, not from the restore's unpacked copy.
staging=$out/.staging
rm -rf "$staging"
mkdir -p "$staging"
package=$(realpath "$nupkg")
(cd "$staging" && unzip -q -o "$package" build/native/include/WebView2.h \
    build/native/include/WebView2EnvironmentOptions.h build/native/x64/WebView2Loader.dll \
    LICENSE.txt)
# A file already laid out with the same content is left as it is, so a second run changes no
# time stamp and the build that depends on it has nothing to redo.
put() {
    mkdir -p "$(dirname "$2")"
    cmp -s "$1" "$2" || cp "$1" "$2"
}
put "$staging/build/native/include/WebView2.h" "$out/include/WebView2.h"
put "$staging/build/native/x64/WebView2Loader.dll" "$out/x64/WebView2Loader.dll"
put "$staging/LICENSE.txt" "$out/LICENSE.txt"
sed -n 's/^#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION L"\([0-9.]*\)".*/\1/p' \
    "$staging/build/native/include/WebView2EnvironmentOptions.h" >"$staging/target-browser-version"
if [ ! -s "$staging/target-browser-version" ]; then
    echo "error: no target browser version in the package's WebView2EnvironmentOptions.h" >&2
    exit 1
fi
put "$staging/target-browser-version" "$out/target-browser-version"
echo "$version" >"$staging/version"
put "$staging/version" "$out/version"
rm -rf "$staging"
