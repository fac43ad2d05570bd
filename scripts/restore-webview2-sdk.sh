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
set -euo pipefail
cd "$(dirname "$0")/.."

pin_file=cmake/webview2-sdk/webview2-sdk.pin
version=$(sed -n 's/^version=//p' "$pin_file")
expected=$(sed -n 's/^sha512=//p' "$pin_file")
out=build/webview2-sdk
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
(cd "$staging" && unzip -q -o "$OLDPWD/$nupkg" build/native/include/WebView2.h \
    build/native/include/WebView2EnvironmentOptions.h build/native/x64/WebView2Loader.dll \
    LICENSE.txt)
mkdir -p "$out/include" "$out/x64"
cp "$staging/build/native/include/WebView2.h" "$out/include/"
cp "$staging/build/native/x64/WebView2Loader.dll" "$out/x64/"
cp "$staging/LICENSE.txt" "$out/"
sed -n 's/^#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION L"\([0-9.]*\)".*/\1/p' \
    "$staging/build/native/include/WebView2EnvironmentOptions.h" >"$out/target-browser-version"
if [ ! -s "$out/target-browser-version" ]; then
    echo "error: no target browser version in the package's WebView2EnvironmentOptions.h" >&2
    exit 1
fi
rm -rf "$staging"
echo "$version" >"$out/version"
